// The picture control and its animation thread.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "picture/picture.h"

#include "windowing/backend.h"
#include "windowing/controls.h"

namespace picture {

// Everything the animation thread touches. The thread holds its own
// reference, so a thread that outlives Stop's wait still finds it alive; the
// exit flag, once set, is never cleared.
struct CPictureEx::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable wake;   // the exit event, and frame progress for waiters
  bool exit = false;
  bool running = false;
  bool exited = false;
  std::uint64_t framesRendered = 0;
  std::size_t currentFrame = 0;
  windowing::WindowHandle window = windowing::kNoWindow;
  GifImage image;
  std::uint32_t background = 0;
  std::vector<std::uint8_t> surface;
  std::thread thread;
};

// The animation a window's painting shows, and the last frame it showed.
struct CPictureEx::FrameLink {
  std::mutex mutex;
  std::weak_ptr<Shared> current;
  std::uint64_t shown = ~std::uint64_t{0};
};

namespace {

using Shared = CPictureEx::Shared;

// On the window's thread, at its painting: the surface as the window's image
// when a new frame was drawn since the last one shown.
void ShowNewestFrame(windowing::WindowHandle window, CPictureEx::FrameLink& link) {
  windowing::RgbaBitmap bitmap;
  {
    std::lock_guard linkLock(link.mutex);
    std::shared_ptr<Shared> s = link.current.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    if (s->framesRendered == link.shown || s->surface.empty()) return;
    link.shown = s->framesRendered;
    bitmap.width = s->image.width;
    bitmap.height = s->image.height;
    bitmap.pixels = s->surface;
    bitmap.label = "animation";
  }
  windowing::StaticSetImage(window, bitmap);
}

void FillRect(Shared& s, int left, int top, int width, int height) {
  std::uint8_t r = s.background & 0xFF, g = (s.background >> 8) & 0xFF, b = (s.background >> 16) & 0xFF;
  int x0 = std::max(0, left), y0 = std::max(0, top);
  int x1 = std::min(s.image.width, left + width), y1 = std::min(s.image.height, top + height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* p = &s.surface[(static_cast<std::size_t>(y) * s.image.width + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
}

std::vector<std::uint8_t> SaveRect(const Shared& s, const GifFrame& f) {
  std::vector<std::uint8_t> saved(static_cast<std::size_t>(f.width) * f.height * 4, 0);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      int sx = f.left + x, sy = f.top + y;
      if (sx < 0 || sy < 0 || sx >= s.image.width || sy >= s.image.height) continue;
      std::copy_n(&s.surface[(static_cast<std::size_t>(sy) * s.image.width + sx) * 4], 4,
                  &saved[(static_cast<std::size_t>(y) * f.width + x) * 4]);
    }
  return saved;
}

void RestoreRect(Shared& s, const GifFrame& f, const std::vector<std::uint8_t>& saved) {
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      int sx = f.left + x, sy = f.top + y;
      if (sx < 0 || sy < 0 || sx >= s.image.width || sy >= s.image.height) continue;
      std::copy_n(&saved[(static_cast<std::size_t>(y) * f.width + x) * 4], 4,
                  &s.surface[(static_cast<std::size_t>(sy) * s.image.width + sx) * 4]);
    }
}

// Draws the frame's opaque pixels over the surface.
void RenderFrame(Shared& s, const GifFrame& f) {
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const std::uint8_t* p = &f.rgba[(static_cast<std::size_t>(y) * f.width + x) * 4];
      int sx = f.left + x, sy = f.top + y;
      if (p[3] == 0 || sx < 0 || sy < 0 || sx >= s.image.width || sy >= s.image.height) continue;
      std::copy_n(p, 4, &s.surface[(static_cast<std::size_t>(sy) * s.image.width + sx) * 4]);
    }
}

void Animate(std::shared_ptr<Shared> s) {
  std::unique_lock lock(s->mutex);
  while (!s->exit) {
    const GifFrame& frame = s->image.frames[s->currentFrame];
    std::vector<std::uint8_t> under;
    if (frame.disposal == 3) under = SaveRect(*s, frame);
    RenderFrame(*s, frame);
    ++s->framesRendered;
    // Checked under the lock Stop sets the flag with: after Stop, no call on the window.
    windowing::InvalidateWindow(s->window);
    s->wake.notify_all();

    s->wake.wait_for(lock, FrameDelay(frame.delay), [&] { return s->exit; });
    if (s->exit) break;

    if (frame.disposal == 2) FillRect(*s, frame.left, frame.top, frame.width, frame.height);
    if (frame.disposal == 3) RestoreRect(*s, frame, under);
    if (++s->currentFrame == s->image.frames.size()) {
      s->currentFrame = 0;
      FillRect(*s, 0, 0, s->image.width, s->image.height);
    }
  }
  s->running = false;
  s->exited = true;
  s->wake.notify_all();
}

}  // namespace

