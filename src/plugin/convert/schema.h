// Conversions between the configuration schema model and the protocol's Schema.Block. Pure
// functions; thread-safe.
#pragma once

#include "base/error.h"
#include "configs/configschema/block.h"
#include "vnplugin5.pb.h"

namespace plugin::convert {

// The protocol form of a nesting mode, and back: single, group, list, set and map map to SINGLE,
// GROUP, LIST, SET and MAP; anything else to INVALID (and to nestingModeInvalid on the way back).
vnplugin5::Schema::NestedBlock::NestingMode NestingModeToProto(configs::configschema::NestingMode);
configs::configschema::NestingMode ProtoToNestingMode(vnplugin5::Schema::NestedBlock::NestingMode);

// Attributes, then block types, each in ascending byte order of names, every attribute type as
// its type JSON; `version` is left 0. A schema holding a type that has no type JSON is a
// programming error (base::ProgrammingError); the framework never builds one.
vnplugin5::Schema::Block ConfigSchemaToProto(const configs::configschema::Block& block);

// The reverse, for the host side. A later entry of a name replaces an earlier one. Fails, naming
// the attribute, when an attribute's type JSON cannot be read.
base::Result<configs::configschema::Block> ProtoToConfigSchema(
    const vnplugin5::Schema::Block& block);

}  // namespace plugin::convert
