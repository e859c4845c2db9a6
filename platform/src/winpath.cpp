#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/root.h"

namespace platform {

namespace {

uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size < text.size() + 1) return static_cast<uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}
}  // namespace

std::optional<std::string> MapWindowsPath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  // A drive: only C: is the machine's; "C:" alone or "C:\..." start at the root.
  if (path.size() >= 2 && path[1] == ':') {
    if (common::UpperAscii(path[0]) != 'C') return std::nullopt;
    path.remove_prefix(2);
  }
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    if (cur == "..") {
      if (parts.empty()) return false;  // above the root
      parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (char c : path) {
    if (c == '\0') return std::nullopt;
    if (c == '\\' || c == '/') {
      if (!flush()) return std::nullopt;
    } else {
      cur += c;
    }
  }
  if (!flush()) return std::nullopt;
  // Each component that exists is matched ignoring ASCII case; the rest is
  // kept as written.
  std::string host = RootDirectory();
  bool exists = true;
  for (const auto& part : parts) {
    if (exists) {
      auto found = FindFileNoCase(host, part);
      if (found) {
        host = *found;
        continue;
      }
      exists = false;
    }
    host += "/" + part;
  }
  return host;
}

uint32_t GetWindowsDirectoryA(char* buffer, uint32_t size) { return CopyOut("C:\\WINDOWS", buffer, size); }
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) { return CopyOut("C:\\WINDOWS\\SYSTEM", buffer, size); }

}  // namespace platform
