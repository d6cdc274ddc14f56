// The reading half of the MessagePack encoding (see msgpack.h): every standard form, each
// length checked against the rest of the input before use.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "values/encoding_support.h"
#include "values/internal/path_stack.h"
#include "values/internal/unicode.h"
#include "values/msgpack.h"
#include "values/type_json.h"

namespace values {

using values::internal::IsASCII;
using values::internal::NormalizeNFC;
using values::internal::PathStack;
namespace {

constexpr std::string_view kEOF = "EOF";
constexpr std::string_view kUnexpectedEOF = "unexpected EOF";

bool isExtension(uint8_t b) { return (b >= 0xd4 && b <= 0xd8) || (b >= 0xc7 && b <= 0xc9); }
bool isStringForm(uint8_t b) {
  return (b >= 0xa0 && b <= 0xbf) || (b >= 0xd9 && b <= 0xdb) || (b >= 0xc4 && b <= 0xc6);
}
bool isArrayForm(uint8_t b) { return (b >= 0x90 && b <= 0x9f) || b == 0xdc || b == 0xdd; }
bool isMapForm(uint8_t b) { return (b >= 0x80 && b <= 0x8f) || b == 0xde || b == 0xdf; }

// A bounds-checked cursor over the input. Every read checks the remaining length first, so a
// length field can never make it read or allocate past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes)
      : begin_(reinterpret_cast<const uint8_t*>(bytes.data())),
        p_(begin_),
        end_(begin_ + bytes.size()) {}

  bool AtEnd() const { return p_ == end_; }
  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }
  uint8_t Peek() const { return *p_; }

  // The message for input that ends where a value should start.
  std::string_view EndMessage() const { return p_ == begin_ ? kEOF : kUnexpectedEOF; }

  base::Result<uint64_t> BigEndian(int bytes) {
    if (Remaining() < static_cast<size_t>(bytes)) return base::Fail(std::string(kUnexpectedEOF));
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p_[i];
    p_ += bytes;
    return v;
  }

