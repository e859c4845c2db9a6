// export_check LIBRARY EXPORT-LIST
// Opens the library with dlopen, resolves every listed export, and checks
// that the library's defined dynamic symbols are exactly the listed names.
// Prints "1 passed, 0 failed" or the differences and exits non-zero.
#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "platform/elf/dynsyms.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: export_check LIBRARY EXPORT-LIST\n";
    return 2;
  }
  std::set<std::string> expected;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) expected.insert(line);
  }
  bool ok = true;
  void* dl = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    std::cerr << "cannot open " << argv[1] << ": " << dlerror() << "\n";
    return 1;
  }
  for (const auto& name : expected) {
    if (dlsym(dl, name.c_str()) == nullptr) {
      std::cerr << "export not found by name: " << name << "\n";
      ok = false;
    }
  }
  auto found = platform::elf::DefinedDynamicSymbols(argv[1]);
  if (!found) {
    std::cerr << "cannot read the dynamic symbols of " << argv[1] << "\n";
    return 1;
  }
  std::set<std::string> actual(found->begin(), found->end());
  for (const auto& name : actual) {
    if (!expected.count(name)) {
      std::cerr << "unexpected exported symbol: " << name << "\n";
      ok = false;
    }
  }
  for (const auto& name : expected) {
    if (!actual.count(name)) {
      std::cerr << "listed export missing from the symbol table: " << name << "\n";
      ok = false;
    }
  }
  std::cout << argv[1] << ": " << actual.size() << " exports\n";
  std::cout << (ok ? "1 passed, 0 failed" : "0 passed, 1 failed") << "\n";
  return ok ? 0 : 1;
}
