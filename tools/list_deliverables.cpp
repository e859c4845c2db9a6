// list_deliverables DIRECTORY NAME...
// Opens each deliverable library by file name from DIRECTORY and prints the
// exports it has. The main job's last step lists the deliverables with it.
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "platform/elf/dynsyms.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: list_deliverables DIRECTORY NAME...\n";
    return 2;
  }
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    std::string file = std::string(argv[1]) + "/lib" + argv[i] + ".so";
    void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
      std::cout << argv[i] << ": cannot be opened (" << dlerror() << ")\n";
      ++failures;
      continue;
    }
    auto names = platform::elf::DefinedDynamicSymbols(file);
    std::cout << "lib" << argv[i] << ".so: " << (names ? names->size() : 0) << " exports\n";
    if (names) {
      for (const auto& n : *names) {
        std::cout << "    " << n << (dlsym(dl, n.c_str()) ? "" : "  (not resolvable!)") << "\n";
      }
    }
    dlclose(dl);
  }
  return failures == 0 ? 0 : 1;
}
