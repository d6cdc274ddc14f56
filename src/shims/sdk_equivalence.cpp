/*
 * Decides equivalence by a chain of tests, from raw equality through unknowns and zero values to a
 * walk by kind. The walk calls the exported function again on nested elements, directly or through
 * the set helper, so the same leniency applies inside collections and structures. Values of
 * different kinds that pass none of the early tests are not equivalent.
 */
#include "shims/sdk_equivalence.h"

namespace shims {
namespace {

using values::DataType;
using values::DataValue;

bool nullOrZero(const DataValue& v) {
  if (v.IsNull()) return true;
  // An unknown value has no content to read, so it must leave before the accessors below.
  if (!v.IsKnown()) return false;
  const DataType& t = v.type();
  if (t.IsList() || t.IsSet() || t.IsTuple()) return v.AsSequence().empty();
  if (t.IsMap() || t.IsObject()) return v.AsMapping().empty();
  if (t.IsString()) return v.AsString().empty();
  if (t.IsNumber()) return v.AsNumber().IsZero();
  if (t.IsBool()) return !v.IsTrue();
  return false;
}

// Each element of `from` has an equivalent element in `to`.
bool covered(const std::vector<DataValue>& from, const std::vector<DataValue>& to) {
  for (const DataValue& x : from) {
    bool found = false;
    for (const DataValue& y : to) {
      if (ValuesSDKEquivalent(x, y)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool ValuesSDKEquivalent(const DataValue& a, const DataValue& b) {
  if (a.RawEquals(b)) return true;
  if (!a.IsKnown() || !b.IsKnown()) return !a.IsKnown() && !b.IsKnown();
  const bool a_zero = nullOrZero(a);
  const bool b_zero = nullOrZero(b);
  // Types are not compared here: a null string matches "", and 0 matches false, but null against 5
  // stops with false.
  if (a_zero || b_zero) return a_zero && b_zero;

  const DataType& ta = a.type();
  const DataType& tb = b.type();
  if (ta.IsSet() && tb.IsSet()) {
    const auto& xs = a.AsSequence();
    const auto& ys = b.AsSequence();
    // One direction is not enough, since several elements may match the same partner. With {"",
    // null} against {"", "a"}, both left elements find "", yet "a" finds nothing on the left, so
    // the second call returns false.
    return xs.size() == ys.size() && covered(xs, ys) && covered(ys, xs);
  }
  if ((ta.IsList() && tb.IsList()) || (ta.IsTuple() && tb.IsTuple())) {
    const auto& xs = a.AsSequence();
    const auto& ys = b.AsSequence();
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i) {
      if (!ValuesSDKEquivalent(xs[i], ys[i])) return false;
    }
    return true;
  }
  if ((ta.IsMap() && tb.IsMap()) || (ta.IsObject() && tb.IsObject())) {
    const auto& xs = a.AsMapping();
    const auto& ys = b.AsMapping();
    if (xs.size() != ys.size()) return false;
    // Both sides are sorted by key: equal key sets line up entry by entry.
    for (size_t i = 0; i < xs.size(); ++i) {
      if (xs[i].first != ys[i].first) return false;
      if (!ValuesSDKEquivalent(xs[i].second, ys[i].second)) return false;
    }
    return true;
  }
  if (ta.IsNumber() && tb.IsNumber()) {
    const values::Number& x = a.AsNumber();
    const values::Number& y = b.AsNumber();
    // Whole numbers were compared exactly by the raw test.
    if (x.IsInteger() || y.IsInteger()) return false;
    return x.ToDouble() == y.ToDouble();
  }
  return false;
}

}  // namespace shims
