/*
 * Finds the library's own QZTABLE resources through the module handle that DllMain stores on
 * process attach. FindOwnTable and OwnTableSize both pass that stored handle, so a lookup depends
 * on DllMain having run first. The lock is a plain LockResource on the loaded handle.
 */
#include "libbase/owntable.h"

namespace libbase {

namespace {
// Written once, at process attach, before any export can run.
platform::HMODULE g_module = nullptr;
}  // namespace

int DllMain(platform::HINSTANCE instance, uint32_t reason, void* /*reserved*/) {
  // Thread notifications and process detach leave the stored handle as it was.
  if (reason == platform::kDllProcessAttach) g_module = instance;
  return 1;
}

platform::HMODULE OwnModuleHandle() { return g_module; }

OwnTableHandle FindOwnTable(uint16_t id, uint32_t /*resourceHandleValue*/) {
  platform::HRSRC r = platform::FindResourceA(g_module, id, kOwnTableType);
  if (r == nullptr) return nullptr;
  return platform::LoadResource(g_module, r);
}

const uint8_t* LockOwnTable(OwnTableHandle handle) {
  return static_cast<const uint8_t*>(platform::LockResource(handle));
}

uint32_t OwnTableSize(OwnTableHandle handle) { return platform::SizeofResource(g_module, handle); }

void ReleaseOwnTable(OwnTableHandle /*handle*/) {}

}  // namespace libbase
