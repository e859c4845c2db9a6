// The registry access that portcourier's stores share: a key below
// HKEY_LOCAL_MACHINE closed at the end of its scope, and DWORD and text
// values read and written whole. The writers say whether the registry
// took the write, for the callers that must not lose one silently.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace courier {

// The last registry result other than 0 and ERROR_FILE_NOT_FOUND that the
// writers below met on this thread (0: none since the last reset): what a
// store that did not take its writes names as the cause.
inline thread_local platform::LONG t_registryFailure = 0;
inline platform::LONG NoteRegistryResult(platform::LONG rc) {
  if (rc != 0 && rc != static_cast<platform::LONG>(platform::ERROR_FILE_NOT_FOUND)) t_registryFailure = rc;
  return rc;
}

class MachineKey {
 public:
  MachineKey() = default;
  ~MachineKey() {
    if (key_ != nullptr) platform::RegCloseKey(key_);
  }
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;
  // Opens (or with `create`, creates) `path` below HKLM.
  bool Open(const std::string& path, bool create = false) {
    using namespace platform;
    if (create) {
      error_ = NoteRegistryResult(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr));
    } else {
      error_ = NoteRegistryResult(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_));
    }
    return error_ == 0;
  }
  platform::HKEY get() const { return key_; }
  // The last Open's result: 0, ERROR_FILE_NOT_FOUND for a key that is not
  // there, or another registry error.
  platform::LONG error() const { return error_; }

 private:
  platform::HKEY key_ = nullptr;
  platform::LONG error_ = 0;
};

// The DWORD value (little-endian), or false when it is missing or not 4
// bytes.
inline bool ReadDword(platform::HKEY key, const char* name, uint32_t* value) {
  uint8_t b[4] = {};
  uint32_t type = 0, size = sizeof b;
  if (platform::RegQueryValueExA(key, name, nullptr, &type, b, &size) != 0 || size != 4) return false;
  *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// True when the registry took the value.
inline bool WriteDword(platform::HKEY key, const char* name, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return NoteRegistryResult(platform::RegSetValueExA(key, name, 0, platform::REG_DWORD, b, 4)) == 0;
}

// A REG_SZ value of at most 1099 bytes without its NUL; false when it is
// missing, longer or of another type.
inline bool ReadText(platform::HKEY key, const char* name, std::string* out) {
  char data[1100];
  uint32_t type = 0, size = sizeof data;
  if (platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(data), &size) != 0 ||
      type != platform::REG_SZ) {
    return false;
  }
  out->assign(data, strnlen(data, size));
  return true;
}

// A REG_SZ value with its NUL; true when the registry took it.
inline bool WriteText(platform::HKEY key, const char* name, std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  return NoteRegistryResult(platform::RegSetValueExA(key, name, 0, platform::REG_SZ,
                                                     reinterpret_cast<const uint8_t*>(data.data()),
                                                     static_cast<uint32_t>(data.size()))) == 0;
}

}  // namespace courier
