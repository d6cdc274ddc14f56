#include "dynapi/internal/record_blocks.h"

#include <array>
#include <limits>

#include "base/parse_int.h"

namespace dynapi::internal {
namespace {

// One field of DataBlock: exactly one of the members is set.
struct DataField {
  std::string_view key;
  std::string DataBlock::*text = nullptr;
  std::optional<std::string> DataBlock::*optional_text = nullptr;
  std::optional<int64_t> DataBlock::*number = nullptr;
  TextOrNumber DataBlock::*flexible = nullptr;
};

constexpr DataField textField(std::string_view key, std::string DataBlock::*member) {
  return DataField{key, member, nullptr, nullptr, nullptr};
}
constexpr DataField optionalTextField(std::string_view key,
                                      std::optional<std::string> DataBlock::*member) {
  return DataField{key, nullptr, member, nullptr, nullptr};
}
constexpr DataField numberField(std::string_view key, std::optional<int64_t> DataBlock::*member) {
  return DataField{key, nullptr, nullptr, member, nullptr};
}

constexpr DataField kDataFields[] = {
    textField("address", &DataBlock::Address),
    textField("alias", &DataBlock::Alias),
    textField("algorithm", &DataBlock::Algorithm),
    textField("altitude", &DataBlock::Altitude),
    textField("cname", &DataBlock::CName),
    textField("certificate", &DataBlock::Certificate),
    textField("cert_usage", &DataBlock::CertUsage),
    textField("dname", &DataBlock::DName),
    textField("digest", &DataBlock::Digest),
    textField("digtype", &DataBlock::DigestType),
    textField("exchange", &DataBlock::Exchange),
    textField("fptype", &DataBlock::FPType),
    textField("fingerprint", &DataBlock::Fingerprint),
    DataField{"flags", nullptr, nullptr, nullptr, &DataBlock::Flags},
    textField("format", &DataBlock::Format),
    textField("gateway", &DataBlock::Gateway),
    textField("gatetype", &DataBlock::GatewayType),
    textField("horiz_pre", &DataBlock::HorizPre),
    textField("keytag", &DataBlock::KeyTag),
    textField("latitude", &DataBlock::Latitude),
    textField("longitude", &DataBlock::Longitude),
    textField("map822", &DataBlock::Map822),
    textField("mapx400", &DataBlock::MapX400),
    textField("match_type", &DataBlock::MatchType),
    textField("mbox", &DataBlock::Mbox),
    textField("nsdname", &DataBlock::NSDName),
    textField("nsap", &DataBlock::NSAP),
    textField("order", &DataBlock::Order),
    textField("port", &DataBlock::Port),
    textField("precedence", &DataBlock::Precedence),
    numberField("preference", &DataBlock::Preference),
    numberField("priority", &DataBlock::Priority),
    textField("protocol", &DataBlock::Protocol),
    textField("ptrdname", &DataBlock::PTRDname),
    textField("public_key", &DataBlock::PublicKey),
    optionalTextField("regexp", &DataBlock::Regexp),
    textField("replacement", &DataBlock::Replacement),
    textField("rname", &DataBlock::RName),
    textField("soa_serial", &DataBlock::SOASerial),
    textField("selector", &DataBlock::Selector),
    optionalTextField("services", &DataBlock::Services),
    textField("size", &DataBlock::Size),
    textField("tag", &DataBlock::Tag),
    textField("target", &DataBlock::Target),
    textField("txtdname", &DataBlock::TxtDName),
    textField("txtdata", &DataBlock::TxtData),
    textField("types", &DataBlock::Types),
    optionalTextField("value", &DataBlock::Value),
    textField("version", &DataBlock::Version),
    textField("vert_pre", &DataBlock::VertPre),
    textField("weight", &DataBlock::Weight),
};
constexpr size_t kFieldCount = std::size(kDataFields);

constexpr std::array<std::string_view, kFieldCount> dataKeys() {
  std::array<std::string_view, kFieldCount> keys{};
  for (size_t i = 0; i < kFieldCount; ++i) keys[i] = kDataFields[i].key;
  return keys;
}
constexpr std::array<std::string_view, kFieldCount> kDataKeys = dataKeys();

// An integer of an answer, sent as a JSON number or as a string of decimal digits; nullopt for
// a missing key, a null or an empty string.
base::Result<std::optional<int64_t>> readInteger(const Json& value, const std::string& path) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return base::Failf("cannot decode %s: the number %d does not fit a 64-bit integer", path, n);
    }
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    auto n = base::ParseInteger(text);
    if (!n) return base::Failf("cannot decode %s: %q is not an integer", path, text);
    return *n;
  }
  return base::Fail(WrongKind(path, "an integer", value));
}

