// The virtual-device loader: dynamically loaded Windows 9x virtual devices
// (VxDs) on Linux, part of libqzkernel.so.
//
// Callers rely on:
// - A VxD is a shared object in the system directory that exports exactly
//   one symbol whose name ends in "_DDB": its device block (VXD_DDB, a
//   native struct with the Windows 9x block's scalar fields). Its control
//   procedure takes the control message and answers non-zero for success
//   (the carry flag clear), zero for failure.
// - VXDLDR_LoadDevice loads a file of the system directory (name found
//   without regard to case) and, with VXDLDR_INIT_DEVICE, sends
//   SYS_DYNAMIC_DEVICE_INIT to its control procedure; it gives the device
//   block and a device handle (non-zero, never reused within a process).
//   Errors: VXDLDR_ERR_FILE_OPEN_ERROR (no such file, or it cannot be
//   loaded), VXDLDR_ERR_BAD_DEVICE_FILE (not exactly one "_DDB" export, or
//   no control procedure), VXDLDR_ERR_DUPLICATE_DEVICE (a loaded VxD has
//   the same name), VXDLDR_ERR_DEVICE_REFUSED (its init failed: it is
//   closed again). A loaded VxD's file is marked in use (platform/files.h).
// - VXDLDR_UnloadDevice selects a loaded VxD by its device number or, with
//   -1, by the block's 8-character name (blanks trimmed, case ignored),
//   sends SYS_DYNAMIC_DEVICE_EXIT and closes it; VXDLDR_ERR_NO_SUCH_DEVICE
//   when none is selected, VXDLDR_ERR_DEVICE_UNLOADABLE (and it stays) when
//   its exit fails. Device number 0 (undefined) selects nothing.
// - A VxD may call the loader from its control procedure (a loader that
//   loads another device at its init, as parload does).
// - Out_Debug_String writes its text to the debugger log as it is.
// - Every load and unload request is recorded when it is answered (so a
//   request made inside another comes first), with its kind, name, flags,
//   number and result, and every control message sent (device, message,
//   result), for
//   tests; CloseAllVxds closes every loaded VxD without a message (the
//   machine's power-off), ResetVxdLoader does so and clears the records.
// - The kernel host serves the loader on its control endpoint with
//   ServeVxdControl (kinds kVxdLoad, kVxdUnload, kVxdList; replies are text
//   lines, status 0 on success or the loader's error); `qzroot vxd` speaks
//   to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devhost.h"

namespace platform::vxd {

inline constexpr uint32_t SYS_DYNAMIC_DEVICE_INIT = 0x1B;
inline constexpr uint32_t SYS_DYNAMIC_DEVICE_EXIT = 0x1C;

inline constexpr uint32_t VXDLDR_INIT_DEVICE = 0x1;

inline constexpr uint32_t VXDLDR_ERR_FILE_OPEN_ERROR = 3;
inline constexpr uint32_t VXDLDR_ERR_DUPLICATE_DEVICE = 5;
inline constexpr uint32_t VXDLDR_ERR_BAD_DEVICE_FILE = 6;
inline constexpr uint32_t VXDLDR_ERR_DEVICE_REFUSED = 7;
inline constexpr uint32_t VXDLDR_ERR_NO_SUCH_DEVICE = 8;
inline constexpr uint32_t VXDLDR_ERR_DEVICE_UNLOADABLE = 9;

inline constexpr uint16_t UNDEFINED_DEVICE_ID = 0;
inline constexpr uint32_t UNDEFINED_INIT_ORDER = 0x80000000u;

using VxdControlProc = int (*)(uint32_t message);

// The device block.
struct VXD_DDB {
  const VXD_DDB* next;
  uint16_t sdkVersion;
  uint16_t requestedDeviceNumber;
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint16_t flags;
  char name[8];  // blank-padded, no NUL
  uint32_t initOrder;
  VxdControlProc controlProc;
  void* v86ApiProc;
  void* pmApiProc;
  const void* serviceTable;
  uint32_t serviceCount;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VXD_DDB) == 44);
static_assert(offsetof(VXD_DDB, name) == 12 && offsetof(VXD_DDB, controlProc) == 24);
#endif

using VxdHandle = uintptr_t;

uint32_t VXDLDR_LoadDevice(const char* fileName, uint32_t flags, const VXD_DDB** ddb, VxdHandle* handle);
uint32_t VXDLDR_UnloadDevice(int32_t deviceNumber, const char* name);
void Out_Debug_String(const char* text);

// The block's name without its padding.
std::string DeviceName(const VXD_DDB& ddb);

struct LoadedVxd {
  std::string name;  // the block's, trimmed
  std::string file;  // as asked
  uint16_t deviceNumber = 0;
  VxdHandle handle = 0;
};
std::vector<LoadedVxd> ListLoadedVxds();
void CloseAllVxds();

struct VxdRequest {
  enum class Kind { Load, Unload } kind;
  std::string name;  // the file for a load, the name asked for an unload ("" for none)
  uint32_t flags = 0;
  int32_t deviceNumber = 0;
  uint32_t result = 0;
};
struct VxdControl {
  std::string device;
  uint32_t message = 0;
  bool success = false;
};

// ---- the kernel host's control kinds ----

inline constexpr uint16_t kVxdLoad = 64;    // code: flags; input: the file name
inline constexpr uint16_t kVxdUnload = 65;  // code: device number (0xFFFFFFFF: by name); input: the name
inline constexpr uint16_t kVxdList = 66;

// Answers a control request of the loader's kinds; false (nothing done)
// for any other kind.
bool ServeVxdControl(const devhost::RequestPtr& request);

namespace hooks {
std::vector<VxdRequest> VxdRequests();
std::vector<VxdControl> VxdControls();
void ResetVxdLoader();
}  // namespace hooks

}  // namespace platform::vxd
