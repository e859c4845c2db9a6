// parload: a dynamically loaded virtual device whose only work is to bring
// the parallel-port device in while it is loaded. It has no services and
// no API; its state is the block and handle of the device it loaded.
#include "usbport/vxd/parload.h"

namespace parload {

namespace {

using namespace platform::vxd;

// The debug strings end with a line feed before the carriage return.
constexpr char kInitText[] = "VOROVUZ: Dynamic Init\n\r";
constexpr char kExitText[] = "VOROVUZ: Dynamic Exit\n\r";

// What the loader gave for "Lpt.vxd"; both 0 while it is not loaded. The
// loader calls the control procedure under its own lock, one message at a
// time, so these need no lock of their own.
const VXD_DDB* g_lptBlock = nullptr;
VxdHandle g_lptHandle = 0;

// Loads and initialises the parallel-port device; 1 on success, 0 makes
// the loader refuse parload itself.
int OnDynamicInit() {
  Out_Debug_String(kInitText);
  const VXD_DDB* block = nullptr;
  VxdHandle handle = 0;
  if (VXDLDR_LoadDevice("Lpt.vxd", VXDLDR_INIT_DEVICE, &block, &handle) != 0) return 0;
  g_lptBlock = block;
  g_lptHandle = handle;
  return 1;
}

// Unloads the device only when the init loaded it; the unload's outcome is
// not looked at, and the exit always succeeds.
int OnDynamicExit() {
  Out_Debug_String(kExitText);
  if (g_lptBlock != nullptr && g_lptHandle != 0) {
    VXDLDR_UnloadDevice(-1, "LPT");  // -1: selected by its name
    g_lptBlock = nullptr;
    g_lptHandle = 0;
  }
  return 1;
}

int LptLoaderControl(uint32_t message) {
  switch (message) {
    case SYS_DYNAMIC_DEVICE_INIT: return OnDynamicInit();
    case SYS_DYNAMIC_DEVICE_EXIT: return OnDynamicExit();
    default: return 1;
  }
}

}  // namespace

}  // namespace parload

const platform::vxd::VXD_DDB VOROVUZ_DDB = {nullptr,                                   // next
                                            0x0400,                                    // SDK version
                                            0x1602,                                    // requested device number
                                            1,                                         // version 1.0
                                            0,                                         //
                                            0,                                         // flags
                                            {'V', 'O', 'R', 'O', 'V', 'U', 'Z', ' '},  // name, with its trailing blank
                                            platform::vxd::UNDEFINED_INIT_ORDER,       // no particular order
                                            parload::LptLoaderControl,                 // control procedure
                                            nullptr,                                   // V86 API entry
                                            nullptr,                                   // protected-mode API entry
                                            nullptr,                                   // service table
                                            0};                                        // service count
