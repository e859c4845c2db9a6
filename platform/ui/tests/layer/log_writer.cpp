// Writes debugger lines for the layer's tests: `ui_log_writer TAG COUNT`
// writes COUNT lines "TAG n" followed by a long tail, as fast as it can.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/log.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[2]);
  const std::string tail(200, '.');
  for (int i = 0; i < count; ++i) {
    const std::string line = std::string(argv[1]) + " " + std::to_string(i) + " " + tail;
    platform::OutputDebugStringA(line.c_str());
  }
  return 0;
}
