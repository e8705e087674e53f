#include "host/core/call_log.h"

#include <cstdio>

#include "unicode/utf.h"

void CallLog::Record(int category, int selector, std::string arguments) {
  calls_.push_back({category, selector, std::move(arguments)});
}

int CallLog::Count(int category, int selector) const {
  int n = 0;
  for (const ServiceCall& c : calls_) n += (c.category == category && c.selector == selector);
  return n;
}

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

std::string DescribeArgument(const char* text) {
  return text ? "\"" + std::string(text) + "\"" : std::string("null");
}

std::string DescribeArgument(const PhWChar* text) {
  return text ? "L\"" + Utf16ToUtf8(text) + "\"" : std::string("null");
}

std::string DescribeArgument(const void* pointer) {
  if (!pointer) return "null";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", pointer);
  return buffer;
}
