// Byte counts as kilobyte texts.
#include "unicode/utf.h"
#include "util/size_text.h"

#include <cmath>
#include <cstdio>

#include "locale/locale.h"

std::u16string FormatSizeText(double bytes) {
  // The factor is 1/1024. Rounding up gives 1 for 1 or 1024 bytes, 2 for 1025, and 0 only for an
  // empty file.
  const double kilobytes = std::ceil(bytes * 0.0009765625);
  // This first call only measures; the buffer then needs one byte more for the terminator, which
  // the resize drops again.
  const int length = std::snprintf(nullptr, 0, "%.0lf", kilobytes);
  if (length <= 0) return {};
  std::string number(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(number.data(), number.size(), "%.0lf", kilobytes);
  number.resize(static_cast<size_t>(length));

  locale::NumberFormat format;
  format.numDigits = 0;
  format.leadingZero = true;
  format.grouping = 3;
  format.decimalSep = ".";
  format.thousandSep = ",";
  format.negativeOrder = 0;
  const std::optional<std::string> grouped = locale::FormatNumberText(number, format);
  if (!grouped) return {};
  return unicode::Utf8ToUtf16(*grouped) + u" KB";
}
