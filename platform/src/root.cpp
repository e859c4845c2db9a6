#include "common/text.h"
#include "platform/root.h"

#include <dirent.h>

#include <cstdlib>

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

}  // namespace platform
