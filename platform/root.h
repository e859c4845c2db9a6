// The system root: one folder that stands for the Windows machine.
//
// Callers rely on: RootDirectory() is QZ_ROOT when set and non-empty, else a
// per-user folder; WindowsDirectory() and SystemDirectory() lie inside it.
// Windows paths: "C:\" is the root, "C:\WINDOWS" the Windows directory and
// "C:\WINDOWS\SYSTEM" the system directory (what GetWindowsDirectoryA and
// GetSystemDirectoryA answer, as Windows does: the length without the NUL,
// or the size needed with it when the buffer is short). MapWindowsPath
// turns a Windows path, or one relative to the root, into the host path by
// the rules of platform/files.h ResolveWindowsPath, so a path never leaves
// the root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string RootDirectory();
std::string WindowsDirectory();
std::string SystemDirectory();

// Full path of the entry of `directory` whose name equals `name` ignoring
// ASCII case; nullopt when there is none, the name is not a bare name, or
// the entry is (or is a link to) one of the root's own state files
// (registry.db, its log files and journal, debug.log, run/), which no
// caller may open.
std::optional<std::string> FindFileNoCase(const std::string& directory, std::string_view name);

// True when `name` is a plain file name: not empty, no '/' or '\\', no ':',
// not "." or "..".
bool IsBareFileName(std::string_view name);

// Makes the root's own state private, whatever the umask: the root folder
// 0700, and registry.db (made here when missing, before the database opens
// it), its -wal and -shm files and debug.log 0600; wider modes of an
// existing root are narrowed. The runtime folder keeps its own rule (0700,
// refused when wider). False when the root is missing or another user's.
// The registry calls it when it opens the database, also in a process
// that has connections open already (each library that carries this layer
// opens its own): the files are changed by their paths, and no descriptor
// of registry.db or its log files is opened and closed, since that would
// drop the process's record locks on them, SQLite's own included.
// Nothing else in any process of the root may open and close those files:
// the file calls of platform/files.h refuse every path that leads to them.
bool KeepRootPrivate();

// True when a host path, its links followed, leads to the root's own state
// (the registry's files, debug.log, run/): a tool that writes a file a
// user names (a window picture, say) refuses such a path.
bool IsRootStatePath(const std::string& hostPath);

std::optional<std::string> MapWindowsPath(std::string_view path);
uint32_t GetWindowsDirectoryA(char* buffer, uint32_t size);
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size);

}  // namespace platform
