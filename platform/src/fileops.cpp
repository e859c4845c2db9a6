// Deleting, moving and finding files, and the marks of files in use.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "platform/src/internal.h"

namespace platform {

namespace internal {

int HoldFileInUse(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void ReleaseFileLock(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace internal

namespace {

using internal::ErrorFromErrno;
using internal::MissingError;

// True when some holder (this process included) has the file marked in use.
// A file that cannot be opened for the test is taken as not in use: nobody
// can have loaded it either.
bool InUse(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

// Resolves a Windows path; false (ERROR_PATH_NOT_FOUND) when refused.
bool Resolve(const char* path, std::string* host) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto resolved = ResolveWindowsPath(path);
  if (!resolved) return Fail(ERROR_PATH_NOT_FOUND);
  *host = *resolved;
  return true;
}

// The form in which a delayed move records a path: the restart reads the
// record as the root's own data, from "C:\" whatever folder it runs in, so
// a path relative to the caller's current directory is recorded as the
// Windows path of the place it names now. False when that place lies
// outside the root, which the restart does not change.
bool RecordedForm(const char* given, const std::string& host, std::string* recorded) {
  const bool readAsGiven = RootDataPath(given) == given;  // a drive or a leading separator
  if (readAsGiven) {
    *recorded = given;
    return true;
  }
  std::optional<std::string> windows = internal::WindowsPathOfHost(host);
  if (!windows) return false;
  *recorded = *windows;
  return true;
}

// The entry at a place, without following a final link: false with the
// Windows error when it is missing.
bool Entry(const internal::ChangePlace& place, struct stat* st) {
  if (::fstatat(place.folder, place.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  return Fail(ErrorFromErrno(errno, MissingError(place.host)));
}

// ---- searches ----

// "*" any run, "?" any one character, ASCII case folded.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || common::UpperAscii(pattern[p]) == common::UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Found {
  std::string name;
  uint32_t attributes = 0;
  uint64_t size = 0;
  FILETIME written{};
};

class FileSearch : public KernelObject {
 public:
  explicit FileSearch(std::vector<Found> found) : found_(std::move(found)) {}
  // The next match, or null at the end.
  const Found* Next() { return next_ < found_.size() ? &found_[next_++] : nullptr; }

 private:
  std::vector<Found> found_;
  size_t next_ = 0;
};

FILETIME FileTimeOf(const struct timespec& t) {
  // 100 ns units since 1601-01-01; the Unix epoch is 11,644,473,600 s later.
  const uint64_t units = (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
                         static_cast<uint64_t>(t.tv_nsec) / 100u;
  return FILETIME{static_cast<uint32_t>(units), static_cast<uint32_t>(units >> 32)};
}

void Fill(const Found& f, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = f.attributes;
  data->ftCreationTime = f.written;
  data->ftLastAccessTime = f.written;
  data->ftLastWriteTime = f.written;
  data->nFileSizeHigh = static_cast<uint32_t>(f.size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(f.size);
  std::memcpy(data->cFileName, f.name.c_str(), f.name.size() + 1);
}

}  // namespace

FileInUse::FileInUse(const std::string& path) {
  std::string host = path;
  if (path.empty() || path[0] != '/') {
    auto resolved = ResolveWindowsPath(path.c_str());
    if (!resolved) return;
    host = *resolved;
  }
  fd_ = internal::HoldFileInUse(host);
}

FileInUse::~FileInUse() { internal::ReleaseFileLock(fd_); }

bool DeleteFileA(const char* path) {
  std::string host;
  if (!Resolve(path, &host)) return false;
  internal::ChangePlace place;
  if (uint32_t error = internal::PlaceForChange(host, false, &place)) return Fail(error);
  struct stat st{};
  if (!Entry(place, &st)) return false;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (InUse(place.host)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlinkat(place.folder, place.name.c_str(), 0) != 0) {
    return Fail(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
  }
  return true;
}

bool MoveFileExA(const char* existing, const char* newName, uint32_t flags) {
  std::string from;
  if (!Resolve(existing, &from)) return false;
  const bool toDelete = newName == nullptr || newName[0] == '\0';
  std::string to;
  if (!toDelete && !Resolve(newName, &to)) return false;
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
    if (!DelayedMovesAccepted()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    std::string recordedFrom, recordedTo;
    if (!RecordedForm(existing, from, &recordedFrom) || (!toDelete && !RecordedForm(newName, to, &recordedTo))) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    return internal::RecordDelayedMove(recordedFrom.c_str(), recordedTo.c_str());
  }
  if (toDelete) return Fail(ERROR_INVALID_PARAMETER);
  internal::ChangePlace source, target;
  if (uint32_t error = internal::PlaceForChange(from, false, &source)) return Fail(error);
  if (uint32_t error = internal::PlaceForChange(to, false, &target)) return Fail(error);
  struct stat st{};
  if (!Entry(source, &st)) return false;
  if (S_ISDIR(st.st_mode) || InUse(source.host)) return Fail(ERROR_ACCESS_DENIED);
  struct stat there{};
  if (::fstatat(target.folder, target.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(there.st_mode) || InUse(target.host)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (::renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) != 0) {
    return Fail(ErrorFromErrno(errno, MissingError(target.host)));
  }
  return true;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr || pattern[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view text(pattern);
  const size_t cut = text.find_last_of("\\/");
  std::string folderPath = cut == std::string_view::npos ? "." : std::string(text.substr(0, cut + 1));
  const std::string_view wanted = cut == std::string_view::npos ? text : text.substr(cut + 1);
  if (folderPath.size() == 2 && folderPath[1] == ':') folderPath += "\\";
  std::string folder;
  if (wanted.empty() || !Resolve(folderPath.c_str(), &folder)) {
    if (wanted.empty()) SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<Found> found;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == ".." || name.size() >= MAX_PATH || !WildcardMatch(wanted, name)) continue;
    const std::string full = folder + "/" + std::string(name);
    struct stat st{};
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    Found f;
    f.name = std::string(name);
    f.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    f.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    f.written = FileTimeOf(st.st_mtim);
    found.push_back(std::move(f));
  }
  ::closedir(dir);
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const std::string fa = common::FoldAscii(a.name), fb = common::FoldAscii(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
  });
  auto search = std::make_shared<FileSearch>(std::move(found));
  Fill(*search->Next(), data);
  return RegisterHandle(search);
}

bool FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  auto s = LookupHandleAs<FileSearch>(search);
  if (!s || data == nullptr) return Fail(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  const Found* next = s->Next();
  if (next == nullptr) return Fail(ERROR_NO_MORE_FILES);
  Fill(*next, data);
  return true;
}

bool FindClose(HANDLE search) {
  if (!LookupHandleAs<FileSearch>(search)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(search);
}

}  // namespace platform
