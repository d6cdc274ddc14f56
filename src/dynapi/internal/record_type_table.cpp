#include "dynapi/internal/record_type_table.h"

#include <algorithm>

namespace dynapi::internal {
namespace {

using S = FieldSyntax;
using D = DataBlock;

constexpr RDataSlot text(std::string D::*member) {
  return {member, nullptr, nullptr, nullptr, false};
}
// A character-string, which is sent even when it is empty.
constexpr RDataSlot charString(std::optional<std::string> D::*member) {
  return {nullptr, member, nullptr, nullptr, false};
}
constexpr RDataSlot number(std::optional<int64_t> D::*member) {
  return {nullptr, nullptr, member, nullptr, false};
}
// "flags": text for every type but CAA, whose flags the API takes as a JSON number.
constexpr RDataSlot flagsText() { return {nullptr, nullptr, nullptr, &D::Flags, false}; }
constexpr RDataSlot flagsNumber() { return {nullptr, nullptr, nullptr, &D::Flags, true}; }

constexpr FieldSpec kA[] = {{"address", S::kIPv4, text(&D::Address)}};
constexpr FieldSpec kAAAA[] = {{"address", S::kIPv6, text(&D::Address)}};
constexpr FieldSpec kALIAS[] = {{"alias", S::kHostName, text(&D::Alias)}};
constexpr FieldSpec kCAA[] = {
    {"flags", S::kUint8, flagsNumber()},
    {"tag", S::kTag, text(&D::Tag)},
    {"value", S::kCharString, charString(&D::Value)},
};
constexpr FieldSpec kCERT[] = {
    {"format", S::kCertType, text(&D::Format)},
    {"tag", S::kUint16, text(&D::Tag)},
    {"algorithm", S::kAlgorithm, text(&D::Algorithm)},
    {"certificate", S::kBase64, text(&D::Certificate)},
};
constexpr FieldSpec kCNAME[] = {{"cname", S::kHostName, text(&D::CName)}};
constexpr FieldSpec kCSYNC[] = {
    {"soa_serial", S::kUint32, text(&D::SOASerial)},
    {"flags", S::kUint16, flagsText()},
    {"types", S::kTypeList, text(&D::Types)},
};
constexpr FieldSpec kDHCID[] = {{"digest", S::kBase64, text(&D::Digest)}};
constexpr FieldSpec kDNAME[] = {{"dname", S::kHostName, text(&D::DName)}};
// DNSKEY, CDNSKEY and KEY.
constexpr FieldSpec kKey[] = {
    {"flags", S::kUint16, flagsText()},
    {"protocol", S::kUint8, text(&D::Protocol)},
    {"algorithm", S::kAlgorithm, text(&D::Algorithm)},
    {"public_key", S::kBase64, text(&D::PublicKey)},
};
// DS and CDS.
constexpr FieldSpec kDS[] = {
    {"keytag", S::kUint16, text(&D::KeyTag)},
    {"algorithm", S::kAlgorithm, text(&D::Algorithm)},
    {"digtype", S::kUint8, text(&D::DigestType)},
    {"digest", S::kHex, text(&D::Digest)},
};
// The gateway's syntax follows from the gateway type before it.
constexpr FieldSpec kIPSECKEY[] = {
    {"precedence", S::kUint8, text(&D::Precedence)},
    {"gatetype", S::kUint8, text(&D::GatewayType)},
    {"algorithm", S::kUint8, text(&D::Algorithm)},
    {"gateway", S::kGateway, text(&D::Gateway)},
    {"public_key", S::kBase64, text(&D::PublicKey), true},
};
constexpr FieldSpec kKX[] = {
    {"preference", S::kUint16, number(&D::Preference)},
    {"exchange", S::kHostName, text(&D::Exchange)},
};
// The sizes and precisions are optional in a value, and the API takes them as metres; their
// defaults are the zone-file defaults, which the API's documentation gives too.
constexpr FieldSpec kLOC[] = {
    {"latitude", S::kLatitude, text(&D::Latitude)},
    {"longitude", S::kLongitude, text(&D::Longitude)},
    {"altitude", S::kAltitude, text(&D::Altitude)},
    {"size", S::kDistance, text(&D::Size), true, "1"},
    {"horiz_pre", S::kDistance, text(&D::HorizPre), true, "10000"},
    {"vert_pre", S::kDistance, text(&D::VertPre), true, "10"},
};
constexpr FixedField kLOCVersion[] = {{&D::Version, "0"}};
constexpr FieldSpec kMX[] = {
    {"preference", S::kUint16, number(&D::Preference)},
    {"exchange", S::kHostName, text(&D::Exchange)},
};
constexpr FieldSpec kNAPTR[] = {
    {"order", S::kUint16, text(&D::Order)},
    {"preference", S::kUint16, number(&D::Preference)},
    {"flags", S::kCharString, flagsText()},
    {"services", S::kCharString, charString(&D::Services)},
    {"regexp", S::kCharString, charString(&D::Regexp)},
    {"replacement", S::kHostName, text(&D::Replacement)},
};
constexpr FieldSpec kNS[] = {{"nsdname", S::kHostName, text(&D::NSDName)}};
constexpr FieldSpec kNSAP[] = {{"nsap", S::kNSAP, text(&D::NSAP)}};
constexpr FieldSpec kPTR[] = {{"ptrdname", S::kHostName, text(&D::PTRDname)}};
constexpr FieldSpec kPX[] = {
    {"preference", S::kUint16, number(&D::Preference)},
    {"map822", S::kHostName, text(&D::Map822)},
    {"mapx400", S::kHostName, text(&D::MapX400)},
};
constexpr FieldSpec kRP[] = {
    {"mbox", S::kHostName, text(&D::Mbox)},
    {"txtdname", S::kHostName, text(&D::TxtDName)},
};
constexpr FieldSpec kSOA[] = {{"rname", S::kHostName, text(&D::RName)}};
constexpr FieldSpec kSRV[] = {
    {"priority", S::kUint16, number(&D::Priority)},
    {"weight", S::kUint16, text(&D::Weight)},
    {"port", S::kUint16, text(&D::Port)},
    {"target", S::kHostName, text(&D::Target)},
};
constexpr FieldSpec kSSHFP[] = {
    {"algorithm", S::kUint8, text(&D::Algorithm)},
    {"fptype", S::kUint8, text(&D::FPType)},
    {"fingerprint", S::kHex, text(&D::Fingerprint)},
};
constexpr FieldSpec kTLSA[] = {
    {"cert_usage", S::kUint8, text(&D::CertUsage)},
    {"selector", S::kUint8, text(&D::Selector)},
    {"match_type", S::kUint8, text(&D::MatchType)},
    {"certificate", S::kHex, text(&D::Certificate)},
};
constexpr FieldSpec kTXT[] = {{"txtdata", S::kCharString, text(&D::TxtData)}};

using F = ValueForm;

// The types the provider has always had keep their values as they stand (kWhole, kMX); the
// others are read and written field by field.
constexpr RecordTypeSpec kTypes[] = {
    {"A", F::kWhole, kA},
    {"AAAA", F::kWhole, kAAAA},
    {"ALIAS", F::kWhole, kALIAS},
    {"CAA", F::kFields, kCAA},
    {"CDNSKEY", F::kFields, kKey},
    {"CDS", F::kFields, kDS},
    {"CERT", F::kFields, kCERT},
    {"CNAME", F::kWhole, kCNAME},
    {"CSYNC", F::kFields, kCSYNC},
    {"DHCID", F::kFields, kDHCID},
    {"DNAME", F::kFields, kDNAME},
    {"DNSKEY", F::kFields, kKey},
    {"DS", F::kFields, kDS},
    {"IPSECKEY", F::kFields, kIPSECKEY},
    {"KEY", F::kFields, kKey},
    {"KX", F::kFields, kKX},
    {"LOC", F::kFields, kLOC, kLOCVersion},
    {"MX", F::kMX, kMX},
    {"NAPTR", F::kFields, kNAPTR},
    {"NS", F::kWhole, kNS},
    {"NSAP", F::kFields, kNSAP},
    {"PTR", F::kFields, kPTR},
    {"PX", F::kFields, kPX},
    {"RP", F::kFields, kRP},
    {"SOA", F::kWhole, kSOA},
    {"SPF", F::kWhole, kTXT},
    {"SRV", F::kFields, kSRV},
    {"SSHFP", F::kFields, kSSHFP},
    {"TLSA", F::kFields, kTLSA},
    {"TXT", F::kWhole, kTXT},
};

}  // namespace

const RecordTypeSpec* FindRecordType(std::string_view name) {
  const auto it =
      std::lower_bound(std::begin(kTypes), std::end(kTypes), name,
                       [](const RecordTypeSpec& t, std::string_view n) { return t.name < n; });
  return it != std::end(kTypes) && it->name == name ? &*it : nullptr;
}

std::span<const RecordTypeSpec> RecordTypeTable() { return kTypes; }

bool TakesTheRest(const RecordTypeSpec& type, size_t field) {
  if (field + 1 != type.fields.size()) return false;
  const FieldSyntax syntax = type.fields[field].syntax;
  return syntax == S::kHex || syntax == S::kBase64 || syntax == S::kTypeList;
}

}  // namespace dynapi::internal
