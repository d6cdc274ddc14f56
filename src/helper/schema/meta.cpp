#include "helper/schema/meta.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <cxxabi.h>

#include "base/format.h"

namespace helper::schema {
namespace {

// The C++ spelling of a type ("std::shared_ptr<dyn::Config>"), or its mangled name when the
// runtime cannot spell it.
std::string typeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

base::Error metaTypeError(const std::type_info& held, bool empty, const std::type_info& wanted) {
  if (empty) {
    return base::Error(base::Sprintf(
        "provider meta is not set; the provider is not configured (wanted %s)", typeName(wanted)));
  }
  return base::Error(
      base::Sprintf("provider meta is %s, not %s", typeName(held), typeName(wanted)));
}

}  // namespace helper::schema
