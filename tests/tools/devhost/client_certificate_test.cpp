/*
 * Generates client certificates and reads them back through OpenSSL to check the key, the names,
 * the permitted uses, the lifetime and the conversion from DER to PEM. The PEM text is parsed into
 * raw OpenSSL objects, which the tests own and free by hand.
 */
#include "devhost/client_certificate.h"

#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testing/matchers.h"

namespace devhost {
namespace {

using testing_vn::ErrorIs;

// The memory BIO reads the string in place, so it is freed before the string can go away. The
// caller owns the returned certificate, which is null if the text does not parse.
X509* readCertificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

EVP_PKEY* readKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

TEST(ClientCertificateTest, IsASelfSignedP521AuthorityForLocalhost) {
  auto pair = GenerateClientCertificate();
  ASSERT_TRUE(pair.has_value()) << pair.error().message();
  X509* cert = readCertificate(pair->certificate_pem);
  EVP_PKEY* key = readKey(pair->private_key_pem);
  ASSERT_NE(cert, nullptr);
  ASSERT_NE(key, nullptr);

  EXPECT_EQ(X509_check_private_key(cert, key), 1);
  EXPECT_EQ(X509_verify(cert, key), 1);  // signed by its own key
  char curve[32] = {};
  size_t curve_len = 0;
  ASSERT_EQ(EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &curve_len), 1);
  EXPECT_STREQ(curve, "secp521r1");
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ca(cert), 1);
  EXPECT_NE(X509_get_extended_key_usage(cert) & XKU_SSL_CLIENT, 0u);
  EXPECT_NE(X509_get_key_usage(cert) & KU_KEY_CERT_SIGN, 0u);

  const time_t now = std::time(nullptr);
  // 29 years of 365 days and 31 years of 366 days leave room for leap days on either side of a
  // 30-year lifetime. X509_cmp_time returns 0 on error, so the strict comparisons below reject an
  // unreadable time too.
  time_t soon = now + 5, in29years = now + 29L * 365 * 24 * 3600,
         in31years = now + 31L * 366 * 24 * 3600;
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert), &soon), 0);
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert), &in29years), 0);
  EXPECT_LT(X509_cmp_time(X509_get0_notAfter(cert), &in31years), 0);

  // Two certificates never share a key or a serial number.
  auto other = GenerateClientCertificate();
  ASSERT_TRUE(other.has_value());
  X509* other_cert = readCertificate(other->certificate_pem);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), X509_get0_serialNumber(other_cert)), 0);
  EXPECT_NE(pair->private_key_pem, other->private_key_pem);
  X509_free(other_cert);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST(ClientCertificateTest, DerRoundTripsThroughPem) {
  auto pair = GenerateClientCertificate();
  ASSERT_TRUE(pair.has_value());
  X509* cert = readCertificate(pair->certificate_pem);
  unsigned char* der = nullptr;
  // With a null output pointer i2d_X509 allocates the buffer itself; the bytes are copied into a
  // string before OPENSSL_free releases it.
  const int len = i2d_X509(cert, &der);
  ASSERT_GT(len, 0);
  const std::string der_text(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  X509_free(cert);

  EXPECT_THAT(CertificateDerToPem(der_text), testing_vn::IsOkAndHolds(pair->certificate_pem));
  // One byte short and one byte too many must both fail: the input has to be exactly one
  // certificate, with no trailing data.
  EXPECT_THAT(CertificateDerToPem(der_text.substr(0, der_text.size() - 1)),
              ErrorIs("server certificate is not one DER certificate"));
  EXPECT_THAT(CertificateDerToPem(der_text + "x"),
              ErrorIs("server certificate is not one DER certificate"));
}

}  // namespace
}  // namespace devhost
