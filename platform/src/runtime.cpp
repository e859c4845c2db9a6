/*
 * Keeps per-user runtime state in a run folder under the current root directory. It caches the
 * subfolders it opens for each root, claims lock files with flock, and keeps a registry of live
 * processes as <pid>.lock files. FolderFd is the entry point: it opens run and the named
 * subfolder, refuses either unless it passes Acceptable, and on its first success registers this
 * process. Callers then name files relative to the returned descriptor, through openat or through
 * /proc/self/fd paths for sockets. Everything cached is guarded by g_lock and keyed by root.
 */
#include "platform/runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "common/text.h"
#include "common/writeall.h"
#include "platform/handle.h"
#include "platform/root.h"
#include "platform/src/internal.h"

namespace platform::runtime {

namespace {

// Cached descriptors for one root: run, each opened subfolder by name, and the locked record that
// registers this process. registered is true only while that record is held.
struct RootFolders {
  int runFd = -1;
  std::map<std::string, int> subs;
  bool registered = false;
  int processLock = -1;
};

std::mutex g_lock;
// Created once and kept until exit. Callers index it with g_lock held, and operator[] adds an
// empty entry for a root not seen before.
std::map<std::string, RootFolders>& Roots() {
  static auto* roots = internal::KeptForProcessLife(new std::map<std::string, RootFolders>);
  return *roots;
}

// Accepts only a directory owned by the effective user with mode bits 077 clear: 0700 passes, 0750
// is refused. A failing fstat also refuses.
bool Acceptable(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Creates the folder with mode 0700 when it is missing and accepts one that already exists.
// O_NOFOLLOW refuses a symlink standing in its place.
int OpenDir(int at, const char* name) {
  if (mkdirat(at, name, 0700) != 0 && errno != EEXIST) return -1;
  return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

// Opens run/ of the current root; -1 when refused. Called with g_lock held.
int RunFd(RootFolders& folders, const std::string& root) {
  if (folders.runFd < 0) {
    int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return -1;
    folders.runFd = OpenDir(rootFd, "run");
    close(rootFd);
    if (folders.runFd < 0) return -1;
  }
  return Acceptable(folders.runFd) ? folders.runFd : -1;
}

// Reuses a cached descriptor while its folder still exists. Otherwise it creates or opens
// run/<sub> and caches it only if Acceptable passes.
int SubFd(RootFolders& folders, const std::string& root, const char* sub) {
  int run = RunFd(folders, root);
  if (run < 0) return -1;
  auto it = folders.subs.find(sub);
  if (it != folders.subs.end()) {
    struct stat st {};
    // A restart may have removed the folder: open it again.
    if (fstat(it->second, &st) == 0 && st.st_nlink > 0) return it->second;
    close(it->second);
    folders.subs.erase(it);
  }
  int fd = OpenDir(run, sub);
  if (fd < 0 || !Acceptable(fd)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  folders.subs[sub] = fd;
  return fd;
}

// Upper-cases ASCII letters before mixing in each byte, so names that differ only in ASCII case
// hash alike.
uint64_t Fnv1a(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    h ^= u;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Empties the folder but keeps the folder itself. All names are collected before anything is
// removed. A name that cannot be unlinked as a file is treated as a folder: it is emptied
// recursively, then removed.
void RemoveTree(int dirFd) {
  DIR* dir = fdopendir(dup(dirFd));
  if (dir == nullptr) return;
  rewinddir(dir);  // the duplicate shares the folder descriptor's offset
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  for (const auto& n : names) {
    if (unlinkat(dirFd, n.c_str(), 0) == 0) continue;
    int sub = openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (sub >= 0) {
      RemoveTree(sub);
      close(sub);
    }
    unlinkat(dirFd, n.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

std::string RuntimeDirectory() { return RootDirectory() + "/run"; }

// Registration runs after the guard is released because RegisterProcess takes the same
// non-recursive mutex. The cache owns the returned descriptor, so callers must not close it.
int FolderFd(const char* sub) {
  std::string root = RootDirectory();
  int fd;
  bool needRegister = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    RootFolders& folders = Roots()[root];
    fd = SubFd(folders, root, sub);
    needRegister = fd >= 0 && !folders.registered;
  }
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (needRegister) RegisterProcess();
  return fd;
}

// Sixteen hex digits plus the terminator fill the 17-byte buffer exactly.
std::string HashName(std::string_view name) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  return text;
}

std::string FdPath(int folderFd, const std::string& file) {
  return "/proc/self/fd/" + std::to_string(folderFd) + "/" + file;
}

// Fails rather than truncate when the path and its terminator do not fit sun_path. The length
// counts the terminator.
bool SocketAddress(int folderFd, const std::string& file, sockaddr_un* addr, socklen_t* len) {
  std::string path = FdPath(folderFd, file);
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Creates the file with mode 0600 if needed. The returned descriptor holds the exclusive lock
// until it is closed, and errno keeps the flock error on failure.
int TakeLock(int folderFd, const std::string& file) {
  int fd = openat(folderFd, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // LockHeld probes with a shared lock held for an instant; a few short
  // retries keep such a probe from refusing the claim. A live holder keeps
  // its lock and still refuses it, about 2 ms later.
  int tries = 0;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e != EWOULDBLOCK || ++tries >= 10) {
      close(fd);
      errno = e;
      return -1;
    }
    usleep(200);
  }
  return fd;
}

// The shared probe fails with EWOULDBLOCK only while another open file holds the exclusive lock. A
// probe that succeeds is released by the close, and a missing file counts as not held.
bool LockHeld(int folderFd, const std::string& file) {
  int fd = openat(folderFd, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Truncating and rewinding first lets shorter text fully replace older contents.
bool WriteLockText(int fd, const std::string& text) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
  return common::WriteAll(fd, text.data(), text.size());
}

std::string ReadText(int folderFd, const std::string& file) {
  int fd = openat(folderFd, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The record stays open in processLock, so its lock lasts until the process ends or
// ClearRuntimeFolder closes it.
void RegisterProcess() {
  std::string root = RootDirectory();
  std::lock_guard<std::mutex> guard(g_lock);
  RootFolders& folders = Roots()[root];
  if (folders.registered) return;
  int proc = SubFd(folders, root, "proc");
  if (proc < 0) return;
  // The record is locked under a name that listings skip and only then
  // renamed into place: a listing that finds <pid>.lock unlocked removes it
  // as a dead process's, so it must never see a live one before its lock.
  const std::string pid = std::to_string(getpid());
  int fd = TakeLock(proc, pid + ".new");
  if (fd < 0) return;
  if (renameat(proc, (pid + ".new").c_str(), proc, (pid + ".lock").c_str()) != 0) {
    close(fd);
    return;
  }
  folders.processLock = fd;
  folders.registered = true;
}

// Only names ending in .lock count, which skips records still named .new. The shortest valid name
// is six characters long, as in 1.lock.
std::vector<pid_t> LiveProcesses() {
  std::vector<pid_t> pids;
  int proc = FolderFd("proc");
  if (proc < 0) return pids;
  DIR* dir = fdopendir(dup(proc));
  if (dir == nullptr) return pids;
  rewinddir(dir);  // the duplicate shares the folder descriptor's offset
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.push_back(e->d_name);
  closedir(dir);
  for (const auto& n : names) {
    if (n.size() < 6 || n.compare(n.size() - 5, 5, ".lock") != 0) continue;
    // atol reads the leading digits, so 1234.lock gives 1234. A name without leading digits gives
    // 0 and is skipped.
    pid_t pid = static_cast<pid_t>(std::atol(n.c_str()));
    if (pid <= 0) continue;
    if (pid == getpid() || LockHeld(proc, n)) {
      pids.push_back(pid);
    } else {
      unlinkat(proc, n.c_str(), 0);  // a dead process's record
    }
  }
  return pids;
}

std::vector<pid_t> LiveProcessesRunning(std::string_view program) {
  std::vector<pid_t> found;
  for (pid_t pid : LiveProcesses()) {
    char exe[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    const std::string_view path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (common::EqualNoCaseAscii(name, program)) found.push_back(pid);
  }
  return found;
}

bool PeerIsSameUser(int socketFd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

// Closing the cached subfolders and the process record unregisters this process, so the next
// FolderFd registers it again.
bool ClearRuntimeFolder() {
  std::string root = RootDirectory();
  std::lock_guard<std::mutex> guard(g_lock);
  RootFolders& folders = Roots()[root];
  int run = RunFd(folders, root);
  if (run < 0) return false;
  RemoveTree(run);
  for (auto& sub : folders.subs) close(sub.second);
  folders.subs.clear();
  if (folders.processLock >= 0) close(folders.processLock);
  folders.processLock = -1;
  folders.registered = false;
  return true;
}

}  // namespace platform::runtime
