/*
 * Runs a WinMain-style entry from a Unix main: it attaches the program's own module and resources,
 * then passes the arguments after the program name, joined by single spaces with no quoting, as
 * the command line.
 */
#include "platform/winmain.h"

#include <string>
#include <vector>

namespace platform {

std::string JoinCommandLineTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

int RunWinMain(int argc, char** argv, WinMainFunction winMain, const char* moduleName, const ResourceEntry* resources,
               size_t resourceCount) {
  HINSTANCE instance = AttachOwnModule(moduleName, resources, resourceCount);
  std::string tail = JoinCommandLineTail(argc, argv);
  // winMain gets a writable, NUL-terminated copy that lives until it returns.
  std::vector<char> line(tail.begin(), tail.end());
  line.push_back('\0');
  return winMain(instance, nullptr, line.data(), SW_SHOWDEFAULT);
}

}  // namespace platform
