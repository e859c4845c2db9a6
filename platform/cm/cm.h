// The Windows 98 Configuration Manager over the kernel layer's devnode tree
// (platform/kernel/devnode.h): the calls a driver makes to find, read and
// write device nodes, to create child nodes and to register the enumerator
// of a node.
//
// Callers rely on:
// - A DEVNODE is the devnode tree's 32-bit handle (never 0 for a node). A
//   node's registry key is HKLM "Enum\" + its device id; its values are
//   read and written there (CM_REGISTRY_HARDWARE, the only kind served).
// - Results (CONFIGRET): CR_SUCCESS 0, CR_DEFAULT 1 (an enumerator that does
//   not handle a function), CR_OUT_OF_MEMORY 2, CR_NO_SUCH_DEVNODE 13 (no
//   such node, no child, no sibling), CR_ALREADY_SUCH_DEVNODE 16, CR_FAILURE
//   19 (anything else: a bad argument, a missing value or key, a buffer too
//   small). Nothing else is returned.
// - Texts handed out (device ids, key names, string values) always carry
//   their NUL and never pass the caller's buffer: a text that does not fit
//   gives CR_FAILURE and leaves the buffer as it was. A string value read
//   whose stored bytes lack the NUL gets one.
// - CM_Read_Registry_Value: *length is the buffer's size in, the value's
//   size (with the NUL of a string) out, also when it did not fit.
// - CM_Create_DevNode makes the node below its parent, its Enum key (with
//   "HardwareID" unset: that is the enumerator's to write) and its
//   HKEY_DYN_DATA mirror ("HardWareKey", "Parent"); an id that is taken gives
//   CR_ALREADY_SUCH_DEVNODE with that node in *devnode.
// - Enumerators run on the Configuration Manager's own worker thread, never
//   inside the call that causes them (a registration runs in a driver's
//   start, under its device lock). The order:
//     after CM_Register_Enumerator: CONFIG_ENUMERATE to the node;
//     for each child created new (by the enumerator or anyone): CONFIG_SETUP,
//       CONFIG_TEST, then CONFIG_START, each to the registering node about
//       the child; a test answered CR_FAILURE leaves the child unstarted;
//     when a node goes (its device is removed, or the node is removed):
//       CONFIG_REMOVE about each child, then the children go with it.
//   A removal waits for the worker to make its calls; after the kernel has
//   stopped the worker (KernelStop), they are made in the caller's thread.
//   Only the test hook calls an enumerator with any other function.
// - A registration ends when its node goes or the kernel stops. An
//   enumerator whose library was unloaded is never called again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::cm {

using DEVNODE = uint32_t;
using CONFIGRET = uint32_t;
using CONFIGFUNC = uint32_t;
using SUBCONFIGFUNC = uint32_t;
using ULONG = uint32_t;

inline constexpr CONFIGRET CR_SUCCESS = 0;
inline constexpr CONFIGRET CR_DEFAULT = 1;
inline constexpr CONFIGRET CR_OUT_OF_MEMORY = 2;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 13;
inline constexpr CONFIGRET CR_ALREADY_SUCH_DEVNODE = 16;
inline constexpr CONFIGRET CR_FAILURE = 19;

// Functions an enumerator is called with.
inline constexpr CONFIGFUNC CONFIG_START = 1;
inline constexpr CONFIGFUNC CONFIG_TEST = 3;
inline constexpr CONFIGFUNC CONFIG_REMOVE = 4;
inline constexpr CONFIGFUNC CONFIG_ENUMERATE = 5;
inline constexpr CONFIGFUNC CONFIG_SETUP = 6;

// CM_Get_DevNode_Key, CM_Read_Registry_Value, CM_Write_Registry_Value.
inline constexpr ULONG CM_REGISTRY_HARDWARE = 0;

