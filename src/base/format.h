// Sprintf: printf-style formatting with the verbs and value forms of the messages this system
// writes (the same forms its host and its users know):
//
//   %s  text          %q  text in double quotes, special characters escaped (%+q: ASCII only)
//   %d  integer       %v  natural form: an error prints its message, a list "[a b]", a map
//   %t  true/false        "map[k:v]", a null "<nil>"      %+v  as %v here
//   %T  type name     %#v source-like literal: strings quoted, lists "[]string{"a", "b"}"
//   %x %X hex, %f %e %g %G floats, %c a code point, %% a percent sign.
//
// Flags "+", "-", "#", " ", "0", a width and a precision work as usual. A verb that does not fit
// its argument prints "%!verb(type=value)", a missing argument "%!verb(MISSING)", and surplus
// arguments "%!(EXTRA type=value, ...)", so a wrong call shows instead of crashing.
//
// Types of the project take part by declaring, next to the type (found by argument-dependent
// lookup):
//   void GoFormat(std::string& out, const T& value, const base::FormatSpec& spec);
// which handles every verb it supports ('T' included) and calls base::FormatBadVerb otherwise.
// A type that also declares
//   std::string GoTypeName(const T&);
// gets %T from it, and lists of it get "[]" + that name.
//
// All functions are thread-compatible and allocate only the returned text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace base {

struct FormatSpec {
  char verb = 'v';
  bool plus = false;   // '+'
  bool minus = false;  // '-': pad on the right
  bool sharp = false;  // '#'
  bool space = false;  // ' '
  bool zero = false;   // '0': pad with zeros
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
};

// Appends `text` quoted as a Go string literal (strconv.Quote); `ascii_only` escapes every
// non-ASCII code point as well.
void AppendQuoted(std::string& out, std::string_view text, bool ascii_only = false);
std::string Quote(std::string_view text);

// Appends "%!verb(type=value)" for an argument that the verb does not fit.
void FormatBadVerb(std::string& out, const FormatSpec& spec, std::string_view type_name,
                   std::string_view value_text);

// Pads `text` per the spec's width and flags and appends it.
void AppendPadded(std::string& out, std::string_view text, const FormatSpec& spec);

// The built-in kinds of argument.
void FormatString(std::string& out, std::string_view value, const FormatSpec& spec);
void FormatBool(std::string& out, bool value, const FormatSpec& spec);
void FormatInt(std::string& out, int64_t value, std::string_view type_name, const FormatSpec& spec);
void FormatUint(std::string& out, uint64_t value, std::string_view type_name,
                const FormatSpec& spec);
void FormatFloat(std::string& out, double value, std::string_view type_name,
                 const FormatSpec& spec);
void FormatError(std::string& out, const Error& value, const FormatSpec& spec);
void FormatNil(std::string& out, const FormatSpec& spec);

// One argument, type-erased. Holds a pointer to the caller's value, so it lives only for the
// duration of the Sprintf call.
class FormatArg {
 public:
  using Fn = void (*)(std::string& out, const void* value, const FormatSpec& spec);
  FormatArg(const void* value, Fn fn) : value_(value), fn_(fn) {}
  void Format(std::string& out, const FormatSpec& spec) const { fn_(out, value_, spec); }

 private:
  const void* value_;
  Fn fn_;
};

std::string SprintfArgs(std::string_view format, std::span<const FormatArg> args);
void AppendSprintfArgs(std::string& out, std::string_view format, std::span<const FormatArg> args);

namespace format_internal {

template <class T>
concept HasGoFormat = requires(std::string& out, const T& v, const FormatSpec& spec) {
  GoFormat(out, v, spec);
};
template <class T>
concept HasGoTypeName = requires(const T& v) {
  { GoTypeName(v) } -> std::convertible_to<std::string>;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
std::string TypeName();

template <class T>
void FormatValue(std::string& out, const T& v, const FormatSpec& spec);

template <class T>
std::string IntTypeName() {
  constexpr bool kSigned = std::is_signed_v<T>;
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long> || std::is_same_v<T, long long>) {
    return sizeof(T) == 8 && !std::is_same_v<T, int> ? "int64" : "int";
  }
  if constexpr (std::is_same_v<T, unsigned> || std::is_same_v<T, unsigned long> ||
                std::is_same_v<T, unsigned long long>) {
    return sizeof(T) == 8 ? "uint64" : "uint32";
  }
  return std::string(kSigned ? "int" : "uint") + std::to_string(sizeof(T) * 8);
}

template <class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return IntTypeName<T>();
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float64";
  } else if constexpr (std::is_convertible_v<T, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<T, Error>) {
    return "*errors.errorString";
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (IsMap<T>::value) {
    return "map[" + TypeName<typename T::key_type>() + "]" + TypeName<typename T::mapped_type>();
  } else if constexpr (requires { GoTypeName(T{}); }) {
    return GoTypeName(T{});
  } else {
    return "?";
  }
}

