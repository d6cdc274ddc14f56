// ResourceImporter: how a resource type takes an existing remote object under management. The
// framework builds a ResourceData holding only the identifier the user gave (and the type name);
// the State function looks the object up and returns the instances it found, usually that same
// ResourceData with its attributes filled in.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "helper/schema/resource_data.h"

namespace helper::schema {

// (the ResourceData of the identifier, provider meta) -> the instances to import, in order.
// Each becomes a state through ResourceData::State; one without an identifier is an error of
// the import.
using StateFunc = std::function<base::Result<std::vector<std::shared_ptr<ResourceData>>>(
    std::shared_ptr<ResourceData> d, const std::any& meta)>;

struct ResourceImporter {
  // Null: the import keeps just the identifier, and the next refresh reads the rest.
  StateFunc State;
};

}  // namespace helper::schema
