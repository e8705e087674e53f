// The GIF picture control: decoding, frame timing and the animation
// thread's start and stop rules.
#include <gtest/gtest.h>

#include <string>

#include "picture/picture.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace {

using picture::CPictureEx;
using picture::GifFrame;
using picture::GifImage;
using picture::StopResult;

// A two-frame animation of the given delays (hundredths), 2 x 2 pixels.
GifImage TwoFrames(int firstDelay, int secondDelay) {
  GifImage image;
  image.width = image.height = 2;
  for (int delay : {firstDelay, secondDelay}) {
    GifFrame f;
    f.width = f.height = 2;
    f.delay = delay;
    f.disposal = 2;
    f.rgba.assign(16, 255);
    image.frames.push_back(f);
  }
  return image;
}

TEST(GifDecoding, DataThatIsNotAGifOrIsCutShortDoesNotLoad) {
  const std::string png = "\x89PNG\r\n\x1a\n....";
  EXPECT_EQ(picture::DecodeGif(png.data(), png.size()).code(), picture::kNotAGif);
  const std::string header = "GIF89a\x14\x00\x14\x00";
  EXPECT_FALSE(picture::DecodeGif(header.data(), header.size()).ok());
  CPictureEx picture;
  EXPECT_FALSE(picture.Load(png.data(), png.size()));
  EXPECT_FALSE(picture.IsLoaded());
  EXPECT_FALSE(picture.Draw());
}

TEST(GifDecoding, ShortDelaysShowForATenthOfASecond) {
  struct Case {
    int hundredths;
    int milliseconds;
  } cases[] = {{0, 100}, {4, 100}, {5, 50}, {8, 80}, {100, 1000}};
  for (const Case& c : cases) EXPECT_EQ(picture::FrameDelay(c.hundredths).count(), c.milliseconds) << c.hundredths;
}

TEST(PictureControl, StopEndsALongFrameDelayAtOnce) {
  CPictureEx picture;
  // A minute per frame; a bound of 5 s is only met if the stop cuts the wait short.
  ASSERT_TRUE(picture.Load(TwoFrames(6000, 6000)));
  ASSERT_TRUE(picture.Draw());
  ASSERT_TRUE(picture.WaitForFrames(1, std::chrono::seconds(10)));
  EXPECT_EQ(picture.Stop(), StopResult::Stopped);
  EXPECT_EQ(picture.FramesRendered(), 1u);
}

TEST(PictureControl, DestroyedWindowIsNeverTouchedAfterStop) {
  windowing::WindowHandle control = windowing::CreateWindow(windowing::kStaticClass, u"", windowing::kStyleVisible, 0,
                                                            {0, 0, 2, 2}, windowing::kNoWindow, 1001);
  CPictureEx picture;
  picture.Attach(control);
  ASSERT_TRUE(picture.Load(TwoFrames(1, 1)));
  ASSERT_TRUE(picture.Draw());
  ASSERT_TRUE(picture.WaitForFrames(3, std::chrono::seconds(10)));
  EXPECT_EQ(picture.Stop(), StopResult::Stopped);
  windowing::DestroyWindow(control);
  std::uint64_t shown = picture.FramesRendered();
  // Nothing runs any more: no frame is rendered after the stop.
  EXPECT_FALSE(picture.WaitForFrames(shown + 1, std::chrono::milliseconds(50)));
}

TEST(PictureControl, AStopThatTimesOutLeavesTheThreadFlaggedToEnd) {
  windowing::WindowHandle control = windowing::CreateWindow(windowing::kStaticClass, u"", windowing::kStyleVisible, 0,
                                                            {0, 0, 2, 2}, windowing::kNoWindow, 1001);
  CPictureEx picture;
  picture.Attach(control);
  ASSERT_TRUE(picture.Load(TwoFrames(1, 1)));
  ASSERT_TRUE(picture.Draw());
  ASSERT_TRUE(picture.WaitForFrames(2, std::chrono::seconds(10)));
  picture.SetStopPatience(std::chrono::milliseconds(0));
  EXPECT_NE(picture.Stop(), StopResult::NotRunning);
  windowing::DestroyWindow(control);
  EXPECT_FALSE(picture.IsRunning());
  std::uint64_t shown = picture.FramesRendered();
  // The thread ends by itself (the wait returns once it has) without drawing again.
  EXPECT_FALSE(picture.WaitForFrames(shown + 1000, std::chrono::seconds(10)));
  EXPECT_EQ(picture.FramesRendered(), shown);
  // And the control can be drawn again, on a new thread.
  picture.SetStopPatience(std::chrono::seconds(5));
  ASSERT_TRUE(picture.Draw());
  EXPECT_TRUE(picture.WaitForFrames(1, std::chrono::seconds(10)));
  EXPECT_EQ(picture.Stop(), StopResult::Stopped);
}

TEST(PictureControl, OneFrameIsAStillPictureWithoutAThread) {
  GifImage still = TwoFrames(10, 10);
  still.frames.pop_back();
  CPictureEx picture;
  ASSERT_TRUE(picture.Load(still));
  ASSERT_TRUE(picture.Draw());
  EXPECT_FALSE(picture.IsRunning());
  EXPECT_EQ(picture.FramesRendered(), 1u);
  EXPECT_EQ(picture.Stop(), StopResult::NotRunning);
}

}  // namespace
