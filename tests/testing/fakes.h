// Fakes of the platform layer for unit tests.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "platform/platform.h"

namespace testing_vn {

// An environment given as a map; variables not in it are unset.
class MapEnvironment final : public platform::Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}
  std::optional<std::string> Lookup(std::string_view name) const override;
  void Set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// A writer that keeps everything written to it.
class StringWriter final : public platform::Writer {
 public:
  base::Status Write(std::string_view data) override;
  std::string contents() const;

 private:
  mutable base::Mutex mu_;
  std::string data_ GUARDED_BY(mu_);
};

// A writer that drops everything written to it (for logs nobody reads).
class NullWriter final : public platform::Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

// The lines of a plain log (helper::logging::PlainLogger's "2006/01/02 15:04:05 text" form) without
// their date-and-time prefix. A last line without a newline is a line too.
std::vector<std::string> PlainLogLines(std::string_view log);

}  // namespace testing_vn
