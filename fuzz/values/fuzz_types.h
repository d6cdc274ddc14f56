// The types the value decoders are fuzzed against: the first input byte picks one, the rest is
// the encoded value. They cover every kind, the shape of a dyn_record instance, and `dynamic` at
// the root and inside collections and objects, where the input chooses its own types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "values/data_type.h"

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

}  // namespace values_fuzz
