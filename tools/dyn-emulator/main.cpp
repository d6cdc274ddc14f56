#include <cstdio>

#include "dyn-emulator/emulator.h"

int main() {
  auto emulator = dyn_emulator::Emulator::Start();
  if (!emulator) {
    std::fprintf(stderr, "dyn-emulator: %s\n", emulator.error().message().c_str());
    return 1;
  }
  return 0;
}
