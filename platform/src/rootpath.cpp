// Changes of files inside the root: the place a change goes to is found
// with every link on the way followed by hand and checked to stay in the
// root, then its folder is opened from a descriptor of the root, by
// openat2 confined to the root where the kernel has it, else one folder at
// a time without following links. Reads are not confined: a link out of the
// root (the system directory's files linked to a build) is read through.
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/writeall.h"
#include "platform/files.h"
#include "platform/root.h"
#include "platform/src/internal.h"

namespace platform {

namespace {

// 1: openat2 answers; 0: not known yet; -1: the kernel has none.
std::atomic<int> g_openat2{0};
std::atomic<bool> g_forceWalk{false};

constexpr int kMaxLinks = 40;

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The components of a path, empty ones and "." dropped, ".." kept.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    std::string part = path.substr(i, j - i);
    i = j;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

// Lexical form of an absolute path: no empty components, "." or "..".
std::string Lexical(const std::string& path) {
  std::vector<std::string> out;
  for (auto& part : Components(path)) {
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else {
      out.push_back(part);
    }
  }
  std::string text;
  for (const auto& part : out) text += "/" + part;
  return text.empty() ? "/" : text;
}

// The rest of `path` below `prefix` ("" for the prefix itself); false when
// the path does not lie there.
bool Below(const std::string& path, const std::string& prefix, std::string* rest) {
  if (prefix == "/") {
    *rest = path.substr(1);
    return true;
  }
  if (path == prefix) {
    rest->clear();
    return true;
  }
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/') {
    *rest = path.substr(prefix.size() + 1);
    return true;
  }
  return false;
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i == 0 ? "" : "/") + parts[i];
  return text;
}

// Opens the folder `rel` (no links in it when it was checked) below the
// root's descriptor; -1 with errno.
int OpenBelowRoot(int rootFd, const std::string& rel) {
  const std::string path = rel.empty() ? "." : rel;
  if (!g_forceWalk.load(std::memory_order_relaxed) && g_openat2.load(std::memory_order_relaxed) >= 0) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) {
      g_openat2.store(1, std::memory_order_relaxed);
      return static_cast<int>(fd);
    }
    g_openat2.store(-1, std::memory_order_relaxed);
  }
  // One folder at a time; a link that appeared since the check is refused.
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  for (const auto& part : Components(path)) {
    if (fd < 0) return -1;
    int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = next;
  }
  return fd;
}

// The root as named (absolute, lexical) and as it really is (links
// resolved; the named form when the root does not exist).
struct RootSpellings {
  std::string text;
  std::string real;
  bool exists = false;
};

RootSpellings Spellings() {
  RootSpellings r;
  r.text = Lexical(Absolute(RootDirectory()));
  char realRoot[PATH_MAX];
  r.exists = ::realpath(r.text.c_str(), realRoot) != nullptr;
  r.real = r.exists ? Lexical(realRoot) : r.text;
  return r;
}

// The rest of a host path below the root, by either spelling; false when
// it lies outside.
bool BelowRoot(const RootSpellings& root, const std::string& hostPath, std::string* rest) {
  const std::string lexical = Lexical(Absolute(hostPath));
  return Below(lexical, root.text, rest) || Below(lexical, root.real, rest);
}

// The path the kernel has for an open descriptor (one opened with O_PATH
// holds and drops no record lock).
bool DescriptorPath(int fd, std::string* path) {
  char text[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), text, sizeof text - 1);
  if (n <= 0 || text[0] != '/') return false;
  path->assign(text, static_cast<size_t>(n));
  return true;
}

// Whether a path with no link left in it names the root's own state. Only
// a path that holds one of its names needs the root's spellings.
bool RealIsRootState(const std::string& real) {
  bool named = false;
  for (const auto& part : Components(real)) named = named || internal::IsRootStateName(part);
  if (!named) return false;
  std::string rest;
  if (!BelowRoot(Spellings(), real, &rest) || rest.empty()) return false;
  return internal::IsRootStateName(rest.substr(0, rest.find('/')));
}

uint32_t OpenPlain(const std::string& path, internal::ChangePlace* place) {
  const size_t cut = path.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  place->name = cut == std::string::npos ? path : path.substr(cut + 1);
  place->host = path;
  if (place->name.empty() || place->name == "." || place->name == "..") return ERROR_PATH_NOT_FOUND;
  place->folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place->folder < 0) return internal::ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
  // A folder reached through a link may be the root or lie in it.
  std::string real;
  if (DescriptorPath(place->folder, &real) && RealIsRootState(real + "/" + place->name)) return ERROR_ACCESS_DENIED;
  return 0;
}

}  // namespace

