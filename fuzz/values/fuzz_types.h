// The types the value decoders are fuzzed against: the first input byte picks one, the rest is
// the encoded value. They cover every kind, the shape of a dyn_record instance, and `dynamic` at
// the root and inside collections and objects, where the input chooses its own types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace values_fuzz {

inline const std::vector<values::DataType>& FuzzTypes() {
  using values::DataType;
  static const std::vector<DataType> kTypes = [] {
    const DataType str = DataType::String();
    const DataType num = DataType::Number();
    const DataType dyn = DataType::Dynamic();
    const DataType record = DataType::Object({{"fqdn", str},
                                              {"id", str},
                                              {"name", str},
                                              {"ttl", str},
                                              {"type", str},
                                              {"value", str},
                                              {"zone", str},
                                              {"timeouts", DataType::Map(str)}});
    return std::vector<DataType>{
        dyn,
        record,
        str,
        num,
        DataType::Bool(),
        DataType::List(str),
        DataType::Set(num),
        DataType::Map(DataType::Bool()),
        DataType::Tuple({str, num, DataType::Bool()}),
        DataType::List(dyn),
        DataType::Set(dyn),
        DataType::Map(dyn),
        DataType::Object({{"a", dyn}, {"b", DataType::List(record)}}),
        DataType::List(DataType::Set(DataType::Map(num))),
    };
  }();
  return kTypes;
}

// Splits a fuzz input into its type and its encoded value.
inline const values::DataType& PickType(const uint8_t*& data, size_t& size) {
  const std::vector<values::DataType>& types = FuzzTypes();
  if (size == 0) return types[0];
  const values::DataType& type = types[data[0] % types.size()];
  ++data;
  --size;
  return type;
}

// The round-trip property: decode(encode(v)) is v. Where the type is dynamic, one round may
// settle a value instead: a set takes its element type from its first typed element even when
// that element merges into an equal untyped one (two nulls), and the wire has no place for that
// type; from then on the value is fixed, so `again` must come back from `next_round`.
template <class NextRound>
bool RoundTripHolds(const values::DataValue& decoded, const values::DataValue& again,
                    const values::DataType& type, NextRound next_round) {
  if (!type.HasDynamicTypes()) return again == decoded;
  base::Result<values::DataValue> next = next_round();
  return next.has_value() && *next == again;
}

}  // namespace values_fuzz
