/*
 * Builds the immutable node behind a Block and answers reads from it. The constructor derives the
 * implied object type from the attributes and nested block types, then stores all three in one
 * shared Data that is not changed afterwards. Nested blocks already carry their own implied type,
 * so each construction looks only one level down. The rest names nesting modes and formats them
 * for the base formatter.
 */
#include "configs/configschema/block.h"

#include <utility>

namespace configs::configschema {

// implied_type is derived from the two maps, so the three must be set together; Block hands out
// references into this node.
struct Block::Data {
  AttributeMap attributes;
  BlockTypeMap block_types;
  values::DataType implied_type;
};

namespace {

values::DataType impliedType(const Block::AttributeMap& attributes,
                             const Block::BlockTypeMap& block_types) {
  if (attributes.empty() && block_types.empty()) return values::DataType::EmptyObject();
  values::AttributeTypeMap types;
  for (const auto& [name, attribute] : attributes) types.emplace(name, attribute.Type);
  for (const auto& [name, nested] : block_types) {
    const values::DataType& t = nested.ImpliedType();
    switch (nested.Nesting) {
      case NestingSingle:
      case NestingGroup:
        types.emplace(name, t);
        break;
      case NestingList:
        // A list must hold elements of one type; with dynamic parts the blocks may differ in type.
        types.emplace(
            name, t.HasDynamicTypes() ? values::DataType::Dynamic() : values::DataType::List(t));
        break;
      // Unlike a list or map, a set keeps its set type even when t has dynamic types.
      case NestingSet:
        types.emplace(name, values::DataType::Set(t));
        break;
      case NestingMap:
        types.emplace(name,
                      t.HasDynamicTypes() ? values::DataType::Dynamic() : values::DataType::Map(t));
        break;
      // This also covers nestingModeInvalid, the mode of a default-constructed NestedBlock.
      default:
        // A mode the model does not know describes nothing in particular: any value will do.
        types.emplace(name, values::DataType::Dynamic());
        break;
    }
  }
  return values::DataType::Object(types);
}

// The one node shared by default-constructed blocks. It is allocated once and never freed, so
// blocks in static storage can still use it while the program exits.
const std::shared_ptr<const Block::Data>& emptyData() {
  static const auto* const data = new std::shared_ptr<const Block::Data>(
      std::make_shared<const Block::Data>(Block::Data{{}, {}, values::DataType::EmptyObject()}));
  return *data;
}

}  // namespace

std::string NestingModeName(NestingMode mode) {
  switch (mode) {
    case nestingModeInvalid:
      return "nestingModeInvalid";
    case NestingSingle:
      return "NestingSingle";
    case NestingGroup:
      return "NestingGroup";
    case NestingList:
      return "NestingList";
    case NestingSet:
      return "NestingSet";
    case NestingMap:
      return "NestingMap";
  }
  return "NestingMode(" + std::to_string(static_cast<int>(mode)) + ")";
}

void GoFormat(std::string& out, NestingMode mode, const base::FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 's':
      base::AppendPadded(out, NestingModeName(mode), spec);
      return;
    case 'q':
      base::AppendPadded(out, base::Quote(NestingModeName(mode)), spec);
      return;
    case 'd':
      base::FormatInt(out, static_cast<int>(mode), GoTypeName(mode), spec);
      return;
    case 'T':
      base::AppendPadded(out, GoTypeName(mode), spec);
      return;
    default:
      base::FormatBadVerb(out, spec, GoTypeName(mode), std::to_string(static_cast<int>(mode)));
  }
}

std::string GoTypeName(NestingMode) { return "configschema.NestingMode"; }

Block::Block() : data_(emptyData()) {}

Block::Block(AttributeMap attributes, BlockTypeMap block_types) {
  // The implied type must be computed before the maps are moved into Data, because impliedType
  // reads both.
  values::DataType implied = impliedType(attributes, block_types);
  data_ = std::make_shared<const Data>(
      Data{std::move(attributes), std::move(block_types), std::move(implied)});
}

const Block::AttributeMap& Block::Attributes() const { return data_->attributes; }
const Block::BlockTypeMap& Block::BlockTypes() const { return data_->block_types; }
const values::DataType& Block::ImpliedType() const { return data_->implied_type; }

// The pointer leads into the shared node, so it stays valid only while some Block still holds that
// node.
const Attribute* Block::FindAttribute(std::string_view name) const {
  auto it = data_->attributes.find(name);
  return it == data_->attributes.end() ? nullptr : &it->second;
}

const NestedBlock* Block::FindBlockType(std::string_view name) const {
  auto it = data_->block_types.find(name);
  return it == data_->block_types.end() ? nullptr : &it->second;
}

bool operator==(const Block& a, const Block& b) {
  // Blocks sharing a node are equal without a deep walk. Otherwise the block type maps compare
  // through NestedBlock, which also checks nesting and item limits. The implied type is left out
  // because it follows from what is compared.
  return a.data_ == b.data_ || (a.data_->attributes == b.data_->attributes &&
                                a.data_->block_types == b.data_->block_types);
}

const values::DataType& ImpliedType(const Block& block) { return block.ImpliedType(); }

}  // namespace configs::configschema
