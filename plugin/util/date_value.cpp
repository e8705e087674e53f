// Service time stamps, date texts and the date ordering.
#include "unicode/utf.h"
#include "util/date_value.h"

#include <cmath>

#include "locale/locale.h"

namespace {

void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  for (size_t pos = s.find(from); pos != std::u16string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// One of the three shapes the services send, cut down to what the date
// parser reads.
std::u16string Normalise(std::u16string_view stamp) {
  std::u16string s(stamp);
  if (!s.empty() && s.back() == u'Z') {
    ReplaceAll(s, u"T", u" ");
    ReplaceAll(s, u"Z", u"");
    if (const size_t dot = s.find(u'.'); dot != std::u16string::npos) s.resize(dot);
  } else if (s.size() >= 5 && std::u16string_view(s).substr(s.size() - 5) == u"+0000") {
    ReplaceAll(s, u"T", u" ");
    ReplaceAll(s, u"+0000", u"");
  } else {
    // An HTTP date: the week day and its comma go, and the zone name.
    s.erase(0, 5);
    ReplaceAll(s, u" GMT", u"");
  }
  return s;
}

}  // namespace

DateValue ParseServiceTime(std::u16string_view text) {
  namespace loc = locale;
  DateValue result;
  result.status = DateValue::invalid;
  const std::optional<loc::CalendarFields> utc = loc::ParseDateText(unicode::Utf16ToUtf8(Normalise(text)));
  if (!utc) return result;
  const std::optional<loc::CalendarFields> local = loc::UtcToLocal(*utc);
  if (!local) return result;
  const std::optional<double> value = loc::OleDateFromFields(*local);
  if (!value) return result;
  result.value = *value;
  result.status = DateValue::valid;
  return result;
}

std::u16string FormatDateText(const DateValue& date) {
  if (date.status == DateValue::null) return {};
  if (date.status != DateValue::valid) return u"Invalid DateTime";
  const std::optional<std::string> text = locale::FormatOleDate(date.value);
  if (!text) return u"Invalid DateTime";
  return unicode::Utf8ToUtf16(*text);
}

bool IsEarlier(const DateValue& a, const DateValue& b) {
  if (a.status != DateValue::valid || b.status != DateValue::valid) return false;
  // Below zero the whole days count backwards and the time of day forwards;
  // fold such values onto one increasing scale.
  const auto continuous = [](double v) {
    if (v > -5.787037037037037e-6) return v;
    const double c = std::ceil(v);
    return c - (v - c);
  };
  return continuous(a.value) < continuous(b.value);
}
