// The "[Rename]" sections of WININIT.INI, as the simulated restart reads
// them. Internal to the files service (and its tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {

struct RenameEntry {
  std::string target;  // "NUL": delete the source
  std::string source;
};

// The entries of every "[Rename]" section of `text` (lines "target=source",
// split at the first '=', blanks around each side dropped; blank lines,
// ";" comments and lines without '=' or without a source are passed over),
// and the text without those sections (their header lines and everything up
// to the next section header), the other lines' bytes kept as they were.
// A section header is a line whose first character other than a blank is
// '['; "[Rename]" compares without regard to case and blanks around it.
std::string TakeRenameSections(std::string_view text, std::vector<RenameEntry>* entries);

}  // namespace platform::internal
