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
// - The root's own state is no part of the Windows file system: the
//   entries "registry.db", "registry.db-wal", "registry.db-shm",
//   "registry.db-journal", "debug.log" and "run" of the root folder (names
//   compared without regard to ASCII case), and everything below "run".
//   ResolveWindowsPath refuses a path that names one, by any spelling
//   ("C:\REGISTRY.DB", "\registry.db", "C:\WINDOWS\..\Registry.DB", one
//   relative to a current folder in the root) or through links on the way
//   that lead there, and so does every call below: CreateFileA, DeleteFileA
//   and MoveFileExA (at either end, now or delayed) fail with
//   ERROR_ACCESS_DENIED, FindFirstFileA with ERROR_FILE_NOT_FOUND (or
//   ERROR_PATH_NOT_FOUND for a folder of it) and never lists them in the
//   root folder, FileInUse holds nothing, ReplaceFileWhole and MakeFolders
//   fail with ERROR_ACCESS_DENIED, and the restart's steps report error 5.
//   None of them opens a descriptor of those files: POSIX record locks
//   belong to the process, and closing any descriptor of a file drops every
//   lock the process holds on it, SQLite's own included. A path with no link
//   on it is checked by its resolved names alone; a read through a link is
//   looked at where it really leads, by a descriptor opened with O_PATH
//   (which holds and drops no lock) and reopened once checked. A last link
//   that a delete or move changes goes or moves itself, as every link does.
// - RootDataPath is the form for a Windows path that the root's own data
//   holds (WININIT.INI, the delayed-move record, a registry value such as
//   the Startup folder): one with neither a drive nor a leading separator
//   is taken from "C:\", never from the current directory of whichever
//   program reads it; any other comes back as it is. A path that a program
//   was given (its command line, its caller) keeps its current directory.
// - CreateFileA of a file name opens a file for reading (GENERIC_READ) or
//   reading and writing (GENERIC_READ | GENERIC_WRITE), never a folder.
//   OPEN_EXISTING opens an existing file; OPEN_ALWAYS also creates a missing
//   one, CREATE_ALWAYS creates or empties it, CREATE_NEW creates it and
//   fails with ERROR_FILE_EXISTS when it exists (creating needs the write
//   access; a new file gets mode 0644 in an existing folder). The share
//   mode is kept with the handle but not enforced: every caller of this
//   system lets others read. Failures give INVALID_HANDLE_VALUE with the
//   last error: ERROR_PATH_NOT_FOUND for a refused path or a missing folder,
//   ERROR_FILE_NOT_FOUND for a missing file or a folder, ERROR_ACCESS_DENIED
//   when the access asked for is not allowed, ERROR_INVALID_PARAMETER for
//   another access or disposition.
// - WriteFile on a file opened for writing writes the bytes at the current
//   position and reports them all written.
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
// - Files in use: a library, driver or VxD loaded from a file holds a shared
//   lock (flock) on it while loaded, and FileInUse marks a file the same way
//   for as long as the object lives (tests, stand-ins). The lock belongs to
//   the file, so a file reached through a link shares it with every other
//   path to it.
// - DeleteFileA deletes a file (a link itself, never what it points to).
//   ERROR_FILE_NOT_FOUND when it is missing, ERROR_PATH_NOT_FOUND for a
//   refused path or a missing folder, ERROR_ACCESS_DENIED for a folder and
//   for a file in use (another holder's lock, this process's own loads
//   included).
// - MoveFileExA moves a file inside the root: to an existing name only with
//   MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS), never a file in
//   use (ERROR_ACCESS_DENIED) or a folder. With MOVEFILE_DELAY_UNTIL_REBOOT
//   it moves nothing now: it fails with ERROR_CALL_NOT_IMPLEMENTED, as
//   Windows 98 does, unless the root's setting accepts delayed moves
//   (SetDelayedMovesAccepted); then the move (a null or empty new name
//   deletes the file at the restart) is recorded for the simulated restart,
//   in the order asked, and the call succeeds. The setting and the record
//   live in the root's database; the record goes at the restart. A path
//   with a drive or a leading separator is recorded as given; any other is
//   the caller's, from its current directory, and is recorded as the
//   Windows path ("C:\...") of the place it names there, or refused with
//   ERROR_ACCESS_DENIED when that place lies outside the root (the restart
//   changes nothing but the root).
// - FindFirstFileA takes a path whose last component may hold "*" (any run
//   of characters) and "?" (any one character), matched without regard to
//   ASCII case; the folder part resolves as above. Matches come in the
//   order of their names (ASCII case folded), files and folders alike ("."
//   and ".." are never listed), each with its attributes, size and name (a
//   name of 260 characters or more is passed over). No match gives
//   INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND, a missing folder
//   ERROR_PATH_NOT_FOUND. FindNextFileA gives the next match, then false with
//   ERROR_NO_MORE_FILES; FindClose closes the search. The names are listed
//   once, at FindFirstFileA, so deleting found files does not upset the
//   walk.
// - The simulated restart's file steps (RunRestartFileSteps), in this
//   order: the "[Rename]" sections of the Windows directory's WININIT.INI
//   (name found without regard to case; a section header compares without
//   regard to case and blanks around it) are carried out, line by line:
//   "NUL=path" deletes the file, "new=old" moves old to new (replacing it);
//   then those sections are taken out of the file (the file goes when
//   nothing but blank lines is left). Then the accepted delayed moves are
//   carried out and their record is cleared. Paths are Windows paths of
//   the root's own data (RootDataPath: one without a drive or a leading
//   separator starts at "C:\", whatever folder the restart runs in) and
//   never leave the root. Each step gives one line for the caller's report.
// - Links: no call that changes a file (CreateFileA with write access,
//   DeleteFileA, MoveFileExA at either end, the restart's steps,
//   ReplaceFileWhole, MakeFolders) reaches outside the root through a
//   symbolic link: a link on the way whose target lies outside the root
//   (and the last one, where the call writes through it) is refused with
//   ERROR_ACCESS_DENIED. A link that stays inside the root works as the
//   place it names. Deleting or moving a link moves the link itself, and
//   reading through a link out of the root stays allowed (the system
//   directory's files may be links to a build).
// - ReplaceFileWhole puts `size` bytes in place of the file at a host path
//   in one step: written to a new file beside it, which gets the old
//   file's mode and owner (`mode` when given, 0644 for a new file), then
//   renamed over it (a link is replaced, not written through). A failure
//   leaves the old file whole and gives false with the last error.
// - MakeFolders makes every missing folder of a host path with `mode`,
//   whatever the umask; false with the last error.
// - hooks::FailFileCallAt makes the n-th ReadFile or SetFilePointer on a
//   file from now fail (1 = the next one), so that every failure path of a
//   reader can be driven; 0 switches it off. hooks::OpenFiles counts the
//   open file handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"

