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
// Starts the command line as a new process (normal priority, no inherited
// handles, default environment and directory) and closes its handles; the
// outcome goes to the debug channel under `tag`. False when not started.
bool StartProgram(const std::string& commandLine, const char* tag);

}  // namespace qzstatus
