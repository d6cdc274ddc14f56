/*
 * Makes the TLS material with OpenSSL and passes it to gRPC as PEM text. The pair from
 * generateCert and the authorities from ParseClientCertificates meet in LoadTLSConfig, which
 * checks them and fills the TLSConfig that both credential builders read; its DER bytes go through
 * Base64RawStd to the handshake line. The functions share nothing but OpenSSL's per-thread error
 * queue, so a failure is turned into text where it happens, before another call can add to the
 * queue.
 */
#include "hostbridge/internal/tls.h"

#include <grpcpp/security/server_credentials.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/format.h"

namespace hostbridge::internal {
namespace {

// The release function is a template argument, not a stored pointer, so these owners stay as small
// as raw pointers. unique_ptr skips the call on null, so an allocation that failed needs no
// special case.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
void freeBio(BIO* b) { BIO_free_all(b); }
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, freeBio>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

constexpr long kNotBeforeSkewSeconds = 30;
// 30 * 365.25 * 24 hours. In seconds this is 946,728,000, which still fits where long has 32 bits,
// as on Windows.
constexpr long kValidityHours = 262980;  // 30 years

// Reports the oldest queued error and drops the rest, so that a later failure cannot pick up a
// stale reason. With an empty queue the text ends in "unknown error".
base::Error sslError(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  return base::Error(std::string(what) + ": " + buf);
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// `value` uses OpenSSL's configuration syntax, where a leading "critical," sets the critical flag.
// The certificate is passed as issuer and subject alike because it signs itself. X509_add_ext
// stores a copy, so `ext` is freed here either way.
bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

base::Result<GeneratedCert> generateCert() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521"));
  if (!key) return base::Fail(sslError("generating key"));

  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) {
    return base::Fail(sslError("creating certificate"));
  }
  // A random serial in [0, 2^128).
  BnPtr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 128, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return base::Fail(sslError("generating serial number"));
  }
  // Both times are offsets from now and are written into the certificate's own fields. Starting in
  // the past lets a peer whose clock runs up to 30 seconds behind accept the certificate at once.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kNotBeforeSkewSeconds) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidityHours * 3600) == nullptr) {
    return base::Fail(sslError("setting validity"));
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  // A string_view need not end in a NUL, but the length -1 below makes OpenSSL look for one, hence
  // the copy.
  const std::string org(kCertOrganization);
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(org.c_str()), -1, -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) {
    return base::Fail(sslError("setting subject"));
  }
  // "hash" is computed from the certificate's public key, so the key must be set before this step.
  if (!addExtension(cert.get(), NID_key_usage,
                    "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") ||
      !addExtension(cert.get(), NID_ext_key_usage, "clientAuth,serverAuth") ||
      !addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost")) {
    return base::Fail(sslError("adding extensions"));
  }
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, so failure is 0 rather than "not 1".
  if (X509_sign(cert.get(), key.get(), EVP_sha512()) == 0) {
    return base::Fail(sslError("signing certificate"));
  }

  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  // The traditional writer gives the SEC 1 block; the plain PEM_write_bio_PrivateKey would write
  // PKCS#8. With no cipher given, the key is written unencrypted.
  if (!cert_bio || !key_bio || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey_traditional(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                           nullptr) != 1) {
    return base::Fail(sslError("encoding certificate"));
  }
  return GeneratedCert{bioText(cert_bio.get()), bioText(key_bio.get())};
}

// One good certificate is enough for success: a key, a broken certificate and a valid one together
// yield just the valid one. The counters serve only to choose the error text.
base::Result<std::string> ParseClientCertificates(std::string_view pem) {
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!in || !out) return base::Fail(sslError("reading certificates"));
  // Go through every PEM block: a block of another type or a broken certificate is skipped.
  int blocks = 0;
  int certificate_blocks = 0;
  std::string broken;  // why the last certificate block did not parse
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (PEM_read_bio(in.get(), &name, &header, &data, &len) != 1) break;
    ++blocks;
    if (std::string_view(name) == "CERTIFICATE") {
      ++certificate_blocks;
      // d2i_X509 moves the pointer it is given, so it gets a copy and `data` can still be freed.
      const unsigned char* p = data;
      X509Ptr cert(d2i_X509(nullptr, &p, len));
      if (cert) {
        PEM_write_bio_X509(out.get(), cert.get());
      } else {
        broken = sslError("invalid certificate").message();
      }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  // Running out of blocks is the loop's normal end, yet it leaves an error queued.
  ERR_clear_error();
  std::string parsed = bioText(out.get());
  if (!parsed.empty()) return parsed;
  // What went wrong, in counts and library reasons only: the text may be a private key pasted
  // into the wrong variable, and must not reach the log.
  if (blocks == 0) return base::Fail("no PEM block found");
  if (certificate_blocks == 0) {
    return base::Fail(base::Sprintf("none of the %d PEM blocks is a CERTIFICATE", blocks));
  }
  return base::Fail(
      base::Sprintf("none of the %d CERTIFICATE blocks parses (%s)", certificate_blocks, broken));
}

base::Result<TLSConfig> LoadTLSConfig(std::string cert_pem, std::string key_pem,
                                      std::string client_ca_pem) {
  // These BIOs read the strings in place, so the strings must not be moved from until parsing is
  // done.
  BioPtr cert_bio(BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())));
  BioPtr key_bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return base::Fail(sslError("reading certificate"));
  PkeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!key) return base::Fail(sslError("reading private key"));
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    return base::Fail(sslError("private key does not match public key"));
  }
  // Given a null pointer, i2d_X509 allocates the buffer, which must be freed here. Only the first
  // certificate in `cert_pem` was read, so the leaf has to come first.
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(cert.get(), &der);
  if (der_len < 0) return base::Fail(sslError("encoding certificate"));
  TLSConfig tls;
  tls.cert_der.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(der_len));
  OPENSSL_free(der);
  // The fallback copies `cert_pem`, so this must run before the next line moves it away.
  tls.client_ca_pem = client_ca_pem.empty() ? cert_pem : std::move(client_ca_pem);
  tls.cert_pem = std::move(cert_pem);
  tls.key_pem = std::move(key_pem);
  return tls;
}

std::string Base64RawStd(std::string_view bytes) {
  // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock appends.
  // Four bytes need 9: 8 characters are kept, then two "=" are dropped, leaving 6.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::shared_ptr<grpc::ServerCredentials> ServerCredentialsFor(const TLSConfig& tls) {
  // gRPC's TLS stack refuses anything below TLS 1.2 on its own.
  grpc::SslServerCredentialsOptions options(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  options.pem_root_certs = tls.client_ca_pem;
  // The private key comes first in gRPC's pair; both are strings, so a swap would still compile.
  options.pem_key_cert_pairs.push_back({tls.key_pem, tls.cert_pem});
  return grpc::SslServerCredentials(options);
}

std::shared_ptr<grpc::ChannelCredentials> ChannelCredentialsFor(const TLSConfig& tls) {
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = tls.client_ca_pem;
  // Key and chain make this side present a certificate, which servers built by
  // ServerCredentialsFor demand.
  options.pem_private_key = tls.key_pem;
  options.pem_cert_chain = tls.cert_pem;
  return grpc::SslCredentials(options);
}

}  // namespace hostbridge::internal
