// Service time stamps ("2013-03-15T10:20:30.000Z", HTTP dates), the date
// texts under them and automation (OLE) dates. Promises: a stamp that reads
// is a finite date that formats; fields that read name a real date and go
// to an automation date and back unchanged; an automation date that turns
// into fields comes back within the second it was rounded to.
#include <cmath>
#include <cstring>

#include "fuzz_check.h"
#include "locale/locale.h"
#include "unicode/utf.h"
#include "util/date_value.h"

namespace loc = locale;

namespace {

void CheckFieldsRoundTrip(const loc::CalendarFields& fields) {
  std::optional<double> value = loc::OleDateFromFields(fields);
  FUZZ_CHECK(value.has_value() == loc::IsValidCalendar(fields), "valid fields and a date disagree");
  if (!value) return;
  FUZZ_CHECK(std::isfinite(*value), "fields gave a date that is not finite");
  std::optional<loc::CalendarFields> back = loc::OleDateToFields(*value);
  FUZZ_CHECK(back && *back == fields, "fields did not survive the trip to a date and back");
}

void CheckDateRoundTrip(double value) {
  std::optional<loc::CalendarFields> fields = loc::OleDateToFields(value);
  if (!fields) return;
  FUZZ_CHECK(std::isfinite(value), "a date that is not finite gave fields");
  FUZZ_CHECK(loc::IsValidCalendar(*fields), "a date gave fields that are not a real date");
  std::optional<double> back = loc::OleDateFromFields(*fields);
  FUZZ_CHECK(back.has_value(), "fields from a date do not go back");
  // Below zero the time of day counts forwards from the whole day; compare
  // the dates that lie on the increasing side only.
  if (value >= 0 && *back >= 0)
    FUZZ_CHECK(std::fabs(*back - value) <= 0.5 / 86400 + 1e-9, "a date moved by more than its rounding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::Bytes(data, size);

  DateValue stamp = ParseServiceTime(unicode::Utf8ToUtf16(input));
  FUZZ_CHECK(stamp.status == DateValue::valid || stamp.status == DateValue::invalid, "a stamp read as null");
  if (stamp.status == DateValue::valid) {
    FUZZ_CHECK(std::isfinite(stamp.value), "a stamp read as a date that is not finite");
    FUZZ_CHECK(FormatDateText(stamp) != u"Invalid DateTime", "a stamp that read does not format");
  }

  if (std::optional<loc::CalendarFields> fields = loc::ParseDateText(input)) {
    FUZZ_CHECK(loc::IsValidCalendar(*fields), "a date text read as fields that are not a real date");
    CheckFieldsRoundTrip(*fields);
  }

  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    CheckDateRoundTrip(value);
    if (loc::FormatOleDate(value)) FUZZ_CHECK(loc::OleDateToFields(value).has_value(), "a date formats that has no fields");
  }
  return 0;
}
