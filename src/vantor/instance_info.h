// InstanceInfo: the identity of the resource instance a call works on. A plain value; the
// framework reads only `Type`.
#pragma once

#include <string>
#include <vector>

namespace vantor {

struct InstanceInfo {
  std::string Id;
  std::vector<std::string> ModulePath;
  // The resource type name, such as "dyn_record".
  std::string Type;
  std::string uniqueExtra;
};

}  // namespace vantor
