#include "platform/root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/text.h"
#include "platform/src/internal.h"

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

namespace internal {

std::optional<std::string> FindEntryNoCase(const std::string& directory, std::string_view name, bool* unsure) {
  if (!IsBareFileName(name)) return std::nullopt;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    if (unsure != nullptr && errno != ENOENT && errno != ENOTDIR) *unsure = true;
    return std::nullopt;
  }
  std::optional<std::string> found;
  unsigned char kind = DT_UNKNOWN;
  // An exact match wins over a case-folded one, so the result is stable when
  // two entries differ only in case.
  while (dirent* e = readdir(dir)) {
    std::string_view entry(e->d_name);
    if (entry == name) {
      found = directory + "/" + std::string(entry);
      kind = e->d_type;
      break;
    }
    if (!found && common::EqualNoCaseAscii(entry, name)) {
      found = directory + "/" + std::string(entry);
      kind = e->d_type;
    }
  }
  closedir(dir);
  if (found && unsure != nullptr && (kind == DT_LNK || kind == DT_UNKNOWN)) *unsure = true;
  return found;
}

}  // namespace internal

std::optional<std::string> FindFileNoCase(const std::string& directory, std::string_view name) {
  bool unsure = false;
  std::optional<std::string> found = internal::FindEntryNoCase(directory, name, &unsure);
  // The loaders open what this finds: a link to the root's own state, or
  // one of its names in the root folder, is no file of theirs.
  if (found && (unsure || internal::IsRootStateName(name)) && internal::LeadsToRootState(*found, true)) {
    return std::nullopt;
  }
  return found;
}

namespace {

// Narrows the regular file `name` of the root folder to `keep` of its mode
// bits when it is the caller's, by its path alone: no descriptor of the
// file is opened. POSIX record locks belong to the process, and closing any
// descriptor of a file drops every lock the process holds on it, so a
// descriptor of registry.db or its log files opened and closed here would
// drop the locks of a connection that this process (another copy of this
// layer in a loaded library, for one) has open, and another process would
// then take itself for the last connection, checkpoint and delete the log
// under it. The root folder is already private when this runs, so no other
// user can put a link in the file's place between the look and the change.
void NarrowByPath(int root, const char* name, mode_t keep) {
  struct stat st {};
  if (::fstatat(root, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return;
  }
  if ((st.st_mode & 07777 & ~keep) != 0) ::fchmodat(root, name, st.st_mode & 07777 & keep, 0);
}

}  // namespace

bool KeepRootPrivate() {
  const int root = ::open(RootDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return false;
  struct stat st {};
  const bool mine = ::fstat(root, &st) == 0 && st.st_uid == ::geteuid();
  if (mine) {
    if ((st.st_mode & 07777 & ~mode_t{0700}) != 0) ::fchmod(root, st.st_mode & 0700);
    // A missing registry.db is made here, private: O_EXCL, so the one
    // descriptor closed is that of a file nobody had open. SQLite makes
    // its -wal and -shm files with the database file's mode, so a private
    // registry.db keeps them private.
    const int db = ::openat(root, "registry.db", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (db >= 0) ::close(db);
    for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm", "debug.log"}) {
      NarrowByPath(root, name, 0600);
    }
  }
  ::close(root);
  return mine;
}

}  // namespace platform
