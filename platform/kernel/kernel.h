// The kernel's life in a process, and its drivers.
//
// Callers rely on:
// - A process holds at most one kernel. KernelStart makes a fresh one
//   (clears the devnode mirror, makes the root devnode); KernelStop ends it
//   like a power-off: every bus device gets its surprise removal and
//   removal, open files are closed, drivers are unloaded and the devnode
//   mirror is cleared. Tests start one per test; the kernel host one per run.
// - Drivers are shared objects in the system directory whose only export is
//   "DriverEntry", loaded by file name (found without regard to case) once,
//   and called with the driver object and the registry path of the driver
//   node ("\Registry\Machine\System\CurrentControlSet\Services\Class\USB\0000").
//   After a loaded driver's last device object is freed, the kernel calls
//   its unload entry and closes the library; a later arrival loads it again.
// - IoCreateDriver makes a driver inside the process (the USB bus, drivers
//   of tests); it stays until KernelStop.
// - Code that needs to act at KernelStop (the USB layer) registers a stop
//   hook; hooks run in reverse order of registration, before the drivers go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/io.h"

namespace platform::kernel {

bool KernelStart();
void KernelStop();
bool KernelRunning();

// Loads (or finds) the driver in `fileName` with the driver node's path
// below HKLM (for its registry path); null when it cannot be loaded or its
// DriverEntry fails.
DRIVER_OBJECT* KernelLoadDriver(const std::string& fileName, const std::string& nodePath);
NTSTATUS IoCreateDriver(const std::string& name, DRIVER_INITIALIZE* entry, DRIVER_OBJECT** driver);

using KernelStopHook = void (*)(void* context);
void KernelAddStopHook(KernelStopHook hook, void* context);

// For the layer's buses: `hook` runs when the object's storage goes (after
// its last reference), outside every lock of the layer.
void IoSetObjectFreeHook(DEVICE_OBJECT* device, void (*hook)(void* context), void* context);

namespace hooks {
// File names of the drivers loaded from files, in load order.
std::vector<std::string> LoadedDrivers();
// Device objects not yet freed (deleted ones with references included).
long LiveDeviceObjects();
// IRPs allocated and not yet freed.
long LiveIrps();
// Times PoStartNextPowerIrp was called since KernelStart.
long PowerStartNextCalls();
}  // namespace hooks

}  // namespace platform::kernel
