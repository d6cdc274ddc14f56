// The libFuzzer entry point that each target defines and the corpus runner calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz_support {

// Reports a property the input broke and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
  if (detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  } else {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

}  // namespace fuzz_support
