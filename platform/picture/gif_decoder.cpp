// GIF decoding with giflib: the whole file is read from memory at once.
#include <gif_lib.h>

#include <cstring>

#include "picture/picture.h"

namespace picture {
namespace {

// The read position over the caller's bytes, which are not copied. offset never passes length, so
// the subtraction in ReadFromMemory cannot wrap.
struct MemoryReader {
  const std::uint8_t* data;
  std::size_t length;
  std::size_t offset;
};

// giflib's read callback. Near the end it returns fewer bytes than wanted, then 0, which giflib
// takes as a failed read.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), reader->length - reader->offset);
  std::memcpy(out, reader->data + reader->offset, n);
  reader->offset += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Packs red into the lowest byte: red 0x12, green 0x34, blue 0x56 give 0x563412.
std::uint32_t ColourRef(const GifColorType& c) {
  return static_cast<std::uint32_t>(c.Red) | (static_cast<std::uint32_t>(c.Green) << 8) |
         (static_cast<std::uint32_t>(c.Blue) << 16);
}

}  // namespace

// Delays below 5 hundredths, zero included, become 100 ms; 5 gives 50 ms.
std::chrono::milliseconds FrameDelay(int hundredths) {
  return std::chrono::milliseconds(hundredths < 5 ? 100 : hundredths * 10);
}

// Turns each usable image into its own RGBA frame, with its offset, raw delay in hundredths and
// disposal code. Frames are not drawn over one another here; that is left to the user of the
// result.
CResult<GifImage> DecodeGif(const void* data, std::size_t length) {
  using Decoded = CResult<GifImage>;
  if (!data || length < 6 || std::memcmp(data, "GIF", 3) != 0) return Decoded::Failure(kNotAGif);
  // Declared before gif so that it outlives the handle, which keeps a pointer to it.
  MemoryReader reader{static_cast<const std::uint8_t*>(data), length, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, &ReadFromMemory, &error));
  if (!gif) return Decoded::Failure(error ? error : kNotAGif);
  // A truncated last image still leaves the complete ones before it.
  if (DGifSlurp(gif.get()) != GIF_OK && gif->ImageCount == 0)
    return Decoded::Failure(gif->Error ? gif->Error : kNoFrames);
  GifImage image;
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount)
    image.background = ColourRef(gif->SColorMap->Colors[gif->SBackGroundColor]);

  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    const GifImageDesc& desc = saved.ImageDesc;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    // A skipped image leaves no gap, so frame indexes can differ from giflib's image indexes.
    if (!map || !saved.RasterBits || desc.Width <= 0 || desc.Height <= 0) continue;
    GraphicsControlBlock gcb{};
    // An image without a graphics control block leaves gcb as set here. Zero would make palette
    // entry 0 transparent, so the marker for no transparency is needed.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif.get(), i, &gcb);

    GifFrame frame;
    frame.left = desc.Left;
    frame.top = desc.Top;
    frame.width = desc.Width;
    frame.height = desc.Height;
    frame.delay = gcb.DelayTime;
    frame.disposal = gcb.DisposalMode;
    std::size_t pixels = static_cast<std::size_t>(desc.Width) * static_cast<std::size_t>(desc.Height);
    frame.rgba.resize(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
      int index = saved.RasterBits[p];
      std::uint8_t* out = &frame.rgba[p * 4];
      // An index past the palette's end becomes a transparent pixel instead of a read outside
      // Colors.
      if (index == gcb.TransparentColor || index >= map->ColorCount) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      out[0] = map->Colors[index].Red;
      out[1] = map->Colors[index].Green;
      out[2] = map->Colors[index].Blue;
      out[3] = 255;
    }
    image.frames.push_back(std::move(frame));
  }
  if (image.frames.empty()) return Decoded::Failure(kNoFrames);
  return image;
}

}  // namespace picture
