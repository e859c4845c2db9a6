// Help and version for the project's own programs (the tools, the stand-ins,
// the simulated printer): each answers --help with its text on standard
// output and --version with the package version, both with exit 0, before
// it reads any other argument; a wrong argument is named on standard error
// in one line before the usage, with exit 2.
//
// The deliverables keep the command lines they have: none of them calls this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common::cli {

// The package version, as the build stamps it into the status programs'
// version blocks ("0.1").
std::string_view PackageVersion();

// When argv[1] is "--help" or "-h", prints `help` (which ends with a newline)
// to standard output; when it is "--version", prints "PROGRAM VERSION". Then
// returns true and sets *exitCode to 0 (1 when standard output could not be
// written). Otherwise returns false and leaves *exitCode alone.
bool AnswerHelpOrVersion(int argc, char* const* argv, std::string_view program, std::string_view help, int* exitCode);

// Prints "PROGRAM: WHY" and then `usage` (which ends with a newline) to
// standard error, and returns 2, the exit code of a command line that cannot
// be read.
int UsageError(std::string_view program, std::string_view why, std::string_view usage);

// A whole number in `text` (decimal; with base 0 also 0x... hex and 0...
// octal, as strtoul reads them) of at most `max`: true and *out set, or
// false for anything else (empty, a sign, a trailing character, too large).
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* out, int base = 10);

// The help paragraph of every program that works on a system root: how the
// root is chosen (platform/root.h RootDirectory has the same rule).
inline constexpr std::string_view kRootHelp =
    "The system root (the folder that stands for the Windows machine) is the one\n"
    "QZ_ROOT names; without QZ_ROOT, $XDG_DATA_HOME/qzroot, else\n"
    "~/.local/share/qzroot. qzroot init makes a root.\n";

// The check every program that works on a system root makes before it
// touches anything: when `root` is not a folder, prints "PROGRAM: no system
// root at ROOT: qzroot init makes one" to standard error and returns true.
bool NoRootAt(std::string_view program, const std::string& root);

}  // namespace common::cli
