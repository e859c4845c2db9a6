// Folders the tools make for themselves: a scratch folder under TMPDIR, and
// a folder at a path the user names that the tool may later make anew.
//
// Callers rely on:
// - MakeScratchFolder("printerstatus") makes a new private folder
//   $TMPDIR/printerstatus-XXXXXX (/tmp when TMPDIR is unset or empty) and
//   gives its path, or "" when none can be made.
// - TakeOwnFolder(tool, path, &why) takes `path` for `tool` when it does not
//   exist (it is made, with its missing parents), when it is an empty
//   folder, or when it is a folder that `tool` made earlier: one holding
//   `tool`'s mark, whose entries are then removed (the folder itself stays).
//   The folder then holds the mark and nothing else, and the result is
//   true. Anything else (a file, a folder holding what the tool did not
//   make, another tool's mark) is left exactly as it was: false, with `why`
//   one line naming the path and the reason.
// - The mark is the file ".qz-made-by" (kMarkFile) whose first line is the
//   tool's name; scripts/lib/ownfolder.sh writes and checks the same mark.
#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr char kMarkFile[] = ".qz-made-by";

std::string MakeScratchFolder(std::string_view prefix);

bool TakeOwnFolder(std::string_view tool, const std::string& path, std::string* why);

}  // namespace common
