#include "platform/root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/text.h"

namespace platform {

std::string RootDirectory() {
  const char* env = std::getenv("QZ_ROOT");
  if (env != nullptr && env[0] != '\0') return env;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] != '\0') return std::string(data) + "/qzroot";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.local/share/qzroot";
}

std::string WindowsDirectory() { return RootDirectory() + "/windows"; }
std::string SystemDirectory() { return WindowsDirectory() + "/system"; }

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::optional<std::string> FindFileNoCase(const std::string& directory, std::string_view name) {
  if (!IsBareFileName(name)) return std::nullopt;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  // An exact match wins over a case-folded one, so the result is stable when
  // two entries differ only in case.
  while (dirent* e = readdir(dir)) {
    std::string_view entry(e->d_name);
    if (entry == name) {
      found = directory + "/" + std::string(entry);
      break;
    }
    if (!found && common::EqualNoCaseAscii(entry, name)) found = directory + "/" + std::string(entry);
  }
  closedir(dir);
  return found;
}

namespace {

// Narrows an entry of the caller's to `keep` of its mode bits.
void Narrow(int fd, mode_t keep) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 07777 & ~keep) != 0) ::fchmod(fd, st.st_mode & keep);
}

}  // namespace

bool KeepRootPrivate() {
  const int root = ::open(RootDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return false;
  struct stat st{};
  const bool mine = ::fstat(root, &st) == 0 && st.st_uid == ::geteuid();
  if (mine) {
    Narrow(root, 0700);
    // The database's files: SQLite makes its -wal and -shm files with the
    // database file's mode, so a private registry.db keeps them private.
    int db = ::openat(root, "registry.db", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (db >= 0) {
      Narrow(db, 0600);
      ::close(db);
    }
    for (const char* name : {"registry.db-wal", "registry.db-shm", "debug.log"}) {
      int fd = ::openat(root, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      Narrow(fd, 0600);
      ::close(fd);
    }
  }
  ::close(root);
  return mine;
}

}  // namespace platform