// A text field of an answer: a string, or an integer the API sent as a JSON number.
base::Status readText(const Json& value, const std::string& path, std::string& out) {
  if (value.is_null()) return base::Ok();
  if (value.is_string()) {
    out = value.get_ref<const std::string&>();
  } else if (value.is_number_integer()) {
    out = value.dump();
  } else {
    return base::Fail(WrongKind(path, "a string", value));
  }
  return base::Ok();
}

base::Status readField(const DataField& field, const JSONObjectReader& fields, DataBlock& out) {
  const Json& value = fields.Raw(field.key);
  const std::string path = fields.PathOf(field.key);
  if (field.text != nullptr) return readText(value, path, out.*field.text);
  if (field.number != nullptr) {
    ASSIGN_OR_RETURN(out.*field.number, readInteger(value, path));
    return base::Ok();
  }
  if (value.is_null()) return base::Ok();
  if (field.optional_text != nullptr) {
    std::string text;
    RETURN_IF_ERROR(readText(value, path, text));
    out.*field.optional_text = std::move(text);
    return base::Ok();
  }
  if (value.is_number_integer()) {
    ASSIGN_OR_RETURN(const std::optional<int64_t> n, readInteger(value, path));
    out.*field.flexible = *n;
    return base::Ok();
  }
  std::string text;
  RETURN_IF_ERROR(readText(value, path, text));
  out.*field.flexible = std::move(text);
  return base::Ok();
}

base::Status readDataBlock(const Json& json, std::string path, DataBlock& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, std::move(path)));
  for (const DataField& field : kDataFields) RETURN_IF_ERROR(readField(field, fields, out));
  return base::Ok();
}

// A number of the answer's record: 0 when it is missing.
base::Status readRecordNumber(const JSONObjectReader& fields, std::string_view key, int64_t& out) {
  ASSIGN_OR_RETURN(const std::optional<int64_t> n,
                   readInteger(fields.Raw(key), fields.PathOf(key)));
  if (n) out = *n;
  return base::Ok();
}

}  // namespace

std::span<const std::string_view> DataBlockKeys() { return kDataKeys; }

Json ToJSON(const DataBlock& data) {
  Json object = Json::object();
  for (const DataField& field : kDataFields) {
    const std::string key(field.key);
    if (field.text != nullptr) {
      PutIfNotEmpty(object, key, data.*field.text);
    } else if (field.number != nullptr) {
      if (const auto& n = data.*field.number) object[key] = *n;
    } else if (field.optional_text != nullptr) {
      if (const auto& text = data.*field.optional_text) object[key] = *text;
    } else if (const auto* n = std::get_if<int64_t>(&(data.*field.flexible))) {
      object[key] = *n;
    } else if (const auto* text = std::get_if<std::string>(&(data.*field.flexible))) {
      object[key] = *text;
    }
  }
  return object;
}

Json ToJSON(const RecordRequest& request) {
  Json object = Json{{"rdata", ToJSON(request.RData)}};
  PutIfNotEmpty(object, "ttl", request.TTL);
  return object;
}

Json ToJSON(const BaseRecord& record) {
  return Json{
      {"fqdn", record.FQDN}, {"record_id", record.RecordId}, {"record_type", record.RecordType},
      {"ttl", record.TTL},   {"zone", record.Zone},          {"rdata", ToJSON(record.RData)}};
}

Json ToJSON(const RecordResponse& response) {
  Json object = Json::object();
  WriteResponseBlock(response.Response, object);
  object["data"] = ToJSON(response.Data);
  return object;
}

Json ToJSON(const PublishZoneBlock& publish) { return Json{{"publish", publish.Publish}}; }

base::Status FromJSON(const Json& json, DataBlock& out) { return readDataBlock(json, "", out); }

base::Status FromJSON(const Json& json, RecordResponse& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  RETURN_IF_ERROR(ReadResponseBlock(fields, out.Response));
  ASSIGN_OR_RETURN(const JSONObjectReader data, JSONObjectReader::Open(fields.Raw("data"), "data"));
  RETURN_IF_ERROR(data.String("fqdn", out.Data.FQDN));
  RETURN_IF_ERROR(readRecordNumber(data, "record_id", out.Data.RecordId));
  RETURN_IF_ERROR(data.String("record_type", out.Data.RecordType));
  RETURN_IF_ERROR(readRecordNumber(data, "ttl", out.Data.TTL));
  RETURN_IF_ERROR(data.String("zone", out.Data.Zone));
  return readDataBlock(data.Raw("rdata"), data.PathOf("rdata"), out.Data.RData);
}

base::Status FromJSON(const Json& json, AllRecordsResponse& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  RETURN_IF_ERROR(ReadResponseBlock(fields, out.Response));
  return fields.Strings("data", out.Data);
}

}  // namespace dynapi::internal
