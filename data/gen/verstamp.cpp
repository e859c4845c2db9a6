// qzverstamp IN OUT --file-version TEXT [--translation LLLLCCCC|none] [--type app|dll]
// Copies IN to OUT with a version block appended (the build stamps the
// programs and libraries it installs into the system root).
#include <cstdio>
#include <string>
#include <vector>

#include "common/wholefile.h"
#include "data/gen/versionwriter.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: qzverstamp IN OUT --file-version TEXT [--translation X|none] [--type app|dll]\n");
    return 2;
  }
  qzdata::VersionFields f;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--file-version") {
      f.fileVersion = val;
    } else if (opt == "--translation") {
      if (!qzdata::ParseTranslation(val, &f.translation)) return 2;
    } else if (opt == "--type") {
      f.fileType = val == "dll" ? 2 : 1;
    } else {
      return 2;
    }
  }
  // One sized read: the programs stamped are tens of megabytes in the
  // sanitizer builds, where a character-by-character copy took seconds.
  std::vector<uint8_t> content;
  if (!common::ReadWholeFile(argv[1], &content)) return 1;
  // What the build installs is run or loaded: 0755 whatever the umask.
  return qzdata::StampFile(argv[2], content, qzdata::BuildVersionBlock(f), 0755) ? 0 : 1;
}
