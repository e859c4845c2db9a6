// Files: Windows paths inside the system root, and the file calls on them.
// CreateFileA, ReadFile and CloseHandle are those of platform/handle.h,
// which hands every name that no other service serves to this one.
//
// Callers rely on:
// - ResolveWindowsPath maps a Windows path to a host path. "\" and "/" both
//   separate, and empty components (two separators in a row) are skipped.
//   "C:" (either case) and a leading separator start at the system root, so
//   "C:\WINDOWS\SYSTEM\X" is <root>/windows/system/x; any other drive
//   letter, or a UNC or device path ("\\..."), is refused. A path without
//   either is relative to the process's current directory. Each component
//   resolves without regard to ASCII case (an exact match wins); "." is
//   skipped; ".." steps back only over a component the path itself named,
//   so no path leaves its starting folder. Missing components are kept as
//   written (the result need not exist).
// - CreateFileA of a file name opens an existing file (OPEN_EXISTING is the
//   only disposition served) for reading (GENERIC_READ) or reading and
//   writing (GENERIC_READ | GENERIC_WRITE), never a folder. The share mode is
//   kept with the handle but not enforced: every caller of this system lets
//   others read. Failures give INVALID_HANDLE_VALUE with the last error:
//   ERROR_PATH_NOT_FOUND for a refused path, ERROR_FILE_NOT_FOUND for a
//   missing file or a folder, ERROR_ACCESS_DENIED when the access asked for
//   is not allowed, ERROR_INVALID_PARAMETER for another access or
//   disposition.
// - ReadFile on a file handle reads up to the count asked at the current
//   position and reports how many it read; fewer at the end of the file is
//   success.
// - SetFilePointer moves to `distance` from the start (FILE_BEGIN, the only
//   method; with `high` set the two halves make one 64-bit position and the
//   new position's high half is stored back) and returns the new position;
//   a negative position or a handle that is not an open file gives
//   INVALID_SET_FILE_POINTER. A position past the end is allowed; reading
//   there gives 0 bytes.
// - GetFileSize gives the size (its high half through `high` when set), or
//   INVALID_FILE_SIZE for a handle that is not an open file.
// - DeleteFileA removes a file (never a folder) named by a Windows path:
//   ERROR_PATH_NOT_FOUND for a refused path, ERROR_FILE_NOT_FOUND for a
//   missing file, ERROR_ACCESS_DENIED for a folder or a file that cannot be
//   removed.
// - hooks::FailFileCallAt makes the n-th ReadFile or SetFilePointer on a
//   file from now fail (1 = the next one), so that every failure path of a
//   reader can be driven; 0 switches it off. hooks::OpenFiles counts the
//   open file handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/handle.h"

namespace platform {

inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

std::optional<std::string> ResolveWindowsPath(const char* path);

uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* high, uint32_t method);
uint32_t GetFileSize(HANDLE file, uint32_t* high);
bool DeleteFileA(const char* path);

namespace hooks {
void FailFileCallAt(long n);
long OpenFiles();
}  // namespace hooks

}  // namespace platform
