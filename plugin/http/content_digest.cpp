/*
 * Feeds streamed bytes to an OpenSSL MD5 context and counts them. After a failure ok_ stays false
 * until a Reset succeeds: updates then skip the hashing but still add to the size, and Md5Hex
 * returns an empty text.
 */
#include "http/content_digest.h"

#include <openssl/evp.h>

void CContentDigest::CFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

CContentDigest::CContentDigest() : context_(EVP_MD_CTX_new()) { Reset(); }

CContentDigest::~CContentDigest() = default;

void CContentDigest::Reset() {
  size_ = 0;
  ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) == 1;
}

void CContentDigest::Update(const void* data, size_t length) {
  size_ += length;
  if (ok_ && length > 0) ok_ = EVP_DigestUpdate(context_.get(), data, length) == 1;
}

std::u16string CContentDigest::Md5Hex() const {
  if (!ok_) return {};
  // Finishing a copy leaves this digest open for more bytes.
  std::unique_ptr<evp_md_ctx_st, CFree> copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
    return {};
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0x3F becomes the digits 3 and f, and 0x05 keeps its leading
    // zero.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}
