// list_deliverables DIRECTORY NAME...
// Opens each deliverable library by file name from DIRECTORY and prints the
// exports it has. The main job's last step lists the deliverables with it.
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "common/cli.h"
#include "common/text.h"
#include "platform/elf/dynsyms.h"

namespace {

constexpr char kUsage[] = "usage: list_deliverables DIRECTORY NAME...\n";

constexpr char kHelp[] =
    "list_deliverables: opens each deliverable library DIRECTORY/libNAME.so by file name and lists\n"
    "the exports it has: \"libNAME.so: N exports\" (\"1 export\"), then one indented line per\n"
    "export (marked \"(not resolvable!)\" when dlsym cannot find it). The main job's last step lists\n"
    "the deliverables with it.\n\n"
    "usage: list_deliverables DIRECTORY NAME...\n"
    "       list_deliverables --help | --version\n\n"
    "  DIRECTORY  the build's library folder (build/release/lib)\n"
    "  NAME       a library's name without lib and .so (tintmatch); the build's deliverables.txt\n"
    "             lists them\n\n"
    "Exit 0 when every library opened, 1 when one did not, 2 for a command line that cannot be read.\n\n"
    "Example:\n"
    "  build/release/tools/list_deliverables build/release/lib tintmatch dibfetch\n";

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "list_deliverables", kHelp, &answered)) return answered;
  // With one argument the message names the missing DIRECTORY; with two, the missing NAME.
  if (argc < 3) {
    return common::cli::UsageError("list_deliverables", argc < 2 ? "no DIRECTORY given" : "no library NAME given",
                                   kUsage);
  }
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    // For DIRECTORY build/release/lib and NAME tintmatch this gives
    // build/release/lib/libtintmatch.so; because the path holds a slash, dlopen takes it as a path
    // rather than searching for it.
    std::string file = std::string(argv[1]) + "/lib" + argv[i] + ".so";
    void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A library that cannot be opened is counted and skipped, so the rest are still listed.
    if (dl == nullptr) {
      std::cout << argv[i] << ": cannot be opened (" << dlerror() << ")\n";
      ++failures;
      continue;
    }
    auto names = platform::elf::DefinedDynamicSymbols(file);
    // When the symbol table cannot be read, the library is shown with 0 exports but not counted as
    // a failure.
    std::cout << "lib" << argv[i] << ".so: " << common::Counted(names ? names->size() : 0, "export") << "\n";
    if (names) {
      for (const auto& n : *names) {
        std::cout << "    " << n << (dlsym(dl, n.c_str()) ? "" : "  (not resolvable!)") << "\n";
      }
    }
    // Each handle is closed before the next library is opened.
    dlclose(dl);
  }
  // Only libraries that could not be opened set the exit code; unresolvable exports are marked but
  // leave it at 0.
  return failures == 0 ? 0 : 1;
}
