/*
 * Ties each host string handle to one C++ object: constructors ask the host for it, destructors
 * give it back, and a move leaves the source null so the string is released once. A null handle,
 * as when the host lacks the service, reads as empty text.
 */
#include "base/host_strings.h"

#include "base/host_api.h"

CHostByteString::CHostByteString() : handle_(HOST(17, 0)) {}

CHostByteString::CHostByteString(const char* text) : handle_(HOST(17, 2, text, -1)) {}

CHostByteString::~CHostByteString() {
  if (handle_) HOST(17, 6, handle_);
}

CHostByteString::CHostByteString(CHostByteString&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

CHostByteString& CHostByteString::operator=(CHostByteString&& other) noexcept {
  // Without this test a self-move would release the string and leave the object null.
  if (this != &other) {
    if (handle_) HOST(17, 6, handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

const char* CHostByteString::Chars() const {
  const char* chars = handle_ ? HOST(17, 42, handle_) : nullptr;
  return chars ? chars : "";
}

size_t CHostByteString::Length() const { return handle_ ? HOST(17, 7, handle_) : 0; }

// The explicit length keeps bytes that follow an embedded NUL.
std::string CHostByteString::Bytes() const { return std::string(Chars(), Length()); }

CHostWideString::CHostWideString() : handle_(HOST(18, 0)) {}

CHostWideString::CHostWideString(std::u16string_view text)
    : handle_(HOST(18, 2, text.data(), static_cast<int>(text.size()))) {}

CHostWideString::~CHostWideString() {
  if (handle_) HOST(18, 3, handle_);
}

CHostWideString::CHostWideString(CHostWideString&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

CHostWideString& CHostWideString::operator=(CHostWideString&& other) noexcept {
  if (this != &other) {
    if (handle_) HOST(18, 3, handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

// Copies up to the first NUL, so unlike Bytes it drops what follows one.
std::u16string CHostWideString::Text() const {
  const PhWChar* chars = handle_ ? HOST(18, 42, handle_) : nullptr;
  return chars ? std::u16string(chars) : std::u16string();
}
