// The plug-in's busy animation: its GIF resource, and the picture control
// loaded from it, sized to it and animated.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/busy_picture.h"
#include "picture/picture.h"
#include "resources/plugin_module.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace {

using picture::CPictureEx;
using picture::GifFrame;
using picture::StopResult;

// Decodes the busy-animation GIF straight from the plug-in module, then shows the same resource
// through a CPictureEx attached to a static control. In the control tests the order is Attach,
// LoadPictureResource, Draw, then Stop. Loading sizes the control to the picture, and Draw starts
// the animation, whose progress the test follows by waiting on frame counts.
TEST(GifDecoding, BusyAnimationResourceHasItsFramesDelaysAndDisposal) {
  size_t length = 0;
  const void* data = PluginModule()->find(PH_RESOURCE_GIF, kImageBusyAnimation, &length);
  ASSERT_NE(data, nullptr);
  picture::CResult<picture::GifImage> decoded = picture::DecodeGif(data, length);
  ASSERT_TRUE(decoded.ok()) << decoded.code();
  EXPECT_EQ(decoded->width, 20);
  EXPECT_EQ(decoded->height, 20);
  ASSERT_EQ(decoded->frames.size(), 12u);
  for (const GifFrame& f : decoded->frames) {
    // GIF counts delays in hundredths of a second, so 8 is 80 ms a frame and twelve frames take
    // just under a second. Disposal 2 clears a frame's area to the background before the next one.
    EXPECT_EQ(f.delay, 8);
    EXPECT_EQ(f.disposal, 2);
    EXPECT_EQ(f.rgba.size(), static_cast<size_t>(f.width) * f.height * 4);
  }
}

TEST(PictureControl, LoadingResizesTheControlToThePicture) {
  windowing::CUniqueWindow control(windowing::CreateWindow(windowing::kStaticClass, u"", windowing::kStyleVisible, 0,
                                                           {10, 10, 60, 60}, windowing::kNoWindow, 1001));
  CPictureEx picture;
  picture.Attach(control.Get());
  ASSERT_TRUE(LoadPictureResource(picture, kImageBusyAnimation));
  auto rect = windowing::GetWindowRectInParent(control.Get());
  ASSERT_TRUE(rect);
  // The top left corner stays at 10,10; only the right and bottom edges move, to 10 + 20.
  EXPECT_EQ(*rect, (windowing::Rect{10, 10, 30, 30}));
  EXPECT_EQ(picture.BkColor(), 0xF0F0F0u);
  picture.SetBkColor(0xFFFFFF);
  std::vector<uint8_t> surface = picture.Surface();
  ASSERT_EQ(surface.size(), 20u * 20u * 4u);
  // Every channel of white is 255, so this holds whatever the channel order of the surface.
  EXPECT_EQ(surface[0], 255);
}

TEST(PictureControl, AnimationStartsAndStopsWithinItsBoundedWait) {
  windowing::CUniqueWindow control(windowing::CreateWindow(windowing::kStaticClass, u"", windowing::kStyleVisible, 0,
                                                           {0, 0, 20, 20}, windowing::kNoWindow, 1001));
  CPictureEx picture;
  picture.Attach(control.Get());
  ASSERT_TRUE(LoadPictureResource(picture, kImageBusyAnimation));
  EXPECT_EQ(picture.Stop(), StopResult::NotRunning);  // never started: returns at once

  // The resource has twelve frames, so the wait for fourteen can succeed only if playback wraps
  // round.
  ASSERT_TRUE(picture.Draw());
  EXPECT_TRUE(picture.IsRunning());
  // Past the last frame it starts again.
  EXPECT_TRUE(picture.WaitForFrames(14, std::chrono::seconds(10)));
  EXPECT_EQ(picture.Stop(), StopResult::Stopped);
  EXPECT_FALSE(picture.IsRunning());
  // Read after Stop, when the count should no longer grow; the zero timeout below makes the wait a
  // plain check.
  std::uint64_t shown = picture.FramesRendered();
  EXPECT_FALSE(picture.WaitForFrames(shown + 1, std::chrono::milliseconds(0)));

  // It can be drawn again after a stop.
  ASSERT_TRUE(picture.Draw());
  EXPECT_TRUE(picture.WaitForFrames(1, std::chrono::seconds(10)));
  EXPECT_EQ(picture.Stop(), StopResult::Stopped);
}

}  // namespace
