/*
 * Converts values between types in two stages. First canConvert looks at the types alone and
 * decides whether a conversion exists; if not, TypeMismatchMessage walks the same pair of types to
 * explain why. Then convertAt applies the conversion, recursing through one helper per target
 * kind, and can still fail on the text of a string. All the helpers share one ValuePath, which
 * grows and shrinks with the recursion so that an error can name the nested element. The apply
 * stage relies on the check having passed and does not repeat it.
 */
#include "values/convert.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "values/encoding_support.h"
#include "values/value_path.h"

namespace values {

namespace {

// Whether a conversion from `from` to `to` exists. With `safe_only`, only conversions that cannot
// fail when applied count (string to number or bool can).
bool canConvert(const DataType& from, const DataType& to, bool safe_only = false);

// The one type that all of `types` can be brought to, for a target element type of `dynamic`:
// the types themselves when they agree (elements of type `dynamic`, unknowns and nulls, fit any
// type); else the first of them to which every other converts without possible failure (so
// numbers and strings unify to string); else the first to which every other converts at all.
// `dynamic` when there are no typed elements at all.
std::optional<DataType> commonType(const std::vector<DataType>& types) {
  // Distinct types in order of first appearance. The pointers refer into the caller's vector,
  // which must stay unchanged while they are in use.
  std::vector<const DataType*> candidates;
  for (const auto& type : types) {
    if (type.IsDynamic()) continue;
    bool seen = false;
    for (const DataType* c : candidates) seen = seen || *c == type;
    if (!seen) candidates.push_back(&type);
  }
  if (candidates.empty()) return DataType::Dynamic();
  if (candidates.size() == 1) return *candidates.front();
  // The safe pass runs over all candidates before the permissive one. For number and string,
  // number is rejected first because a string may not parse, then string is accepted. For bool and
  // number neither converts to the other in either pass, so the result is empty.
  for (const bool safe_only : {true, false}) {
    for (const DataType* candidate : candidates) {
      bool all = true;
      for (const DataType* other : candidates) {
        all = all && (other == candidate || canConvert(*other, *candidate, safe_only));
      }
      if (all) return *candidate;
    }
  }
  return std::nullopt;
}

// The order is that of the attribute map, by name, so for objects the first candidate in
// commonType is the one whose attribute name sorts first.
std::vector<DataType> attributeTypeList(const DataType& object) {
  std::vector<DataType> types;
  for (const auto& [name, type] : object.AttributeTypes()) types.push_back(type);
  return types;
}

// Whether every one of `types` converts to the collection element type `element`.
bool elementsConvert(const std::vector<DataType>& types, const DataType& element, bool safe_only) {
  // An empty list of types passes, because commonType answers dynamic rather than nothing. An
  // empty tuple therefore converts to a list of dynamic.
  if (element.IsDynamic()) return commonType(types).has_value();
  for (const auto& type : types) {
    if (!canConvert(type, element, safe_only)) return false;
  }
  return true;
}

// Judges by type only, without seeing a value, so true does not promise success: a string converts
// to a number here even if its text turns out not to be one. With safe_only such pairs are
// refused, at nested levels as well. convertAt depends on this answer for its own preconditions.
bool canConvert(const DataType& from, const DataType& to, bool safe_only) {
  if (from == to || to.IsDynamic() || from.IsDynamic()) return true;
  switch (to.kind()) {
    case TypeKind::kString:
      return from.IsNumber() || from.IsBool();
    case TypeKind::kNumber:
    case TypeKind::kBool:
      return !safe_only && from.IsString();
    case TypeKind::kObject: {
      if (!from.IsObject()) return false;
      // Only the target's attributes are visited, so extra ones in the source do not matter: an
      // object with a and b converts to one with just a, but not the other way round.
      for (const auto& [name, type] : to.AttributeTypes()) {
        if (!from.HasAttribute(name) || !canConvert(from.AttributeType(name), type, safe_only)) {
          return false;
        }
      }
      return true;
    }
    case TypeKind::kTuple: {
      // The lengths must agree before the loop, which indexes both element lists with the same i.
      if (!from.IsTuple() || from.TupleLength() != to.TupleLength()) return false;
      for (size_t i = 0; i < to.TupleLength(); ++i) {
        if (!canConvert(from.TupleElementTypes()[i], to.TupleElementTypes()[i], safe_only)) {
          return false;
        }
      }
      return true;
    }
    case TypeKind::kList:
    case TypeKind::kSet:
      if (from.IsList() || from.IsSet()) {
        return canConvert(from.ElementType(), to.ElementType(), safe_only);
      }
      if (from.IsTuple()) {
        return elementsConvert(from.TupleElementTypes(), to.ElementType(), safe_only);
      }
      return false;
    case TypeKind::kMap:
      if (from.IsMap()) return canConvert(from.ElementType(), to.ElementType(), safe_only);
      if (from.IsObject()) {
        return elementsConvert(attributeTypeList(from), to.ElementType(), safe_only);
      }
      return false;
    default:
      return false;
  }
}

base::Result<DataValue> convertAt(const DataValue& value, const DataType& want, ValuePath& path);

// At the top level there is no step to report, so the error stays a plain one without a path.
base::Error errorAt(const ValuePath& path, std::string message) {
  if (path.empty()) return base::Error(std::move(message));
  return NewValuePathError(path, std::move(message));
}

// Expects a known, non-null value whose type differs from the target, as convertAt ensures. For a
// string target the source is then a number or else a bool; for a number or bool target it can
// only be a string, which is why the text is read without a test.
base::Result<DataValue> convertPrimitive(const DataValue& value, const DataType& want,
                                         const ValuePath& path) {
  const DataType& from = value.type();
  if (want.IsString()) {
    if (from.IsNumber()) return DataValue::String(value.AsNumber().ToString());
    return DataValue::String(value.IsTrue() ? "true" : "false");
  }
  const std::string& text = value.AsString();
  if (want.IsNumber()) {
    auto number = Number::Parse(text);
    if (!number) return base::Fail(errorAt(path, "a number is required"));
    return DataValue::NumberVal(*number);
  }
  if (text == "true" || text == "1") return DataValue::True();
  if (text == "false" || text == "0") return DataValue::False();
  return base::Fail(errorAt(path, "a bool is required"));
}

// Converts each of `elements` to `element_type` (steps from `step`), collecting the results.
template <class StepFn>
base::Status convertElements(const std::vector<DataValue>& elements, const DataType& element_type,
                             ValuePath& path, StepFn step, std::vector<DataValue>* out) {
  out->reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    path.PushBack(step(i, elements[i]));
    auto converted = convertAt(elements[i], element_type, path);
    // The step is removed before the result is examined, so the shared path is back to its earlier
    // state on success and failure alike.
    path.PopBack();
    if (!converted) return base::Fail(std::move(converted).error());
    out->push_back(std::move(*converted));
  }
  return base::Ok();
}

// An empty result has no elements to take a type from, so it uses the target's element type.
// Otherwise the target type is applied only if the elements match it; if they do not, as when
// strings were made for a list of dynamic, the collection is built from the elements alone.
DataValue buildCollection(const DataType& want, std::vector<DataValue> elements) {
  const bool list = want.IsList();
  if (elements.empty()) {
    return list ? DataValue::EmptyList(want.ElementType())
                : DataValue::EmptySet(want.ElementType());
  }
  if (AllOfElementType(elements, want.ElementType())) {
    return list ? DataValue::ListOfType(want, std::move(elements))
                : DataValue::SetOfType(want, std::move(elements));
  }
  return list ? DataValue::List(std::move(elements)) : DataValue::Set(std::move(elements));
}

base::Result<DataValue> convertToListOrSet(const DataValue& value, const DataType& want,
                                           ValuePath& path) {
  const DataType& from = value.type();
  DataType element_type = want.ElementType();
  const auto& elements = value.AsSequence();
  if (from.IsTuple() && element_type.IsDynamic()) {
    // Repeats the choice made during the check so that the elements really end up alike. The tuple
    // (1, "a") converted to a list of dynamic gets string as element type and becomes "1" and "a".
    element_type = *commonType(from.TupleElementTypes());  // exists: checked before
  }
  std::vector<DataValue> converted;
  // Going from a list to a set of the same element type, or back, needs no work on the elements,
  // only a different container.
  if (!from.IsTuple() && from.ElementType() == element_type) {
    converted = elements;
  } else {
    auto step = [&](size_t i, const DataValue& element) -> PathStep {
      // Set elements have no index, so the step carries the element itself.
      if (from.IsSet()) return ElementStep{element};
      return ElementStep::Index(static_cast<int64_t>(i));
    };
    RETURN_IF_ERROR(convertElements(elements, element_type, path, step, &converted));
  }
  // An empty source takes the target's own element type, `dynamic` included.
  return buildCollection(want, std::move(converted));
}

base::Result<DataValue> convertToMap(const DataValue& value, const DataType& want,
                                     ValuePath& path) {
  const DataType& from = value.type();
  DataType element_type = want.ElementType();
  if (from.IsObject() && element_type.IsDynamic()) {
    // The optional has a value here, because canConvert accepted an object for a map of dynamic
    // only after commonType found a type.
    element_type = *commonType(attributeTypeList(from));
  }
  const auto& entries = value.AsMapping();
  if (entries.empty()) return DataValue::EmptyMap(want.ElementType());
  if (from.IsMap() && from.ElementType() == element_type) return value;
  ValueEntries converted;
  converted.reserve(entries.size());
  for (const auto& [key, element] : entries) {
    // The step follows the source's kind, since the path must be valid in the value being
    // converted: a key for a map, an attribute name for an object.
    if (from.IsMap()) {
      path.PushBack(ElementStep::Key(key));
    } else {
      path.PushBack(AttributeStep{key});
    }
    auto result = convertAt(element, element_type, path);
    path.PopBack();
    if (!result) return base::Fail(std::move(result).error());
    converted.emplace_back(key, std::move(*result));
  }
  return DataValue::MapFromEntries(std::move(converted));
}

// Builds the result from the target's attributes, which drops the extras of the source. The check
// has already established that each wanted name is present in the source.
base::Result<DataValue> convertObject(const DataValue& value, const DataType& want,
                                      ValuePath& path) {
  if (want.AttributeTypes().empty()) return DataValue::EmptyObject();
  ValueEntries converted;
  converted.reserve(want.AttributeTypes().size());
  for (const auto& [name, type] : want.AttributeTypes()) {
    path.PushBack(AttributeStep{name});
    auto result = convertAt(value.GetAttribute(name), type, path);
    path.PopBack();
    if (!result) return base::Fail(std::move(result).error());
    converted.emplace_back(name, std::move(*result));
  }
  return ObjectOfTypeOrValues(want, std::move(converted));
}

// Both tuples have the same length by the time this runs, so the index into the target's types
// stays in range.
base::Result<DataValue> convertTuple(const DataValue& value, const DataType& want,
                                     ValuePath& path) {
  const auto& elements = value.AsSequence();
  if (elements.empty()) return DataValue::EmptyTuple();
  std::vector<DataValue> converted;
  converted.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    path.PushBack(ElementStep::Index(static_cast<int64_t>(i)));
    auto result = convertAt(elements[i], want.TupleElementTypes()[i], path);
    path.PopBack();
    if (!result) return base::Fail(std::move(result).error());
    converted.push_back(std::move(*result));
  }
  return DataValue::Tuple(std::move(converted));
}

