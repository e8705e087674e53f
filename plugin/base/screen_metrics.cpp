/*
 * Asks the window system anew at each call and stores nothing.
 */
#include "base/screen_metrics.h"

#include "windowing/windowing.h"

int ScreenDotsPerInchX() { return windowing::GetScreenDpi(); }
