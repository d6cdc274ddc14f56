// Captures the plain log for the life of a test scope.
#pragma once

#include <memory>
#include <string>

#include "helper/logging/plain_logger.h"
#include "platform/platform.h"
#include "testing/fakes.h"

namespace helper::schema::testvals {

class LogCapture {
 public:
  LogCapture() { helper::logging::PlainLog().SetOutput(writer_); }
  ~LogCapture() {
    helper::logging::PlainLog().SetOutput(platform::HandleWriter(platform::StandardErrorHandle()));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // What was logged since the capture began or the last Take.
  std::string Take() {
    std::string all = writer_->contents();
    std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
  }

 private:
  std::shared_ptr<testing_vn::StringWriter> writer_ = std::make_shared<testing_vn::StringWriter>();
  size_t taken_ = 0;
};

}  // namespace helper::schema::testvals