// Applies a conversion known to exist (canConvert(value.type(), want)).
base::Result<DataValue> convertAt(const DataValue& value, const DataType& want, ValuePath& path) {
  // The order of these tests matters. A dynamic target keeps the value with its own type, and
  // unknown and null values must be answered before the dispatch because the helpers read the
  // content.
  if (value.type() == want || want.IsDynamic()) return value;
  if (!value.IsKnown()) return DataValue::Unknown(want);
  if (value.IsNull()) return DataValue::Null(want);
  switch (want.kind()) {
    case TypeKind::kString:
    case TypeKind::kNumber:
    case TypeKind::kBool:
      return convertPrimitive(value, want, path);
    case TypeKind::kObject:
      return convertObject(value, want, path);
    case TypeKind::kTuple:
      return convertTuple(value, want, path);
    case TypeKind::kList:
    case TypeKind::kSet:
      return convertToListOrSet(value, want, path);
    case TypeKind::kMap:
      return convertToMap(value, want, path);
    // Already answered at the top of the function; the case is there to complete the switch.
    case TypeKind::kDynamic:
      break;
  }
  return value;
}

// Constraint mode words dynamic for the user: a list of dynamic gives "list of any single type
// required".
std::string constraintRequired(const DataType& want) {
  return FriendlyTypeName(want, TypeNameMode::kConstraint) + " required";
}

