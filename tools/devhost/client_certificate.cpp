/*
 * Builds a self-signed certificate with its key through OpenSSL, and turns certificates from DER
 * into PEM. Generation fills one X509 object step by step: serial, validity, names, public key,
 * extensions. Signing comes last because the signature covers all of these, and a later change
 * would invalidate it. The OpenSSL objects sit in smart pointers, so an early return frees them.
 */
#include "devhost/client_certificate.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/format.h"

namespace devhost {
namespace {

// Counted from now, not from the start of validity. The product, 946,728,000, still fits a 32-bit
// long.
constexpr long kValidSeconds = 262980L * 3600;  // 30 years
// A peer whose clock runs up to this far behind still finds a new certificate valid.
constexpr long kBackdateSeconds = 30;
constexpr const char* kOrganization = "Vantor devhost";

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

base::Error cryptoError(std::string_view what) { return base::Errorf("%s failed", what); }

// Copies the bytes, since `data` points into memory that the BIO owns and frees.
std::string bioContents(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

base::Status addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so `ext` still frees its own object.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) {
    return base::Fail(base::Errorf("adding certificate extension %q failed", value));
  }
  return base::Ok();
}

base::Status setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return base::Fail(cryptoError("random serial"));
  BnPtr serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  // Writes into the serial that the certificate already owns, so there is no new integer to free.
  if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr) {
    return base::Fail(cryptoError("certificate serial"));
  }
  return base::Ok();
}

}  // namespace

base::Result<CertificateKeyPair> GenerateClientCertificate() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521"));
  if (!key) return base::Fail(cryptoError("P-521 key generation"));
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) {
    return base::Fail(cryptoError("certificate creation"));
  }
  RETURN_IF_ERROR(setRandomSerial(cert.get()));
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds) == nullptr) {
    return base::Fail(cryptoError("certificate validity"));
  }
  // `name` points into the certificate, so adding entries edits the subject in place; setting it
  // as the issuer too makes the certificate self-issued.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* cn = reinterpret_cast<const unsigned char*>("localhost");
  const auto* org = reinterpret_cast<const unsigned char*>(kOrganization);
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, org, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) {
    return base::Fail(cryptoError("certificate subject"));
  }
  RETURN_IF_ERROR(addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE"));
  RETURN_IF_ERROR(
      addExtension(cert.get(), NID_key_usage,
                   "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign"));
  RETURN_IF_ERROR(addExtension(cert.get(), NID_ext_key_usage, "clientAuth,serverAuth"));
  RETURN_IF_ERROR(addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost"));
  // Returns the signature's length, so success is not 1 as in the calls above, and failure is 0.
  if (X509_sign(cert.get(), key.get(), EVP_sha512()) == 0) {
    return base::Fail(cryptoError("certificate signing"));
  }

  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  // The null cipher and passphrase arguments leave the key's PEM unencrypted.
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return base::Fail(cryptoError("PEM encoding"));
  }
  return CertificateKeyPair{bioContents(cert_bio.get()), bioContents(key_bio.get())};
}

base::Result<std::string> CertificateDerToPem(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 moves `p` past what it parsed. For an 800-byte certificate followed by one extra
  // byte, `p` stops at 800 of 801 and the input is rejected.
  if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    return base::Fail("server certificate is not one DER certificate");
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) {
    return base::Fail(cryptoError("PEM encoding"));
  }
  return bioContents(bio.get());
}

}  // namespace devhost
