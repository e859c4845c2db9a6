#include <cstring>

#include "common/text.h"
#include "platform/files.h"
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
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  // A path with neither a drive nor a leading separator is relative to the
  // root here (the files service takes such paths from the current folder).
  return ResolveWindowsPath(RootDataPath(path).c_str());
}

uint32_t GetWindowsDirectoryA(char* buffer, uint32_t size) { return CopyOut("C:\\WINDOWS", buffer, size); }
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) { return CopyOut("C:\\WINDOWS\\SYSTEM", buffer, size); }

}  // namespace platform
