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
#include "platform/root.h"
#include "platform/src/internal.h"

namespace platform {

namespace internal {

int HoldFileInUse(const std::string& hostPath) {
  // Closing the mark would drop the process's record locks on the file.
  int fd = OpenNotRootState(hostPath, O_RDONLY, false);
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

// True when some holder (this process included) has the file at a place
// (`entry`, its entry) marked in use; for a link, the file it leads to. A
// file that cannot be opened for the test is taken as not in use: nobody
// can have loaded it either. Neither can anyone have loaded the root's own
// state, which the test never opens: a link to it is no file in use.
bool InUse(const internal::ChangePlace& place, const struct stat& entry) {
  const int fd = S_ISLNK(entry.st_mode)
                     ? internal::OpenNotRootState(place.host, O_RDONLY | O_NONBLOCK, false)
                     : ::openat(place.folder, place.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

// Resolves a Windows path; false with ERROR_PATH_NOT_FOUND when the rules
// refuse it, ERROR_ACCESS_DENIED when it names the root's own state (a link
// on the way that leads there is the change's or the open's to find).
bool Resolve(const char* path, internal::ResolvedPath* resolved) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (uint32_t error = internal::ResolveForFiles(path, resolved)) return Fail(error);
  return true;
}

// Whether a change at the restart would reach the root's own state: the
// place the restart changes, a last link itself (PlaceInRoot).
bool ReachesRootState(const internal::ResolvedPath& resolved) {
  return !resolved.plain && internal::LeadsToRootState(resolved.host, false);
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

// Whether a host folder is the root folder itself, however it is reached.
bool IsRootFolder(const std::string& folder) {
  struct stat here {
  }, root{};
  return ::stat(folder.c_str(), &here) == 0 && ::stat(RootDirectory().c_str(), &root) == 0 &&
         here.st_dev == root.st_dev && here.st_ino == root.st_ino;
}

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
    internal::ResolvedPath resolved;
    if (internal::ResolveForFiles(path.c_str(), &resolved) != 0) return;
    host = resolved.host;
  }
  fd_ = internal::HoldFileInUse(host);
}

FileInUse::~FileInUse() { internal::ReleaseFileLock(fd_); }

bool DeleteFileA(const char* path) {
  internal::ResolvedPath resolved;
  if (!Resolve(path, &resolved)) return false;
  internal::ChangePlace place;
  if (uint32_t error = internal::PlaceForChange(resolved.host, false, &place)) return Fail(error);
  struct stat st {};
  if (!Entry(place, &st)) return false;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (InUse(place, st)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlinkat(place.folder, place.name.c_str(), 0) != 0) {
    return Fail(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
  }
  return true;
}

bool MoveFileExA(const char* existing, const char* newName, uint32_t flags) {
  internal::ResolvedPath source;
  if (!Resolve(existing, &source)) return false;
  const std::string& from = source.host;
  const bool toDelete = newName == nullptr || newName[0] == '\0';
  internal::ResolvedPath target;
  if (!toDelete && !Resolve(newName, &target)) return false;
  const std::string& to = target.host;
  if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) {
    if (!DelayedMovesAccepted()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    // The restart would change what the record names: never the root's own
    // state, through a link on the way either.
    if (ReachesRootState(source) || (!toDelete && ReachesRootState(target))) return Fail(ERROR_ACCESS_DENIED);
    std::string recordedFrom, recordedTo;
    if (!RecordedForm(existing, from, &recordedFrom) || (!toDelete && !RecordedForm(newName, to, &recordedTo))) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    return internal::RecordDelayedMove(recordedFrom.c_str(), recordedTo.c_str());
  }
  if (toDelete) return Fail(ERROR_INVALID_PARAMETER);
  internal::ChangePlace here, there;
  if (uint32_t error = internal::PlaceForChange(from, false, &here)) return Fail(error);
  if (uint32_t error = internal::PlaceForChange(to, false, &there)) return Fail(error);
  struct stat st {};
  if (!Entry(here, &st)) return false;
  if (S_ISDIR(st.st_mode) || InUse(here, st)) return Fail(ERROR_ACCESS_DENIED);
  struct stat old {};
  if (::fstatat(there.folder, there.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(old.st_mode) || InUse(there, old)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (::renameat(here.folder, here.name.c_str(), there.folder, there.name.c_str()) != 0) {
    return Fail(ErrorFromErrno(errno, MissingError(there.host)));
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
  if (wanted.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A folder of the root's own state is none the programs see.
  internal::ResolvedPath resolved;
  if (internal::ResolveForFiles(folderPath.c_str(), &resolved) != 0 ||
      (!resolved.plain && internal::LeadsToRootState(resolved.host, true))) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string& folder = resolved.host;
  // In the root folder, its own state is not listed.
  const bool rootFolder = resolved.plain ? resolved.fromRoot && resolved.first.empty() : IsRootFolder(folder);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<Found> found;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == ".." || name.size() >= MAX_PATH || !WildcardMatch(wanted, name)) continue;
    if (rootFolder && internal::IsRootStateName(name)) continue;
    const std::string full = folder + "/" + std::string(name);
    struct stat st {};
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