namespace internal {

ChangePlace::~ChangePlace() {
  if (folder >= 0) ::close(folder);
}

namespace {

uint32_t Place(const std::string& hostPath, bool followLast, bool rootOnly, ChangePlace* place) {
  if (place->folder >= 0) ::close(place->folder);
  place->folder = -1;
  if (hostPath.empty()) return ERROR_PATH_NOT_FOUND;
  const RootSpellings root = Spellings();
  const std::string& rootText = root.text;
  const std::string& rootReal = root.real;
  const bool rootExists = root.exists;
  const std::string wanted = Absolute(hostPath);
  std::string rest;
  // A path of the root, named by either spelling of the root; any other
  // (a build tool's own file, a folder outside every root) is used as it
  // stands, unless only the root may be changed.
  if (!BelowRoot(root, wanted, &rest)) return rootOnly ? ERROR_ACCESS_DENIED : OpenPlain(wanted, place);
  // The root itself, as an entry of the folder above it (made by MakeFolders).
  if (rest.empty() || Lexical(wanted) == rootText) {
    return rootOnly ? ERROR_ACCESS_DENIED : OpenPlain(Lexical(wanted), place);
  }
  if (!rootExists) return ERROR_PATH_NOT_FOUND;
  // ".." of the path itself was taken lexically above (the Windows path
  // rules allow no more); from here on, the walk follows links.
  std::deque<std::string> todo;
  for (auto& part : Components(rest)) todo.push_back(std::move(part));
  std::vector<std::string> at;
  bool missing = false;
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      if (at.empty()) return ERROR_ACCESS_DENIED;
      at.pop_back();
      continue;
    }
    const bool last = todo.empty();
    if (missing) {
      at.push_back(std::move(part));
      continue;
    }
    const std::string full = rootReal + "/" + Join(at, at.size()) + (at.empty() ? "" : "/") + part;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) return ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
      missing = true;
      at.push_back(std::move(part));
      continue;
    }
    if (!S_ISLNK(st.st_mode) || (last && !followLast)) {
      if (!last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
      at.push_back(std::move(part));
      continue;
    }
    if (++links > kMaxLinks) return ERROR_PATH_NOT_FOUND;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
    if (n <= 0) return ERROR_PATH_NOT_FOUND;
    target[n] = '\0';
    std::string next = target;
    if (next[0] == '/') {
      // An absolute link counts only when it names a place in this root.
      std::string below;
      const std::string lexical = Lexical(next);
      if (!Below(lexical, rootReal, &below) && !Below(lexical, rootText, &below)) return ERROR_ACCESS_DENIED;
      at.clear();
      next = below;
    }
    std::vector<std::string> parts = Components(next);
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  // The root itself is no file to change, nor is its own state.
  if (at.empty() || internal::IsRootStateName(at.front())) return ERROR_ACCESS_DENIED;
  int rootFd = ::open(rootReal.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return ERROR_PATH_NOT_FOUND;
  place->folder = OpenBelowRoot(rootFd, Join(at, at.size() - 1));
  const int error = errno;
  ::close(rootFd);
  if (place->folder < 0) return error == ELOOP || error == EXDEV ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  place->name = at.back();
  place->host = rootReal + "/" + Join(at, at.size());
  return 0;
}

}  // namespace

bool IsRootStateName(std::string_view name) {
  for (const char* state : kRootStateNames) {
    if (common::EqualNoCaseAscii(name, state)) return true;
  }
  return false;
}

bool LeadsToRootState(const std::string& hostPath, bool followLast) {
  if (hostPath.empty()) return false;
  std::string real;
  if (followLast) {
    const int fd = ::open(hostPath.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      const bool known = DescriptorPath(fd, &real);
      ::close(fd);
      char text[PATH_MAX];
      if (!known && ::realpath(hostPath.c_str(), text) != nullptr) real = text;
      return RealIsRootState(real);
    }
    if (errno != ENOENT) return false;
  }
  // The folder resolved, and the last name as it stands (missing, or a
  // link that is not followed).
  const size_t cut = hostPath.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : hostPath.substr(0, cut);
  const std::string name = cut == std::string::npos ? hostPath : hostPath.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return followLast ? false : LeadsToRootState(hostPath, true);
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool known = DescriptorPath(fd, &real);
  ::close(fd);
  char text[PATH_MAX];
  if (!known) {
    if (::realpath(folder.c_str(), text) == nullptr) return false;
    real = text;
  }
  return RealIsRootState(real + "/" + name);
}

