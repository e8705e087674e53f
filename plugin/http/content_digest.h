// The MD5 and length of bytes as they stream past, so a transfer can be
// checked against the md5Checksum and fileSize Drive states for the content
// without reading the file a second time. MD5 because that is the checksum
// Drive keeps; it guards against damage in transit, not against tampering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

class CContentDigest {
 public:
  CContentDigest();
  ~CContentDigest();
  CContentDigest(const CContentDigest&) = delete;
  CContentDigest& operator=(const CContentDigest&) = delete;

  // Starts over, as for no bytes (a body that is sent again).
  void Reset();
  void Update(const void* data, size_t length);
  // The digest of the bytes so far as 32 lower-case hex digits; more bytes
  // may follow. Empty only if OpenSSL failed.
  std::u16string Md5Hex() const;
  uint64_t Size() const { return size_; }

 private:
  struct CFree {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, CFree> context_;
  uint64_t size_ = 0;
  bool ok_ = false;
};
