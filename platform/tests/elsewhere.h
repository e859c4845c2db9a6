// The registry as this process writes it and as another process reads it:
// HKLM "Software\Copies", a DWORD per name. The reader is the platform
// helper, which opens and closes a connection of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/registry.h"
#include "testsupport/process.h"

namespace platform_test {

inline platform::LONG WriteHere(const char* name, uint32_t value) {
  using namespace platform;
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Copies", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  if (rc != 0) return rc;
  const uint8_t b[4] = {static_cast<uint8_t>(value), 0, 0, 0};
  rc = RegSetValueExA(key, name, 0, REG_DWORD, b, 4);
  RegCloseKey(key);
  return rc;
}

// "value N", or "missing".
inline std::string ReadElsewhere(const char* name) {
  testsupport::Child reader(QZ_HELPER_PATH, {"reg-get", name});
  std::string line;
  reader.ReadLine(&line);
  EXPECT_EQ(reader.Wait(), 0);
  return line;
}

}  // namespace platform_test
