// qzroot reg: the registry in REGEDIT4 text, and one value or key at a time.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

namespace {

// The text of FILE ("-": standard input), or false with the reason.
bool ReadAll(const std::string& file, std::string* text, std::string* why) {
  // The whole input is collected into a string before any parsing, so an import sees the complete
  // text at once.
  std::stringstream s;
  if (file == "-") {
    s << std::cin.rdbuf();
  } else {
    struct stat st {};
    // stat comes first so that a missing path and a folder each get their own message before any
    // open is tried.
    if (stat(file.c_str(), &st) != 0) {
      *why = errno == ENOENT ? "no file " + file : "cannot read " + file + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      *why = file + " is a folder, not a file";
      return false;
    }
    // Binary mode passes the bytes through unchanged, line endings included.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *why = "cannot read " + file + ": " + std::strerror(errno);
      return false;
    }
    s << in.rdbuf();
  }
  *text = s.str();
  return true;
}

constexpr char kKeyRoots[] =
    "a key begins with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_DYN_DATA, HKLM, HKCU or HKDD";

// A registry call's failure on KEY (NAME: a value of it) in words.
std::string RegistryFailure(LONG rc, const std::string& key, const std::string& name = "") {
  // Maps the common failure codes to words about KEY or NAME; any other code is shown as KEY
  // followed by ErrorWords' text.
  if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
    return name.empty() ? "no key " + key : "no value " + name + " in " + key;
  }
  if (rc == static_cast<LONG>(ERROR_INVALID_PARAMETER)) return "not a key: " + key + " (" + kKeyRoots + ")";
  // This wording assumes the ERROR_ACCESS_DENIED came from a delete, whatever call produced it.
  if (rc == static_cast<LONG>(ERROR_ACCESS_DENIED)) return "a root key cannot be deleted: " + key;
  return key + ": " + ErrorWords(static_cast<uint32_t>(rc));
}

// A parse error of the text form without its "line N: ", for text that
// was built from the command line.
std::string WithoutLine(const std::string& error) {
  if (error.rfind("line ", 0) == 0) {
    const size_t colon = error.find(": ");
    if (colon != std::string::npos) return error.substr(colon + 2);
  }
  return error;
}

}  // namespace

int Reg(const Args& args, const Usage& usage) {
  if (args.empty()) return usage.Bad("reg needs export, import, set or delete", "reg");
  const std::string& verb = args[0];
  if (verb == "export") {
    if (args.size() > 2) return usage.Bad("reg export takes at most one KEY", "reg export");
    // No KEY gives the empty string, which the export takes as every root.
    const std::string key = args.size() == 2 ? args[1] : std::string();
    std::string text;
    LONG rc = RegExportText(key, &text);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, key).c_str());
      return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (verb == "import") {
    bool vol = false;
    std::string file;
    // --volatile may stand anywhere among the arguments; exactly one other argument is taken as
    // FILE.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--volatile") {
        vol = true;
      } else if (file.empty()) {
        file = args[i];
      } else {
        return usage.Bad("reg import takes one FILE, not also " + args[i], "reg import");
      }
    }
    if (file.empty()) return usage.Bad("reg import needs a FILE (\"-\": standard input)", "reg import");
    std::string text, why;
    if (!ReadAll(file, &text, &why)) {
      std::fprintf(stderr, "qzroot: %s\n", why.c_str());
      return 1;
    }
    std::string error;
    LONG rc = RegImportText(text, vol, &error);
    if (rc != 0) {
      const std::string shown = file == "-" ? "standard input" : file;
      // A parse error names where in the text it lies and that nothing was written; an error with
      // no text reports the registry call's code instead.
      if (!error.empty()) {
        std::fprintf(stderr, "qzroot: %s: %s (nothing of it applied)\n", shown.c_str(), error.c_str());
      } else {
        std::fprintf(stderr, "qzroot: %s cannot be applied: %s\n", shown.c_str(),
                     ErrorWords(static_cast<uint32_t>(rc)).c_str());
      }
      return 1;
    }
    return 0;
  }
  if (verb == "set") {
    if (args.size() != 4) return usage.Bad("reg set takes KEY NAME VALUE", "reg set");
    for (size_t i = 1; i < 4; ++i) {
      // A line break in KEY, NAME or VALUE would add extra lines to the REGEDIT4 text built below,
      // so it is refused.
      if (args[i].find_first_of("\r\n") != std::string::npos)
        return usage.Bad("KEY, NAME and VALUE hold no line break", "reg set");
    }
    // @ stays bare as the key's unnamed value; any other name is quoted as a REGEDIT4 value name.
    const std::string name = args[2] == "@" ? std::string("@") : Quote(args[2]);
    // Builds a three-line REGEDIT4 document holding one key line and one value line, so set goes
    // through the same parser and import path as reg import.
    const std::string text = "REGEDIT4\n[" + args[1] + "]\n" + name + "=" + args[3] + "\n";
    // The key and the value form are checked before the registry is
    // touched, and named as the command line gave them.
    std::vector<RegTextOp> ops;
    std::string error;
    if (!ParseRegText(text, &ops, &error)) {
      const std::string why = WithoutLine(error);
      // Parse errors about the key line become a message naming KEY as typed; all others are
      // reported as a bad VALUE.
      if (why.rfind("unknown root", 0) == 0 || why.rfind("a key line", 0) == 0) {
        std::fprintf(stderr, "qzroot: not a key: %s (%s)\n", args[1].c_str(), kKeyRoots);
      } else {
        // The generic "unknown value form" adds nothing to the hint, so it is dropped; more
        // specific reasons are appended after a colon.
        const std::string detail = why == "unknown value form" ? std::string() : ": " + why;
        std::fprintf(stderr, "qzroot: bad value form %s%s (VALUE is \"text\", dword:hhhhhhhh or hex:bb,...)\n",
                     args[3].c_str(), detail.c_str());
      }
      return 1;
    }
    // The text already parsed is now applied, never as volatile keys, and any failure is worded
    // against KEY.
    LONG rc = RegImportText(text, false, &error);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, args[1]).c_str());
      return 1;
    }
    return 0;
  }
  if (verb == "delete") {
    if (args.size() != 2 && args.size() != 3) return usage.Bad("reg delete takes KEY [NAME]", "reg delete");
    HKEY key = nullptr;
    LONG rc = RegOpenPath(args[1], false, &key);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, args[1]).c_str());
      return 1;
    }
    if (args.size() == 3) {
      // @ names the unnamed value, which the call takes as the empty name.
      rc = RegDeleteValueA(key, args[2] == "@" ? "" : args[2].c_str());
    } else {
      // The empty subkey name makes the key opened above the one to delete.
      rc = RegDeleteKeyA(key, "");
    }
    RegCloseKey(key);
    if (rc != 0) {
      // NAME is passed only for a value delete, so a not-found error reads "no value NAME" there
      // and "no key KEY" otherwise.
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, args[1], args.size() == 3 ? args[2] : "").c_str());
      return 1;
    }
    return 0;
  }
  return usage.Bad("unknown reg command " + verb, "reg");
}

}  // namespace qzroot
