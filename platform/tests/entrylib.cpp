// A library with the standard entry glue, for the loader tests: it records
// the notifications its DllMain received and reads its own resource.
#include <cstdint>

#include "platform/dllentry.h"
#include "platform/handle.h"
#include "platform/registry.h"

namespace {
const uint8_t kBytes[] = {'o', 'w', 'n'};
const platform::ResourceEntry kTable[] = {{"QZTABLE", 42, kBytes, sizeof kBytes}};
platform::HINSTANCE g_instance = nullptr;
int g_attaches = 0;

int EntryDllMain(platform::HINSTANCE instance, uint32_t reason, void*) {
  if (reason == platform::kDllProcessAttach) {
    g_instance = instance;
    ++g_attaches;
  }
  return 1;
}
}  // namespace

QZ_DLL_ENTRY("entrylib", kTable, 1, EntryDllMain)

// Number of process-attach notifications seen, or -1 when the resource cannot
// be read through the instance handle DllMain received.
extern "C" __attribute__((visibility("default"))) int EntryLibAttaches() {
  platform::HRSRC r = platform::FindResourceA(g_instance, 42, "QZTABLE");
  const auto* p = static_cast<const uint8_t*>(platform::LockResource(platform::LoadResource(g_instance, r)));
  if (p == nullptr || platform::SizeofResource(g_instance, r) != 3 || p[0] != 'o') return -1;
  return g_attaches;
}

// Sets the calling thread's last error through this library's own copy of
// the platform layer.
extern "C" __attribute__((visibility("default"))) void EntryLibSetLastError(uint32_t code) {
  platform::SetLastError(code);
}

// Writes HKLM "Software\Copies" `name` = `value` (a DWORD) through this
// library's own copy of the layer, which opens a connection of its own;
// the registry's result.
extern "C" __attribute__((visibility("default"))) long EntryLibRegWrite(const char* name, uint32_t value) {
  platform::HKEY key = nullptr;
  long rc = platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, "Software\\Copies", 0, nullptr, 0,
                                      platform::KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != 0) return rc;
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  rc = platform::RegSetValueExA(key, name, 0, platform::REG_DWORD, b, 4);
  platform::RegCloseKey(key);
  return rc;
}
