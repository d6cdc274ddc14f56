// ValueType: the kind of an attribute's value, and the representation readers give each kind.
//
//   TypeBool -> bool, TypeInt -> int (64-bit), TypeFloat -> float, TypeString -> string,
//   TypeList -> list, TypeMap and typeObject -> map string -> value, TypeSet -> a `Set`
//   (helper/schema/set.h) inside a set value.
//
// typeObject is internal: the field map of a nested block element, met only by the field
// readers and writers.
#pragma once

#include <string>

#include "base/format.h"
#include "vantor/value.h"

namespace helper::schema {

enum ValueType : int {
  TypeInvalid = 0,
  TypeBool = 1,
  TypeInt = 2,
  TypeFloat = 3,
  TypeString = 4,
  TypeList = 5,
  TypeMap = 6,
  TypeSet = 7,
  typeObject = 8,
};

// "TypeBool", ..., "typeObject"; any other number as "ValueType(n)".
std::string ValueTypeName(ValueType t);

// The zero value of a kind: null for TypeInvalid, false, 0, 0.0, "", an empty list, an empty
// map (TypeMap and typeObject). TypeSet's zero value depends on the schema (Schema::ZeroValue);
// here it is an empty set without a hash function. Another number is a programming error
// ("unknown type %s").
vantor::Value ZeroValue(ValueType t);

// %v and %s print the name, %d the number, %#v the number as a source literal does.
void GoFormat(std::string& out, ValueType t, const base::FormatSpec& spec);
std::string GoTypeName(ValueType t);

}  // namespace helper::schema