template <class T>
std::string TypeNameOf(const T& v) {
  if constexpr (HasGoTypeName<T>) {
    return GoTypeName(v);
  } else {
    return TypeName<T>();
  }
}

template <class V>
void FormatSequence(std::string& out, const V& items, const FormatSpec& spec) {
  if (spec.verb == 'T') {
    AppendPadded(out, TypeName<V>(), spec);
    return;
  }
  if (spec.verb == 'v' && spec.sharp) {
    out += TypeName<V>();
    out += '{';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out += ", ";
      first = false;
      FormatValue(out, item, spec);
    }
    out += '}';
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ' ';
    first = false;
    FormatValue(out, item, spec);
  }
  out += ']';
}

template <class M>
void FormatMapping(std::string& out, const M& items, const FormatSpec& spec) {
  if (spec.verb == 'T') {
    AppendPadded(out, TypeName<M>(), spec);
    return;
  }
  const bool source = spec.verb == 'v' && spec.sharp;
  out += source ? TypeName<M>() + "{" : "map[";
  bool first = true;
  for (const auto& [key, value] : items) {
    if (!first) out += source ? ", " : " ";
    first = false;
    FormatValue(out, key, spec);
    out += ':';
    FormatValue(out, value, spec);
  }
  out += source ? '}' : ']';
}

template <class T>
void FormatValue(std::string& out, const T& v, const FormatSpec& spec) {
  if constexpr (HasGoFormat<T>) {
    GoFormat(out, v, spec);
  } else if constexpr (std::is_same_v<T, bool>) {
    FormatBool(out, v, spec);
  } else if constexpr (std::is_same_v<T, char>) {
    FormatInt(out, static_cast<int64_t>(static_cast<unsigned char>(v)), "uint8", spec);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    FormatInt(out, static_cast<int64_t>(v), IntTypeName<T>(), spec);
  } else if constexpr (std::is_integral_v<T>) {
    FormatUint(out, static_cast<uint64_t>(v), IntTypeName<T>(), spec);
  } else if constexpr (std::is_floating_point_v<T>) {
    FormatFloat(out, static_cast<double>(v), TypeName<T>(), spec);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    FormatString(out, std::string_view(v), spec);
  } else if constexpr (std::is_same_v<T, Error>) {
    FormatError(out, v, spec);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    FormatNil(out, spec);
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      FormatValue(out, *v, spec);
    } else {
      FormatNil(out, spec);
    }
  } else if constexpr (IsVector<T>::value) {
    FormatSequence(out, v, spec);
  } else if constexpr (IsMap<T>::value) {
    FormatMapping(out, v, spec);
  } else {
    static_assert(sizeof(T) == 0, "no Go-style formatting for this type; declare GoFormat");
  }
}

template <class T>
void FormatErased(std::string& out, const void* value, const FormatSpec& spec) {
  const T& v = *static_cast<const T*>(value);
  if (spec.verb == 'T' && !HasGoFormat<T> && !IsVector<T>::value && !IsMap<T>::value) {
    AppendPadded(out, TypeNameOf(v), spec);
    return;
  }
  FormatValue(out, v, spec);
}

void FormatCString(std::string& out, const void* value, const FormatSpec& spec);

template <class T>
FormatArg MakeArg(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_array_v<T>) {
    // String literals arrive as char arrays.
    return FormatArg(static_cast<const void*>(value), &FormatCString);
  } else {
    return FormatArg(static_cast<const void*>(&value), &FormatErased<D>);
  }
}

}  // namespace format_internal

// Formats `format` with Go-style verbs (see the file comment).
template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return SprintfArgs(format, {});
  } else {
    const FormatArg erased[] = {format_internal::MakeArg(args)...};
    return SprintfArgs(format, erased);
  }
}

// Appends `format` formatted as Sprintf does to `out`.
template <class... Args>
void AppendSprintf(std::string& out, std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    AppendSprintfArgs(out, format, {});
  } else {
    const FormatArg erased[] = {format_internal::MakeArg(args)...};
    AppendSprintfArgs(out, format, erased);
  }
}

// An Error whose message is formatted with Sprintf.
template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return Error(Sprintf(format, args...));
}

// A failed Result whose error message is formatted with Sprintf.
template <class... Args>
std::unexpected<Error> Failf(std::string_view format, const Args&... args) {
  return Fail(Sprintf(format, args...));
}

}  // namespace base
