// The toy driver's device-control codes (test code only). TOYPASS.SYS binds
// to a USB device through a fixture's Enum key and driver node, names its
// objects "\Device\Toy<n>" with the link "\DosDevices\TOY<n>" (n from 1 per
// load), allows one open at a time (a second gets STATUS_DEVICE_BUSY), and
// forwards reads and writes as bulk transfers.
#pragma once

#include <cstdint>

#include "platform/kernel/io.h"

namespace toypass {

constexpr uint32_t Code(uint32_t function) {
  return platform::kernel::CTL_CODE(platform::kernel::FILE_DEVICE_UNKNOWN, function, platform::kernel::METHOD_BUFFERED,
                                    platform::kernel::FILE_ANY_ACCESS);
}

// Output: Stats.
inline constexpr uint32_t kStats = Code(0x900);
// Input byte 0: bRequest of a vendor IN request to the interface; output:
// its data (sent as an IRP of the toy's own with a completion routine).
inline constexpr uint32_t kVendor = Code(0x901);
// The request itself carries a vendor IN request down; its completion
// routine stops the completion (STATUS_MORE_PROCESSING_REQUIRED); the toy
// then writes 0x1234 as the count and completes it again.
inline constexpr uint32_t kHold = Code(0x902);
// Completes the request, then reads it (a use after free).
inline constexpr uint32_t kTouchAfterComplete = Code(0x903);
// Takes the device's mutex twice and releases it twice; output: two 32-bit
// states (after the first release, after the second).
inline constexpr uint32_t kMutex = Code(0x904);
// Input: 32-bit milliseconds; waits that long for an event nobody sets;
// output: the wait's NTSTATUS.
inline constexpr uint32_t kTimedWait = Code(0x905);
// Waits with a time-out while holding a spin lock (a fault).
inline constexpr uint32_t kWaitUnderSpinLock = Code(0x906);
// Input: 32-bit count, 32-bit status; fills the whole output with 0xA5 and
// completes with that count and status.
inline constexpr uint32_t kFill = Code(0x907);

struct Stats {
  uint32_t inlineCompletions;  // completion routines run in the thread that sent the IRP
  uint32_t threadCompletions;  // ... in another thread
  uint32_t lastIrql;           // IRQL of the last completion routine
  uint32_t starts;
  uint32_t removes;
  uint32_t reads;
  uint32_t writes;
};

}  // namespace toypass
