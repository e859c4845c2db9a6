// Where an outside file of the status programs lies: the version library's
// VerFindFile (not shared) with the Windows directory and the system
// directory. A copy outside the system directory counts as missing (the
// file is always loaded or started from the system directory by name); a
// file found nowhere is each caller's to handle.
#pragma once

#include <cstdint>
#include <string>

namespace qzstatus {

// VerFindFile's result for the file.
uint32_t FindSystemFile(const char* fileName);
// VFF_CURNEDEST: the copy found lies outside the system directory.
bool IsMisplaced(const char* fileName);
// The file's path in the system directory ("C:\WINDOWS\SYSTEM\NAME").
std::string SystemFilePath(const char* fileName);

}  // namespace qzstatus
