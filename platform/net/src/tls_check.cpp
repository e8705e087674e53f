// The certificate check: trust store, host name check and the verify callback.
#include "tls_check.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace net {

namespace {

// The state a context's callbacks read; owned by the context through ex data.
struct CTlsCheck {
  std::uint32_t ignoreFlags = 0;
  std::shared_ptr<CTlsReport> report;
};

void FreeTlsCheck(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<CTlsCheck*>(ptr); }

// OpenSSL calls FreeTlsCheck for every context any part of the process
// frees, so the index is given back before this code leaves the process
// (ReleaseTlsHooks); the next context after that takes a new one.
std::mutex indexMutex;
int checkIndex = -1;

int TlsCheckIndex() {
  std::lock_guard<std::mutex> lock(indexMutex);
  if (checkIndex < 0) checkIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeTlsCheck);
  return checkIndex;
}

CTlsCheck* CheckOf(X509_STORE_CTX* storeCtx) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(storeCtx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!ssl) return nullptr;
  return static_cast<CTlsCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsCheckIndex()));
}

int VerifyCallback(int preverifyOk, X509_STORE_CTX* storeCtx) {
  if (preverifyOk) return 1;
  CTlsCheck* check = CheckOf(storeCtx);
  if (!check) return 0;
  int error = X509_STORE_CTX_get_error(storeCtx);
  check->report->certErrors |= CertErrorFlagOf(error);
  std::uint32_t ignore = IgnoreFlagFor(error);
  if (ignore != 0 && (check->ignoreFlags & ignore) == ignore) {
    // Accepted for this request: clear it so the handshake's result is good.
    X509_STORE_CTX_set_error(storeCtx, X509_V_OK);
    return 1;
  }
  check->report->refused = true;
  return 0;
}

// A server asking for a client certificate gets none; we note the request so
// a refused handshake reads as "client certificate needed".
int ClientCertCallback(SSL* ssl, X509**, EVP_PKEY**) {
  auto* check = static_cast<CTlsCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsCheckIndex()));
  if (check) check->report->clientCertRequested = true;
  return 0;
}

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::uint32_t CertErrorFlagOf(int opensslError) {
  switch (opensslError) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kNetCertInvalidCa;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kNetCertDateInvalid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kNetCertCnInvalid;
    case X509_V_ERR_CERT_REVOKED:
      return kNetCertRevoked;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
      return kNetCertRevocationFailed;
    default:
      return kNetCertInvalid;
  }
}

std::uint32_t IgnoreFlagFor(int opensslError) {
  switch (CertErrorFlagOf(opensslError)) {
    case kNetCertInvalidCa:
      return kNetSecurityIgnoreUnknownCa;
    case kNetCertDateInvalid:
      return kNetSecurityIgnoreCertDateInvalid;
    case kNetCertCnInvalid:
      return kNetSecurityIgnoreCertCnInvalid;
    default:
      return 0;
  }
}

CResult<std::shared_ptr<CTrustStore>, NetErrorCode> CTrustStore::Create(const std::string& extraCaFile) {
  using Result = CResult<std::shared_ptr<CTrustStore>, NetErrorCode>;
  // Reading the system's bundle costs milliseconds and every request opens a
  // session, so a store is kept per extra file for as long as the file is
  // unchanged.
  std::string key = extraCaFile;
  if (!extraCaFile.empty()) {
    struct stat info {};
    if (stat(extraCaFile.c_str(), &info) != 0) return Result::Failure(kNetErrorFileNotFound);
    key += "\n" + std::to_string(info.st_size) + "\n" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "\n" + std::to_string(info.st_ino);
  }
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<CTrustStore>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;

  X509_STORE* store = X509_STORE_new();
  if (!store) return Result::Failure(kNetErrorNotEnoughMemory);
  std::shared_ptr<CTrustStore> trust(new CTrustStore(store));
  // The system's CA bundle and hashed folder (honouring SSL_CERT_FILE/DIR).
  X509_STORE_set_default_paths(store);
  if (!extraCaFile.empty() && X509_STORE_load_file(store, extraCaFile.c_str()) != 1) {
    ERR_clear_error();
    return Result::Failure(kNetErrorFileNotFound);
  }
  ERR_clear_error();
  cache[key] = trust;
  return trust;
}

CTrustStore::~CTrustStore() { X509_STORE_free(store_); }

bool ApplyTlsPolicy(SSL_CTX* ctx, const CTlsPolicy& policy) {
  if (!ctx || !policy.trust || !policy.report) return false;
  SSL_CTX_set1_cert_store(ctx, policy.trust->Store());

  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  if (IsIpAddress(policy.host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, policy.host.c_str()) != 1) return false;
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, policy.host.c_str(), policy.host.size()) != 1) return false;
  }

  auto* check = new CTlsCheck{policy.ignoreFlags, policy.report};
  if (SSL_CTX_set_ex_data(ctx, TlsCheckIndex(), check) != 1) {
    delete check;
    return false;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyCallback);
  SSL_CTX_set_client_cert_cb(ctx, ClientCertCallback);
  return true;
}

void ReleaseTlsHooks() {
  std::lock_guard<std::mutex> lock(indexMutex);
  if (checkIndex < 0) return;
  // From here OpenSSL calls a no-op of its own for the index: a context
  // still alive keeps its small check record, and frees nothing of ours.
  CRYPTO_free_ex_index(CRYPTO_EX_INDEX_SSL_CTX, checkIndex);
  checkIndex = -1;
}

}  // namespace net
