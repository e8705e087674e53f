// The "Size" text of the browse list: whole kilobytes, rounded up, grouped in
// threes with ",", followed by " KB" ("1,024 KB"); empty when the count is no
// number.
#pragma once

#include <string>

std::u16string FormatSizeText(double bytes);
