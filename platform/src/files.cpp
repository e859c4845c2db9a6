/*
 * Opens disk files behind handles and turns Windows paths into host paths under the root
 * directory. ResolveForFiles does the turning, matching each component case-insensitively on disk
 * and flagging paths that may pass through links; RootDataPath, ResolveWindowsPath and
 * OpenDiskFile build on it. Each handle wraps a DiskFile, which SetFilePointer and GetFileSize
 * look up again. Two process-wide counters serve the test hooks: one counts live DiskFile objects,
 * the other makes a chosen later Read or SetFilePointer call fail.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/root.h"
#include "platform/src/internal.h"

namespace platform {

namespace {

// Countdown for InjectedFailure; zero or below means no failure is pending.
std::atomic<long> g_failAt{0};
// Raised by each DiskFile constructor and lowered by its destructor.
std::atomic<long> g_open{0};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

namespace internal {

// ENOENT gets `missing`, because only the caller can tell whether the file or its folder is
// absent; any errno not listed becomes ERROR_GEN_FAILURE.
uint32_t ErrorFromErrno(int error, uint32_t missing) {
  switch (error) {
    case ENOENT: return missing;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_HANDLE_DISK_FULL;
    default: return ERROR_GEN_FAILURE;
  }
}

uint32_t MissingError(const std::string& hostPath) {
  const size_t cut = hostPath.rfind('/');
  // For "/a" the folder is "/" (cut 0 keeps one character); a path with no slash is checked
  // against ".".
  const std::string folder = cut == std::string::npos ? "." : hostPath.substr(0, cut == 0 ? 1 : cut);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace internal

namespace {

using internal::ErrorFromErrno;
using internal::MissingError;

// True when this call is the one the failure hook picks.
bool InjectedFailure() {
  if (g_failAt.load(std::memory_order_relaxed) <= 0) return false;
  // After FailFileCallAt(2), the first call sees 2 and returns false, leaving 1; the second sees 1
  // and returns true, leaving 0, so later calls never fail.
  return g_failAt.fetch_sub(1, std::memory_order_relaxed) == 1;
}

// An open file behind a handle.
class DiskFile : public KernelObject {
 public:
  // Takes ownership of fd, which the destructor closes.
  DiskFile(int fd, uint32_t access, uint32_t share) : fd_(fd), access_(access), share_(share) {
    g_open.fetch_add(1, std::memory_order_relaxed);
  }
  ~DiskFile() override {
    ::close(fd_);
    g_open.fetch_sub(1, std::memory_order_relaxed);
  }
  bool Read(void* buffer, uint32_t count, uint32_t* read) override {
    // Zeroed first, so *read holds 0 on any failure.
    if (read != nullptr) *read = 0;
    if (InjectedFailure()) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::read(fd_, out + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastError(ERROR_GEN_FAILURE);
        return false;
      }
      // A result shorter than count therefore means end of file; EINTR is retried above.
      if (n == 0) break;  // end of file
      done += static_cast<uint32_t>(n);
    }
    if (read != nullptr) *read = done;
    return true;
  }
  bool Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (written != nullptr) *written = 0;
    // Handles opened without GENERIC_WRITE refuse every write.
    if ((access_ & GENERIC_WRITE) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, in + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        SetLastError(errno == ENOSPC ? ERROR_HANDLE_DISK_FULL : ERROR_GEN_FAILURE);
        return false;
      }
      // Partial writes loop until all count bytes are out.
      done += static_cast<uint32_t>(n);
    }
    if (written != nullptr) *written = done;
    return true;
  }
  int fd() const { return fd_; }
  uint32_t access() const { return access_; }
  uint32_t share() const { return share_; }

 private:
  int fd_;
  uint32_t access_;
  uint32_t share_;  // kept, not enforced
};

}  // namespace

std::string RootDataPath(std::string_view path) {
  if (path.empty()) return {};  // refused, as ResolveWindowsPath refuses it
  const bool anchored = (path.size() >= 2 && path[1] == ':') || IsSeparator(path[0]);
  // "foo\bar" becomes "C:\foo\bar"; "C:x" and "\x" are returned as given.
  return anchored ? std::string(path) : "C:\\" + std::string(path);
}

namespace internal {

uint32_t ResolveForFiles(const char* path, ResolvedPath* resolved) {
  *resolved = ResolvedPath{};
  if (path == nullptr || path[0] == '\0') return ERROR_PATH_NOT_FOUND;
  std::string_view p(path);
  std::string base;
  if (p.size() >= 2 && p[1] == ':') {
    // Drive letter: only C:, the drive the system root stands for.
    if (p[0] != 'C' && p[0] != 'c') return ERROR_PATH_NOT_FOUND;
    base = RootDirectory();
    p.remove_prefix(2);
    resolved->fromRoot = true;
  } else if (IsSeparator(p[0])) {
    if (p.size() >= 2 && IsSeparator(p[1])) return ERROR_PATH_NOT_FOUND;  // UNC or device path
    base = RootDirectory();
    resolved->fromRoot = true;
  } else {
    // The current folder may be anywhere in the root, or lead there.
    base = ".";
    resolved->plain = false;
  }

  // Split into components, dropping empty ones and ".", stepping back on
  // ".." only over what this path named.
  std::vector<std::string_view> parts;
  // "a\.\b\..\c" gives the parts {a, c}; "..\x" is refused since nothing precedes the "..", and so
  // is any part with a colon, such as "a:b".
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && IsSeparator(p[i])) ++i;
    size_t j = i;
    while (j < p.size() && !IsSeparator(p[j])) ++j;
    std::string_view part = p.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return ERROR_PATH_NOT_FOUND;
      parts.pop_back();
      continue;
    }
    if (part.find(':') != std::string_view::npos) return ERROR_PATH_NOT_FOUND;
    parts.push_back(part);
  }

  std::string host = base;
  bool unsure = false;
  for (size_t k = 0; k < parts.size(); ++k) {
    // When the entry exists, its on-disk spelling replaces the given one; otherwise the given
    // spelling is appended, so the path can name a file yet to be created.
    std::optional<std::string> found = FindEntryNoCase(host, parts[k], &unsure);
    if (found) {
      // Drops the base and its slash, keeping the first component as spelled on disk, which the
      // root-state check below compares.
      if (k == 0) resolved->first = found->substr(host.size() + 1);
      host = *found;
    } else {
      if (k == 0) resolved->first = std::string(parts[k]);
      host += "/";
      host += parts[k];
    }
  }
  resolved->host = std::move(host);
  // When the lookup cannot settle a match, plain is cleared so callers check for links.
  if (unsure) resolved->plain = false;
  // The root's own state, by any spelling that names it as it stands.
  if (resolved->fromRoot && IsRootStateName(resolved->first)) return ERROR_ACCESS_DENIED;
  return 0;
}

}  // namespace internal

std::optional<std::string> ResolveWindowsPath(const char* path) {
  internal::ResolvedPath resolved;
  if (internal::ResolveForFiles(path, &resolved) != 0) return std::nullopt;
  // A link on the way may lead to the root's own state.
  if (!resolved.plain && internal::LeadsToRootState(resolved.host, true)) return std::nullopt;
  // Yields nothing when resolution fails or a link on a non-plain path leads to the root's state.
  return std::move(resolved.host);
}

namespace internal {

HANDLE OpenDiskFile(const char* name, uint32_t access, uint32_t share, uint32_t disposition) {
  // Only read or read-write access is accepted; write-only or no access is an invalid parameter.
  const uint32_t rw = access & (GENERIC_READ | GENERIC_WRITE);
  int flags;
  if (rw == GENERIC_READ) {
    flags = O_RDONLY;
  } else if (rw == (GENERIC_READ | GENERIC_WRITE)) {
    flags = O_RDWR;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // CREATE_NEW with read-write, for example, gives O_RDWR | O_CREAT | O_EXCL.
  switch (disposition) {
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // Since rw is read or read-write here, this refuses every creating disposition asked for with
  // read access only.
  if ((flags & O_CREAT) != 0 && (access & GENERIC_WRITE) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  ResolvedPath resolved;
  if (uint32_t error = ResolveForFiles(name, &resolved)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  const std::string& host = resolved.host;
  int fd = -1;
  std::string opened = host;
  // Only OPEN_EXISTING with read access leaves flags at O_RDONLY.
  if (flags == O_RDONLY) {
    // Reading may go through any link (the system directory's files may
    // lie in a build), but never to the root's own state.
    fd = OpenNotRootState(host, flags, resolved.plain);
  } else {
    // Writing never leaves the root through a link, nor reaches its state.
    ChangePlace place;
    if (uint32_t error = PlaceForChange(host, true, &place)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    // O_NOFOLLOW makes a final link fail with ELOOP instead of being followed.
    fd = ::openat(place.folder, place.name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == ELOOP) errno = EACCES;  // a link put there since the check
    // The place's host path is the one checked when reporting a missing file.
    opened = place.host;
  }
  if (fd < 0) {
    // A folder is no file to open, whatever the access.
    SetLastError(errno == EISDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno, MissingError(opened)));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // Only regular files become handles; anything else is reported as not found.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // From here the DiskFile owns fd.
  return RegisterHandle(std::make_shared<DiskFile>(fd, access, share));
}

}  // namespace internal

uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t* high, uint32_t method) {
  auto disk = LookupHandleAs<DiskFile>(file);
  // Only FILE_BEGIN is supported.
  if (!disk || method != FILE_BEGIN) {
    SetLastError(disk ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  if (InjectedFailure()) {
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_SET_FILE_POINTER;
  }
  // With *high 1 and distance 0x10 the offset is 0x100000010; *high gets 1 back and 0x10 is
  // returned. Without high, distance is sign-extended, so -1 is refused; with *high 0, distance -1
  // is 4294967295.
  const int64_t to = high != nullptr
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                                static_cast<uint32_t>(distance))
                         : static_cast<int64_t>(distance);
  off_t at = to < 0 ? -1 : ::lseek(disk->fd(), static_cast<off_t>(to), SEEK_SET);
  if (at < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (high != nullptr) *high = static_cast<int32_t>(static_cast<uint64_t>(at) >> 32);
  return static_cast<uint32_t>(at);
}

uint32_t GetFileSize(HANDLE file, uint32_t* high) {
  auto disk = LookupHandleAs<DiskFile>(file);
  struct stat st {};
  if (!disk || ::fstat(disk->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  // Returns the low 32 bits, with the high 32 in *high when given; an unknown handle or failed
  // fstat gives INVALID_FILE_SIZE.
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (high != nullptr) *high = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

namespace hooks {
// From now on, the nth call of InjectedFailure fails; zero or below turns the hook off.
void FailFileCallAt(long n) { g_failAt.store(n, std::memory_order_relaxed); }
long OpenFiles() { return g_open.load(std::memory_order_relaxed); }
}  // namespace hooks

}  // namespace platform
