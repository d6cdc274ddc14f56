/*
 * Turns the one line of text a plug-in prints into a checked HandshakeLine, or into an error.
 * ParseHandshakeLine strips the line ending, splits the rest at the bars and then checks the
 * fields from left to right, stopping at the first that fails. The certificate field goes through
 * DecodeUnpaddedBase64, which can also be called by itself. Nothing is kept between calls.
 */
#include "devhost/handshake_line.h"

#include <charconv>
#include <vector>

#include <openssl/evp.h>

#include "base/format.h"

namespace devhost {
namespace {

constexpr int kFieldCount = 6;

// The views point into `line` and are valid only as long as its characters are. Empty pieces are
// kept, so "a||b" gives "a", "" and "b"; an empty certificate at the end still counts as the sixth
// field.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// from_chars takes no leading space or plus sign, and `end` must reach the end of the field, so
// "5" passes while "+5" and "5x" fail. A number too large for int sets `ec`.
base::Result<int> parseVersion(std::string_view field, std::string_view what) {
  int value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size() || value < 0) {
    return base::Failf("invalid %s %q in handshake line", what, field);
  }
  return value;
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The last colon splits host from port, so "[::1]:8080" gives port 8080. The host only has to be
// non-empty; the port must be a decimal number from 1 to 65535.
base::Status checkTcpAddress(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return base::Failf("invalid tcp address %q in handshake line", address);
  }
  const std::string_view port = address.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
      value > 65535) {
    return base::Failf("invalid tcp address %q in handshake line", address);
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> DecodeUnpaddedBase64(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Checked here because EVP_DecodeBlock itself tolerates surrounding whitespace and accepts
    // '='.
    if (!isBase64Char(text[i])) {
      return base::Failf("invalid base64 character %q at offset %d", std::string(1, text[i]),
                         static_cast<int>(i));
    }
  }
  // Two or three leftover characters carry one or two bytes, but a single one holds just 6 bits
  // and cannot form a byte.
  if (text.size() % 4 == 1) {
    return base::Failf("invalid base64 length %d", static_cast<int>(text.size()));
  }
  std::string padded(text);
  const size_t padding = (4 - text.size() % 4) % 4;
  padded.append(padding, '=');
  std::string out(padded.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(padded.data()),
                                static_cast<int>(padded.size()));
  if (n < 0) return base::Fail("invalid base64 text");
  // EVP_DecodeBlock counts padding as zero bytes: six characters get a padding of 2, decode to 6
  // bytes and are cut to 4.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

base::Result<HandshakeLine> ParseHandshakeLine(std::string_view line) {
  std::string_view body = line;
  if (body.ends_with('\n')) body.remove_suffix(1);
  if (body.ends_with('\r')) body.remove_suffix(1);
  const std::vector<std::string_view> fields = splitFields(body);
  if (fields.size() != kFieldCount) {
    return base::Failf("unrecognised handshake line %q: want %d fields separated by \"|\", got %d",
                       line, kFieldCount, static_cast<int>(fields.size()));
  }
  HandshakeLine out;
  ASSIGN_OR_RETURN(out.core_version, parseVersion(fields[0], "core protocol version"));
  if (out.core_version != kCoreProtocolVersion) {
    return base::Failf("unsupported core protocol version %d in handshake line, want %d",
                       out.core_version, kCoreProtocolVersion);
  }
  ASSIGN_OR_RETURN(out.protocol_version, parseVersion(fields[1], "protocol version"));
  out.network = fields[2];
  out.address = fields[3];
  if (out.network == "tcp") {
    RETURN_IF_ERROR(checkTcpAddress(out.address));
  } else if (out.network == "unix") {
    if (out.address.empty()) return base::Fail("empty unix socket address in handshake line");
  } else {
    return base::Failf("unsupported network %q in handshake line", out.network);
  }
  out.protocol = fields[4];
  if (out.protocol != "grpc" && out.protocol != "netrpc") {
    return base::Failf("unsupported protocol %q in handshake line", out.protocol);
  }
  auto der = DecodeUnpaddedBase64(fields[5]);
  if (!der) {
    return base::Failf("invalid server certificate in handshake line: %s", der.error().message());
  }
  out.server_certificate_der = std::move(*der);
  return out;
}

}  // namespace devhost
