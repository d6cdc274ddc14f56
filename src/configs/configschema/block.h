// The configuration schema model: the shape of one configuration object as the host sees it (the
// provider configuration, a resource type's configuration and state, a data source).
//
// A Block is an immutable node behind a shared pointer: build it once from its attributes and
// nested block types, then copy and read it freely from any number of threads. Copying is a
// reference-count bump. The type a block implies is computed once, when the block is built, since
// every protocol call asks for it.
//
// A name is either an attribute or a block type, never both; the framework's schemas keep to this
// and the constructor does not check it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/format.h"
#include "values/data_type.h"

namespace configs::configschema {

// How many nested blocks of a type may appear and how they are grouped. Any other number is kept
// as it is and prints as "NestingMode(n)".
enum NestingMode : int {
  nestingModeInvalid = 0,
  // At most one block; its value is an object, or null when absent.
  NestingSingle = 1,
  // Like NestingSingle, but when absent its value is the block's empty value instead of null.
  NestingGroup = 2,
  // Any number of blocks, as a list of objects.
  NestingList = 3,
  // Any number of blocks, as a set of objects.
  NestingSet = 4,
  // Any number of blocks, each under a string key, as a map of objects.
  NestingMap = 5,
};

// "NestingSingle", ..., "nestingModeInvalid", or "NestingMode(n)" outside the range.
std::string NestingModeName(NestingMode mode);

// %v and %s print NestingModeName, %d the number, %T "configschema.NestingMode".
void GoFormat(std::string& out, NestingMode mode, const base::FormatSpec& spec);
std::string GoTypeName(NestingMode mode);

struct Attribute {
  values::DataType Type{};
  std::string Description{};
  bool Required = false;
  bool Optional = false;
  bool Computed = false;
  bool Sensitive = false;

  friend bool operator==(const Attribute& a, const Attribute& b) = default;
};

struct NestedBlock;

class Block {
 public:
  using AttributeMap = std::map<std::string, Attribute, std::less<>>;
  using BlockTypeMap = std::map<std::string, NestedBlock, std::less<>>;

  // The block with no attributes and no block types; it also stands for an absent block. Both
  // imply the empty object type.
  Block();
  Block(AttributeMap attributes, BlockTypeMap block_types);

  const AttributeMap& Attributes() const;
  const BlockTypeMap& BlockTypes() const;

  // The attribute or block type of that name, or null.
  const Attribute* FindAttribute(std::string_view name) const;
  const NestedBlock* FindBlockType(std::string_view name) const;

  // The object type with one attribute per attribute and block type (see ImpliedType below).
  const values::DataType& ImpliedType() const;

  // Structural: the same attributes and the same block types, recursively.
  friend bool operator==(const Block& a, const Block& b);

  struct Data;

 private:
  std::shared_ptr<const Data> data_;
};

// A Block (its attributes and block types describe each nested block) plus how many nested blocks
// may appear and how they are grouped.
struct NestedBlock : Block {
  NestedBlock() = default;
  NestedBlock(Block block, NestingMode nesting, int64_t min_items = 0, int64_t max_items = 0)
      : Block(std::move(block)), Nesting(nesting), MinItems(min_items), MaxItems(max_items) {}

  // The nested block's own schema, without the nesting.
  const Block& block() const { return *this; }

  NestingMode Nesting = nestingModeInvalid;
  // Least number of blocks.
  int64_t MinItems = 0;
  // Greatest number of blocks; 0 means no limit.
  int64_t MaxItems = 0;

  friend bool operator==(const NestedBlock& a, const NestedBlock& b) {
    return a.Nesting == b.Nesting && a.MinItems == b.MinItems && a.MaxItems == b.MaxItems &&
           a.block() == b.block();
  }
};

// The type of the values the block describes: an object type with, for each attribute, its Type,
// and for each block type, by nesting mode, with T the nested block's implied type: T for single
// and group blocks; list of T (dynamic when T has dynamic types) for list blocks; set of T for set
// blocks; map of T (dynamic when T has dynamic types) for map blocks. Cached: O(1).
const values::DataType& ImpliedType(const Block& block);

}  // namespace configs::configschema
