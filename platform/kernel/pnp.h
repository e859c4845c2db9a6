// The Plug and Play and power managers: binding drivers to the physical
// device objects a bus reports, their start, stop and removal, and the
// power requests.
//
// Callers rely on:
// - PnpDeviceArrived (from a bus, at PASSIVE_LEVEL): the device's Enum key
//   HKLM "Enum\<device id>" names its driver node by "Driver"; the node
//   "System\CurrentControlSet\Services\Class\<Driver>" names the driver's
//   file by "NTMPDriver"; that driver is loaded (once) and its AddDevice
//   called, then START_DEVICE is sent to the top of the stack. A device
//   without an Enum key or without "Driver" gets an Enum key with
//   "HardwareID", "DeviceDesc" and "Class" and stays without a driver.
// - Every Plug and Play and power request is built by this manager; its
//   result is the completed IRP's IoStatus.Status, never the dispatch
//   routine's return value. Requests go to the top of the stack; when an
//   object of the stack above the physical one was deleted by its driver,
//   they go to the physical object alone.
// - PnpDeviceRemoved (the device is gone): SURPRISE_REMOVAL, then
//   REMOVE_DEVICE, to a stack that has a driver; the physical object is the
//   bus's to delete when it gets the REMOVE.
// - Each stack's state is recorded (PnpState) with the status of its last
//   failed step. The verbs serve tests and the kernel host: stop and start
//   again (QUERY_STOP, STOP, START), start (binds a stack without a driver
//   or restarts a stopped one), orderly removal (QUERY_REMOVE, then REMOVE,
//   or CANCEL_REMOVE when refused), query-power and set-power.
// - One operation runs at a time; all of them wait on the platform clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/io.h"

namespace platform::kernel {

// What a bus says about a device it reports.
struct PnpDeviceIds {
  std::string deviceId;     // the path below HKLM "Enum": "USB\VID_1A2B&PID_0001\1&2USB&ROOT_HUB"
  std::string hardwareId;   // "USB\VID_1A2B&PID_0001"
  std::string description;  // "DeviceDesc" of a new Enum key
  std::string className;    // "Class" of a new Enum key
  uint32_t devnode = 0;     // its node in the devnode tree
};

enum class PnpState : uint8_t {
  NoDriver,   // no Enum key "Driver", or no such driver node
  AddFailed,  // the driver did not load or AddDevice failed
  Added,
  Started,
  StartFailed,
  Stopped,
  Removed,  // orderly removal, or gone
};
const char* PnpStateName(PnpState state);

struct PnpStackInfo {
  std::string deviceId;
  uint32_t devnode = 0;
  PnpState state = PnpState::NoDriver;
  NTSTATUS lastStatus = STATUS_SUCCESS;  // of the last failed step
  std::string driver;                    // the driver's file name, "" without one
  std::vector<std::string> objects;      // the stack from the top: "DRIVER \Device\NAME" or "DRIVER (unnamed)"
};

void PnpDeviceArrived(DEVICE_OBJECT* physicalDevice, const PnpDeviceIds& ids);
void PnpDeviceRemoved(DEVICE_OBJECT* physicalDevice);

std::vector<PnpStackInfo> PnpListStacks();
bool PnpFindStack(const std::string& deviceId, PnpStackInfo* info);

// The verbs; each returns the status of the step that decided it.
NTSTATUS PnpStopAndStart(const std::string& deviceId);
NTSTATUS PnpStop(const std::string& deviceId);
NTSTATUS PnpStart(const std::string& deviceId);
NTSTATUS PnpRemove(const std::string& deviceId);
struct PowerResult {
  NTSTATUS status = STATUS_SUCCESS;
  bool startedNext = false;  // PoStartNextPowerIrp was called for the request
};
PowerResult PnpQueryPower(const std::string& deviceId, POWER_STATE_TYPE type, POWER_STATE state);
PowerResult PnpSetPower(const std::string& deviceId, POWER_STATE_TYPE type, POWER_STATE state);

}  // namespace platform::kernel
