/*
 * Keeps recorded service calls in the order they arrive and renders their arguments as short text.
 * The rendered text goes into Record, and Count and Find then scan the list by category and
 * selector.
 */
#include "core/call_log.h"

#include <cstdio>
#include <cstring>

#include "unicode/utf.h"

void CallLog::Record(int category, int selector, std::string arguments) {
  if (!enabled_) return;
  calls_.push_back({category, selector, std::move(arguments)});
}

int CallLog::Count(int category, int selector) const {
  int n = 0;
  for (const ServiceCall& c : calls_) n += (c.category == category && c.selector == selector);
  return n;
}

// To walk the matches, pass the last result plus one as `from`; a `from` past the end gives -1.
int CallLog::Find(int category, int selector, size_t from) const {
  for (size_t i = from; i < calls_.size(); ++i)
    if (calls_[i].category == category && calls_[i].selector == selector) return static_cast<int>(i);
  return -1;
}

std::string DescribeArgument(int value) { return std::to_string(value); }
std::string DescribeArgument(long value) { return std::to_string(value); }
std::string DescribeArgument(long long value) { return std::to_string(value); }
std::string DescribeArgument(unsigned value) { return std::to_string(value); }
std::string DescribeArgument(unsigned long value) { return std::to_string(value); }
std::string DescribeArgument(unsigned long long value) { return std::to_string(value); }

// Long texts (bodies, documents) are cut: the log shows which text it was,
// and logging stays cheap beside the call it records.
constexpr size_t kLoggedTextLength = 80;

// Reads at most 81 bytes, enough to tell a text that fits from one that must be cut: 80 bytes are
// shown whole, 81 or more become the first 80 and "...".
std::string DescribeArgument(const char* text) {
  if (!text) return "null";
  size_t length = strnlen(text, kLoggedTextLength + 1);
  if (length <= kLoggedTextLength) return "\"" + std::string(text, length) + "\"";
  return "\"" + std::string(text, kLoggedTextLength) + "...\"";
}

// The limit counts UTF-16 units before conversion, so the UTF-8 in the log can be longer than 80
// bytes.
std::string DescribeArgument(const PhWChar* text) {
  if (!text) return "null";
  std::u16string_view view(text);
  if (view.size() <= kLoggedTextLength) return "L\"" + unicode::Utf16ToUtf8(view) + "\"";
  return "L\"" + unicode::Utf16ToUtf8(view.substr(0, kLoggedTextLength)) + "...\"";
}

std::string DescribeArgument(const void* pointer) {
  if (!pointer) return "null";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", pointer);
  return buffer;
}
