// The main function of the test programs of the Windows build: a crash anywhere, in a thread of
// a library too, ends the program with a failure status, as the plug-in's does.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareToServe();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
