// Laying out number texts with an explicit grouping.
#include "locale/locale.h"

#include <cctype>

namespace locale {
namespace {

// True for an empty text as well, which lets FormatNumberText accept "5." and ".5"; it refuses the
// case where both parts are empty itself.
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Adds one to a digit string ("199" -> "200", "99" -> "100").
void Increment(std::string& digits) {
  // Trailing nines turn to 0 and carry left. If no other digit stops the carry, a 1 goes in front,
  // so an empty string becomes "1".
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

std::string Grouped(const std::string& digits, int grouping, const std::string& sep) {
  if (grouping <= 0) return digits;
  std::string out;
  const size_t g = static_cast<size_t>(grouping);
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come, so groups line up from the right: "1234567" by 3 gets
    // separators before the 2 and the 5.
    if (i != 0 && (digits.size() - i) % g == 0) out += sep;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> FormatNumberText(std::string_view number, const NumberFormat& format) {
  if (format.numDigits < 0 || format.numDigits > 9 || format.negativeOrder < 0 || format.negativeOrder > 4)
    return std::nullopt;
  bool negative = false;
  if (!number.empty() && number.front() == '-') {
    negative = true;
    number.remove_prefix(1);
  }
  const size_t dot = number.find('.');
  std::string whole(number.substr(0, dot));
  std::string fraction(dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1));
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!AllDigits(whole) || !AllDigits(fraction)) return std::nullopt;

  // Round half away from zero to the wanted number of decimals.
  const size_t keep = static_cast<size_t>(format.numDigits);
  if (fraction.size() > keep) {
    // The sign is already off, so rounding the magnitude up moves away from zero. The first
    // dropped digit alone decides.
    const bool up = fraction[keep] >= '5';
    fraction.resize(keep);
    if (up) {
      // Joining both parts lets the carry cross the decimal point: "9.996" to two places gives
      // "999", then "1000", split again into "10" and "00".
      std::string all = whole + fraction;
      Increment(all);
      whole = all.substr(0, all.size() - keep);
      fraction = all.substr(all.size() - keep);
    }
  }
  fraction.resize(keep, '0');

  // Leading zeros go before grouping, or they would be counted as digits and separated too.
  const size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? std::string{} : whole.substr(firstNonZero);
  if (whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos)
    negative = false;  // no "-0"

  // With no decimals the 0 stays even when leadingZero is false, since the text would otherwise be
  // empty.
  std::string text = whole.empty() ? (format.leadingZero || keep == 0 ? "0" : "")
                                   : Grouped(whole, format.grouping, format.thousandSep);
  if (keep > 0) text += format.decimalSep + fraction;
  if (!negative) return text;
  switch (format.negativeOrder) {
    case 0: return "(" + text + ")";
    case 1: return "-" + text;
    case 2: return "- " + text;
    case 3: return text + "-";
    default: return text + " -";
  }
}

}  // namespace locale
