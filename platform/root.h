// The system root: one folder that stands for the Windows machine.
//
// Callers rely on: RootDirectory() is QZ_ROOT when set and non-empty, else a
// per-user folder; WindowsDirectory() and SystemDirectory() lie inside it.
// FindFileNoCase looks a bare file name up in a folder the way Windows does
// (case-insensitively) and never leaves that folder: names holding a path
// separator, "." or ".." are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string RootDirectory();
std::string WindowsDirectory();
std::string SystemDirectory();

// Full path of the entry of `directory` whose name equals `name` ignoring
// ASCII case; nullopt when there is none or the name is not a bare name.
std::optional<std::string> FindFileNoCase(const std::string& directory, std::string_view name);

// True when `name` is a plain file name: not empty, no '/' or '\\', no ':',
// not "." or "..".
bool IsBareFileName(std::string_view name);

}  // namespace platform
