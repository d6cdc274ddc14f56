/*
 * Checks the translation between a record's value, written as one line of text, and the JSON
 * record data exchanged with Dyn. Values from a shared table go out through buildRData and come
 * back through readBack, and both directions must agree with the table. Further tables feed in
 * malformed text, malformed JSON and pairs of spellings, and pin the error wording or the verdict
 * of SameRecordData. The last test covers the quoting and token splitting of zone text by itself.
 * The tables are plain data, so a new case needs only a new row.
 */
#include "dynapi/record_types.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dynapi/convenient_client.h"
#include "dynapi/internal/rdata_codec.h"
#include "dynapi/internal/record_type_table.h"
#include "dynapi/internal/zone_text.h"
#include "testing/matchers.h"
#include "testing/record_values.h"

namespace dynapi {
namespace {

using ::testing::ElementsAreArray;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using testing_vn::IsOkAndHolds;

// The value Dyn's answer holding `rdata` reads as, for a record of `type`.
base::Result<std::string> readBack(std::string_view type, const Json& rdata) {
  // Works in two steps: the JSON is decoded into the data block shared by the record types, then
  // the type's table entry turns that block into text. A failure of either step comes back as the
  // error, so callers can match both with ErrorIs.
  internal::DataBlock data;
  RETURN_IF_ERROR(FromJSON(rdata, data));
  // The lookup result is dereferenced at once, so type must be one the table knows; an unknown
  // name such as HINFO must not be passed here.
  return internal::RecordValueOf(*internal::FindRecordType(type), data);
}

// `rdata` with the numbers sent as strings of digits turned into JSON numbers, as the live API
// may answer them.
Json digitsAsNumbers(Json rdata) {
  // Conversion is limited to these keys because digits alone do not make a number: a TXT text of
  // "123" has to stay a string. A key listed here can still hold text in some record, such as
  // flags of "u", which the digit test below leaves alone.
  static const std::set<std::string> kNumberKeys = {
      "algorithm", "cert_usage", "digtype",    "flags",      "format",  "fptype",
      "gatetype",  "keytag",     "order",      "match_type", "port",    "precedence",
      "protocol",  "selector",   "soa_serial", "tag",        "version", "weight"};
  for (auto& item : rdata.items()) {
    const Json& v = item.value();
    // The check for an empty string is needed because find_first_not_of also returns npos for "",
    // and std::stoll would then throw.
    if (kNumberKeys.contains(item.key()) && v.is_string() && !v.get<std::string>().empty() &&
        v.get<std::string>().find_first_not_of("0123456789") == std::string::npos) {
      // Writes through the iterator into rdata, which is this function's own copy, so the caller's
      // JSON keeps its strings. For example {"flags":"257"} becomes {"flags":257}.
      item.value() = std::stoll(v.get<std::string>());
    }
  }
  return rdata;
}

TEST(RecordTypesTest, TheTypesAreThoseDynServesSpelledAsItSpellsThem) {
  // ElementsAreArray compares order as well as content, so the list must stay sorted by name. The
  // round trip test below relies on the same order.
  EXPECT_THAT(
      SupportedRecordTypes(),
      ElementsAreArray({"A",     "AAAA",  "ALIAS", "CAA",    "CDNSKEY", "CDS",      "CERT", "CNAME",
                        "CSYNC", "DHCID", "DNAME", "DNSKEY", "DS",      "IPSECKEY", "KEY",  "KX",
                        "LOC",   "MX",    "NAPTR", "NS",     "NSAP",    "PTR",      "PX",   "RP",
                        "SOA",   "SPF",   "SRV",   "SSHFP",  "TLSA",    "TXT"}));
  EXPECT_TRUE(IsSupportedRecordType("SRV"));
  // Lookup is by exact spelling, so lower case is not folded.
  EXPECT_FALSE(IsSupportedRecordType("srv"));
  EXPECT_FALSE(IsSupportedRecordType("HINFO"));
  // A value of a type the client does not know is not its business.
  EXPECT_THAT(CheckRecordValue("HINFO", "anything at all"), IsOk());
}

TEST(RecordValueTest, EveryValueIsSentAsItsRecordDataAndReadsBackTheSame) {
  // Collects the types the table covers, so that a supported type without any case fails at the
  // end of the test.
  std::set<std::string> types_seen;
  for (const testing_vn::RecordValueCase& c : testing_vn::RecordValueCases()) {
    SCOPED_TRACE(c.type + " " + c.value);
    types_seen.insert(c.type);
    EXPECT_THAT(CheckRecordValue(c.type, c.value), IsOk());
    Record record;
    record.Type = c.type;
    record.Value = c.value;
    // Asserted before use because the result is dereferenced next. A failed assertion leaves the
    // whole test, so the remaining cases of the table do not run.
    const auto sent = buildRData(record);
    ASSERT_THAT(sent, IsOk());
    // Compared as serialized text, so the order of the keys and whether a number goes out as a
    // string or as a JSON number matter too.
    EXPECT_EQ(ToJSON(*sent).dump(), c.rdata);

    const Json rdata = Json::parse(c.rdata);
    EXPECT_THAT(readBack(c.type, rdata), IsOkAndHolds(c.ReadBack()));
    // The same data with bare numbers must give the same text, so a reader may not depend on how
    // the API chose to write a number.
    EXPECT_THAT(readBack(c.type, digitsAsNumbers(rdata)), IsOkAndHolds(c.ReadBack()));

    // What reads back is the same record: it is sent as the same data, and plans no change.
    record.Value = c.ReadBack();
    ASSERT_THAT(buildRData(record), IsOk());
    EXPECT_EQ(ToJSON(*buildRData(record)).dump(), c.rdata);
    // Only values whose read-back spelling differs from the written one are interesting here,
    // since identical text would compare equal anyway. Both argument orders are tried because the
    // comparison has to be symmetric.
    if (c.ReadBack() != c.value) {
      EXPECT_TRUE(SameRecordData(c.type, c.value, c.ReadBack()));
      EXPECT_TRUE(SameRecordData(c.type, c.ReadBack(), c.value));
    }
  }
  // A std::set iterates in sorted order and the supported list is sorted the same way, which is
  // why the two can be compared element by element.
  EXPECT_THAT(types_seen, ElementsAreArray(SupportedRecordTypes()))
      << "every type has its values in the table";
}

TEST(RecordValueTest, ValuesOfTheWrongShapeAreRefusedNamingTheField) {
  // The rows sit on the edges of each rule. A label of 64 letters is one over the limit of 63, and
  // 65536 and 256 are one over what 16 and 8 bits hold. Escapes are decimal, so \192\128 gives the
  // bytes c0 80, an overlong form that UTF-8 forbids, while \999 exceeds a byte. For IPSECKEY the
  // second number, the gateway type, decides what the gateway may be: 0 wants ".", 1 an IPv4
  // address, 3 a name with its final dot. In the LOC row ending in 0 1 2 3 4, the 0 is the
  // altitude and 1 2 3 fill the optional fields, leaving 4 over.
  const struct {
    std::string type;
    std::string value;
    std::string error;
  } kCases[] = {
      {"A", "not-an-ip", R"(address: "not-an-ip" is not an IPv4 address)"},
      {"A", "192.0.2.1.", R"(address: "192.0.2.1." is not an IPv4 address)"},
      {"A", "", R"(address: "" is not an IPv4 address)"},
      {"AAAA", "192.0.2.1", R"(address: "192.0.2.1" is not an IPv6 address)"},
      {"CNAME", "www example",
       R"(cname: "www example" is not a host name (it holds a blank )"
       R"(or a control character))"},
      {"CNAME", "a..example", R"(cname: "a..example" is not a host name (it has an empty label))"},
      {"NS", ".ns.example", R"(nsdname: ".ns.example" is not a host name (it has an empty label))"},
      {"ALIAS", std::string(64, 'a') + ".example",
       "alias: \"" + std::string(64, 'a') +
           ".example\" is not a host name (a label is longer than 63 characters)"},
      {"SOA", "", R"(rname: "" is not a host name (it is empty))"},
      {"MX", "10", R"(the field exchange is missing (the value is "preference exchange"))"},
      {"MX", "mail.example.com",
       R"(preference: "mail.example.com" is not a number from 0 to 65535)"},
      {"MX", "-5 mail", R"(preference: "-5" is not a number from 0 to 65535)"},
      {"MX", "65536 mail", R"(preference: "65536" is not a number from 0 to 65535)"},
      {"MX", "10 mail extra",
       R"("extra" follows the last field (the value is "preference exchange"))"},
      {"SRV", "10 60 5060",
       R"(the field target is missing (the value is "priority weight port target"))"},
      {"SRV", "10 60 99999999999999999999 sip",
       R"(port: "99999999999999999999" is not a number from 0 to 65535)"},
      {"SRV", R"(10 60 "5060" sip)", R"(port: "5060" is quoted, which only text fields may be)"},
      {"CAA", R"(256 issue "ca")", R"(flags: "256" is not a number from 0 to 255)"},
      {"CAA", R"(0 is-sue "ca")", R"(tag: "is-sue" is not a tag of letters and digits)"},
      {"CAA", R"(0 issue "ca)", "unterminated quoted string"},
      {"CAA", R"(0 issue ca\)", "value: a backslash ends the text"},
      {"CAA", R"(0 issue "\192\128")", R"(value: "\xc0\x80" is not valid UTF-8)"},
      {"CAA", R"(0 issue "\999")", R"(value: the escape \999 is not a byte)"},
      {"NAPTR", R"(100 10 "u" "E2U+sip" "!^.*$!sip:x!")",
       R"(the field replacement is missing (the value is "order preference flags services )"
       R"(regexp replacement"))"},
      {"SSHFP", "1 1 abc", R"(fingerprint: "abc" is not hexadecimal (an even number of digits))"},
      {"TLSA", "3 1 1 0c72 zz",
       R"(certificate: "0c72 zz" is not hexadecimal (an even number of digits))"},
      {"DNSKEY", "257 3 8 Aw==EA", R"(public_key: "Aw==EA" is not base64)"},
      {"DNSKEY", "257 3 8x AwEA", R"(algorithm: "8x" is not a number from 0 to 255 or a mnemonic)"},
      {"DS", "60485 5 1",
       R"(the field digest is missing (the value is "keytag algorithm digtype )"
       R"(digest"))"},
      {"IPSECKEY", "10 0 2 gw.example.com. AQNR",
       R"(gateway: "gw.example.com." is not ".", which gateway type 0 needs)"},
      {"IPSECKEY", "10 1 2 gw.example.com. AQNR",
       R"(gateway: "gw.example.com." is not an IPv4 address)"},
      {"IPSECKEY", "10 3 2 gw.example.com AQNR",
       R"(gateway: "gw.example.com" does not end with the dot that gateway type 3 needs)"},
      {"LOC", "91 N 0 E 0",
       R"(latitude: "91 N" is not degrees, minutes and seconds followed by N or S)"},
      {"LOC", "42 21 54 X 71 6 18 W 0",
       R"(latitude: "42 21 54 X" is not degrees, minutes and seconds followed by N or S)"},
      {"LOC", "42 N 71 W",
       R"(the field altitude is missing (the value is "latitude longitude altitude [size] )"
       R"([horiz_pre] [vert_pre]"))"},
      {"LOC", "42 N 71 W 0 1 2 3 4",
       R"("4" follows the last field (the value is "latitude longitude altitude [size] )"
       R"([horiz_pre] [vert_pre]"))"},
      {"LOC", "42 N 71 W 0 -1", R"(size: "-1" is not a distance in metres from 0 to 90000000)"},
      {"NSAP", "47000580",
       R"(nsap: "47000580" is not an NSAP address ("0x" and an even number )"
       R"(of hexadecimal digits))"},
      {"CSYNC", "66 3 A-B", R"(types: "A-B" is not a list of record types)"},
      {"RP", ". \xc6.", "the value is not valid UTF-8"},
      {"RP", "admin.example.com.",
       R"(the field txtdname is missing (the value is "mbox txtdname"))"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type + " " + c.value);
    EXPECT_THAT(CheckRecordValue(c.type, c.value), ErrorIs(c.error));
    Record record;
    record.Type = c.type;
    record.Value = c.value;
    // The types that have always been sent as written still are (the API judges them); the others
    // cannot be sent at all.
    const auto* type = internal::FindRecordType(c.type);
    // The form in the type's table entry decides. For kFields the value has to be split to be
    // sent, so buildRData reports the same error as CheckRecordValue. For other forms the two
    // deliberately disagree: the check refuses the value, yet building still succeeds.
    if (type->form == internal::ValueForm::kFields) {
      EXPECT_THAT(buildRData(record), ErrorIs(c.error));
    } else {
      EXPECT_THAT(buildRData(record), IsOk());
    }
  }
}

