// Short builders of generic values and schemas for the schema tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "helper/schema/resource.h"
#include "helper/schema/schema.h"
#include "vantor/flatmap.h"
#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace helper::schema::testvals {

using vantor::Value;

inline Value S(std::string s) { return Value::String(std::move(s)); }
inline Value I(int64_t i) { return Value::Int(i); }
inline Value F(double f) { return Value::Float(f); }
inline Value B(bool b) { return Value::Bool(b); }
inline Value L(std::initializer_list<Value> items) { return Value::FromList(items); }
inline Value M(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value::FromMap(Value::Map(entries));
}
inline Value Unknown() { return S(std::string(vantor::UnknownVariableValue)); }

// A configuration whose Raw and Config are `m`, with the given computed keys.
inline vantor::ResourceConfig Config(Value m, std::vector<std::string> computed = {}) {
  vantor::ResourceConfig c;
  c.Config = m.map();
  c.Raw = m.map();
  c.ComputedKeys = std::move(computed);
  return c;
}

inline Schema Of(ValueType t, bool optional = true) {
  Schema s;
  s.Type = t;
  s.Optional = optional;
  return s;
}

inline Schema RequiredOf(ValueType t) {
  Schema s = Of(t, false);
  s.Required = true;
  return s;
}

// Set by the provider alone.
inline Schema ComputedOf(ValueType t) {
  Schema s = Of(t, false);
  s.Computed = true;
  return s;
}

inline std::shared_ptr<const Schema> ElemOf(ValueType t) {
  Schema s;
  s.Type = t;
  return std::make_shared<const Schema>(std::move(s));
}

inline std::shared_ptr<const Resource> ResourceOf(SchemaMap m) {
  auto r = std::make_shared<Resource>();
  r->Schema = std::move(m);
  return r;
}

// A collection of `t` whose element is `elem`.
template <class E>
Schema CollectionOf(ValueType t, E elem, bool optional = true) {
  Schema s = Of(t, optional);
  s.Elem = std::move(elem);
  return s;
}

// The element of the examples: required int "port", optional string "protocol", computed "id".
inline std::shared_ptr<const Resource> RuleResource() {
  Schema port = Of(TypeInt, false);
  port.Required = true;
  Schema id = Of(TypeString, false);
  id.Computed = true;
  return ResourceOf({{"port", port}, {"protocol", Of(TypeString)}, {"id", id}});
}

}  // namespace helper::schema::testvals
