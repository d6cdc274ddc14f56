// The line a plug-in prints on its standard output once it listens, and its parser.
//
// The line reads "CORE|VERSION|NETWORK|ADDRESS|PROTOCOL|CERT\n": the core protocol version (1),
// the negotiated protocol version, the listener's network ("tcp" or "unix") and address, the
// protocol name ("grpc" or "netrpc") and the server certificate as unpadded standard Base64 of
// its DER bytes, empty when the plug-in speaks plain TCP.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace devhost {

// The only core protocol version this host speaks.
inline constexpr int kCoreProtocolVersion = 1;

struct HandshakeLine {
  int core_version = 0;
  int protocol_version = 0;
  std::string network;
  std::string address;
  std::string protocol;
  // The server certificate's DER bytes; empty when the plug-in offers no TLS.
  std::string server_certificate_der;

  friend bool operator==(const HandshakeLine&, const HandshakeLine&) = default;
};

// Parses one handshake line; the trailing newline (and a carriage return before it) is optional.
// Fails with a message naming the first field that is wrong. Thread-safe.
base::Result<HandshakeLine> ParseHandshakeLine(std::string_view line);

// Decodes standard-alphabet Base64 without padding, as the certificate field carries it. Fails on
// padding, whitespace, characters outside the alphabet and impossible lengths.
base::Result<std::string> DecodeUnpaddedBase64(std::string_view text);

}  // namespace devhost