TEST(RecordValueTest, RecordDataThatLacksAFieldOrCannotHoldItFailsNamingTheKey) {
  // Errors here quote the JSON key, as in "preference", where errors about written values name the
  // field bare. Numbers are range checked whether they arrive as JSON numbers or strings, and the
  // message shows them as text, so 70000 is reported as "70000". An empty string counts as a
  // missing field for a host name such as cname.
  const struct {
    std::string_view type;
    std::string_view rdata;
    std::string_view error;
  } kCases[] = {
      {"A", R"({})", R"("address" is missing)"},
      {"CNAME", R"({"cname":""})", R"("cname" is missing)"},
      {"MX", R"({"exchange":"mx"})", R"("preference" is missing)"},
      {"MX", R"({"preference":10})", R"("exchange" is missing)"},
      {"MX", R"({"preference":70000,"exchange":"mx"})",
       R"("preference": "70000" is not a number from 0 to 65535)"},
      {"MX", R"({"preference":-1,"exchange":"mx"})",
       R"("preference": "-1" is not a number from 0 to 65535)"},
      {"SRV", R"({"priority":1,"port":"5060","target":"sip"})", R"("weight" is missing)"},
      {"SRV", R"({"priority":1,"weight":"x","port":"5060","target":"sip"})",
       R"("weight": "x" is not a number from 0 to 65535)"},
      {"SRV", R"({"priority":1,"weight":1,"port":1,"target":"a b"})",
       R"("target": "a b" is not a host name (it holds a blank or a control character))"},
      {"CAA", R"({"flags":"256","tag":"issue","value":"ca"})",
       R"("flags": "256" is not a number from 0 to 255)"},
      {"DS", R"({"keytag":1,"algorithm":5,"digtype":1,"digest":"xyz"})",
       R"("digest": "xyz" is not hexadecimal (an even number of digits))"},
      {"LOC", R"({"latitude":"45.5","longitude":"1 E","altitude":"0"})",
       R"("latitude": "45.5" is not degrees, minutes and seconds followed by N or S)"},
      {"IPSECKEY", R"({"precedence":1,"gatetype":1,"algorithm":2,"gateway":"::1"})",
       R"("gateway": "::1" is not an IPv4 address)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.rdata));
    EXPECT_THAT(readBack(c.type, Json::parse(c.rdata)), ErrorIs(std::string(c.error)));
  }
  // Keys the type may leave out: a text may be empty, an IPSECKEY may carry no key, LOC's sizes
  // and precisions have their defaults.
  EXPECT_THAT(readBack("TXT", Json::parse(R"({"txtdata":""})")), IsOkAndHolds(""));
  // The absent text comes back as a quoted empty string, which keeps the third field visible in
  // the value.
  EXPECT_THAT(readBack("CAA", Json::parse(R"({"flags":0,"tag":"issue"})")),
              IsOkAndHolds(R"(0 issue "")"));
  // Gateway type 0 goes with the gateway ".", and without a key the value simply ends after it,
  // with no trailing blank.
  EXPECT_THAT(readBack("IPSECKEY",
                       Json::parse(R"({"precedence":1,"gatetype":0,"algorithm":0,"gateway":"."})")),
              IsOkAndHolds("1 0 0 ."));
  // The altitude gains its unit, 3 becoming 3m, and the three absent fields are written out as
  // size 1m, horizontal precision 10000m and vertical precision 10m.
  EXPECT_THAT(
      readBack("LOC", Json::parse(R"({"latitude":"1 N","longitude":"2 E","altitude":"3"})")),
      IsOkAndHolds("1 N 2 E 3m 1m 10000m 10m"));
}

TEST(RecordValueTest, DifferentFormsOfTheSameDataAreTheSameRecord) {
  // Some rows traced: \099 is the decimal escape for "c", so "\099a" equals "ca". A priority of
  // 010 is the number 10. The short LOC value equals the long one because 54.000 and -24.00m lose
  // their zeros and the absent sizes take their defaults, whereas an explicit size of 2m differs
  // from the default 1m. Just one final dot of a host name is ignored, so "com.." stays different,
  // and a dot ending a CAA text is part of that text. The SRV value without a target cannot be
  // split, so its trailing blank counts.
  const struct {
    std::string_view type;
    std::string_view a;
    std::string_view b;
    bool same;
  } kCases[] = {
      // A host name with and without its final dot, in every field that holds one.
      {"SRV", "10 60 5060 sip.example.com.", "10 60 5060 sip.example.com", true},
      {"PTR", "www.example.com.", "www.example.com", true},
      {"DNAME", "new.example.net", "new.example.net.", true},
      {"KX", "10 kx.example.com.", "10 kx.example.com", true},
      {"PX", "10 a.example. b.example.", "10 a.example b.example", true},
      {"NAPTR", R"(1 1 "u" "E2U+sip" "" sip.example.com.)", R"(1 1 u E2U+sip "" sip.example.com)",
       true},
      {"RP", "admin.example.com. info.example.com.", "admin.example.com info.example.com", true},
      {"SRV", "10 60 5060 sip.example.com", "10 60 5060 sip.example.net", false},
      {"SRV", "10 60 5060 sip.example.com.", "10 60 5060 sip.example.com..", false},
      // Numbers by their value, character-strings by their text, blanks inside base64 and
      // hexadecimal dropped.
      {"SRV", "010 60 5060 sip", "10 60 5060 sip", true},
      {"SRV", "10 60 5060 sip", "10 60 5061 sip", false},
      {"CAA", "0 issue ca.example.net", R"(0 issue "ca.example.net")", true},
      {"CAA", R"(0 issue "\099a")", R"(0 issue "ca")", true},
      {"CAA", R"(0 issue "ca.example.net.")", R"(0 issue "ca.example.net")", false},
      {"DNSKEY", "257 3 8 AwEA AQAB", "257 3 8 AwEAAQAB", true},
      {"LOC", "42 21 54.000 N 71 6 18 W -24.00m", "42 21 54 N 71 6 18 W -24m 1m 10000m 10m", true},
      {"LOC", "42 21 54 N 71 6 18 W -24m", "42 21 54 N 71 6 18 W -24m 2m", false},
      // Letter case in hexadecimal and base64 is kept as written.
      {"SSHFP", "1 1 abcdef", "1 1 ABCDEF", false},
      {"TLSA", "3 1 1 0c72", "3 1 1 0C72", false},
      {"DNSKEY", "257 3 8 AwEA", "257 3 8 awea", false},
      // Values that do not split compare as they stand.
      {"SRV", "10 60 5060", "10 60 5060 ", false},
      // The types sent as written compare as written; the old rule for CNAME, NS and MX lives
      // with the resource.
      {"A", "192.0.2.1", "192.0.2.1.", false},
      {"ALIAS", "lb.example.net", "lb.example.net.", false},
      {"MX", "10 mx", "10 mx.", false},
      {"TXT", "text", "text.", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(SameRecordData(c.type, c.a, c.b), c.same);
    // Swapped arguments must give the same verdict, so a rule applied to only one side shows up
    // here.
    EXPECT_EQ(SameRecordData(c.type, c.b, c.a), c.same);
  }
}

TEST(ZoneTextTest, QuotingGivesBackEveryByte) {
  std::string every_byte;
  // The counter is an int because a char could not reach 256 to end the loop. The string begins
  // with a zero byte, so it depends on its stored length and not on a terminator.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::string quoted = internal::QuoteZoneText(every_byte);
  // Nine characters are the opening quote and two escapes of four characters each, for bytes 0 and
  // 1.
  EXPECT_EQ(quoted.substr(0, 9), R"("\000\001)");
  // These three searches use neighbours in ASCII order: the quote lies between ! and #, the
  // backslash between [ and ], and 127 follows ~. They show that the quote and backslash get a
  // backslash in front, while the control byte becomes a three-digit decimal escape.
  EXPECT_NE(quoted.find(R"(!\"#)"), std::string::npos);
  EXPECT_NE(quoted.find(R"([\\])"), std::string::npos);
  EXPECT_NE(quoted.find(R"(~\127)"), std::string::npos);
  // The extra word shows that the token ends at the closing quote and not at an escaped quote or a
  // blank inside it.
  const std::string text = quoted + " next";
  size_t pos = 0;
  const auto first = internal::NextZoneToken(text, &pos);
  // Both the result and the optional inside it are dereferenced below, so this has to be an
  // assertion that ends the test.
  ASSERT_THAT(
      first,
      IsOkAndHolds(::testing::Optional(::testing::Field(&internal::ZoneToken::quoted, true))));
  // The tokenizer leaves escapes in raw; decoding them is a separate step, and together they
  // restore all 256 bytes.
  EXPECT_THAT(internal::UnescapeZoneText((*first)->raw), IsOkAndHolds(every_byte));
  // Each call moves pos past the token it returned, so the calls must run in this order. An
  // unquoted word reports quoted as false.
  EXPECT_THAT(internal::NextZoneToken(text, &pos),
              IsOkAndHolds(internal::ZoneToken{"next", false}));
  // The end of the text is a successful result holding no token, which keeps it apart from a
  // syntax error.
  EXPECT_THAT(internal::NextZoneToken(text, &pos), IsOkAndHolds(std::nullopt));
  // pos is an offset into the text being read, so it goes back to zero before a different text is
  // used.
  pos = 0;
  EXPECT_THAT(internal::NextZoneToken(R"(  "open)", &pos), ErrorIs("unterminated quoted string"));
}

}  // namespace
}  // namespace dynapi
