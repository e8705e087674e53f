// Certificates made at test time: a test CA and server certificates issued
// by it (or self-signed), with chosen names and validity.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace nettest {

struct CX509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct CKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, CX509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, CKeyDeleter>;

struct CIssued {
  X509Ptr cert;
  KeyPtr key;
};

struct CCertOrder {
  std::vector<std::string> dnsNames;
  std::vector<std::string> ipAddresses;
  long notBeforeDays = -1;  // relative to now
  long notAfterDays = 30;
  bool selfSigned = false;
};

class CTestPki {
 public:
  CTestPki();  // makes the CA; aborts the test binary when OpenSSL fails
  CIssued Issue(const CCertOrder& order) const;
  // Writes the CA certificate as PEM; returns the path.
  std::string WriteCaFile(const std::string& folder) const;

 private:
  CIssued ca_;
};

// A private temporary folder, removed with its files at destruction.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace nettest
