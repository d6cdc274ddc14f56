// The configuration block the host sees for a schema map.
#include "base/format.h"
#include "helper/schema/resource.h"
#include "helper/schema/schema.h"

namespace helper::schema {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataType;

[[noreturn]] void invalidElem(const Schema& s) {
  // Does not return, so callers need no fallback value after it.
  base::ThrowProgrammingError(
      base::Sprintf("invalid Schema.Elem %#v; need *Schema or *Resource", s.Elem));
}

DataType coreConfigSchemaType(const Schema& s);

// Wraps a bare kind in an otherwise empty Schema so that it takes the same switch as a full one. A
// bare TypeList has no Elem there and so becomes a list of strings.
DataType typeOfKind(ValueType t) {
  Schema s;
  s.Type = t;
  return coreConfigSchemaType(s);
}

DataType coreConfigSchemaType(const Schema& s) {
  switch (s.Type) {
    case TypeString:
      return DataType::String();
    case TypeBool:
      return DataType::Bool();
    case TypeInt:
    case TypeFloat:
      return DataType::Number();
    case TypeList:
    case TypeSet:
    case TypeMap: {
      // Strings are the fallback when Elem is unset: a TypeMap without Elem gives a map of
      // strings.
      DataType elem = DataType::String();
      if (const Schema* e = s.ElemSchema()) {
        elem = coreConfigSchemaType(*e);
      } else if (const ValueType* t = s.ElemValueType()) {
        elem = typeOfKind(*t);
      } else if (const Resource* r = s.ElemResource()) {
        // A nested resource is turned into a block first, and its implied type is the element
        // type, so nesting recurses through CoreConfigSchema.
        elem = CoreConfigSchema(r->Schema).ImpliedType();
      } else if (!std::holds_alternative<std::monostate>(s.Elem)) {
        invalidElem(s);
      }
      if (s.Type == TypeList) return DataType::List(elem);
      if (s.Type == TypeSet) return DataType::Set(elem);
      return DataType::Map(elem);
    }
    default:
      base::ThrowProgrammingError(base::Sprintf("invalid Schema.Type %s", s.Type));
  }
}

Attribute coreConfigSchemaAttribute(const Schema& s) {
  bool optional = s.Optional;
  bool required = s.Required;
  // A required setting that a default function can supply (from the environment, say) need not
  // be written in the configuration.
  if (s.Required && s.DefaultFunc) {
    auto v = s.DefaultFunc();
    // A failed default function relaxes the requirement too; only a call that succeeds with an
    // absent value keeps the setting required.
    if (!v || !v->IsAbsent()) {
      optional = true;
      required = false;
    }
  }
  Attribute a;
  a.Type = coreConfigSchemaType(s);
  a.Description = s.Description;
  a.Required = required;
  a.Optional = optional;
  a.Computed = s.Computed;
  a.Sensitive = s.Sensitive;
  return a;
}

NestedBlock coreConfigSchemaBlock(const Schema& s) {
  const Resource* r = s.ElemResource();
  // ConfigModeBlock leads here without a look at Elem, so the resource is checked before r is
  // dereferenced below.
  if (r == nullptr) invalidElem(s);
  configs::configschema::NestingMode nesting;
  switch (s.Type) {
    case TypeList:
      nesting = configs::configschema::NestingList;
      break;
    case TypeSet:
      nesting = configs::configschema::NestingSet;
      break;
    case TypeMap:
      nesting = configs::configschema::NestingMap;
      break;
    default:
      base::ThrowProgrammingError(
          base::Sprintf("invalid s.Type %s for s.Elem being resource", s.Type));
  }
  int64_t min_items = s.MinItems;
  int64_t max_items = s.MaxItems;
  // The order matters, as later rules override earlier ones. Required with MinItems 0 gives 1;
  // Optional with MinItems 2 gives 0; Computed without Optional ends at 0 and 0 whatever was
  // declared, since nothing can be configured.
  if (s.Required && min_items == 0) min_items = 1;
  if (s.Optional && min_items > 0) min_items = 0;
  if (s.Computed && !s.Optional) {
    min_items = 0;
    max_items = 0;
  }
  return NestedBlock(CoreConfigSchema(r->Schema), nesting, min_items, max_items);
}

}  // namespace

Block CoreConfigSchema(const SchemaMap& m) {
  if (m.empty()) return Block();
  Block::AttributeMap attributes;
  Block::BlockTypeMap blocks;
  for (const auto& [name, s] : m) {
    // Tested before ConfigMode, so a schema without Elem is an attribute even under
    // ConfigModeBlock.
    if (std::holds_alternative<std::monostate>(s.Elem)) {
      attributes.emplace(name, coreConfigSchemaAttribute(s));
      continue;
    }
    if (s.Type == TypeMap && s.ElemResource() != nullptr) {
      // A map cannot hold nested blocks in a flat map; it is offered as a map of strings.
      Schema copy = s;
      Schema elem;
      elem.Type = TypeString;
      // The replacement goes into a copy because the schema map is const and shared; flags and
      // description carry over, and only the element type changes.
      copy.Elem = std::make_shared<const Schema>(std::move(elem));
      attributes.emplace(name, coreConfigSchemaAttribute(copy));
      continue;
    }
    switch (s.ConfigMode) {
      case ConfigModeAttribute:
        attributes.emplace(name, coreConfigSchemaAttribute(s));
        break;
      case ConfigModeBlock:
        blocks.emplace(name, coreConfigSchemaBlock(s));
        break;
      default:
        // Must come before the resource test: a computed-only list of resources becomes an
        // attribute whose elements have the block's implied type, not a nested block.
        if (s.Computed && !s.Optional) {
          attributes.emplace(name, coreConfigSchemaAttribute(s));
        } else if (s.ElemResource() != nullptr) {
          blocks.emplace(name, coreConfigSchemaBlock(s));
        } else if (s.ElemSchema() != nullptr || s.ElemValueType() != nullptr) {
          attributes.emplace(name, coreConfigSchemaAttribute(s));
        } else {
          // Reached when Elem is set but yields no resource, schema or kind.
          invalidElem(s);
        }
    }
  }
  return Block(std::move(attributes), std::move(blocks));
}

}  // namespace helper::schema
