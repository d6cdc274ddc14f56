// Captures the plain logger's lines for one test.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "helper/logging/plain_logger.h"
#include "testing/fakes.h"

namespace helper::plugin::testvals {

// Redirects the shared plain logger into an in-memory writer for as long as the object lives. The
// destructor sets standard error, not whatever output was there before, so two overlapping
// captures would disturb each other.
class LogCapture {
 public:
  LogCapture() : out_(std::make_shared<testing_vn::StringWriter>()) {
    helper::logging::PlainLog().SetOutput(out_);
  }
  ~LogCapture() {
    helper::logging::PlainLog().SetOutput(platform::HandleWriter(platform::StandardErrorHandle()));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines written so far, without their date-and-time prefix ("2006/01/02 15:04:05 ").
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_->contents());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.size() > kPrefix ? line.substr(kPrefix) : line);
    }
    return lines;
  }

 private:
  // "2006/01/02" is 10 characters, "15:04:05" is 8, and the two spaces make 20; a line no longer
  // than that is returned whole.
  static constexpr size_t kPrefix = 20;
  std::shared_ptr<testing_vn::StringWriter> out_;
};

}  // namespace helper::plugin::testvals
