/*
 * Checks the parser of the line a plug-in prints at start, and the base64 decoder for its last
 * field. Good lines are compared field by field as a whole struct; bad ones must give the exact
 * error text, which quotes the offending part with control characters escaped.
 */
#include "devhost/handshake_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace devhost {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

TEST(HandshakeLineTest, ParsesEveryField) {
  // "MIIB" is the start of every DER certificate: 30 82 01.
  EXPECT_THAT(ParseHandshakeLine("1|5|tcp|127.0.0.1:40123|grpc|MIIB\n"),
              IsOkAndHolds(HandshakeLine{1, 5, "tcp", "127.0.0.1:40123", "grpc",
                                         std::string("\x30\x82\x01", 3)}));
  // A CRLF ending is stripped like a plain newline, and an empty sixth field gives an empty
  // certificate, not an error. The unix case below has no line ending at all and parses too.
  EXPECT_THAT(ParseHandshakeLine("1|4|tcp|127.0.0.1:1|netrpc|\r\n"),
              IsOkAndHolds(HandshakeLine{1, 4, "tcp", "127.0.0.1:1", "netrpc", ""}));
  EXPECT_THAT(ParseHandshakeLine("1|5|unix|/tmp/plugin.sock|grpc|"),
              IsOkAndHolds(HandshakeLine{1, 5, "unix", "/tmp/plugin.sock", "grpc", ""}));
}

TEST(HandshakeLineTest, RejectsMalformedLines) {
  // The cases follow the fields from left to right. Splitting keeps empty fields: the empty line
  // counts as 1 field, and a second trailing "|" makes 7. Port 0 and port 65536 lie just outside
  // the accepted range.
  const struct {
    const char* line;
    const char* error;
  } kCases[] = {
      {"", "unrecognised handshake line \"\": want 6 fields separated by \"|\", got 1"},
      {"1|5|tcp|127.0.0.1:1|grpc\n",
       "unrecognised handshake line \"1|5|tcp|127.0.0.1:1|grpc\\n\": want 6 fields separated by "
       "\"|\", got 5"},
      {"1|5|tcp|127.0.0.1:1|grpc||\n",
       "unrecognised handshake line \"1|5|tcp|127.0.0.1:1|grpc||\\n\": want 6 fields separated "
       "by \"|\", got 7"},
      {"x|5|tcp|127.0.0.1:1|grpc|", "invalid core protocol version \"x\" in handshake line"},
      {"2|5|tcp|127.0.0.1:1|grpc|",
       "unsupported core protocol version 2 in handshake line, want 1"},
      {"1||tcp|127.0.0.1:1|grpc|", "invalid protocol version \"\" in handshake line"},
      {"1|-5|tcp|127.0.0.1:1|grpc|", "invalid protocol version \"-5\" in handshake line"},
      {"1|5 |tcp|127.0.0.1:1|grpc|", "invalid protocol version \"5 \" in handshake line"},
      {"1|5|udp|127.0.0.1:1|grpc|", "unsupported network \"udp\" in handshake line"},
      {"1|5|tcp|127.0.0.1|grpc|", "invalid tcp address \"127.0.0.1\" in handshake line"},
      {"1|5|tcp|127.0.0.1:0|grpc|", "invalid tcp address \"127.0.0.1:0\" in handshake line"},
      {"1|5|tcp|127.0.0.1:65536|grpc|",
       "invalid tcp address \"127.0.0.1:65536\" in handshake line"},
      {"1|5|tcp|:80|grpc|", "invalid tcp address \":80\" in handshake line"},
      {"1|5|unix||grpc|", "empty unix socket address in handshake line"},
      {"1|5|tcp|127.0.0.1:1|http|", "unsupported protocol \"http\" in handshake line"},
      {"1|5|tcp|127.0.0.1:1|grpc|MIIB==",
       "invalid server certificate in handshake line: invalid base64 character \"=\" at offset "
       "4"},
      {"1|5|tcp|127.0.0.1:1|grpc|MII-",
       "invalid server certificate in handshake line: invalid base64 character \"-\" at offset "
       "3"},
      {"1|5|tcp|127.0.0.1:1|grpc|MIIBA",
       "invalid server certificate in handshake line: invalid base64 length 5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_THAT(ParseHandshakeLine(c.line), ErrorIs(c.error));
  }
}

// A tail of two characters carries 12 bits, one byte and 4 spare bits; a tail of three carries 18,
// two bytes and 2 spare. "//8" is 63, 63, 60, which gives ff ff and two zero bits left over.
TEST(HandshakeLineTest, DecodesUnpaddedBase64OfEveryTailLength) {
  const struct {
    const char* text;
    std::string want;
  } kCases[] = {
      {"", ""},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},
      {"//8", "\xff\xff"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(DecodeUnpaddedBase64(c.text), IsOkAndHolds(c.want));
  }
  // The decoder does not strip line endings. Five characters are also an invalid length, but the
  // bad character is what gets reported.
  EXPECT_THAT(DecodeUnpaddedBase64("Zm9v\n"),
              ErrorIs("invalid base64 character \"\\n\" at offset 4"));
}

}  // namespace
}  // namespace devhost
