// The schemas the state shims are fuzzed against: the first input byte picks one. Together they
// cover every kind of attribute and nesting a flat-map state of this provider can hold: the
// record resource itself, a block with a set of nested blocks, a map and a single nested block,
// and a block whose list blocks hold sets, lists and their own set blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "configs/configschema/block.h"
#include "values/data_type.h"

namespace shims_fuzz {

inline const std::vector<configs::configschema::Block>& FuzzBlocks() {
  using configs::configschema::Attribute;
  using configs::configschema::Block;
  using configs::configschema::NestedBlock;
  using values::DataType;
  static const std::vector<Block> kBlocks = [] {
    const DataType str = DataType::String();
    const DataType num = DataType::Number();
    const auto required = [](DataType t) { return Attribute{.Type = t, .Required = true}; };
    const auto optional = [](DataType t) { return Attribute{.Type = t, .Optional = true}; };
    const auto computed = [](DataType t) {
      return Attribute{.Type = t, .Optional = true, .Computed = true};
    };

    const Block record({{"zone", required(str)},
                        {"name", optional(str)},
                        {"type", required(str)},
                        {"value", required(str)},
                        {"ttl", computed(str)},
                        {"fqdn", computed(str)},
                        {"id", computed(str)}},
                       {});

    const Block rule({{"port", required(num)},
                      {"protocol", optional(str)},
                      {"cidrs", optional(DataType::List(str))}},
                     {});
    const Block owner({{"email", optional(str)}, {"active", optional(DataType::Bool())}}, {});
    const Block rules({{"name", required(str)},
                       {"tags", optional(DataType::Map(str))},
                       {"weights", computed(DataType::Map(num))},
                       {"enabled", optional(DataType::Bool())}},
                      {{"rule", NestedBlock(rule, configs::configschema::NestingSet)},
                       {"owner", NestedBlock(owner, configs::configschema::NestingSingle, 0, 1)}});

    const Block inner({{"labels", optional(DataType::Set(str))}}, {});
    const Block pool({{"members", optional(DataType::List(DataType::Set(num)))},
                      {"limits", optional(DataType::Set(DataType::List(str)))}},
                     {{"inner", NestedBlock(inner, configs::configschema::NestingSet)}});
    const Block nested({{"id", computed(str)}},
                       {{"pool", NestedBlock(pool, configs::configschema::NestingList, 0, 3)}});

    return std::vector<Block>{record, rules, nested};
  }();
  return kBlocks;
}

// Splits a fuzz input into its schema and the rest.
inline const configs::configschema::Block& PickBlock(const uint8_t*& data, size_t& size) {
  const std::vector<configs::configschema::Block>& blocks = FuzzBlocks();
  if (size == 0) return blocks[0];
  const configs::configschema::Block& block = blocks[data[0] % blocks.size()];
  ++data;
  --size;
  return block;
}

}  // namespace shims_fuzz
