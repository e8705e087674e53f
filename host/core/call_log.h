// Every host service call a plug-in makes, in order, with its arguments as
// text, so a test can say "unload made no 20/144 call". It records only when
// switched on (a test, or pdfhost --trace): a user's host would otherwise
// pay for every call with formatted text that is never read.
#pragma once

#include <string>
#include <vector>

#include "plugin_host_sdk.h"

struct ServiceCall {
  int category;
  int selector;
  std::string arguments;  // "a, b, c" as DescribeArgument renders them

  std::string Name() const { return std::to_string(category) + "/" + std::to_string(selector); }
};

class CallLog {
 public:
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  void Record(int category, int selector, std::string arguments);
  const std::vector<ServiceCall>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // How many calls of category/selector were made.
  int Count(int category, int selector) const;
  // Index of the first call of category/selector at or after `from`, or -1.
  int Find(int category, int selector, size_t from = 0) const;

 private:
  std::vector<ServiceCall> calls_;
  bool enabled_ = false;
};

// Argument rendering for the log: numbers as numbers, texts quoted, handles
// as their kind and value.
std::string DescribeArgument(int value);
std::string DescribeArgument(long value);
std::string DescribeArgument(long long value);
std::string DescribeArgument(unsigned value);
std::string DescribeArgument(unsigned long value);
std::string DescribeArgument(unsigned long long value);
std::string DescribeArgument(const char* text);
std::string DescribeArgument(const PhWChar* text);
std::string DescribeArgument(const void* pointer);

template <typename R, typename... P>
std::string DescribeArgument(R (*fn)(P...)) {
  return fn ? "callback" : "null";
}

template <typename... Args>
std::string DescribeArguments(const Args&... args) {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + DescribeArgument(args)), ...);
  return out;
}
