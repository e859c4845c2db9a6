// Seams between the services of this layer (not for callers outside it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/handle.h"

#if defined(__SANITIZE_ADDRESS__)
#define QZ_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_LEAK_CHECKER 1
#endif
#endif
#ifdef QZ_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::internal {

// The layer's process-wide state is allocated once and never freed, so that
// it outlives the static destructors of threads still running at exit. A
// library carrying its own copy of the layer may be unloaded with that
// state still allocated: the leak checker is told it is kept on purpose.
template <class T>
T* KeptForProcessLife(T* object) {
#ifdef QZ_LEAK_CHECKER
  __lsan_ignore_object(object);
#endif
  return object;
}

// CreateFileA of a name beginning "\\.\mailslot\".
HANDLE OpenMailslotForWrite(const char* name, uint32_t access, uint32_t share, uint32_t disposition);

// The socket of a mailslot read handle (readable while a datagram waits),
// or -1 for any other handle. WaitingSlotMessage: whether a message of this
// user waits on it (datagrams of other users are dropped).
int MailslotDescriptor(HANDLE slot);
bool WaitingSlotMessage(HANDLE slot);

// CreateFileA of any other name: a file (platform/files.h).
HANDLE OpenDiskFile(const char* name, uint32_t access, uint32_t share, uint32_t disposition);

// The root's own state, directly below the root folder: the registry's
// database with its log files and journal, the debugger log and the
// runtime folder. They are no part of the Windows file system the programs
// see. POSIX record locks belong to the process, and closing any
// descriptor of a file drops every lock the process holds on it, SQLite's
// own included: so no file call of this layer opens a descriptor of them.
inline constexpr const char* kRootStateNames[] = {"registry.db",         "registry.db-wal", "registry.db-shm",
                                                  "registry.db-journal", "debug.log",       "run"};
// True when `name`, an entry of the root folder, is one of them (ASCII case
// ignored, as Windows names are).
bool IsRootStateName(std::string_view name);

// A Windows path resolved for the file calls. `fromRoot`: it starts at the
// root (a drive or a leading separator), and `first` is then its first
// component below the root as resolved (empty for the root itself).
// `plain`: no component on the way is a link or an entry of a kind the
// folder listing does not tell, no folder on the way could not be listed,
// and the path does not start at the current folder; the host path then
// names its place as it stands, and the lexical check is the whole check.
struct ResolvedPath {
  std::string host;
  bool fromRoot = false;
  std::string first;
  bool plain = true;
};
// 0; ERROR_PATH_NOT_FOUND for a path the rules refuse; ERROR_ACCESS_DENIED
// for one that names the root's own state as it stands (links on the way
// are not looked at: see LeadsToRootState).
uint32_t ResolveForFiles(const char* path, ResolvedPath* resolved);

// The entry of `directory` whose name equals `name` ignoring ASCII case (an
// exact match wins), as FindFileNoCase; `unsure` (when given) is set when
// the entry is a link or of a kind the listing does not tell, or when the
// folder exists but cannot be listed.
std::optional<std::string> FindEntryNoCase(const std::string& directory, std::string_view name, bool* unsure);

// True when the host path, its links followed (the last one too with
// `followLast`), leads to the root's own state. The kernel resolves it
// (a descriptor opened with O_PATH, which holds and drops no lock); a path
// that leads nowhere is no such place.
bool LeadsToRootState(const std::string& hostPath, bool followLast);

// Opens the file at a host path as open(2) does with `flags`, links
// followed, but never a descriptor of the root's own state (-1 with
// EACCES). `plain`: the caller resolved the path and saw no link on it,
// so it is opened at once (a link put in the last place since gives
// ELOOP); otherwise it is opened with O_PATH first, checked where it
// really leads and then reopened through that descriptor, so nothing can
// change in between.
int OpenNotRootState(const std::string& hostPath, int flags, bool plain);

// The Windows error for a failed host file call (errno); `missing` for
// ENOENT. MissingError tells a missing file (its folder exists) from a
// missing folder.
uint32_t ErrorFromErrno(int error, uint32_t missing);
uint32_t MissingError(const std::string& hostPath);

// Opens a host file and takes a shared lock on it (the mark of a file in
// use); the descriptor, or -1. ReleaseFileLock closes it.
int HoldFileInUse(const std::string& hostPath);
void ReleaseFileLock(int fd);

// The place a change of a file goes to: the folder that holds the entry
// (an O_PATH descriptor) and the entry's name in it, with the same place as
// a host path for the checks that only read.
struct ChangePlace {
  ChangePlace() = default;
  ~ChangePlace();
  ChangePlace(const ChangePlace&) = delete;
  ChangePlace& operator=(const ChangePlace&) = delete;
  int folder = -1;
  std::string name;
  std::string host;
};

// Finds the place for a change of the host path. Inside the root every link
// on the way (and the last one too with `followLast`) is followed and must
// stay in the root; then the folder is opened from a descriptor of the
// root, by openat2 with RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS where the
// kernel has it, else one folder at a time without following links. A path
// outside the root is taken as it stands. 0, ERROR_ACCESS_DENIED for a link
// out of the root, ERROR_PATH_NOT_FOUND for a missing folder.
uint32_t PlaceForChange(const std::string& hostPath, bool followLast, ChangePlace* place);
// The same for a change that only the root may take (the restart's steps):
// a path outside the root, or the root itself, is ERROR_ACCESS_DENIED.
uint32_t PlaceInRoot(const std::string& hostPath, bool followLast, ChangePlace* place);
// The Windows path ("C:\" and the components below the root, joined by
// "\") of a host path that lies in the root, by either spelling of the
// root; nullopt for one outside it.
std::optional<std::string> WindowsPathOfHost(const std::string& hostPath);
// Tests: the walk one folder at a time even where openat2 exists.
void ForceComponentWalk(bool force);
bool Openat2Used();

// Records an accepted delayed move (newName empty: delete); false with
// ERROR_BADDB when the database cannot be used.
bool RecordDelayedMove(const char* existing, const char* newName);

}  // namespace platform::internal
