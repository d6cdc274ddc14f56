/*
 * Gives each ValueType its name, its zero value and its printed form. GoFormat picks between the
 * name and the underlying number by verb, taking the name from ValueTypeName and the type's own
 * name from GoTypeName. Nothing here keeps state.
 */
#include "helper/schema/value_type.h"

#include <memory>

#include "helper/schema/set.h"

namespace helper::schema {

std::string ValueTypeName(ValueType t) {
  switch (t) {
    case TypeInvalid:
      return "TypeInvalid";
    case TypeBool:
      return "TypeBool";
    case TypeInt:
      return "TypeInt";
    case TypeFloat:
      return "TypeFloat";
    case TypeString:
      return "TypeString";
    case TypeList:
      return "TypeList";
    case TypeMap:
      return "TypeMap";
    case TypeSet:
      return "TypeSet";
    case typeObject:
      return "typeObject";
  }
  // Reached for a number outside the enumerators, which the fixed int type allows: 12 gives
  // "ValueType(12)".
  return "ValueType(" + std::to_string(static_cast<int>(t)) + ")";
}

vantor::Value ZeroValue(ValueType t) {
  switch (t) {
    case TypeInvalid:
      return vantor::Value();
    case TypeBool:
      return vantor::Value::Bool(false);
    case TypeInt:
      return vantor::Value::Int(0);
    case TypeFloat:
      return vantor::Value::Float(0);
    case TypeString:
      return vantor::Value::String("");
    case TypeList:
      return vantor::Value::FromList({});
    case TypeMap:
    case typeObject:
      return vantor::Value::FromMap({});
    case TypeSet:
      return vantor::Value::FromSet(std::make_shared<const Set>());
  }
  // No value is made up for an unlisted number. The call must not return, as no return statement
  // follows it.
  base::ThrowProgrammingError(base::Sprintf("unknown type %s", t));
}

void GoFormat(std::string& out, ValueType t, const base::FormatSpec& spec) {
  switch (spec.verb) {
    case 'd':
      base::FormatInt(out, static_cast<int64_t>(t), "schema.ValueType", spec);
      return;
    case 'T':
      base::AppendPadded(out, GoTypeName(t), spec);
      return;
    case 'v':
      if (spec.sharp) {
        // The fresh spec drops the caller's width and flags, so TypeList prints as a bare 5.
        base::FormatInt(out, static_cast<int64_t>(t), "schema.ValueType", base::FormatSpec{});
        return;
      }
      [[fallthrough]];
    case 's':
    case 'q':
      // spec still carries the verb, which lets FormatString tell q from s.
      base::FormatString(out, ValueTypeName(t), spec);
      return;
    default:
      base::FormatBadVerb(out, spec, GoTypeName(t), ValueTypeName(t));
  }
}

std::string GoTypeName(ValueType) { return "schema.ValueType"; }

}  // namespace helper::schema
