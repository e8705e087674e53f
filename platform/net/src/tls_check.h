// The certificate check of one TLS connection.
//
// libcurl hands us each new connection's OpenSSL context before the
// handshake. We put in the session's trust store (the system's CAs and the
// extra CA file), have OpenSSL check the host name as part of the chain
// check, and install a verify callback that records every problem it sees
// and accepts exactly those the request's ignore flags name. Verification is
// never switched off: a problem no flag names ends the handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "net/net_client.h"

namespace net {

// What the handshake saw, shared between a request and the TLS context.
struct CTlsReport {
  std::atomic<std::uint32_t> certErrors{0};  // NetCertErrorFlag bits
  std::atomic<bool> refused{false};  // a problem no ignore flag covered ended the handshake
  std::atomic<bool> clientCertRequested{false};
};

// The trusted CAs of a session, shared by its connections.
class CTrustStore {
 public:
  // The system's CA store plus the PEM file, when one is named. A file that
  // cannot be read or holds no certificate fails with 2.
  static CResult<std::shared_ptr<CTrustStore>, NetErrorCode> Create(const std::string& extraCaFile);
  ~CTrustStore();
  CTrustStore(const CTrustStore&) = delete;
  CTrustStore& operator=(const CTrustStore&) = delete;

  X509_STORE* Store() const { return store_; }

 private:
  explicit CTrustStore(X509_STORE* store) : store_(store) {}
  X509_STORE* store_;
};

// What one request asks of its connection's check.
struct CTlsPolicy {
  std::shared_ptr<CTrustStore> trust;
  std::uint32_t ignoreFlags = 0;  // NetSecurityFlag bits
  std::string host;               // the name or address the certificate must match
  std::shared_ptr<CTlsReport> report;
};

// Sets up an OpenSSL context for the policy; false when OpenSSL refused.
bool ApplyTlsPolicy(SSL_CTX* ctx, const CTlsPolicy& policy);

// Unhooks this code from OpenSSL (the free callback of the contexts' check
// records), for a module about to leave a process that goes on using OpenSSL.
void ReleaseTlsHooks();

// The detail flag and the ignore flag that covers an OpenSSL verify error
// (0 for an error no flag may accept).
std::uint32_t CertErrorFlagOf(int opensslError);
std::uint32_t IgnoreFlagFor(int opensslError);

}  // namespace net
