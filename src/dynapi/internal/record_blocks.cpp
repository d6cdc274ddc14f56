#include "dynapi/internal/record_blocks.h"

#include <array>

namespace dynapi::internal {
namespace {

// One field of DataBlock: exactly one of the three members is set.
struct DataField {
  std::string_view key;
  std::string DataBlock::*text = nullptr;
  std::optional<int64_t> DataBlock::*optional_number = nullptr;
  int64_t DataBlock::*number = nullptr;
};

constexpr DataField textField(std::string_view key, std::string DataBlock::*member) {
  return DataField{key, member, nullptr, nullptr};
}

constexpr std::array<DataField, 44> kDataFields = {{
    textField("address", &DataBlock::Address),
    textField("alias", &DataBlock::Alias),
    textField("algorithm", &DataBlock::Algorithm),
    textField("altitude", &DataBlock::Altitude),
    textField("cname", &DataBlock::CName),
    textField("certificate", &DataBlock::Certificate),
    textField("dname", &DataBlock::DName),
    textField("digest", &DataBlock::Digest),
    textField("digtype", &DataBlock::DigestType),
    textField("exchange", &DataBlock::Exchange),
    textField("fptype", &DataBlock::FPType),
    textField("fingerprint", &DataBlock::Fingerprint),
    textField("flags", &DataBlock::Flags),
    textField("format", &DataBlock::Format),
    textField("gatetype", &DataBlock::GatewayType),
    textField("horiz_pre", &DataBlock::HorizPre),
    textField("keytag", &DataBlock::KeyTag),
    textField("latitude", &DataBlock::Latitude),
    textField("longitude", &DataBlock::Longitude),
    textField("map822", &DataBlock::Map822),
    textField("mapx400", &DataBlock::MapX400),
    textField("mbox", &DataBlock::Mbox),
    textField("nsdname", &DataBlock::NSDName),
    textField("nsap", &DataBlock::NSAP),
    textField("order", &DataBlock::Order),
    textField("port", &DataBlock::Port),
    textField("precendence", &DataBlock::Precendence),
    DataField{"preference", nullptr, &DataBlock::Preference, nullptr},
    DataField{"priority", nullptr, nullptr, &DataBlock::Priority},
    textField("protocol", &DataBlock::Protocol),
    textField("ptrdname", &DataBlock::PTRDname),
    textField("public_key", &DataBlock::PublicKey),
    textField("regexp", &DataBlock::Regexp),
    textField("replacement", &DataBlock::Replacement),
    textField("rname", &DataBlock::RName),
    textField("services", &DataBlock::Services),
    textField("size", &DataBlock::Size),
    textField("tag", &DataBlock::Tag),
    textField("target", &DataBlock::Target),
    textField("txtdname", &DataBlock::TxtDName),
    textField("txtdata", &DataBlock::TxtData),
    textField("version", &DataBlock::Version),
    textField("vert_pre", &DataBlock::VertPre),
    textField("weight", &DataBlock::Weight),
}};

constexpr std::array<std::string_view, 44> dataKeys() {
  std::array<std::string_view, 44> keys{};
  for (size_t i = 0; i < kDataFields.size(); ++i) keys[i] = kDataFields[i].key;
  return keys;
}
constexpr std::array<std::string_view, 44> kDataKeys = dataKeys();

base::Status readDataBlock(const Json& json, std::string path, DataBlock& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, std::move(path)));
  for (const DataField& field : kDataFields) {
    if (field.text != nullptr) {
      RETURN_IF_ERROR(fields.String(field.key, out.*field.text));
    } else if (field.optional_number != nullptr) {
      RETURN_IF_ERROR(fields.OptionalInt(field.key, out.*field.optional_number));
    } else {
      RETURN_IF_ERROR(fields.Int(field.key, out.*field.number));
    }
  }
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
    } else if (field.optional_number != nullptr) {
      if (const auto& n = data.*field.optional_number) object[key] = *n;
    } else if (data.*field.number != 0) {
      object[key] = data.*field.number;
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
  RETURN_IF_ERROR(data.Int("record_id", out.Data.RecordId));
  RETURN_IF_ERROR(data.String("record_type", out.Data.RecordType));
  RETURN_IF_ERROR(data.Int("ttl", out.Data.TTL));
  RETURN_IF_ERROR(data.String("zone", out.Data.Zone));
  return readDataBlock(data.Raw("rdata"), data.PathOf("rdata"), out.Data.RData);
}

base::Status FromJSON(const Json& json, AllRecordsResponse& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  RETURN_IF_ERROR(ReadResponseBlock(fields, out.Response));
  return fields.Strings("data", out.Data);
}

}  // namespace dynapi::internal
