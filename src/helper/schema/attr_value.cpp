/*
 * Builds the generic value for the forms that need a conversion: C strings, and lists and maps of
 * strings, whose entries are wrapped one by one.
 */
#include "helper/schema/attr_value.h"

namespace helper::schema {
namespace {

// A template because maps with different comparators are unrelated types, though both convert
// alike.
template <class M>
vantor::Value mapOfStrings(const M& entries) {
  vantor::Value::Map m;
  for (const auto& [key, text] : entries) m.emplace(key, vantor::Value::String(text));
  return vantor::Value::FromMap(std::move(m));
}

}  // namespace

AttrValue::AttrValue(const char* text) {
  // A null pointer leaves value_ default-constructed, just as the nullptr constructor does.
  if (text != nullptr) value_ = vantor::Value::String(text);
}

AttrValue::AttrValue(const std::vector<std::string>& items) {
  vantor::Value::List list;
  list.reserve(items.size());
  for (const std::string& item : items) list.push_back(vantor::Value::String(item));
  value_ = vantor::Value::FromList(std::move(list));
}

AttrValue::AttrValue(const std::map<std::string, std::string>& entries)
    : value_(mapOfStrings(entries)) {}

AttrValue::AttrValue(const std::map<std::string, std::string, std::less<>>& entries)
    : value_(mapOfStrings(entries)) {}

}  // namespace helper::schema
