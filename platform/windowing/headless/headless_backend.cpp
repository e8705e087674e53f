// The headless backend: no display. Fonts follow a fixed model, icons are
// synthetic, and input comes from the idle handler (the user driver).
#include <cmath>

#include "windowing/backend.h"

namespace windowing {
namespace {

int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// A square icon filled with one colour, a darker one-pixel frame, and a label
// naming what it stands for (dumps show the label).
RgbaBitmap SolidIcon(int size, std::uint32_t rgb, std::string label) {
  RgbaBitmap b;
  b.width = b.height = size;
  b.label = std::move(label);
  b.pixels.resize(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
      std::uint8_t* p = &b.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      std::uint32_t c = edge ? (rgb >> 1) & 0x7F7F7F : rgb;
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      p[3] = 0xFF;
    }
  return b;
}

int IconSize(bool large, int dpi) { return Round((large ? 32 : 16) * dpi / 96.0); }

}  // namespace

bool CHeadlessBackend::RunIdle(std::optional<std::chrono::milliseconds>& recheck) {
  return idle_ ? idle_(recheck) : false;
}

CHeadlessBackend::IdleHandler CHeadlessBackend::SetIdleHandler(IdleHandler handler) {
  IdleHandler old = std::move(idle_);
  idle_ = std::move(handler);
  return old;
}

FontMetrics CHeadlessBackend::MeasureFont(const std::u16string&, int points, int dpi) {
  double em = points * dpi / 72.0;
  return {Round(Round(em) * 1.207), (Round(em) + 1) / 2};
}

RgbaBitmap CHeadlessBackend::ShellFileIcon(const std::u16string& extension, bool large, int dpi) {
  // FNV-1a over the extension: the same extension always gets the same colour.
  std::uint32_t hash = 2166136261u;
  for (char16_t c : extension) {
    hash ^= static_cast<std::uint32_t>(c);
    hash *= 16777619u;
  }
  std::string label = "icon ";
  label += ToUtf8(extension);
  return SolidIcon(IconSize(large, dpi), (hash & 0xFFFFFF) | 0x404040, label);
}

RgbaBitmap CHeadlessBackend::ShellFolderIcon(bool large, int dpi) {
  return SolidIcon(IconSize(large, dpi), 0xE8C060, "folder");
}

RgbaBitmap CHeadlessBackend::StandardIcon(SystemIcon icon, bool large, int dpi) {
  switch (icon) {
    case SystemIcon::Information: return SolidIcon(IconSize(large, dpi), 0x3070E0, "information");
    case SystemIcon::Warning: return SolidIcon(IconSize(large, dpi), 0xF0C000, "warning");
    case SystemIcon::Error: return SolidIcon(IconSize(large, dpi), 0xD02020, "error");
    case SystemIcon::Question: return SolidIcon(IconSize(large, dpi), 0x3070E0, "question");
  }
  return SolidIcon(IconSize(large, dpi), 0x808080, "icon");
}

}  // namespace windowing