CPictureEx::CPictureEx() : shared_(std::make_shared<Shared>()) {}

CPictureEx::~CPictureEx() { Stop(); }

void CPictureEx::Discard() {
  Stop();
  image_ = GifImage{};
  loaded_ = false;
  shared_ = std::make_shared<Shared>();
}

bool CPictureEx::Load(const void* data, std::size_t length) {
  Discard();
  CResult<GifImage> decoded = DecodeGif(data, length);
  if (!decoded.ok()) return false;
  return Load(std::move(*decoded));
}

bool CPictureEx::Load(GifImage image) {
  Discard();
  if (image.frames.empty() || image.width <= 0 || image.height <= 0) return false;
  image_ = std::move(image);
  loaded_ = true;
  // The control takes the picture's size; its place and z-order stay.
  if (auto rect = windowing::GetWindowRectInParent(window_)) {
    windowing::SetWindowPos(window_, windowing::ZPlace::Keep,
                            {rect->left, rect->top, rect->left + image_.width, rect->top + image_.height},
                            windowing::kPosNoMove);
  }
  // A GIF's own background does not outlive loading: the button face until told otherwise.
  background_ = 0xF0F0F0;
  shared_->surface.assign(static_cast<std::size_t>(image_.width) * image_.height * 4, 0);
  shared_->image.width = image_.width;
  shared_->image.height = image_.height;
  shared_->background = background_;
  FillRect(*shared_, 0, 0, image_.width, image_.height);
  return true;
}

void CPictureEx::SetBkColor(std::uint32_t colour) {
  if (!loaded_) return;
  background_ = colour;
  std::lock_guard lock(shared_->mutex);
  shared_->background = colour;
  FillRect(*shared_, 0, 0, image_.width, image_.height);
}

bool CPictureEx::Draw() {
  if (!loaded_) return false;
  Stop();
  // Each animation gets fresh state; a thread left behind by a timed-out
  // Stop keeps the old one, flagged to exit.
  auto fresh = std::make_shared<Shared>();
  {
    std::lock_guard lock(shared_->mutex);
    fresh->surface = shared_->surface;
  }
  fresh->window = window_;
  fresh->image = image_;
  fresh->background = background_;
  shared_ = fresh;
  LinkFramesToWindow();
  if (image_.frames.size() == 1) {
    RenderFrame(*shared_, image_.frames[0]);
    shared_->framesRendered = 1;
    windowing::InvalidateWindow(window_);
    return true;
  }
  shared_->running = true;
  shared_->thread = std::thread(Animate, shared_);
  return true;
}

void CPictureEx::LinkFramesToWindow() {
  if (!windowing::GetBackend().DrawsPixels() || !windowing::IsWindow(window_)) return;
  if (!frames_ || framesWindow_ != window_) {
    // The window's procedure holds the link, so it outlives this control safely.
    auto link = std::make_shared<FrameLink>();
    auto previous = std::make_shared<windowing::WindowProc>();
    *previous = windowing::SetWindowProc(
        window_, [link, previous](windowing::WindowHandle w, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam) -> std::intptr_t {
          if (message == windowing::kMsgPaint) ShowNewestFrame(w, *link);
          return *previous ? (*previous)(w, message, wParam, lParam)
                           : windowing::DefWindowProc(w, message, wParam, lParam);
        });
    if (!*previous) return;
    frames_ = link;
    framesWindow_ = window_;
  }
  std::lock_guard lock(frames_->mutex);
  frames_->current = shared_;
  frames_->shown = ~std::uint64_t{0};
}

StopResult CPictureEx::Stop() {
  std::shared_ptr<Shared> s = shared_;
  if (!s->thread.joinable()) return StopResult::NotRunning;
  std::unique_lock lock(s->mutex);
  s->running = false;
  s->exit = true;
  s->wake.notify_all();
  bool ended = s->wake.wait_for(lock, patience_, [&] { return s->exited; });
  lock.unlock();
  if (ended) {
    s->thread.join();
    // The control can be drawn again: the next Draw starts from fresh state.
    return StopResult::Stopped;
  }
  s->thread.detach();
  return StopResult::TimedOut;
}

bool CPictureEx::IsRunning() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

std::uint64_t CPictureEx::FramesRendered() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->framesRendered;
}

bool CPictureEx::WaitForFrames(std::uint64_t count, std::chrono::milliseconds patience) const {
  std::shared_ptr<Shared> s = shared_;
  std::unique_lock lock(s->mutex);
  return s->wake.wait_for(lock, patience, [&] { return s->framesRendered >= count || s->exited; }) &&
         s->framesRendered >= count;
}

std::vector<std::uint8_t> CPictureEx::Surface() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->surface;
}

}  // namespace picture
