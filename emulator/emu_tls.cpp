/*
 * Supplies a certificate authority and a localhost server certificate signed by it, stored as PEM
 * files. EnsureTlsFiles first loads what is on disk and returns when it passes the checks.
 * Otherwise it makes two keys, then the CA certificate, then the server certificate, which needs
 * the finished CA for its issuer name and key identifier. The files are written last, each through
 * a temporary name. OpenSSL objects and open files are held in smart pointers, so the early
 * returns release them.
 */
#include "emu_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace emu {
namespace {

// unique_ptr does not call its deleter for null, so a failed fopen does not lead to fclose on a
// null pointer.
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
struct FileClose { void operator()(FILE* f) const { fclose(f); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

KeyPtr NewKey() {
  // P-256 keys are made in microseconds, so a fresh CA never slows a start.
  return KeyPtr(EVP_EC_gen("P-256"));
}

// The context names both certificates because some values are computed from them: "hash" needs the
// public key of cert, and "keyid:always" needs the key identifier of issuer. Both must be set
// before the call. X509_add_ext stores a copy, so ext is freed here either way.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer makes a self-signed certificate, in which case issuerKey must be the private half
// of key.
CertPtr MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                 long days, bool isCa) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit lets the positive serial fit in 16 bytes without an extra leading zero
  // byte: a first byte of 0x9C becomes 0x1C.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour in the past tolerates a client clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // For 825 days this adds 71,280,000 seconds to the current time.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("cloud-emulator"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // For the CA the signer is the certificate itself, so its subject entries must be complete
  // before they are copied as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (isCa) {
    ok = ok && AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    ok = ok && AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    ok = ok && AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against this list, so a further host name or address has to be added
    // here.
    ok = ok && AddExt(cert.get(), signer, NID_subject_alt_name,
                      "DNS:localhost,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1");
    ok = ok && AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Copies the subject key identifier of the CA, which is why the CA branch adds one.
    ok = ok && AddExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

// Writes through a temporary name and renames, so a half-written key or
// certificate is never picked up by the next start.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  std::string tmp = path + ".tmp";
  // The mask turns the default mode 0666 into 0600, so the key is private from the moment the file
  // exists. It applies to the whole process and is therefore put back right after fopen.
  mode_t old = umask(077);
  FilePtr f(fopen(tmp.c_str(), "wb"));
  umask(old);
  if (!f) return false;
  // Exactly one of cert and key is used: a null cert selects the key.
  bool ok = cert ? PEM_write_X509(f.get(), cert) == 1
                 : PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Flushing here brings out late write errors, since the deleter ignores the result of fclose.
  ok = ok && fflush(f.get()) == 0;
  f.reset();
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    return false;
  }
  return true;
}

// A missing file and unreadable PEM both give null, which ExistingFilesUsable treats as a reason
// to make new files.
CertPtr ReadCert(const std::string& path) {
  FilePtr f(fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return CertPtr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

KeyPtr ReadKey(const std::string& path) {
  FilePtr f(fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return KeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

// The existing files are usable when the server certificate is signed by the
// CA, matches its key and is valid for at least another day.
bool ExistingFilesUsable(const CTlsFiles& files) {
  CertPtr ca = ReadCert(files.caCert);
  CertPtr server = ReadCert(files.serverCert);
  KeyPtr key = ReadKey(files.serverKey);
  if (!ca || !server || !key) return false;
  KeyPtr caKey(X509_get_pubkey(ca.get()));
  // Checks the signature alone, so the dates need their own test below.
  if (!caKey || X509_verify(server.get(), caKey.get()) != 1) return false;
  if (X509_check_private_key(server.get(), key.get()) != 1) return false;
  time_t soon = time(nullptr) + 24 * 3600;
  // X509_cmp_time returns 0 on error, so a date that cannot be read also counts as not usable.
  return X509_cmp_time(X509_get0_notAfter(server.get()), &soon) > 0 &&
         X509_cmp_time(X509_get0_notAfter(ca.get()), &soon) > 0;
}

}  // namespace

bool EnsureTlsFiles(const std::string& dir, CTlsFiles& out, std::string& error) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create TLS folder " + dir + ": " + strerror(errno);
    return false;
  }
  // The paths are set before the check because ExistingFilesUsable reads from them.
  out.caCert = dir + "/ca.pem";
  out.serverCert = dir + "/server.pem";
  out.serverKey = dir + "/server.key";
  if (ExistingFilesUsable(out)) return true;

  KeyPtr caKey = NewKey();
  KeyPtr serverKey = NewKey();
  if (!caKey || !serverKey) {
    error = "cannot generate keys";
    return false;
  }
  CertPtr ca = MakeCert(caKey.get(), "cloud-emulator test CA", nullptr, caKey.get(), 3650, true);
  if (!ca) {
    error = "cannot make the CA certificate";
    return false;
  }
  CertPtr server = MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), 825, false);
  if (!server) {
    error = "cannot make the server certificate";
    return false;
  }
  // The server certificate is written last. A stop after the new ca.pem leaves a server
  // certificate that the CA does not verify, or none, and the next start makes the set again.
  if (!WritePem(dir + "/ca.key", nullptr, caKey.get()) || !WritePem(out.caCert, ca.get(), nullptr) ||
      !WritePem(out.serverKey, nullptr, serverKey.get()) ||
      !WritePem(out.serverCert, server.get(), nullptr)) {
    error = "cannot write TLS files in " + dir;
    return false;
  }
  return true;
}

}  // namespace emu
