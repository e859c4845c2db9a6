// qzroot version: the version block of a host file shown, or written.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/wholefile.h"
#include "data/gen/versionwriter.h"
#include "platform/version.h"
#include "tools/qzroot/commands.h"

namespace qzroot {

using namespace platform;

int Version(const Args& args, const Usage& usage) {
  // show needs exactly one FILE after it. Any other shape of show falls through to the last checks
  // and gets its own usage message.
  if (args.size() == 2 && args[0] == "show") {
    const std::string& file = args[1];
    struct stat st {};
    // stat comes first so that a missing file, an unreadable one and a folder each get their own
    // message before any version block is looked for. Each of these cases exits 1.
    if (stat(file.c_str(), &st) != 0) {
      // errno is read inside the same call, before anything else can change it. The temporary
      // strings live until the end of the call, so their c_str pointers stay valid while fprintf
      // runs.
      std::fprintf(stderr, "qzroot: %s\n",
                   errno == ENOENT ? ("no file " + file).c_str()
                                   : ("cannot read " + file + ": " + std::strerror(errno)).c_str());
      return 1;
    }
    if (S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "qzroot: %s is a folder, not a file\n", file.c_str());
      return 1;
    }
    std::vector<uint8_t> block;
    if (!ReadVersionBlock(file, &block)) {
      std::fprintf(stderr, "qzroot: %s holds no version information (no sound version block at its end)\n",
                   file.c_str());
      return 1;
    }
    size_t offset = 0;
    uint32_t length = 0;
    if (FindVersionValue(block, "\\", &offset, &length) && length >= 16) {
      uint32_t ms = 0, ls = 0;
      common::LoadLe32At(block, offset + 8, &ms);
      common::LoadLe32At(block, offset + 12, &ls);
      std::printf("fixed %u.%u.%u.%u\n", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    }
    // The first translation's language and code page, as eight upper-case hex digits, name the
    // string table that FileVersion is read from. Language 0x0001 with code page 0x0002 gives
    // "00010002". Without a Translation value, the name written here is used.
    std::string table = "040904E4";
    if (FindVersionValue(block, "\\VarFileInfo\\Translation", &offset, &length) && length >= 4) {
      uint16_t lang = 0, cp = 0;
      common::LoadLe16At(block, offset, &lang);
      common::LoadLe16At(block, offset + 2, &cp);
      char text[16];
      std::snprintf(text, sizeof text, "%04X%04X", lang, cp);
      table = text;
      std::printf("translation %s\n", text);
    } else {
      std::printf("translation none\n");
    }
    if (FindVersionValue(block, "\\StringFileInfo\\" + table + "\\FileVersion", &offset, &length)) {
      // The value is taken at its stored length and then cut at its first NUL, so a terminator and
      // anything after it are not printed.
      std::string value(reinterpret_cast<const char*>(block.data() + offset), length);
      std::printf("FileVersion %s\n", value.substr(0, value.find('\0')).c_str());
    }
    return 0;
  }
  if (!args.empty() && args[0] == "write") {
    if (args.size() < 2) return usage.Bad("version write needs a FILE", "version write");
    qzdata::VersionFields f;
    bool haveVersion = false;
    // Options start after FILE and are read in pairs. A repeated --file-version keeps its last
    // value, and an option with no value after it is refused before the pair is looked at.
    for (size_t i = 2; i < args.size(); i += 2) {
      if (args[i] != "--file-version" && args[i] != "--translation") {
        return usage.Bad("unknown option of version write: " + args[i], "version write");
      }
      if (i + 1 >= args.size()) return usage.Bad(args[i] + " needs a value", "version write");
      const std::string badTranslation = "--translation takes LLLLCCCC (hex), several joined by \",\", or none; not " +
                                         args[i + 1];
      if (args[i] == "--file-version") {
        f.fileVersion = args[i + 1];
        haveVersion = true;
      } else if (args[i] == "--translation") {
        // LLLLCCCC, or several joined by "," (a value longer than four bytes).
        std::string list = args[i + 1];
        size_t comma = list.find(',');
        // When the first entry leaves f.translation empty, the loop below never runs and the rest
        // of the list is not parsed. Every later entry must yield a value.
        if (!qzdata::ParseTranslation(list.substr(0, comma), &f.translation)) {
          return usage.Bad(badTranslation, "version write");
        }
        while (comma != std::string::npos && f.translation) {
          list = list.substr(comma + 1);
          comma = list.find(',');
          std::optional<std::pair<uint16_t, uint16_t>> more;
          if (!qzdata::ParseTranslation(list.substr(0, comma), &more) || !more) {
            return usage.Bad(badTranslation, "version write");
          }
          f.moreTranslations.push_back(*more);
        }
      }
    }
    // Only --file-version is required. Without --translation, BuildVersionBlock gets the fields'
    // own defaults.
    if (!haveVersion) return usage.Bad("version write needs --file-version TEXT", "version write");
    std::vector<uint8_t> content;
    common::ReadWholeFile(args[1], &content);  // a missing file stamps as empty
    // The file's current bytes and the new block go to StampFile, which writes the file. Any
    // failure there is one message and exit 1.
    if (!qzdata::StampFile(args[1], content, qzdata::BuildVersionBlock(f))) {
      std::fprintf(stderr, "qzroot: cannot write %s\n", args[1].c_str());
      return 1;
    }
    return 0;
  }
  if (!args.empty() && args[0] == "show") return usage.Bad("version show takes one FILE", "version show");
  // args may be empty here, so args[0] is read only when the message names the unknown command.
  return usage.Bad(args.empty() ? std::string("version needs show or write") : "unknown version command " + args[0],
                   "version");
}

}  // namespace qzroot
