// Screen metrics the plug-in reads from the window system.
#pragma once

// Horizontal logical pixels per inch of the whole screen (96 is 100 %).
int ScreenDotsPerInchX();