namespace platform {

inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

std::optional<std::string> ResolveWindowsPath(const char* path);
std::string RootDataPath(std::string_view path);

uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* high, uint32_t method);
uint32_t GetFileSize(HANDLE file, uint32_t* high);

inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr uint32_t MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t MAX_PATH = 260;

bool DeleteFileA(const char* path);
bool MoveFileExA(const char* existing, const char* newName, uint32_t flags);

struct WIN32_FIND_DATAA {
  uint32_t dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwReserved0;
  uint32_t dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
bool FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
bool FindClose(HANDLE search);

// A mark that a file is in use, held while the object lives (the lock a
// loaded library holds). held() is false when the file could not be opened.
class FileInUse {
 public:
  // `path`: a Windows path, or a host path starting with '/' (tests).
  explicit FileInUse(const std::string& path);
  ~FileInUse();
  FileInUse(const FileInUse&) = delete;
  FileInUse& operator=(const FileInUse&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The root's setting for MOVEFILE_DELAY_UNTIL_REBOOT (false, refused, in a
// fresh root); false when the database cannot be used.
bool SetDelayedMovesAccepted(bool accept);
bool DelayedMovesAccepted();

struct DelayedMove {
  std::string existing;  // as given
  std::string newName;   // empty: delete
};
std::vector<DelayedMove> ListDelayedMoves();

// `mode` -1: the old file's mode (0644 when there is none).
bool ReplaceFileWhole(const std::string& hostPath, const void* data, size_t size, int mode = -1);
bool MakeFolders(const std::string& hostPath, int mode = 0700);

// Carries out the file steps of the simulated restart; one line per step.
std::vector<std::string> RunRestartFileSteps();

namespace hooks {
void FailFileCallAt(long n);
long OpenFiles();
}  // namespace hooks

}  // namespace platform
