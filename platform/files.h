// Files: Windows paths inside the system root, and the file calls the
// libraries and programs make on them.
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
// - CreateFileA opens an existing file (kOpenExisting is the only creation
//   mode) for reading (kGenericRead) or reading and writing (kGenericRead |
//   kGenericWrite), never a folder. The share mode is kept with the handle
//   but not enforced: every caller of this system lets others read. It
//   returns kInvalidFileHandle when the path is refused, missing or cannot
//   be opened with the access asked for.
// - ReadFile reads up to `count` bytes at the current position and reports
//   how many it read; fewer than asked at the end of the file is success.
// - SetFilePointer moves to `distance` from the start (kFileBegin, the only
//   method) and returns the new position; a negative position, or a handle
//   that is not open, gives kInvalidSetFilePointer. A position past the end
//   is allowed; reading there gives 0 bytes.
// - GetFileSize gives the size (its high half through `high` when set), or
//   kInvalidFileSize for a bad handle.
// - CloseFileHandle closes the handle; false for an invalid one.
// - hooks::FailFileCallAt makes the n-th ReadFile or SetFilePointer call from
//   now fail (1 = the next one), so that every failure path of a reader can
//   be driven; 0 switches it off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileObject;
using FileHandle = FileObject*;

inline FileHandle const kInvalidFileHandle = reinterpret_cast<FileHandle>(~uintptr_t{0});

inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kFileShareRead = 0x00000001u;
inline constexpr uint32_t kFileShareWrite = 0x00000002u;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kFileAttributeNormal = 0x00000080u;
inline constexpr uint32_t kFileBegin = 0;
inline constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
inline constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

std::optional<std::string> ResolveWindowsPath(const char* path);

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation,
                       uint32_t attributes);
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* read);
uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* high, uint32_t method);
uint32_t GetFileSize(FileHandle file, uint32_t* high);
bool CloseFileHandle(FileHandle file);

namespace hooks {
void FailFileCallAt(long n);
// Files opened through CreateFileA and not yet closed.
long OpenFiles();
}  // namespace hooks

}  // namespace platform
