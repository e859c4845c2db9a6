// Seams between the services of this layer (not for callers outside it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