int OpenNotRootState(const std::string& hostPath, int flags, bool plain) {
  flags |= O_CLOEXEC;
  if (plain) {
    const int fd = ::open(hostPath.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) return fd;
    // A link put in its place since: looked at as any link is.
  }
  const int at = ::open(hostPath.c_str(), O_PATH | O_CLOEXEC);
  if (at < 0) return -1;
  std::string real;
  const bool known = DescriptorPath(at, &real);
  char text[PATH_MAX];
  if (!known && ::realpath(hostPath.c_str(), text) != nullptr) real = text;
  if (RealIsRootState(real)) {
    ::close(at);
    errno = EACCES;
    return -1;
  }
  // Reopened through the descriptor: the file looked at, whatever changed
  // on the way since.
  const std::string self = "/proc/self/fd/" + std::to_string(at);
  const int fd = ::open(known ? self.c_str() : hostPath.c_str(), flags & ~O_NOFOLLOW);
  const int error = errno;
  ::close(at);
  errno = error;
  return fd;
}

uint32_t PlaceForChange(const std::string& hostPath, bool followLast, ChangePlace* place) {
  return Place(hostPath, followLast, false, place);
}

uint32_t PlaceInRoot(const std::string& hostPath, bool followLast, ChangePlace* place) {
  return Place(hostPath, followLast, true, place);
}

std::optional<std::string> WindowsPathOfHost(const std::string& hostPath) {
  if (hostPath.empty()) return std::nullopt;
  std::string rest;
  if (!BelowRoot(Spellings(), hostPath, &rest)) return std::nullopt;
  std::string windows = "C:\\";
  for (char c : rest) windows += c == '/' ? '\\' : c;
  return windows;
}

void ForceComponentWalk(bool force) { g_forceWalk.store(force, std::memory_order_relaxed); }

bool Openat2Used() { return !g_forceWalk.load(std::memory_order_relaxed) && g_openat2.load() > 0; }

}  // namespace internal

bool IsRootStatePath(const std::string& hostPath) { return internal::LeadsToRootState(hostPath, true); }

namespace {

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

}  // namespace

bool ReplaceFileWhole(const std::string& hostPath, const void* data, size_t size, int mode) {
  internal::ChangePlace place;
  if (uint32_t error = internal::PlaceForChange(hostPath, false, &place)) return Fail(error);
  // The old file's mode and owner, through a link to it too.
  struct stat old {};
  const bool existed = ::fstatat(place.folder, place.name.c_str(), &old, 0) == 0;
  if (existed && S_ISDIR(old.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const mode_t wantedMode = mode >= 0 ? static_cast<mode_t>(mode)
                            : existed ? (old.st_mode & 07777)
                                      : static_cast<mode_t>(0644);
  const std::string temporary = "." + place.name + ".new" + std::to_string(::getpid());
  int fd = ::openat(place.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(internal::ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
  bool ok = common::WriteAll(fd, data, size);
  uint32_t error = ok ? 0 : (errno == ENOSPC ? ERROR_HANDLE_DISK_FULL : ERROR_GEN_FAILURE);
  if (ok && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // The owner cannot be kept: the old file stays as it is.
    ok = false;
    error = ERROR_ACCESS_DENIED;
  }
  // After the owner, since a change of owner clears the set-id bits.
  if (ok && ::fchmod(fd, wantedMode) != 0) {
    ok = false;
    error = internal::ErrorFromErrno(errno, ERROR_GEN_FAILURE);
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = ERROR_GEN_FAILURE;
  }
  ::close(fd);
  if (ok && ::renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) {
    ok = false;
    error = internal::ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND);
  }
  if (!ok) {
    ::unlinkat(place.folder, temporary.c_str(), 0);
    return Fail(error);
  }
  return true;
}

bool MakeFolders(const std::string& hostPath, int mode) {
  const std::string wanted = Lexical(Absolute(hostPath));
  // Each folder from the top down: the part that exists is passed, every
  // missing one is made in its parent, opened as a change of the root is.
  std::string path;
  for (const auto& part : Components(wanted)) {
    path += "/" + part;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // An existing folder reached through a link out of the root is no
      // place to make anything in.
      internal::ChangePlace place;
      if (uint32_t error = internal::PlaceForChange(path, true, &place)) {
        std::string rest;
        const std::string root = Lexical(Absolute(RootDirectory()));
        if (Below(path, root, &rest) && !rest.empty()) return Fail(error);
      }
      continue;
    }
    internal::ChangePlace place;
    if (uint32_t error = internal::PlaceForChange(path, true, &place)) return Fail(error);
    if (::mkdirat(place.folder, place.name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return Fail(internal::ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
    }
    // Whatever the umask.
    int fd = ::openat(place.folder, place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ::fchmod(fd, static_cast<mode_t>(mode));
      ::close(fd);
    }
  }
  return true;
}

}  // namespace platform
