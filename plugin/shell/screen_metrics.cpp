#include "shell/screen_metrics.h"

#if __has_include("windowing/windowing.h")
#include "windowing/windowing.h"
int ScreenDotsPerInchX() { return windowing::GetScreenDpi(); }
#else
// Transitional, until the window system joins the build: a standard screen.
int ScreenDotsPerInchX() { return 96; }
#endif
