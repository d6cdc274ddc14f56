// What the diff and accessor tests compare: states, the entries of a planned diff, and short
// ways to run a diff.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/format.h"
#include "helper/schema/diff.h"
#include "test_values.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"

namespace helper::schema::testvals {

// One entry of a diff, with the fields the engine sets.
struct Attr {
  std::string Old{};
  std::string New{};
  bool NewComputed = false;
  bool NewRemoved = false;
  bool RequiresNew = false;
  bool Sensitive = false;

  friend bool operator==(const Attr&, const Attr&) = default;
  friend void PrintTo(const Attr& a, std::ostream* os) {
    *os << base::Sprintf("{%q -> %q%s%s%s%s}", a.Old, a.New, a.NewComputed ? " computed" : "",
                         a.NewRemoved ? " removed" : "", a.RequiresNew ? " replace" : "",
                         a.Sensitive ? " sensitive" : "");
  }
};
using Attrs = std::map<std::string, Attr>;

inline Attrs attrsOf(const vantor::InstanceDiff& d) {
  Attrs out;
  for (const auto& [key, a] : d.Attributes) {
    if (a == nullptr) {
      ADD_FAILURE() << "null entry for " << key;
      continue;
    }
    out[key] = Attr{a->Old, a->New, a->NewComputed, a->NewRemoved, a->RequiresNew, a->Sensitive};
  }
  return out;
}

inline vantor::InstanceState stateOf(vantor::Flatmap attributes, std::string id = "i-1") {
  vantor::InstanceState s;
  s.ID = std::move(id);
  s.Attributes = std::move(attributes);
  return s;
}

inline std::shared_ptr<vantor::ResourceAttrDiff> attr(std::string old, std::string planned) {
  auto d = std::make_shared<vantor::ResourceAttrDiff>();
  d->Old = std::move(old);
  d->New = std::move(planned);
  return d;
}

// The diff of `state` (null: a new instance) against `config`; nullopt for a null diff.
inline std::optional<Attrs> plan(const SchemaMap& m, const vantor::InstanceState* state,
                                 const Value& config, bool handleRequiresNew = false,
                                 const CustomizeDiffFunc& customize = nullptr) {
  const vantor::ResourceConfig c = Config(config);
  auto d = Diff(m, state, c, customize, std::any(), handleRequiresNew);
  if (!d) {
    ADD_FAILURE() << d.error().message();
    return std::nullopt;
  }
  if (*d == nullptr) return std::nullopt;
  return attrsOf(**d);
}

// The same for a state given as its attributes alone (nullopt: a new instance).
inline std::optional<Attrs> plan(const SchemaMap& m,
                                 const std::optional<vantor::Flatmap>& attributes,
                                 const Value& config) {
  if (!attributes) return plan(m, nullptr, config);
  const vantor::InstanceState state = stateOf(*attributes);
  return plan(m, &state, config);
}

}  // namespace helper::schema::testvals
