#include "testing/fakes.h"

namespace testing_vn {

std::optional<std::string> MapEnvironment::Lookup(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

base::Status StringWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  data_.append(data);
  return base::Ok();
}

std::string StringWriter::contents() const {
  std::lock_guard lock(mu_);
  return data_;
}

}  // namespace testing_vn