// The registry types the value calls take (the registry's own numbers).
inline constexpr ULONG CM_REG_SZ = 1;
inline constexpr ULONG CM_REG_BINARY = 3;
inline constexpr ULONG CM_REG_DWORD = 4;

using CMENUMHANDLER = CONFIGRET (*)(CONFIGFUNC function, SUBCONFIGFUNC subFunction, DEVNODE toDevNode,
                                    DEVNODE aboutDevNode, ULONG flags);

CONFIGRET CM_Locate_DevNode(DEVNODE* devnode, const char* deviceId, ULONG flags);
CONFIGRET CM_Get_Child(DEVNODE* child, DEVNODE devnode, ULONG flags);
CONFIGRET CM_Get_Sibling(DEVNODE* sibling, DEVNODE devnode, ULONG flags);
CONFIGRET CM_Get_Parent(DEVNODE* parent, DEVNODE devnode, ULONG flags);
CONFIGRET CM_Get_Device_ID(DEVNODE devnode, char* buffer, ULONG bufferLength, ULONG flags);
// The node's key name below HKLM ("Enum\" + its device id), with the sub
// key appended after a backslash when one is given.
CONFIGRET CM_Get_DevNode_Key(DEVNODE devnode, const char* subKey, char* buffer, ULONG bufferLength, ULONG flags);
// expectedType: the value's type must be this one (CM_REG_SZ and so on).
CONFIGRET CM_Read_Registry_Value(DEVNODE devnode, const char* subKey, const char* valueName, ULONG expectedType,
                                 void* buffer, ULONG* length, ULONG flags);
CONFIGRET CM_Write_Registry_Value(DEVNODE devnode, const char* subKey, const char* valueName, ULONG type,
                                  const void* buffer, ULONG length, ULONG flags);
CONFIGRET CM_Create_DevNode(DEVNODE* devnode, const char* deviceId, DEVNODE parent, ULONG flags);
CONFIGRET CM_Register_Enumerator(DEVNODE devnode, CMENUMHANDLER handler, ULONG flags);
CONFIGRET CM_Set_DevNode_PowerCapabilities(DEVNODE devnode, ULONG capabilities, ULONG flags);

// ---- for the kernel layer ----

// A node and its subtree are about to go: the removal calls (see above)
// are made, then the children are removed and the registrations below the
// node end. The devnode tree's going listener (platform/kernel/devnode.h):
// Plug and Play calls it before a removed device's driver hears of the
// removal, and the devnode tree before it removes a node.
void CmNodeGoing(DEVNODE devnode);

// ---- for tests and the kernel host ----

struct CmNodeInfo {
  DEVNODE handle = 0;
  DEVNODE parent = 0;
  int depth = 0;
  std::string deviceId;
  std::string registryKey;  // "Enum\" + device id
  bool enumerator = false;  // an enumerator is registered for it
  bool started = false;     // the enumerator was sent CONFIG_START about it
  ULONG powerCapabilities = 0;
};

namespace hooks {
// One enumerator call, as made.
struct CmCall {
  CONFIGFUNC function;
  DEVNODE to;
  DEVNODE about;
  CONFIGRET result;
  bool onWorker;  // made on the worker thread
};
// The calls made since the kernel started (or since the last reset).
std::vector<CmCall> CmCalls();
void CmResetCalls();
// Waits (up to `milliseconds` of real time, not the platform clock, so that
// tests on the step clock can wait too) until the worker has nothing left
// to do; false when it is still busy then.
bool CmWaitIdle(uint32_t milliseconds = 30000);
// Calls the node's enumerator with any function, in the calling thread;
// CR_NO_SUCH_DEVNODE when none is registered.
CONFIGRET CmCallEnumerator(DEVNODE to, CONFIGFUNC function, DEVNODE about, SUBCONFIGFUNC subFunction = 0,
                           ULONG flags = 0);
// The tree with what the Configuration Manager knows of each node.
std::vector<CmNodeInfo> CmListNodes();
}  // namespace hooks

}  // namespace platform::cm
