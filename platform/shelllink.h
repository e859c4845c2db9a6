// The shell link object, as the status programs use it for their Startup
// shortcut: one call in place of the object sequence (initialise, create
// the link, set its path, description and arguments, save it through its
// persist-file interface, release).
//
// Callers rely on:
// - CreateShellLink writes a small text file at the host path that
//   `shortcutPath` (a Windows path, platform/files.h) maps to, replacing
//   one there: the lines "[QZ Shell Link]", "Target=<target>",
//   "Arguments=<arguments>" and "Description=<description>" (null texts
//   written empty). It returns S_OK, or E_FAIL when the path is refused,
//   its folder is missing or the file cannot be written (nothing is left
//   half written: the text goes to a temporary file renamed into place).
// - ReadShellLink reads such a file back (for tests and tools); false when
//   the file is missing or is no link file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

HRESULT CreateShellLink(const char* target, const char* shortcutPath, const char* description, const char* arguments);

struct ShellLinkInfo {
  std::string target;
  std::string arguments;
  std::string description;
};
bool ReadShellLink(const char* shortcutPath, ShellLinkInfo* info);

}  // namespace platform
