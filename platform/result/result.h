// The result of a platform call that yields a value or fails with a code.
//
// Every platform layer answers in this one shape, with its own code type:
// the network layer's error numbers, the sealing codes, errno values, the
// GIF decoder's codes. Its rules:
// - Code 0 means success and is never a failure: Failure(0) is taken as an
//   unknown failure, code -1 (the largest value for an unsigned code type).
// - The value is always there, default-constructed after a failure, so a
//   caller that reads it anyway gets an empty object, never garbage.
// - Nothing throws; a result is tested with ok() or in a condition.
#pragma once

#include <utility>

namespace result {

template <class T, class Code = int>
class CResult {
 public:
  CResult() = default;                                 // success, with an empty value
  CResult(T value) : value_(std::move(value)) {}       // NOLINT: implicit on purpose
  static CResult Failure(Code code) { return CResult(code, Tag{}); }

  bool ok() const { return code_ == Code{}; }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  const T& value() const { return value_; }
  T& value() { return value_; }
  const T* operator->() const { return &value_; }
  T* operator->() { return &value_; }
  const T& operator*() const { return value_; }
  T& operator*() { return value_; }

 private:
  struct Tag {};
  CResult(Code code, Tag) : code_(code == Code{} ? static_cast<Code>(-1) : code) {}
  T value_{};
  Code code_{};
};

}  // namespace result
