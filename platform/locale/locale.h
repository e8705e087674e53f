// The locale layer: dates, numbers, text encodings and the temporary folder,
// the way the desktop the plug-in was written for offers them.
//
// - Automation dates: a point in time is a double counting days since
//   1899-12-30 00:00:00, the fraction being the time of day. Below zero the
//   whole part counts days backwards while the fraction still runs forwards
//   (-1.25 is 1899-12-29 06:00). Valid years are 100 to 9999; conversions
//   round to the nearest second.
// - Time zones come from the system's time zone database; TZ is honoured and
//   read again at every call, so a test may change it between calls.
// - Date texts are read in two shapes only ("2013-03-15 10:20:30" and
//   "15 Mar 2013 10:20:30", seconds or the whole time optional) and written in
//   the user's locale: LC_ALL, LC_TIME or LANG, read again at every call. In
//   the POSIX locale, or when the named locale is not installed, dates are
//   written ISO-style ("2013-03-15 10:20:30").
// - Number texts are grouped by an explicit format; nothing of the user's
//   locale slips into them.
// - The temporary folder is private to the user (mode 0700, owned by the
//   user), created on first use, never a folder shared with other users.
//
// Nothing here prints, throws or keeps state between calls. Every failure
// comes back as an empty optional or a numeric code (an errno value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result/result.h"

namespace locale {

// A value or an errno value; code 0 means the value is there.
using result::CResult;

// ---- Automation dates -------------------------------------------------------

// A civil date and time of day, without a zone.
struct CalendarFields {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  bool operator==(const CalendarFields&) const = default;
};

// True when the fields name a real date (leap years included) and time of day
// within the automation range (years 100 to 9999).
bool IsValidCalendar(const CalendarFields& fields);

// Fields to an automation date; empty when the fields are not valid.
std::optional<double> OleDateFromFields(const CalendarFields& fields);

// An automation date to fields, rounded to the nearest second; empty when the
// value is not finite or lies outside years 100 to 9999.
std::optional<CalendarFields> OleDateToFields(double value);

// ---- Time zones -------------------------------------------------------------

// The local time, in the zone in force on that date, of a UTC time.
std::optional<CalendarFields> UtcToLocal(const CalendarFields& utc);

// ---- Date texts -------------------------------------------------------------

// Reads "YYYY-MM-DD[ HH:MM[:SS]]" or "D Mon YYYY[ HH:MM[:SS]]" (English month
// names or their first three letters, any case); blanks around the text are
// allowed. Empty when the text has another shape or names no real date.
std::optional<CalendarFields> ParseDateText(std::string_view text);

// The user's short date followed by the time ("%x %X" of the user's LC_TIME),
// or the date alone when the time of day is 00:00:00. UTF-8. Empty when the
// value is not a valid automation date.
std::optional<std::string> FormatOleDate(double value);

// ---- Number texts -----------------------------------------------------------

// How a number text is laid out. negativeOrder: 0 "(1.1)", 1 "-1.1",
// 2 "- 1.1", 3 "1.1-", 4 "1.1 -". grouping: digits per group, repeated, 0 for
// no grouping.
struct NumberFormat {
  int numDigits = 0;
  bool leadingZero = true;
  int grouping = 3;
  std::string decimalSep = ".";
  std::string thousandSep = ",";
  int negativeOrder = 1;
};

// Lays out a plain number text ("-1234.5": an optional "-", digits, an
// optional "." and digits) by the format, rounding half away from zero to
// numDigits. Empty when the text is not such a number.
std::optional<std::string> FormatNumberText(std::string_view number, const NumberFormat& format);

// ---- The temporary folder ---------------------------------------------------

// Makes sure that `path` is a folder private to the current user: created with
// mode 0700 (parents too) when missing; an existing one must be a real folder
// (not a link), owned by the user, with no access for group or others.
// Code EPERM when an existing folder fails those checks.
int EnsurePrivateFolder(const std::string& path);

// The user's private temporary folder for `appName`, ending in "/":
// $XDG_RUNTIME_DIR/<appName>/ when the session has a runtime folder, else
// ${TMPDIR:-/tmp}/<appName>-<uid>/. When that name is taken by someone else
// (not ours, or open to others) the folder is
// ${XDG_CACHE_HOME:-~/.cache}/<appName>/tmp/ instead. Created on first use.
CResult<std::string> UserTempFolder(std::string_view appName);

}  // namespace locale
