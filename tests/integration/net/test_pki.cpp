/*
 * Builds a certificate authority in memory and issues server certificates from it; only the CA
 * certificate is written to disk, on request. The constructor makes the CA key and its self-signed
 * certificate, and Issue then makes a fresh key and certificate for each order, signed with the CA
 * key or with the new key itself. In both, the public key, names and extensions are set first and
 * the signature comes last, because it covers them all.
 */
#include "test_pki.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace nettest {

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test PKI: %s failed\n", what);
    std::abort();
  }
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EC key generation");
  return key;
}

// The context names both certificates, so a value such as "hash" can be worked out from the
// subject's public key, which must be set by then. A "critical," prefix sets the extension's
// critical flag.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Require(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the original is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509Ptr NewCert(EVP_PKEY* key, const std::string& commonName, long notBeforeDays, long notAfterDays) {
  static long serial = 1;
  X509Ptr cert(X509_new());
  Require(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Offsets are seconds from now: -1 day is -86400, which makes the certificate valid since
  // yesterday.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBeforeDays * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfterDays * 86400L);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return cert;
}

}  // namespace

CTestPki::CTestPki() {
  ca_.key = NewKey();
  ca_.cert = NewCert(ca_.key.get(), "Network Layer Test CA", -1, 3650);
  X509_set_issuer_name(ca_.cert.get(), X509_get_subject_name(ca_.cert.get()));
  AddExtension(ca_.cert.get(), ca_.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca_.cert.get(), ca_.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca_.cert.get(), ca_.cert.get(), NID_subject_key_identifier, "hash");
  Require(X509_sign(ca_.cert.get(), ca_.key.get(), EVP_sha256()) > 0, "CA signature");
}

CIssued CTestPki::Issue(const CCertOrder& order) const {
  CIssued out;
  out.key = NewKey();
  std::string cn = order.dnsNames.empty() ? (order.ipAddresses.empty() ? "server" : order.ipAddresses[0]) : order.dnsNames[0];
  out.cert = NewCert(out.key.get(), cn, order.notBeforeDays, order.notAfterDays);
  X509* issuer = order.selfSigned ? out.cert.get() : ca_.cert.get();
  EVP_PKEY* signer = order.selfSigned ? out.key.get() : ca_.key.get();
  X509_set_issuer_name(out.cert.get(), X509_get_subject_name(issuer));
  std::string san;
  for (const std::string& dns : order.dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : order.ipAddresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
  if (!san.empty()) AddExtension(out.cert.get(), issuer, NID_subject_alt_name, san);
  AddExtension(out.cert.get(), issuer, NID_basic_constraints, "CA:FALSE");
  AddExtension(out.cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  Require(X509_sign(out.cert.get(), signer, EVP_sha256()) > 0, "server signature");
  return out;
}

std::string CTestPki::WriteCaFile(const std::string& folder) const {
  std::string path = folder + "/test-ca.pem";
  FILE* f = std::fopen(path.c_str(), "w");
  Require(f != nullptr, "opening the CA file");
  Require(PEM_write_X509(f, ca_.cert.get()) == 1, "writing the CA file");
  std::fclose(f);
  return path;
}

CTempDir::CTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/nettest-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  Require(mkdtemp(buffer.data()) != nullptr, "mkdtemp");
  path_ = buffer.data();
}

CTempDir::~CTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace nettest
