// AttrValue: what provider code hands to ResourceData::Set and ResourceDiff::SetNew. It takes the
// value in whatever form is at hand (a generic value, text, a number, a bool, a Set, a list of
// strings, a map of strings) or a pointer to one of these: a null pointer means "no value", any
// other pointer the value it points to. The constructors are implicit on purpose:
//
//   d.Set("zone", record.Zone);         // std::string
//   d.Set("ttl", 300);                  // an integer
//   d.Set("name", optionalName);        // const std::string*, nullptr clears it
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "helper/schema/set.h"
#include "vantor/value.h"

namespace helper::schema {

class AttrValue {
 public:
  AttrValue(vantor::Value value) : value_(std::move(value)) {}
  AttrValue(std::nullptr_t) {}
  AttrValue(std::string text) : value_(vantor::Value::String(std::move(text))) {}
  AttrValue(std::string_view text) : AttrValue(std::string(text)) {}
  AttrValue(const char* text);
  AttrValue(double number) : value_(vantor::Value::Float(number)) {}
  AttrValue(const Set& set) : value_(set.ToValue()) {}
  AttrValue(const std::vector<std::string>& items);
  AttrValue(const std::map<std::string, std::string>& entries);
  AttrValue(const std::map<std::string, std::string, std::less<>>& entries);
  // Exactly a bool: neither pointers nor numbers turn into one by accident.
  template <std::same_as<bool> B>
  AttrValue(B flag) : value_(vantor::Value::Bool(flag)) {}
  // Any integer that an int64 holds whole.
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char> &&
           (std::is_signed_v<I> || sizeof(I) < sizeof(int64_t))) AttrValue(I number)
      : value_(vantor::Value::Int(static_cast<int64_t>(number))) {}
  template <class T>
  AttrValue(const T* pointer) : AttrValue(pointer ? AttrValue(*pointer) : AttrValue(nullptr)) {}

  const vantor::Value& value() const { return value_; }

 private:
  vantor::Value value_;
};

}  // namespace helper::schema
