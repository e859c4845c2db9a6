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

#include "common/cli.h"
#include "common/text.h"
#include "platform/elf/dynsyms.h"

namespace {

constexpr char kUsage[] = "usage: qz_export_check LIBRARY EXPORT-LIST\n";

constexpr char kHelp[] =
    "qz_export_check: opens LIBRARY with dlopen, resolves every export EXPORT-LIST names (one a\n"
    "line), and checks that the library's defined dynamic symbols are exactly those names. Prints\n"
    "\"LIBRARY: N exports\" and \"1 passed, 0 failed\", or each difference and \"0 passed, 1 failed\".\n"
    "The build's export tests run it.\n\n"
    "usage: qz_export_check LIBRARY EXPORT-LIST\n"
    "       qz_export_check --help | --version\n\n"
    "  LIBRARY      a shared library file\n"
    "  EXPORT-LIST  a text file of the export names, one a line\n\n"
    "Exit 0 when they match, 1 when they differ or the library cannot be opened, 2 for a command line\n"
    "that cannot be read.\n\n"
    "Example:\n"
    "  qz_export_check build/release/outside/libtintres073.so build/release/outside/tintres073.exports\n";

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qz_export_check", kHelp, &answered)) return answered;
  if (argc != 3) {
    return common::cli::UsageError(
        "qz_export_check", argc < 3 ? "LIBRARY and EXPORT-LIST are needed" : "only LIBRARY and EXPORT-LIST", kUsage);
  }
  // A set keeps each listed name once and in order, and lines are taken exactly as read, so a
  // trailing space or "\r" stays part of the name. If the list file cannot be opened, the loop
  // ends at once and every defined symbol is then reported as unexpected.
  std::set<std::string> expected;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) expected.insert(line);
  }
  bool ok = true;
  // RTLD_NOW makes the load resolve every reference of the library at once, so a library with a
  // missing dependency fails here with exit 1; RTLD_LOCAL keeps its symbols out of the process's
  // global namespace.
  void* dl = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    std::cerr << "cannot open " << argv[1] << ": " << dlerror() << "\n";
    return 1;
  }
  // The first check asks the loader whether each listed name resolves through this handle.
  for (const auto& name : expected) {
    if (dlsym(dl, name.c_str()) == nullptr) {
      std::cerr << "export not found by name: " << name << "\n";
      ok = false;
    }
  }
  // The second check reads the defined dynamic symbols from the file itself, independent of what
  // dlsym found.
  auto found = platform::elf::DefinedDynamicSymbols(argv[1]);
  if (!found) {
    std::cerr << "cannot read the dynamic symbols of " << argv[1] << "\n";
    return 1;
  }
  std::set<std::string> actual(found->begin(), found->end());
  // The comparison goes both ways, so every extra symbol and every missing one is printed, and all
  // are reported before the verdict.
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
  // The printed count is that of the symbols found in the file, not of the list.
  std::cout << argv[1] << ": " << common::Counted(actual.size(), "export") << "\n";
  std::cout << (ok ? "1 passed, 0 failed" : "0 passed, 1 failed") << "\n";
  return ok ? 0 : 1;
}
