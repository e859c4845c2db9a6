#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/root.h"

namespace platform {

struct FileObject {
  int fd;
  uint32_t access;
  uint32_t shareMode;
};

namespace {

std::mutex g_lock;
std::unordered_set<const FileObject*>& Live() {
  static std::unordered_set<const FileObject*> set;
  return set;
}
std::atomic<long> g_failAt{0};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when this call is the one the failure hook picks.
bool InjectedFailure() {
  if (g_failAt.load(std::memory_order_relaxed) <= 0) return false;
  return g_failAt.fetch_sub(1, std::memory_order_relaxed) == 1;
}

// The descriptor of a live handle, or -1.
int DescriptorOf(FileHandle file) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (file == nullptr || file == kInvalidFileHandle || Live().count(file) == 0) return -1;
  return file->fd;
}

}  // namespace

std::optional<std::string> ResolveWindowsPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return std::nullopt;
  std::string_view p(path);
  std::string base;
  if (p.size() >= 2 && p[1] == ':') {
    // Drive letter: only C:, the drive the system root stands for.
    if (p[0] != 'C' && p[0] != 'c') return std::nullopt;
    base = RootDirectory();
    p.remove_prefix(2);
  } else if (IsSeparator(p[0])) {
    if (p.size() >= 2 && IsSeparator(p[1])) return std::nullopt;  // UNC or device path
    base = RootDirectory();
  } else {
    base = ".";
  }

  // Split into components, dropping empty ones and ".", stepping back on
  // ".." only over what this path named.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && IsSeparator(p[i])) ++i;
    size_t j = i;
    while (j < p.size() && !IsSeparator(p[j])) ++j;
    std::string_view part = p.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    parts.push_back(part);
  }

  std::string host = base;
  for (std::string_view part : parts) {
    std::optional<std::string> found = FindFileNoCase(host, part);
    if (found) {
      host = *found;
    } else {
      host += "/";
      host += part;
    }
  }
  return host;
}

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation,
                       uint32_t /*attributes*/) {
  if (creation != kOpenExisting) return kInvalidFileHandle;
  const uint32_t rw = access & (kGenericRead | kGenericWrite);
  int flags;
  if (rw == kGenericRead) {
    flags = O_RDONLY;
  } else if (rw == (kGenericRead | kGenericWrite)) {
    flags = O_RDWR;
  } else {
    return kInvalidFileHandle;
  }
  std::optional<std::string> host = ResolveWindowsPath(path);
  if (!host) return kInvalidFileHandle;
  int fd = ::open(host->c_str(), flags | O_CLOEXEC);
  if (fd < 0) return kInvalidFileHandle;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFileHandle;
  }
  auto* file = new FileObject{fd, access, shareMode};
  std::lock_guard<std::mutex> guard(g_lock);
  Live().insert(file);
  return file;
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  const int fd = DescriptorOf(file);
  if (fd < 0 || (buffer == nullptr && count != 0)) return false;
  if (InjectedFailure()) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // end of file
    done += static_cast<uint32_t>(n);
  }
  if (read != nullptr) *read = done;
  return true;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* high, uint32_t method) {
  const int fd = DescriptorOf(file);
  if (fd < 0 || method != kFileBegin) return kInvalidSetFilePointer;
  if (InjectedFailure()) return kInvalidSetFilePointer;
  // With a high half the two make one 64-bit position; without, the
  // distance is a signed 32-bit value.
  int64_t to = high != nullptr
                   ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                          static_cast<uint32_t>(distance))
                   : static_cast<int64_t>(distance);
  if (to < 0) return kInvalidSetFilePointer;
  off_t at = ::lseek(fd, static_cast<off_t>(to), SEEK_SET);
  if (at < 0) return kInvalidSetFilePointer;
  if (high != nullptr) *high = static_cast<int32_t>(static_cast<uint64_t>(at) >> 32);
  return static_cast<uint32_t>(at);
}

uint32_t GetFileSize(FileHandle file, uint32_t* high) {
  const int fd = DescriptorOf(file);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0) return kInvalidFileSize;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (high != nullptr) *high = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

bool CloseFileHandle(FileHandle file) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (file == nullptr || file == kInvalidFileHandle || Live().erase(file) == 0) return false;
    fd = file->fd;
  }
  delete file;
  return ::close(fd) == 0;
}

namespace hooks {
void FailFileCallAt(long n) { g_failAt.store(n, std::memory_order_relaxed); }
long OpenFiles() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<long>(Live().size());
}
}  // namespace hooks

}  // namespace platform
