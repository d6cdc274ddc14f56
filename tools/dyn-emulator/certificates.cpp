/*
 * Builds a TLS server identity in one of two ways: by generating a throwaway CA and a server
 * certificate signed by it, or by reading PEM files and checking that key and certificate match.
 * Keys and certificates sit in owning pointers, so early returns release them, while BIOs and
 * extensions are raw and must be freed by hand on each path. Failed generation steps report their
 * reason from OpenSSL's per-thread error queue.
 */
#include "dyn-emulator/certificates.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "base/format.h"

namespace dyn_emulator {
namespace {

// The most recent OpenSSL error of this thread as text, for messages.
std::string opensslReason() {
  // ERR_get_error takes the earliest queued entry. The rest are cleared so that they cannot turn
  // up as the reason for a later, unrelated failure.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// A fresh P-256 key, or null. (EVP_EC_gen would do, but its macro casts the curve name's const
// away, which -Wcast-qual reports.)
PkeyPtr newP256Key() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

base::Error opensslError(std::string_view step) {
  return base::Error(base::Sprintf("%s: %s", step, opensslReason()));
}

base::Status addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates from which "hash" and "keyid" are worked out. The
  // subject's public key must therefore be set already, and the issuer must already carry its
  // subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return base::Fail(opensslError("certificate extension"));
  // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (ok != 1) return base::Fail(opensslError("certificate extension"));
  return base::Ok();
}

// The result is not yet usable: the caller still has to set the issuer, add the extensions and
// sign, in that order.
base::Result<X509Ptr> newCertificate(EVP_PKEY* key, const char* common_name) {
  X509Ptr cert(X509_new());
  if (!cert) return base::Fail(opensslError("certificate"));
  // A random serial keeps certificates from separate runs apart, although their issuer name is the
  // same each time.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return base::Fail(opensslError("serial number"));
  serial[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // Extensions require version 3. The start date lies a day back, so a client whose clock is a few
  // hours slow still accepts the certificate.
  if (!ok || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) == nullptr ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return base::Fail(opensslError("certificate"));
  }
  // This pointer belongs to the certificate, so the entries change it in place and there is
  // nothing to free.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("dyn-emulator"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

// An empty file gives an empty string, not an error; for a certificate or key, the PEM parsing
// then fails.
base::Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Failf("cannot read %s", path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

base::Result<ServerIdentity> MakeServerIdentity() {
  PkeyPtr ca_key = newP256Key();
  PkeyPtr server_key = newP256Key();
  if (!ca_key || !server_key) return base::Fail(opensslError("key generation"));

  ASSIGN_OR_RETURN(X509Ptr ca, newCertificate(ca_key.get(), "dyn-emulator CA"));
  // The CA is its own issuer, which makes it a self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  RETURN_IF_ERROR(addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE"));
  RETURN_IF_ERROR(addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign"));
  // Needed before the server certificate is built, whose authority key identifier is copied from
  // this one.
  RETURN_IF_ERROR(addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash"));
  // The signature covers names and extensions, so it must come after all of them. X509_sign
  // returns the signature's size, and 0 on failure.
  if (X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0) {
    return base::Fail(opensslError("signing the CA certificate"));
  }

  ASSIGN_OR_RETURN(X509Ptr cert, newCertificate(server_key.get(), "127.0.0.1"));
  // Must equal the CA's subject, or clients cannot link the certificate to its issuer.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  RETURN_IF_ERROR(addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE"));
  RETURN_IF_ERROR(addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature"));
  RETURN_IF_ERROR(addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth"));
  // Clients compare an IP address only with IP entries and a host name with DNS entries, so both
  // forms are listed.
  RETURN_IF_ERROR(
      addExtension(cert.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
  RETURN_IF_ERROR(addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid"));
  if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) {
    return base::Fail(opensslError("signing the server certificate"));
  }

  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, ca.get()) != 1) {
    BIO_free(bio);
    return base::Fail(opensslError("encoding the CA certificate"));
  }
  // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed.
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string ca_pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  // The CA key is not part of the result and is destroyed on return, so this CA signs no further
  // certificates.
  return ServerIdentity{std::move(server_key), std::move(cert), std::move(ca_pem)};
}

base::Result<ServerIdentity> LoadServerIdentity(const std::string& cert_file,
                                                const std::string& key_file,
                                                const std::string& ca_file) {
  ASSIGN_OR_RETURN(std::string cert_pem, readFile(cert_file));
  ASSIGN_OR_RETURN(std::string key_pem, readFile(key_file));
  std::string ca_pem = cert_pem;
  if (!ca_file.empty()) {
    ASSIGN_OR_RETURN(ca_pem, readFile(ca_file));
  }
  // The BIO reads cert_pem in place without copying it, so the string must outlive it. Only the
  // first certificate block is parsed.
  BIO* bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (!cert) return base::Failf("%s holds no PEM certificate", cert_file);
  bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  PkeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (!key) return base::Failf("%s holds no unencrypted PEM private key", key_file);
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    // The mismatch leaves an entry in the error queue that this message does not use; left there,
    // it would be reported as the reason for a later failure.
    ERR_clear_error();
    return base::Failf("the key in %s does not belong to the certificate in %s", key_file,
                       cert_file);
  }
  return ServerIdentity{std::move(key), std::move(cert), std::move(ca_pem)};
}

}  // namespace dyn_emulator
