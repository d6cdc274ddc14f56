// trust_root CERT.pem: adds the PEM certificate in CERT.pem to the current user's trusted roots
// (the system store "ROOT"), for the end-to-end test of the plug-in's use of the Windows
// certificate store. Only for a Wine prefix made for the tests: on Windows itself the system
// asks the user first, and the certificate stays trusted after the test.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trust_root CERT.pem\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() ||
      !::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "trust_root: %s holds no PEM certificate\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
  HCERTSTORE store = ::CertOpenSystemStoreA(0, "ROOT");
  const bool added = store != nullptr &&
                     ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!added) std::fprintf(stderr, "trust_root: error %lu\n", ::GetLastError());
  if (store != nullptr) ::CertCloseStore(store, 0);
  return added ? 0 : 1;
}
