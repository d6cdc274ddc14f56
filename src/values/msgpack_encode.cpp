// The writing half of the MessagePack encoding (see msgpack.h): one form for each value.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "values/encoding_support.h"
#include "values/internal/path_stack.h"
#include "values/msgpack.h"
#include "values/type_json.h"

namespace values {

using values::internal::PathStack;
namespace {

// Appends a value to a string as MessagePack bytes. EncodeMsgpack hands the value to
// EncodeConforming, whose callback runs Encoder::Encode; that walks value and type together, the
// type choosing the form, and the free functions append the bytes. Container methods push a path
// step before each child and pop it after success, so an error raised deeper down names the place.
// A failure leaves the path and the output half done, so an encoder serves one call.
void putBigEndian(std::string& out, uint64_t value, int bytes) {
  char buf[8];
  // Filling from the last index puts the low byte last: 0x1234 in two bytes gives 12 34. Higher
  // bytes of `value` are dropped, which writeInt relies on for negative numbers.
  for (int i = bytes - 1; i >= 0; --i) {
    buf[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  out.append(buf, static_cast<size_t>(bytes));
}

void putByte(std::string& out, uint8_t byte) { out += static_cast<char>(byte); }

void writeFloat64(std::string& out, double value) {
  putByte(out, 0xcb);
  putBigEndian(out, std::bit_cast<uint64_t>(value), 8);
}

// Picks the shortest form by range. Non-negative numbers take the unsigned forms, so 200 is cc c8,
// two bytes, where a signed form would need three.
void writeInt(std::string& out, int64_t v) {
  if (v >= 0) {
    auto u = static_cast<uint64_t>(v);
    if (u <= 0x7f) {
      putByte(out, static_cast<uint8_t>(u));
    } else if (u <= 0xff) {
      putByte(out, 0xcc);
      putBigEndian(out, u, 1);
    } else if (u <= 0xffff) {
      putByte(out, 0xcd);
      putBigEndian(out, u, 2);
    } else if (u <= 0xffffffff) {
      putByte(out, 0xce);
      putBigEndian(out, u, 4);
    } else {
      putByte(out, 0xcf);
      putBigEndian(out, u, 8);
    }
    return;
  }
  // The conversion keeps the two's complement bits, so the low bytes alone are the narrower signed
  // number: -1 is ff, -32 is e0, -33 is d0 df and -200 is d1 ff 38.
  auto bits = static_cast<uint64_t>(v);
  if (v >= -32) {
    putByte(out, static_cast<uint8_t>(bits & 0xff));
  } else if (v >= -128) {
    putByte(out, 0xd0);
    putBigEndian(out, bits, 1);
  } else if (v >= -32768) {
    putByte(out, 0xd1);
    putBigEndian(out, bits, 2);
  } else if (v >= std::numeric_limits<int32_t>::min()) {
    putByte(out, 0xd2);
    putBigEndian(out, bits, 4);
  } else {
    putByte(out, 0xd3);
    putBigEndian(out, bits, 8);
  }
}

// A header with a length: the fix form when `fix_limit` allows (0 means none), else the 8, 16 or
// 32-bit form whose format bytes are given (0 for a form that does not exist).
void writeHeader(std::string& out, uint64_t n, uint8_t fix_base, uint64_t fix_limit, uint8_t f8,
                 uint8_t f16, uint8_t f32) {
  // `fix_limit` is exclusive, and the length fits in the zero low bits of `fix_base`. A 5-byte
  // string starts a5, a 40-byte one d9 28; an array of 20 has no 8-bit form and starts dc 00 14.
  if (n < fix_limit) {
    putByte(out, static_cast<uint8_t>(fix_base | n));
  } else if (f8 != 0 && n <= 0xff) {
    putByte(out, f8);
    putBigEndian(out, n, 1);
  } else if (n <= 0xffff) {
    putByte(out, f16);
    putBigEndian(out, n, 2);
  } else {
    // Only the low 32 bits of the length are written, hence the encoder's checkLength before
    // strings, sequences and maps.
    putByte(out, f32);
    putBigEndian(out, n, 4);
  }
}

void writeStr(std::string& out, std::string_view text) {
  writeHeader(out, text.size(), 0xa0, 32, 0xd9, 0xda, 0xdb);
  out.append(text);
}

void writeBin(std::string& out, std::string_view bytes) {
  // A limit of 0 rules out the fix form, so even empty input gets a length byte: c4 00.
  writeHeader(out, bytes.size(), 0, 0, 0xc4, 0xc5, 0xc6);
  out.append(bytes);
}

void writeArrayHeader(std::string& out, size_t n) { writeHeader(out, n, 0x90, 16, 0, 0xdc, 0xdd); }
void writeMapHeader(std::string& out, size_t n) { writeHeader(out, n, 0x80, 16, 0, 0xde, 0xdf); }

constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  base::Status Encode(const DataValue& value, const DataType& type) {
    // A concrete value in a `dynamic` position becomes a two-element array: its type as JSON, then
    // the value. This precedes the unknown and null tests so that those keep their type too. The
    // nested call passes the concrete type, so it cannot wrap the same value again.
    if (type.IsDynamic() && !value.type().IsDynamic()) {
      putByte(out_, 0x92);
      // The buffer is reused between dynamic values; its text is already copied to the output when
      // the recursion below may overwrite it.
      type_json_.clear();
      AppendTypeJSON(type_json_, value.type());
      writeBin(out_, type_json_);
      return Encode(value, value.type());
    }
    if (!value.IsKnown()) {
      // The explicit length is needed because the literal contains zero bytes. The decoder reads
      // any extension as an unknown value.
      out_.append("\xd4\x00\x00", 3);
      return base::Ok();
    }
    if (value.IsNull()) {
      putByte(out_, 0xc0);
      return base::Ok();
    }
    switch (type.kind()) {
      case TypeKind::kBool:
        putByte(out_, value.IsTrue() ? 0xc3 : 0xc2);
        return base::Ok();
      case TypeKind::kNumber:
        writeNumber(value.AsNumber());
        return base::Ok();
      case TypeKind::kString:
        return writeString(value.AsString());
      case TypeKind::kList:
      case TypeKind::kSet:
        return encodeSequence(value, type);
      case TypeKind::kMap:
        return encodeMap(value, type);
      case TypeKind::kTuple:
        return encodeTuple(value, type);
      case TypeKind::kObject:
        return encodeObject(value, type);
      case TypeKind::kDynamic:
        break;
    }
    // A known value always has a concrete type, so it never meets `dynamic` here.
    return base::Fail(path_.Error("cannot encode a known value of type dynamic"));
  }

 private:
  base::Status encodeSequence(const DataValue& value, const DataType& type) {
    const std::vector<DataValue>& elements = value.AsSequence();
    RETURN_IF_ERROR(checkLength(elements.size()));
    writeArrayHeader(out_, elements.size());
    const DataType& element_type = type.ElementType();
    int64_t index = 0;
    for (const DataValue& element : elements) {
      if (type.IsSet()) {
        // Set elements have no index, so the path step refers to the element itself.
        path_.PushElement(&element);
      } else {
        path_.PushIndex(index++);
      }
      RETURN_IF_ERROR(Encode(element, element_type));
      path_.Pop();
    }
    return base::Ok();
  }

  base::Status encodeMap(const DataValue& value, const DataType& type) {
    const ValueEntries& entries = value.AsMapping();
    RETURN_IF_ERROR(checkLength(entries.size()));
    writeMapHeader(out_, entries.size());
    const DataType& element_type = type.ElementType();
    for (const auto& [key, element] : entries) {
      path_.PushKey(key);
      // The key is already on the path, so an error about its length names it.
      RETURN_IF_ERROR(writeString(key));
      RETURN_IF_ERROR(Encode(element, element_type));
      path_.Pop();
    }
    return base::Ok();
  }

  base::Status encodeTuple(const DataValue& value, const DataType& type) {
    const std::vector<DataType>& types = type.TupleElementTypes();
    const std::vector<DataValue>& elements = value.AsSequence();
    writeArrayHeader(out_, types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      path_.PushIndex(static_cast<int64_t>(i));
      // The count comes from the type, so the value must hold at least that many elements.
      RETURN_IF_ERROR(Encode(elements[i], types[i]));
      path_.Pop();
    }
    return base::Ok();
  }

  base::Status encodeObject(const DataValue& value, const DataType& type) {
    // The value conforms, so its attributes are the type's, in the same order.
    const AttributeTypeMap& types = type.AttributeTypes();
    const ValueEntries& attributes = value.AsMapping();
    writeMapHeader(out_, types.size());
    auto attribute = attributes.begin();
    for (const auto& [name, attribute_type] : types) {
      path_.PushAttribute(name);
      RETURN_IF_ERROR(writeString(name));
      // Values are matched by position, not by name: an entry out of order would go out under
      // another attribute's name.
      RETURN_IF_ERROR(Encode(attribute->second, attribute_type));
      path_.Pop();
      ++attribute;
    }
    return base::Ok();
  }

  void writeNumber(const Number& number) {
    if (number.IsInfinite()) {
      writeFloat64(out_, number.IsNegative() ? -HUGE_VAL : HUGE_VAL);
    } else if (std::optional<int64_t> integer = number.ToInt64()) {
      writeInt(out_, *integer);
    } else if (std::optional<double> exact = number.ToExactDouble()) {
      writeFloat64(out_, *exact);
    } else {
      writeStr(out_, number.ToString());
    }
  }

  base::Status writeString(std::string_view text) {
    RETURN_IF_ERROR(checkLength(text.size()));
    writeStr(out_, text);
    return base::Ok();
  }

  base::Status checkLength(size_t n) const {
    if (n > kMaxLength) {
      return base::Fail(path_.Error(base::Sprintf("length %d exceeds the msgpack limit", n)));
    }
    return base::Ok();
  }

  // Held by reference, so the string must outlive the encoder.
  std::string& out_;
  std::string type_json_;
  PathStack path_;
};

}  // namespace

base::Result<std::string> EncodeMsgpack(const DataValue& value, const DataType& type) {
  std::string out;
  // Most values the provider exchanges fit, so the output grows without reallocating.
  out.reserve(256);
  Encoder encoder(out);
  // The callback encodes the `v` it is given, not `value`. On failure the partial output is
  // dropped and only the error returned.
  RETURN_IF_ERROR(
      EncodeConforming(value, type, [&](const DataValue& v) { return encoder.Encode(v, type); }));
  return out;
}

}  // namespace values
