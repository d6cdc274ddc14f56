// ResourceConfig: a resource's configuration as the framework reads it, a generic value tree
// (vantor/value.h) addressed by dotted keys, with the keys whose values are not known yet.
//
// A plain value: build it with NewResourceConfigShimmed, then read it from any number of
// threads (the readers only look).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configs/configschema/block.h"
#include "values/data_value.h"
#include "vantor/value.h"

namespace vantor {

struct ResourceConfig {
  // The value under `key` ("rule.0.port", "tags.a.b" for a map key with a dot, "list.#" for a
  // length): from `Raw` when the key is computed, else from `Config`. nullopt when not found; an
  // absent Value when found but null. A value of another kind than map, list or string met
  // before the last segment is a programming error ("Unknown kind: %s").
  std::optional<Value> Get(std::string_view key) const;
  // A value with whether it is computed.
  struct Read {
    std::optional<vantor::Value> Value;
    bool Computed = false;
  };
  // Get and IsComputed in one walk.
  Read GetWithComputed(std::string_view key) const;
  // The same walk over `Raw`.
  std::optional<Value> GetRaw(std::string_view key) const;
  // True when the value under `key` is, or contains at any depth, `UnknownVariableValue`.
  bool IsComputed(std::string_view key) const;

  // Dotted paths whose configured value is not yet known.
  std::vector<std::string> ComputedKeys;
  // The configuration before and after interpolation; the same map here.
  Value::Map Raw;
  Value::Map Config;
};

// The configuration held by `value`, an object shaped by `block`; a null object gives an empty
// configuration. Anything but an object is a programming error ("NewResourceConfigShimmed given
// %#v; an object type is required").
ResourceConfig NewResourceConfigShimmed(const values::DataValue& value,
                                        const configs::configschema::Block& block);

}  // namespace vantor
