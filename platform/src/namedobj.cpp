#include "platform/namedobj.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime.h"
#include "platform/sync.h"

namespace platform {

namespace {

// Kernel object names compare exactly: the file name hashes the name as
// written (FNV-1a, 64 bits).
std::string ExactHash(const char* name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char* p = name; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

class MutexObject : public KernelObject {
 public:
  int holder = -1;           // shared lock on <hash>.lock: the mutex exists while held
  int owner = -1;            // exclusive lock on <hash>.own while owned (named only)
  uint32_t ownerThread = 0;  // under the wait lock
  int depth = 0;
  bool named = false;

  ~MutexObject() override {
    if (owner >= 0) close(owner);
    if (holder >= 0) close(holder);
  }
  bool Waitable() const override { return true; }
  bool NeedsPolling() const override { return named; }
  bool TryAcquire(uint32_t tid) override {
    if (ownerThread == tid && depth > 0) {
      ++depth;
      return true;
    }
    if (depth > 0) return false;
    if (named && flock(owner, LOCK_EX | LOCK_NB) != 0) return false;
    ownerThread = tid;
    depth = 1;
    return true;
  }
};

// Opens the mutex's files; with `create` a missing mutex is made. Returns
// null with the last error set.
HANDLE OpenNamed(const char* name, bool create, bool initialOwner) {
  int folder = runtime::FolderFd("named");
  if (folder < 0) return nullptr;
  const std::string hash = ExactHash(name);
  // One guard lock serialises the existence check and the creation.
  int guard = openat(folder, "guard.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard < 0 || flock(guard, LOCK_EX) != 0) {
    if (guard >= 0) close(guard);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto m = std::make_shared<MutexObject>();
  m->named = true;
  const std::string lockFile = hash + ".lock";
  bool exists = false;
  int probe = openat(folder, lockFile.c_str(), O_RDWR | O_CLOEXEC);
  if (probe >= 0) {
    // Someone holds a shared lock exactly while the mutex exists.
    exists = flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (exists && runtime::ReadText(folder, lockFile) != name) {
      close(probe);
      close(guard);
      SetLastError(ERROR_ACCESS_DENIED);  // another name with the same hash
      return nullptr;
    }
    close(probe);
  }
  if (!exists && !create) {
    close(guard);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  m->holder = openat(folder, lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  m->owner = openat(folder, (hash + ".own").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m->holder < 0 || m->owner < 0 || flock(m->holder, LOCK_SH) != 0) {
    close(guard);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The name in the lock file tells the mutex from another of the same
  // hash: a mutex without it could not be opened again, so it is not made.
  if (!exists && !runtime::WriteLockText(m->holder, name)) {
    const int error = errno;
    close(guard);
    SetLastError(error == ENOSPC || error == EDQUOT ? ERROR_HANDLE_DISK_FULL : ERROR_GEN_FAILURE);
    return nullptr;
  }
  close(guard);
  if (initialOwner) {
    std::lock_guard<std::mutex> lock(WaitLock());
    m->TryAcquire(GetCurrentThreadId());
  }
  HANDLE h = RegisterHandle(m);
  SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

HANDLE CreateMutexA(void*, bool initialOwner, const char* name) {
  if (name == nullptr) {
    auto m = std::make_shared<MutexObject>();
    if (initialOwner) {
      m->ownerThread = GetCurrentThreadId();
      m->depth = 1;
    }
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(m);
  }
  return OpenNamed(name, true, initialOwner);
}

HANDLE OpenMutexA(uint32_t, bool, const char* name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return OpenNamed(name, false, false);
}

bool ReleaseMutex(HANDLE handle) {
  auto m = LookupHandleAs<MutexObject>(handle);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    if (m->depth <= 0 || m->ownerThread != GetCurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--m->depth == 0) {
      m->ownerThread = 0;
      if (m->named) flock(m->owner, LOCK_UN);
    }
  }
  NotifyWaiters();
  return true;
}

}  // namespace platform
