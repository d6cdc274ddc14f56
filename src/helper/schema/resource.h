// Resource: a resource type, a data source, or the element of a nested block, declared by its
// schema map and the operation time limits it supports. Only the declaration is here; the
// lifecycle functions are added with the resource operations.
//
// Built once by provider code, then only read (from any number of threads).
#pragma once

#include <optional>
#include <string>

#include "base/format.h"
#include "helper/schema/resource_timeout.h"
#include "helper/schema/schema.h"

namespace helper::schema {

struct Resource {
  SchemaMap Schema;
  // The operations that support a time limit, with their defaults; null when none does.
  std::optional<ResourceTimeout> Timeouts;
};

// "&schema.Resource{Schema:map[string]*schema.Schema{...}}".
void GoFormat(std::string& out, const Resource& r, const base::FormatSpec& spec);
std::string GoTypeName(const Resource&);

}  // namespace helper::schema