// Needs at least one name. Three names a, b and c give: attributes "a", "b", and "c" are required.
std::string missingAttributesMessage(const std::vector<std::string>& missing) {
  if (missing.size() == 1) return base::Sprintf("attribute %q is required", missing[0]);
  if (missing.size() == 2) {
    return base::Sprintf("attributes %q and %q are required", missing[0], missing[1]);
  }
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i + 1 == missing.size()) {
      list += "and ";
      list += base::Quote(missing[i]);
    } else {
      list += base::Quote(missing[i]);
      list += ", ";
    }
  }
  return base::Sprintf("attributes %s are required", list);
}

std::string objectMismatch(const DataType& from, const DataType& want) {
  std::vector<std::string> missing;  // in name order already
  for (const auto& [name, type] : want.AttributeTypes()) {
    if (!from.HasAttribute(name)) missing.push_back(name);
  }
  // Missing attributes are reported before any type mismatch. The loop below also needs this
  // return, since AttributeType throws for a name the source does not have.
  if (!missing.empty()) return missingAttributesMessage(missing);
  for (const auto& [name, type] : want.AttributeTypes()) {
    const DataType& source = from.AttributeType(name);
    if (!canConvert(source, type)) {
      return base::Sprintf("attribute %q: %s", name, TypeMismatchMessage(source, type));
    }
  }
  return "incorrect object attributes";
}

