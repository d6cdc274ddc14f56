// resourceDiffer: how the diff engine reads an instance, through either of the two accessors
// that can answer (a ResourceData: prior state against configuration; a ResourceDiff: the same,
// with the values a custom diff function set), and what both give back for one read.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "helper/schema/internal/field_reader.h"
#include "helper/schema/schema.h"
#include "vantor/value.h"

namespace helper::schema::internal {

// One read of an accessor.
struct getResult {
  // The value; the zero value of its schema's type when there is none (null for an invalid
  // address).
  vantor::Value Value;
  // For a value that a state function processed: the string to store; otherwise null.
  vantor::Value ValueProcessed;
  bool Computed = false;
  bool Exists = false;
  // The schema of the addressed value; null when the address matches no schema.
  SchemaPtr Schema;
};

// What the diff engine compares for one key.
struct DiffChangeResult {
  // Null when the key has no prior value.
  vantor::Value Old;
  // Null when the key has no new value.
  vantor::Value New;
  // Old and New are not deeply equal.
  bool Changed = false;
  // The new value is not known yet.
  bool Computed = false;
  // The new value was set by a custom diff function.
  bool Customized = false;
};

// Implementations serve one call on one thread. A failing read of their sources is a programming
// error (base::ProgrammingError), as the sources were checked when they were built.
class resourceDiffer {
 public:
  virtual ~resourceDiffer() = default;

  // The new value of `key` (the value of GetOk).
  virtual vantor::Value Get(std::string_view key) = 0;
  // The old and the new value.
  virtual std::pair<vantor::Value, vantor::Value> GetChange(std::string_view key) = 0;
  // The new value, and whether it is set: it exists, is known and is not the zero value of its
  // type.
  virtual std::pair<vantor::Value, bool> GetOk(std::string_view key) = 0;
  // The old and the new value differ.
  virtual bool HasChange(std::string_view key) = 0;
  // The instance identifier; empty when there is no instance yet.
  virtual std::string Id() const = 0;
  // Prior value against new value, as the diff engine compares them.
  virtual DiffChangeResult diffChange(std::string_view key) = 0;
};

}  // namespace helper::schema::internal
