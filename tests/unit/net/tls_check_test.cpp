/*
 * Checks how OpenSSL verification errors become the client's certificate flags, and how the trust
 * store is built from the system CAs and an optional extra file.
 */
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tls_check.h"

using namespace net;

// Each OpenSSL verdict has its detail flag, and only the three named kinds
// can be accepted by an ignore flag.
TEST(TlsCheck, OnlyTheNamedProblemsCanBeIgnored) {
  struct Row {
    int error;
    std::uint32_t detail;
    // Zero means that no ignore flag can accept the problem, as with a revoked certificate or a
    // bad signature.
    std::uint32_t ignore;
  } rows[] = {
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, kNetCertInvalidCa, kNetSecurityIgnoreUnknownCa},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kNetCertInvalidCa, kNetSecurityIgnoreUnknownCa},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kNetCertInvalidCa, kNetSecurityIgnoreUnknownCa},
      {X509_V_ERR_CERT_HAS_EXPIRED, kNetCertDateInvalid, kNetSecurityIgnoreCertDateInvalid},
      {X509_V_ERR_CERT_NOT_YET_VALID, kNetCertDateInvalid, kNetSecurityIgnoreCertDateInvalid},
      {X509_V_ERR_HOSTNAME_MISMATCH, kNetCertCnInvalid, kNetSecurityIgnoreCertCnInvalid},
      {X509_V_ERR_IP_ADDRESS_MISMATCH, kNetCertCnInvalid, kNetSecurityIgnoreCertCnInvalid},
      {X509_V_ERR_CERT_REVOKED, kNetCertRevoked, 0},
      {X509_V_ERR_CERT_SIGNATURE_FAILURE, kNetCertInvalid, 0},
      {X509_V_ERR_INVALID_PURPOSE, kNetCertInvalid, 0},
      {X509_V_ERR_INVALID_CA, kNetCertInvalid, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CertErrorFlagOf(row.error), row.detail) << X509_verify_cert_error_string(row.error);
    EXPECT_EQ(IgnoreFlagFor(row.error), row.ignore) << X509_verify_cert_error_string(row.error);
  }
}

TEST(TlsCheck, TrustStoreHoldsTheSystemCasAndRefusesABadExtraFile) {
  // The count below depends on the machine's CA bundle, so without one the test is skipped, not
  // failed.
  if (!std::filesystem::exists("/etc/ssl/certs/ca-certificates.crt")) GTEST_SKIP() << "no system CA bundle";
  auto system = CTrustStore::Create("");
  ASSERT_TRUE(system.ok());
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects((*system)->Store())), 10);
  // The same settings give the same store.
  EXPECT_EQ(CTrustStore::Create("")->get(), system->get());

  // An extra file that cannot be loaded fails the whole creation; the result is not a store with
  // the system CAs alone.
  EXPECT_EQ(CTrustStore::Create("/nonexistent/ca.pem").code(), kNetErrorFileNotFound);
  std::string garbage = (std::filesystem::temp_directory_path() / "net-unit-not-a-ca.pem").string();
  {
    // The inner scope closes the stream, which writes the text to disk before Create reads it.
    std::ofstream out(garbage);
    out << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
  }
  // The PEM markers are right but the content is not base64, and this gives the same code as a
  // missing file.
  EXPECT_EQ(CTrustStore::Create(garbage).code(), kNetErrorFileNotFound);
  std::remove(garbage.c_str());
}
