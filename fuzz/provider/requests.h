// The structured requests of the provider fuzz target: each call's request message built around
// values drawn from the input, shaped after the provider block and the dyn_record block, so that
// most inputs get past decoding into validation, planning, applying, upgrading and importing.
//
// Every choice reads one byte (a used-up input reads as zeros). A text is a word from kWords,
// or, for a byte of 0xC0 and up, the next (byte % 48) raw input bytes. A string attribute is
// null, unknown or a text; a whole value is null, unknown, raw input bytes as msgpack, or an
// object of its block's type. Raw bytes make the request ill-formed (Built::well_formed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "values/data_type.h"
#include "values/data_value.h"
#include "values/msgpack.h"
#include "values/value_json.h"
#include "vnplugin5.pb.h"

namespace provider_fuzz {

// The rest of the input, read front to back.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // Up to `n` bytes.
  std::string_view Bytes(size_t n) {
    if (n > size_) n = size_;
    const std::string_view out(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return out;
  }
  std::string_view Rest() { return Bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Texts a host could send and texts that probe the edges: the record's own names and values,
// each record type, path syntax, the unknown-value marker, numbers, blanks and a long name.
inline constexpr std::string_view kWords[] = {
    "",
    "dyn_record",
    "example.com",
    "www",
    "www.example.com",
    "example.com.",
    "www.example.com.",
    "A",
    "AAAA",
    "MX",
    "CNAME",
    "TXT",
    "NS",
    "SOA",
    "SPF",
    "ALIAS",
    "SRV",
    "a",
    "192.0.2.1",
    "2001:db8::1",
    "10 mail.example.com",
    "mail.example.com.",
    "300",
    "0",
    "-1",
    "7",
    "acme",
    "alice",
    "s3cret",
    "74D93920-ED26-11E3-AC10-0800200C9A66",
    "..",
    ".",
    "a/b",
    "%2F",
    "?x=1",
    "#",
    " ",
    "*.example.com",
    "A/example.com/www.example.com",
    "A/example.com/www.example.com/7",
    "MX/example.com/example.com",
    "schema_version",
    "e2bfb730-ecaa-11e6-8f88-34363bc7c4c0",
    "_new_extra_shim",
    "id",
    "zone",
    "name",
    "type",
    "value",
    "ttl",
    "fqdn",
    "%",
    "#",
    "zone.#",
    "ttl.%",
    "value.0",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
};

inline std::string_view Text(Input& in) {
  const uint8_t b = in.Byte();
  if (b >= 0xC0) return in.Bytes(in.Byte() % 48);
  return kWords[b % std::size(kWords)];
}

// Private data a host could hand back, a timeouts meta, and raw bytes.
inline std::string PrivateData(Input& in) {
  switch (in.Byte() % 6) {
    case 0:
      return "";
    case 1:
      return "{}";
    case 2:
      return R"({"schema_version":"1"})";
    case 3:
      return R"({"_new_extra_shim":{"ttl":"300"},"schema_version":"0"})";
    case 4:
      return R"({"e2bfb730-ecaa-11e6-8f88-34363bc7c4c0":{"create":60000000000}})";
    default:
      return std::string(Text(in));
  }
}

// Builds one call's request.
class Builder {
 public:
  Builder(Input& in, const values::DataType& provider, const values::DataType& record)
      : in_(in), provider_(provider), record_(record) {}

  // Whether every value in the requests built so far is a valid encoding.
  bool well_formed() const { return well_formed_; }

  std::string TypeName() { return in_.Byte() < 0xF0 ? "dyn_record" : std::string(Text(in_)); }
  vnplugin5::DynamicValue ProviderValue() { return value(provider_); }
  vnplugin5::DynamicValue RecordValue() { return value(record_); }
  std::string Private() { return PrivateData(in_); }
  std::string Word() { return std::string(Text(in_)); }
  uint8_t Byte() { return in_.Byte(); }

  // A stored state: none, a flat map, the JSON of a record value, or raw text as JSON.
  vnplugin5::RawState RawState() {
    vnplugin5::RawState raw;
    switch (in_.Byte() % 4) {
      case 0:
        break;
      case 1:
        for (int n = in_.Byte() % 9; n > 0; --n) {
          const std::string key(Text(in_));
          (*raw.mutable_flatmap())[key] = std::string(Text(in_));
        }
        break;
      case 2:
        if (auto json = values::EncodeValueJSON(recordObject(), record_)) raw.set_json(*json);
        break;
      default:
        raw.set_json(std::string(Text(in_)));
        well_formed_ = false;
        break;
    }
    return raw;
  }

  // An import identifier: a text, or type/zone/fqdn with an identifier at times.
  std::string ImportID() {
    if (in_.Byte() % 4 == 0) return std::string(Text(in_));
    std::string id = Word() + "/" + Word() + "/" + Word();
    if (in_.Byte() % 2 == 0) id += "/" + Word();
    return id;
  }

 private:
  values::DataValue attribute(const values::DataType& type) {
    switch (in_.Byte() % 8) {
      case 0:
        return values::DataValue::Null(type);
      case 1:
        return values::DataValue::Unknown(type);
      default:
        return values::DataValue::String(Text(in_));
    }
  }

  values::DataValue object(const values::DataType& type) {
    values::ValueMap attributes;
    for (const auto& [name, attribute_type] : type.AttributeTypes()) {
      attributes.emplace(name, attribute(attribute_type));
    }
    return values::DataValue::Object(attributes);
  }
  values::DataValue recordObject() { return object(record_); }

  vnplugin5::DynamicValue value(const values::DataType& type) {
    vnplugin5::DynamicValue out;
    values::DataValue v;
    switch (in_.Byte() % 16) {
      case 0:
        v = values::DataValue::Null(type);
        break;
      case 1:
        v = values::DataValue::Unknown(type);
        break;
      case 2:
        out.set_msgpack(std::string(in_.Bytes(in_.Byte() % 64)));
        well_formed_ = false;
        return out;
      default:
        v = object(type);
        break;
    }
    auto encoded = values::EncodeMsgpack(v, type);
    if (encoded) {
      out.set_msgpack(std::move(*encoded));
    } else {
      well_formed_ = false;
    }
    return out;
  }

  Input& in_;
  const values::DataType& provider_;
  const values::DataType& record_;
  bool well_formed_ = true;
};

}  // namespace provider_fuzz
