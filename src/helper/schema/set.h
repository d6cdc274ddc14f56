// Set: the value of a TypeSet attribute, elements keyed by the code of their hash.
//
// A code is the decimal absolute value of `F(element)`; an element that is not yet known gets
// "~" before its code (and in protocol-5 mode a number after it when that code is taken). Codes
// are part of the flat-map keys of states, so they must not change between runs.
//
// A Set is a plain value owned by whoever built it; it is not locked. Once wrapped in a
// vantor::Value (`ToValue`) it is shared read-only and must not change, which the const payload
// guarantees. `Equals` and the printing serve vantor::Value's comparison and "%v".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "helper/schema/schema.h"
#include "vantor/value.h"

namespace helper::schema {

class Set final : public vantor::SetPayload {
 public:
  using CodeMap = std::map<std::string, vantor::Value, std::less<>>;

  Set() = default;
  explicit Set(SchemaSetFunc f) : F(std::move(f)) {}
  // A set of `items`, each added in turn.
  Set(SchemaSetFunc f, const std::vector<vantor::Value>& items);

  // The Set inside a set value, or null for any other value; valid as long as `v` is.
  static const Set* From(const vantor::Value& v);

  // Adds `item` unless an element with the same code is there.
  void Add(const vantor::Value& item);
  // Adds `item` and returns its code; `computed` marks an element that is not yet known.
  std::string AddReturningCode(const vantor::Value& item, bool computed);
  void Remove(const vantor::Value& item);
  bool Contains(const vantor::Value& item) const;
  int Len() const { return static_cast<int>(m_.size()); }
  // The elements in code order (codes compared as strings, so "10" comes before "9").
  std::vector<vantor::Value> List() const;
  // The codes in that order.
  std::vector<std::string> listCode() const;
  const CodeMap& Codes() const { return m_; }

  // New sets with this set's hash function.
  Set Difference(const Set& other) const;
  Set Intersection(const Set& other) const;
  // An element of `other` replaces one of this set with the same code.
  Set Union(const Set& other) const;

  // The same codes with deeply equal elements; false when `other` is no set.
  bool Equal(const vantor::Value& other) const;
  bool Equal(const Set& other) const { return m_ == other.m_; }
  // The same codes; false when `other` is no set.
  bool HashEqual(const vantor::Value& other) const;
  bool HashEqual(const Set& other) const;

  // This set as a set value (a copy).
  vantor::Value ToValue() const;

  // vantor::SetPayload.
  std::vector<vantor::Value> Elements() const override { return List(); }
  bool Equals(const vantor::SetPayload& other) const override;
  std::shared_ptr<const vantor::SetPayload> Clone() const override;
  // "%#v" and "%v" print "*Set(" + the code map + ")".
  void Format(std::string& out, const base::FormatSpec& spec) const override;
  std::string TypeName() const override { return "*schema.Set"; }

  // The hash function; null hashes every element to 0.
  SchemaSetFunc F;

 private:
  std::string hash(const vantor::Value& item) const;

  CodeMap m_;
};

}  // namespace helper::schema
