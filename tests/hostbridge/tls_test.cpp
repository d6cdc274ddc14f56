#include "hostbridge/internal/tls.h"

#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testing/matchers.h"

using hostbridge::internal::Base64RawStd;
using hostbridge::internal::generateCert;
using hostbridge::internal::kCertOrganization;
using hostbridge::internal::LoadTLSConfig;
using hostbridge::internal::ParseClientCertificates;

namespace hostbridge {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOk;
using testing_vn::IsOkAndHolds;

X509* readCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

std::string nameEntry(X509_NAME* name, int nid) {
  const int i = X509_NAME_get_index_by_NID(name, nid, -1);
  if (i < 0) return "";
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

// Seconds from now to `t` (negative for the past).
long secondsFromNow(const ASN1_TIME* t) {
  int days = 0;
  int secs = 0;
  ASN1_TIME_diff(&days, &secs, nullptr, t);
  return days * 86400L + secs;
}

TEST(GenerateCertTest, HasEveryProperty) {
  auto generated = generateCert();
  ASSERT_THAT(generated, IsOk());
  EXPECT_EQ(generated->cert_pem.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_EQ(generated->key_pem.rfind("-----BEGIN EC PRIVATE KEY-----\n", 0), 0u);

  X509* cert = readCert(generated->cert_pem);
  ASSERT_NE(cert, nullptr);

  // Key: ECDSA on P-521, matching the private key.
  EVP_PKEY* pub = X509_get0_pubkey(cert);
  ASSERT_NE(pub, nullptr);
  char group[64] = {};
  size_t group_len = 0;
  ASSERT_EQ(EVP_PKEY_get_group_name(pub, group, sizeof group, &group_len), 1);
  EXPECT_STREQ(group, "secp521r1");
  auto loaded = LoadTLSConfig(generated->cert_pem, generated->key_pem, "");
  ASSERT_THAT(loaded, IsOk());

  // Serial within [0, 2^128).
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  EXPECT_FALSE(BN_is_negative(serial));
  EXPECT_LE(BN_num_bits(serial), 128);
  BN_free(serial);

  // Validity: 30 seconds back, 262,980 hours ahead.
  EXPECT_NEAR(secondsFromNow(X509_get0_notBefore(cert)), -30, 5);
  EXPECT_NEAR(secondsFromNow(X509_get0_notAfter(cert)), 262980L * 3600, 5);

  // Subject and issuer: itself.
  X509_NAME* subject = X509_get_subject_name(cert);
  EXPECT_EQ(nameEntry(subject, NID_commonName), "localhost");
  EXPECT_EQ(nameEntry(subject, NID_organizationName), kCertOrganization);
  EXPECT_EQ(X509_NAME_entry_count(subject), 2);
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(cert)), 0);
  EXPECT_EQ(X509_verify(cert, pub), 1);

  // Names, usages and constraints.
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_get_key_usage(cert),
            static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT |
                                  KU_KEY_CERT_SIGN));
  auto* eku =
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
  ASSERT_NE(eku, nullptr);
  ASSERT_EQ(sk_ASN1_OBJECT_num(eku), 2);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 0)), NID_client_auth);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, 1)), NID_server_auth);
  EXTENDED_KEY_USAGE_free(eku);
  EXPECT_NE(X509_get_extension_flags(cert) & EXFLAG_CA, 0u);
  EXPECT_EQ(X509_check_ca(cert), 1);

  // The DER announced on the handshake line is this certificate.
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(cert, &der);
  EXPECT_EQ(loaded->cert_der, std::string(reinterpret_cast<char*>(der), der_len));
  OPENSSL_free(der);
  X509_free(cert);

  // A fresh key pair and serial every time.
  auto again = generateCert();
  ASSERT_THAT(again, IsOk());
  EXPECT_NE(again->key_pem, generated->key_pem);
}

TEST(TLSConfigTest, ClientCertificatesAndKeyPair) {
  auto a = generateCert();
  auto b = generateCert();
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());

  EXPECT_THAT(ParseClientCertificates(a->cert_pem), IsOkAndHolds(a->cert_pem));
  EXPECT_THAT(ParseClientCertificates("junk\n" + a->cert_pem + b->cert_pem),
              IsOkAndHolds(a->cert_pem + b->cert_pem));
  // Failures say what was wrong without quoting the text, which may be a key.
  EXPECT_THAT(ParseClientCertificates("not a certificate"), ErrorIs("no PEM block found"));
  EXPECT_THAT(ParseClientCertificates(a->key_pem),
              ErrorIs("none of the 1 PEM blocks is a CERTIFICATE"));
  const std::string corrupt =
      "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n" + a->key_pem;
  auto broken = ParseClientCertificates(corrupt);
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(
      broken.error().message(),
      ::testing::StartsWith("none of the 1 CERTIFICATE blocks parses (invalid certificate: "));
  EXPECT_THAT(broken.error().message(), ::testing::Not(::testing::HasSubstr("MII")));

  // An empty pool trusts nobody: the server's own certificate stands in for it.
  auto own = LoadTLSConfig(a->cert_pem, a->key_pem, "");
  ASSERT_THAT(own, IsOk());
  EXPECT_EQ(own->client_ca_pem, a->cert_pem);

  auto mismatched = LoadTLSConfig(a->cert_pem, b->key_pem, b->cert_pem);
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_THAT(mismatched.error().message(),
              ::testing::StartsWith("private key does not match public key: "));
}

TEST(Base64Test, UnpaddedStandardAlphabet) {
  const struct {
    std::string in;
    const char* want;
  } kCases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Base64RawStd(c.in), c.want);
  }
}

}  // namespace
}  // namespace hostbridge