// Anything other than list or set is worded as map, so pass only collection kinds.
const char* kindWord(TypeKind kind) {
  return kind == TypeKind::kList ? "list" : kind == TypeKind::kSet ? "set" : "map";
}

std::string structuralToCollectionMismatch(const DataType& from, const DataType& want) {
  const DataType& element = want.ElementType();
  // The shapes fit here, a tuple for a list or set or an object for a map, so with a dynamic
  // element type the only thing left to fail is finding a common type.
  if (element.IsDynamic() && (from.IsTuple() ? !want.IsMap() : want.IsMap())) {
    return base::Sprintf("all %s elements must have the same type", kindWord(want.kind()));
  }
  // True for a tuple against a map and for an object against a list or set: the shapes do not fit,
  // so no single element is to blame.
  if (from.IsTuple() == want.IsMap()) return constraintRequired(want);
  if (from.IsTuple()) {
    const auto& types = from.TupleElementTypes();
    for (size_t i = 0; i < types.size(); ++i) {
      // Names the first element that cannot convert. A tuple of string and object against a list
      // of string gives "element 1: string required".
      if (!(types[i] == element) && !canConvert(types[i], element)) {
        return base::Sprintf("element %d: %s", i, TypeMismatchMessage(types[i], element));
      }
    }
  } else {
    for (const auto& [name, type] : from.AttributeTypes()) {
      if (!(type == element) && !canConvert(type, element)) {
        return base::Sprintf("element %q: %s", name, TypeMismatchMessage(type, element));
      }
    }
  }
  return base::Sprintf("all elements must be %s",
                       FriendlyTypeName(element, TypeNameMode::kConstraint));
}

}  // namespace

base::Result<DataValue> ConvertValue(const DataValue& value, const DataType& want) {
  if (value.type() == want) return value;
  if (!canConvert(value.type(), want)) {
    return base::Fail(TypeMismatchMessage(value.type(), want));
  }
  ValuePath path;
  return convertAt(value, want, path);
}

// Assumes the conversion is already known not to exist and only searches for the most specific
// reason, recursing into element and attribute types.
std::string TypeMismatchMessage(const DataType& from, const DataType& want) {
  if (from.IsObject() && want.IsObject()) return objectMismatch(from, want);
  if (from.IsStructural() && want.IsCollection()) return structuralToCollectionMismatch(from, want);
  if (from.IsCollection() && want.IsCollection()) {
    // Lists and sets stand in for each other, maps only for maps. If the outer kinds fit, the
    // fault lies in the element type: a set of object against a list of string gives "incorrect
    // list element type: string required".
    const bool fits = want.IsMap() ? from.IsMap() : !from.IsMap();
    if (!fits) return constraintRequired(want);
    return base::Sprintf("incorrect %s element type: %s", kindWord(want.kind()),
                         TypeMismatchMessage(from.ElementType(), want.ElementType()));
  }
  return constraintRequired(want);
}

}  // namespace values
