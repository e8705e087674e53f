// Animated GIF pictures for the plug-in's busy indicator.
//
// What it handles
//   DecodeGif reads a GIF87a/GIF89a image with giflib: the logical screen
//   size, the background colour of the global colour table, and one frame per
//   image with its rectangle, its delay (hundredths of a second) and its
//   disposal method from the graphic control extension. Frames come out as
//   RGBA pixels (transparent index: alpha 0).
//
//   CPictureEx is the picture control: it is loaded with a picture, attached
//   to a window (a static control) and, once drawn, plays the frames on a
//   thread of its own into an off-screen RGBA surface, invalidating the
//   window after each frame. The window's painting reads the surface on the
//   window's own thread; a mutex guards the surface between the two.
//
// Rules
//   - A frame is shown for its delay times 10 ms, or 100 ms when the delay is
//     below 5 hundredths. Disposal 2 fills the frame's rectangle with the
//     background colour, 3 restores what lay under it. After the last frame the
//     surface is cleared and the animation starts again, without end.
//   - Stop signals the thread and waits for it for at most 5 seconds; a
//     signalled stop ends a frame's wait at once. Exactly one owner ends the
//     thread (Stop, or the destructor through Stop). When the wait times out the
//     thread is left to finish on its own: its exit flag stays set, so it draws
//     nothing more and never touches the window again; a later Draw starts a
//     new thread with fresh state.
//   - The thread's only call on the window is InvalidateWindow, which the
//     window system allows from any thread. On a backend with pixels (GTK)
//     the window's painting, on the window's own thread, hands the newest
//     frame to the window as its image; the headless backend draws nothing.
//   - Data that is not a GIF, or a GIF without a frame, does not load; a failed
//     load leaves the control empty. A one-frame GIF is a still picture, drawn
//     once without a thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "result/result.h"
#include "windowing/windowing.h"

namespace picture {

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int delay = 0;      // hundredths of a second
  int disposal = 0;   // 0/1 leave, 2 background, 3 previous
  std::vector<std::uint8_t> rgba;   // width * height * 4
};

struct GifImage {
  int width = 0;
  int height = 0;
  std::optional<std::uint32_t> background;   // 0x00BBGGRR, when a global colour table names one
  std::vector<GifFrame> frames;
};

// Error codes of DecodeGif (giflib's own error numbers otherwise).
constexpr int kNotAGif = -1;
constexpr int kNoFrames = -2;

using result::CResult;
CResult<GifImage> DecodeGif(const void* data, std::size_t length);

// How long a frame with this delay stays up.
std::chrono::milliseconds FrameDelay(int hundredths);

// How Stop ended.
enum class StopResult { NotRunning, Stopped, TimedOut };

class CPictureEx {
 public:
  CPictureEx();
  ~CPictureEx();
  CPictureEx(const CPictureEx&) = delete;
  CPictureEx& operator=(const CPictureEx&) = delete;

  // The window the picture shows in. Loading resizes it to the picture.
  void Attach(windowing::WindowHandle window) { window_ = window; }
  // Discards an earlier picture (stopping its animation) and loads this one.
  bool Load(const void* data, std::size_t length);
  bool Load(GifImage image);
  bool IsLoaded() const { return loaded_; }
  windowing::Size PictureSize() const { return {image_.width, image_.height}; }
  std::size_t FrameCount() const { return image_.frames.size(); }

  // Sets the background colour and clears the surface with it (nothing before a load).
  void SetBkColor(std::uint32_t colour);
  std::uint32_t BkColor() const { return background_; }

  // Starts showing the picture: the animation thread for several frames, one
  // rendering for a still picture. False when nothing is loaded.
  bool Draw();
  StopResult Stop();
  // The bound of Stop's wait (5 s; tests may shorten it).
  void SetStopPatience(std::chrono::milliseconds patience) { patience_ = patience; }

  bool IsRunning() const;
  // Frames rendered since the last Draw, and a bounded wait for a number of them.
  std::uint64_t FramesRendered() const;
  bool WaitForFrames(std::uint64_t count, std::chrono::milliseconds patience) const;
  // A copy of the off-screen surface (width * height * 4 RGBA).
  std::vector<std::uint8_t> Surface() const;

  struct Shared;
  struct FrameLink;

 private:
  void Discard();
  void LinkFramesToWindow();

  windowing::WindowHandle window_ = windowing::kNoWindow;
  GifImage image_;
  bool loaded_ = false;
  std::uint32_t background_ = 0xF0F0F0;
  std::chrono::milliseconds patience_{5000};
  std::shared_ptr<Shared> shared_;   // the state of the current (or last) animation
  // On a backend with pixels: what the window's painting shows the frames through.
  std::shared_ptr<FrameLink> frames_;
  windowing::WindowHandle framesWindow_ = windowing::kNoWindow;
};

}  // namespace picture
