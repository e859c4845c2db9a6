// LPT.VXD, the stand-in for the system's parallel-port virtual device
// (device name "LPT"): it only says in the debugger log that it was
// initialised and ended, so that whoever loads it can be seen to.
#include "platform/vxd/vxd.h"

namespace {

using namespace platform::vxd;

int LptControl(uint32_t message) {
  switch (message) {
    case SYS_DYNAMIC_DEVICE_INIT: Out_Debug_String("LPT: dynamic init\n"); return 1;
    case SYS_DYNAMIC_DEVICE_EXIT: Out_Debug_String("LPT: dynamic exit\n"); return 1;
    default: return 1;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const VXD_DDB LPT_DDB = {nullptr,
                                                                           0x0400,
                                                                           UNDEFINED_DEVICE_ID,
                                                                           1,
                                                                           0,
                                                                           0,
                                                                           {'L', 'P', 'T', ' ', ' ', ' ', ' ', ' '},
                                                                           UNDEFINED_INIT_ORDER,
                                                                           LptControl,
                                                                           nullptr,
                                                                           nullptr,
                                                                           nullptr,
                                                                           0};