  base::Result<std::string_view> Bytes(uint64_t n) {
    if (Remaining() < n) return base::Fail(std::string(kUnexpectedEOF));
    std::string_view out(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
    p_ += n;
    return out;
  }

  void Skip(size_t n) { p_ += n; }

  // The format byte of the next value (the caller has checked that there is one).
  uint8_t Take() { return *p_++; }

  // The element count of an array or map header whose format byte has been taken; fails when
  // the rest of the input cannot hold that many elements of at least `min_element_bytes` each.
  base::Result<uint64_t> Count(uint8_t format, uint8_t fix_base, uint8_t f16,
                               size_t min_element_bytes) {
    uint64_t n;
    if ((format & 0xf0) == fix_base) {
      n = format & 0x0f;
    } else {
      ASSIGN_OR_RETURN(n, BigEndian(format == f16 ? 2 : 4));
    }
    if (n > Remaining() / min_element_bytes) return base::Fail(std::string(kUnexpectedEOF));
    return n;
  }

  // The text of a str or bin whose format byte has been taken.
  base::Result<std::string_view> String(uint8_t format) {
    uint64_t n;
    if (format >= 0xa0 && format <= 0xbf) {
      n = format & 0x1f;
    } else {
      int width = format == 0xd9 || format == 0xc4 ? 1 : format == 0xda || format == 0xc5 ? 2 : 4;
      ASSIGN_OR_RETURN(n, BigEndian(width));
    }
    return Bytes(n);
  }

  base::Status SkipExtension(uint8_t format) {
    uint64_t n;
    switch (format) {
      case 0xd4:
        n = 1;
        break;
      case 0xd5:
        n = 2;
        break;
      case 0xd6:
        n = 4;
        break;
      case 0xd7:
        n = 8;
        break;
      case 0xd8:
        n = 16;
        break;
      default: {
        ASSIGN_OR_RETURN(n, BigEndian(format == 0xc7 ? 1 : format == 0xc8 ? 2 : 4));
      }
    }
    // The extension type byte, then the data.
    ASSIGN_OR_RETURN(std::string_view skipped, Bytes(n + 1));
    (void)skipped;
    return base::Ok();
  }

 private:
  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

std::string invalidFormat(uint8_t format, std::string_view expected) {
  return base::Sprintf("invalid format byte 0x%02x where %s is expected", format, expected);
}

// Whether elements decoded against `type` can come out with different types: where the type is
// `dynamic` the input chooses the type, and an empty map or array reads as the empty object or
// tuple whatever object or tuple type is asked for. No collection can hold such elements.
bool elementsMayDiffer(const DataType& type) {
  if (type.HasDynamicTypes()) return true;
  switch (type.kind()) {
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap:
      return elementsMayDiffer(type.ElementType());
    case TypeKind::kObject:
      return !type.AttributeTypes().empty();
    case TypeKind::kTuple:
      return type.TupleLength() > 0;
    default:
      return false;
  }
}

// The values of the one-byte forms of numbers (positive and negative fixints, -32 to 127) and of
// the empty string: like nulls, one shared node each rather than a node per occurrence.
DataValue fixint(uint8_t format) {
  static const auto* const kValues = [] {
    auto* values = new std::vector<DataValue>();
    for (int i = -32; i < 128; ++i) values->push_back(DataValue::Int(i));
    return values;
  }();
  return (*kValues)[static_cast<size_t>(static_cast<int8_t>(format) + 32)];
}

DataValue emptyString() {
  static const auto* const kValue = new DataValue(DataValue::String(""));
  return *kValue;
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : reader_(bytes) {}

  // `level` is how many values enclose this one; it bounds the nesting that dynamically typed
  // values can add beyond the given type.
  base::Result<DataValue> Decode(const DataType& want, int level) {
    if (reader_.AtEnd()) return fail(reader_.EndMessage());
    uint8_t format = reader_.Peek();
    if (isExtension(format)) {
      reader_.Skip(1);
      RETURN_IF_ERROR(wrap(reader_.SkipExtension(format)));
      return shared_.Unknown(want);
    }
    if (want.IsDynamic()) return decodeDynamic(level);
    if (format == 0xc0) {
      reader_.Skip(1);
      return shared_.Null(want);
    }
    switch (want.kind()) {
      case TypeKind::kBool:
        if (format != 0xc2 && format != 0xc3) return fail("bool is required");
        reader_.Skip(1);
        return DataValue::Bool(format == 0xc3);
      case TypeKind::kNumber:
        return decodeNumber();
      case TypeKind::kString: {
        if (!isStringForm(format)) return fail("string is required");
        reader_.Skip(1);
        ASSIGN_OR_RETURN(std::string_view text, wrap(reader_.String(format)));
        return text.empty() ? emptyString() : DataValue::String(text);
      }
      case TypeKind::kList:
      case TypeKind::kSet:
        return decodeSequence(want, level);
      case TypeKind::kMap:
        return decodeMap(want, level);
      case TypeKind::kTuple:
        return decodeTuple(want, level);
      case TypeKind::kObject:
        return decodeObject(want, level);
      case TypeKind::kDynamic:
        break;
    }
    return decodeDynamic(level);
  }

 private:
  std::unexpected<base::Error> fail(std::string_view message) const {
    return base::Fail(path_.Error(std::string(message)));
  }
  template <class T>
  base::Result<T> wrap(base::Result<T> result) const {
    if (!result) return base::Fail(path_.Wrap(result.error()));
    return result;
  }

  base::Result<DataValue> decodeDynamic(int level) {
    uint8_t format = reader_.Take();
    if (format == 0xc0) return DataValue::Null(DataType::Dynamic());
    if (!isArrayForm(format)) return fail(invalidFormat(format, "an array header"));
    ASSIGN_OR_RETURN(uint64_t n, wrap(reader_.Count(format, 0x90, 0xdc, 1)));
    if (n != 2) return fail("dynamic value array must have exactly two elements");
    if (reader_.AtEnd()) return fail(reader_.EndMessage());
    std::string_view type_json;
    uint8_t type_format = reader_.Take();
    if (isStringForm(type_format)) {
      ASSIGN_OR_RETURN(type_json, wrap(reader_.String(type_format)));
    } else if (type_format != 0xc0) {
      return fail(invalidFormat(type_format, "a string"));
    }
    ASSIGN_OR_RETURN(DataType type, wrap(TypeFromJSON(type_json)));
    if (level + type.depth() > kMaxNestingDepth) return fail(NestingLimitMessage());
    return Decode(type, level + 1);
  }

  base::Result<DataValue> decodeNumber() {
    uint8_t format = reader_.Take();
    if (format <= 0x7f || format >= 0xe0) return fixint(format);
    std::optional<Number> number = readNumber(format);
    if (!number) return fail("number is required");
    return DataValue::NumberVal(*number);
  }

  std::optional<Number> readNumber(uint8_t format) {
    if (format <= 0x7f) return Number::FromInt64(format);
    if (format >= 0xe0) return Number::FromInt64(static_cast<int8_t>(format));
    auto big = [&](int bytes) -> std::optional<uint64_t> {
      base::Result<uint64_t> v = reader_.BigEndian(bytes);
      if (!v) return std::nullopt;
      return *v;
    };
    auto signed_of = [](uint64_t bits, int bytes) -> int64_t {
      int shift = 64 - 8 * bytes;
      return static_cast<int64_t>(bits << shift) >> shift;
    };
    switch (format) {
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf: {
        std::optional<uint64_t> v = big(1 << (format - 0xcc));
        if (!v) return std::nullopt;
        return Number::FromUint64(*v);
      }
      case 0xd0:
      case 0xd1:
      case 0xd2:
      case 0xd3: {
        int bytes = 1 << (format - 0xd0);
        std::optional<uint64_t> v = big(bytes);
        if (!v) return std::nullopt;
        return Number::FromInt64(signed_of(*v, bytes));
      }
      case 0xca:
      case 0xcb: {
        std::optional<uint64_t> v = big(format == 0xca ? 4 : 8);
        if (!v) return std::nullopt;
        double d = format == 0xca
                       ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(*v)))
                       : std::bit_cast<double>(*v);
        if (std::isnan(d)) return std::nullopt;
        return Number::FromDouble(d);
      }
      default:
        break;
    }
    if (!isStringForm(format)) return std::nullopt;
    base::Result<std::string_view> text = reader_.String(format);
    if (!text) return std::nullopt;
    return Number::Parse(*text);
  }

