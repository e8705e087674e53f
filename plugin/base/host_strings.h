// Owning wrappers for the host's byte and wide strings: whatever path a
// function leaves by, the strings it made are given back to the host.
#pragma once

#include <string>
#include <string_view>

#include "plugin_host_sdk.h"

class CHostByteString {
 public:
  CHostByteString();                       // empty (17/0)
  explicit CHostByteString(const char* text); // from a NUL-terminated text (17/2)
  ~CHostByteString();
  CHostByteString(CHostByteString&& other) noexcept;
  CHostByteString& operator=(CHostByteString&& other) noexcept;
  CHostByteString(const CHostByteString&) = delete;
  CHostByteString& operator=(const CHostByteString&) = delete;

  PhByteString Get() const { return handle_; }
  const char* Chars() const;  // never null
  size_t Length() const;
  std::string Bytes() const;  // a copy, NULs included

 private:
  PhByteString handle_;
};

class CHostWideString {
 public:
  CHostWideString();                                  // empty (18/0)
  explicit CHostWideString(std::u16string_view text); // from a text (18/2)
  ~CHostWideString();
  CHostWideString(CHostWideString&& other) noexcept;
  CHostWideString& operator=(CHostWideString&& other) noexcept;
  CHostWideString(const CHostWideString&) = delete;
  CHostWideString& operator=(const CHostWideString&) = delete;

  PhWideString Get() const { return handle_; }
  std::u16string Text() const;  // a copy of the characters (18/42)

 private:
  PhWideString handle_;
};

// A NUL-terminated copy for services that take `const PhWChar*`.
inline const PhWChar* WideChars(const std::u16string& text) { return text.c_str(); }
