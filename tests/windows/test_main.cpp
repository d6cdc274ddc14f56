// The main function of the test programs of the Windows build: a crash anywhere, in a thread of
// a library too, ends the program with a failure status, as the plug-in's does.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  // Tells tests/windows/wine.sh that the program began, so that a failure is never taken for
  // Wine's own.
  if (const char* started = std::getenv("VN_TEST_STARTED_FILE")) {
    if (std::FILE* file = std::fopen(started, "w")) std::fclose(file);
  }
  platform::PrepareToServe();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