  base::Result<DataValue> decodeSequence(const DataType& want, int level) {
    uint8_t format = reader_.Peek();
    if (!isArrayForm(format))
      return fail(want.IsSet() ? "a set is required" : "a list is required");
    reader_.Skip(1);
    ASSIGN_OR_RETURN(uint64_t n, wrap(reader_.Count(format, 0x90, 0xdc, 1)));
    const DataType& element_type = want.ElementType();
    if (n == 0) {
      return want.IsSet() ? DataValue::EmptySet(element_type) : DataValue::EmptyList(element_type);
    }
    std::vector<DataValue> elements;
    elements.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      path_.PushIndex(static_cast<int64_t>(i));
      ASSIGN_OR_RETURN(DataValue element, Decode(element_type, level + 1));
      path_.Pop();
      elements.push_back(std::move(element));
    }
    if (AllOfElementType(elements, element_type)) {
      return want.IsSet() ? DataValue::SetOfType(want, std::move(elements))
                          : DataValue::ListOfType(want, std::move(elements));
    }
    if (elementsMayDiffer(element_type) && !ElementTypesAgree(elements)) {
      return fail(want.IsSet() ? "all set elements must have the same type"
                               : "all list elements must have the same type");
    }
    return want.IsSet() ? DataValue::Set(std::move(elements))
                        : DataValue::List(std::move(elements));
  }

  // The key of a map entry: a str or bin, else nullopt (the format byte is then not consumed).
  base::Result<std::optional<std::string_view>> readKey() {
    if (reader_.AtEnd()) return fail(reader_.EndMessage());
    uint8_t format = reader_.Peek();
    if (!isStringForm(format)) return std::optional<std::string_view>();
    reader_.Skip(1);
    ASSIGN_OR_RETURN(std::string_view key, wrap(reader_.String(format)));
    return std::optional<std::string_view>(key);
  }

  base::Result<DataValue> decodeMap(const DataType& want, int level) {
    uint8_t format = reader_.Peek();
    if (!isMapForm(format)) return fail("a map is required");
    reader_.Skip(1);
    ASSIGN_OR_RETURN(uint64_t n, wrap(reader_.Count(format, 0x80, 0xde, 2)));
    const DataType& element_type = want.ElementType();
    if (n == 0) return DataValue::EmptyMap(element_type);
    ValueEntries entries;
    entries.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      ASSIGN_OR_RETURN(std::optional<std::string_view> key, readKey());
      if (!key) return fail("non-string key in map");
      path_.PushKey(*key);
      ASSIGN_OR_RETURN(DataValue element, Decode(element_type, level + 1));
      path_.Pop();
      entries.emplace_back(std::string(*key), std::move(element));
    }
    if (AllOfElementType(entries, element_type)) {
      return DataValue::MapOfType(want, std::move(entries));
    }
    if (elementsMayDiffer(element_type) && !ElementTypesAgree(entries)) {
      return fail("all map elements must have the same type");
    }
    return DataValue::MapFromEntries(std::move(entries));
  }

  base::Result<DataValue> decodeTuple(const DataType& want, int level) {
    uint8_t format = reader_.Peek();
    if (!isArrayForm(format)) return fail("a tuple is required");
    reader_.Skip(1);
    ASSIGN_OR_RETURN(uint64_t n, wrap(reader_.Count(format, 0x90, 0xdc, 1)));
    if (n == 0) return DataValue::EmptyTuple();
    const std::vector<DataType>& types = want.TupleElementTypes();
    if (n != types.size()) {
      return fail(base::Sprintf("a tuple of length %d is required", types.size()));
    }
    std::vector<DataValue> elements;
    elements.reserve(n);
    for (size_t i = 0; i < types.size(); ++i) {
      path_.PushIndex(static_cast<int64_t>(i));
      ASSIGN_OR_RETURN(DataValue element, Decode(types[i], level + 1));
      path_.Pop();
      elements.push_back(std::move(element));
    }
    return DataValue::Tuple(std::move(elements));
  }

  base::Result<DataValue> decodeObject(const DataType& want, int level) {
    uint8_t format = reader_.Peek();
    if (!isMapForm(format)) return fail("an object is required");
    reader_.Skip(1);
    ASSIGN_OR_RETURN(uint64_t n, wrap(reader_.Count(format, 0x80, 0xde, 2)));
    if (n == 0) return DataValue::EmptyObject();
    const AttributeTypeMap& types = want.AttributeTypes();
    if (n != types.size()) {
      return fail(
          base::Sprintf("an object with %d attributes is required (%d given)", types.size(), n));
    }
    ValueEntries attributes;
    attributes.reserve(n);
    // For the duplicate test of large objects: the names seen, by their node in the type.
    std::unordered_set<const std::string*> seen;
    // Encoders write attributes in name order, so the next attribute of the type is tried first.
    auto expected = types.begin();
    bool in_order = true;
    std::string normalized;
    for (uint64_t i = 0; i < n; ++i) {
      ASSIGN_OR_RETURN(std::optional<std::string_view> raw_key, readKey());
      if (!raw_key) return fail("all keys must be strings");
      std::string_view key = *raw_key;
      if (!IsASCII(key)) {
        normalized = NormalizeNFC(key);
        key = normalized;
      }
      auto attribute =
          expected != types.end() && expected->first == key ? expected : types.find(key);
      in_order = in_order && attribute == expected;
      if (attribute != types.end()) expected = std::next(attribute);
      path_.PushKey(key);
      if (attribute == types.end()) return fail("unsupported attribute");
      // With as many entries as attributes, a repeated name would leave another attribute out
      // and give a value of the wrong type.
      bool repeated = false;
      if (n <= 32) {
        for (const auto& earlier : attributes) repeated = repeated || earlier.first == key;
      } else {
        repeated = !seen.insert(&attribute->first).second;
      }
      if (repeated) return fail("duplicate attribute");
      ASSIGN_OR_RETURN(DataValue value, Decode(attribute->second, level + 1));
      path_.Pop();
      attributes.emplace_back(attribute->first, std::move(value));
    }
    // Every attribute appeared once, so in name order the entries line up with the type's.
    if (!in_order) {
      std::sort(attributes.begin(), attributes.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    return ObjectOfTypeOrValues(want, std::move(attributes));
  }

  Reader reader_;
  PathStack path_;
  SharedStates shared_;
};

}  // namespace

base::Result<DataValue> DecodeMsgpack(std::string_view bytes, const DataType& type) {
  Decoder decoder(bytes);
  return decoder.Decode(type, 0);
}

}  // namespace values
