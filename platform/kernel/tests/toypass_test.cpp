// The driver model end to end in one process: the toy driver bound to a test
// USB device, through Plug and Play, the I/O manager and the bus.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel/devnode.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/usb/bus.h"

namespace {

using namespace platform::kernel;
using platform::usb::UsbUnplug;

// Runs the toy driver from toypass.h against an in-process test USB device and checks the whole
// path: plugging the device on a bus port makes Plug and Play build a stack, load TOYPASS.SYS and
// start it, and the tests then open TOY1 and drive reads, writes and the device-control codes
// through the I/O manager. The fixture installs the toy for kToyId before each test and watches
// symbolic links, so link creation and removal can be checked in order. Death tests reuse the same
// fixture under another name so gtest runs them as death tests.
const std::string kToyId = "USB\\VID_1A2B&PID_7001\\1&1USB&ROOT_HUB";

struct LinkEvents {
  std::mutex lock;
  std::vector<std::string> events;
  // Turns each link change into "+name" or "-name"; the push is done under the mutex, and a test
  // takes the same mutex before reading the list.
  static void Observe(void* context, const std::string& name, bool created) {
    auto* self = static_cast<LinkEvents*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->events.push_back((created ? "+" : "-") + name);
  }
};

class Toy : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    InstallToy(kToyId);
    // The observer is registered after the toy is installed and before any test plugs a device, so
    // the first link a test creates is recorded.
    IoSetLinkObserver(LinkEvents::Observe, &links_);
  }

  // Every test calls this only while the file is open. The record is zero-initialised, so a failed
  // request shows up as all-zero counters as well as a failed expectation.
  toypass::Stats Stats(IoFile* file) {
    toypass::Stats s{};
    uint32_t n = 0;
    EXPECT_EQ(IoDeviceControl(file, toypass::kStats, nullptr, 0, &s, sizeof s, &n, platform::INFINITE), STATUS_SUCCESS);
    return s;
  }

  kerneltest::TestDevice device_;
  LinkEvents links_;
};

TEST_F(Toy, ArrivalBindsLoadsAndStartsThenUnplugRemovesAndUnloads) {
  ASSERT_EQ(Plug(device_), "1-1");
  PnpStackInfo info;
  ASSERT_TRUE(PnpFindStack(kToyId, &info));
  EXPECT_EQ(info.state, PnpState::Started);
  EXPECT_EQ(info.driver, "TOYPASS.SYS");
  ASSERT_EQ(info.objects.size(), 2u);
  EXPECT_EQ(info.objects[0], "TOYPASS.SYS \\Device\\Toy1");
  // rfind with position 0 only matches at the start, so this checks the hub's physical object name
  // begins with the prefix whatever number follows.
  EXPECT_EQ(info.objects[1].rfind("USBHUB \\Device\\USBPDO-", 0), 0u) << info.objects[1];
  EXPECT_EQ(platform::kernel::hooks::LoadedDrivers(), std::vector<std::string>{"TOYPASS.SYS"});
  EXPECT_EQ(device_.configuration(), 1) << "the toy selected the configuration";
  EXPECT_EQ(IoResolveLink("TOY1"), "\\Device\\Toy1");
  EXPECT_NE(DevnodeFind(kToyId), 0u);
  EXPECT_TRUE(UsbUnplug("1-1"));
  EXPECT_FALSE(PnpFindStack(kToyId, nullptr));
  EXPECT_TRUE(platform::kernel::hooks::LoadedDrivers().empty()) << "unloaded after its last device";
  EXPECT_EQ(IoResolveLink("TOY1"), "");
  EXPECT_EQ(DevnodeFind(kToyId), 0u);
  EXPECT_TRUE(device_.released());
  // The printer comes back: the driver is loaded again.
  kerneltest::TestDevice again;
  // A new load numbers its objects from 1 again, which is why the link events below show TOY1
  // twice rather than TOY2.
  ASSERT_EQ(Plug(again), "1-1");
  EXPECT_EQ(platform::kernel::hooks::LoadedDrivers(), std::vector<std::string>{"TOYPASS.SYS"});
  // The bus still refers to the device's operations and context until the unplug, so the unplug
  // has to run while `again` is still alive.
  EXPECT_TRUE(UsbUnplug("1-1"));  // before `again` goes
  std::lock_guard<std::mutex> guard(links_.lock);
  EXPECT_EQ(links_.events, (std::vector<std::string>{"+TOY1", "-TOY1", "+TOY1", "-TOY1"}));
}

TEST_F(Toy, ReadsAndWritesBecomeBulkTransfers) {
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  // The device takes 3 bytes per write, so the 5-byte write becomes one bulk transfer of {1, 2, 3}
  // and reports 3 written.
  device_.AcceptPerWrite(3);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  uint32_t written = 0;
  EXPECT_EQ(IoWrite(file, data, 5, &written, platform::INFINITE), STATUS_SUCCESS);
  EXPECT_EQ(written, 3u) << "what the device accepted";
  ASSERT_EQ(device_.Written().size(), 1u);
  EXPECT_EQ(device_.Written()[0], (std::vector<uint8_t>{1, 2, 3}));
  device_.PushReply({9, 8, 7});
  uint8_t buffer[16] = {};
  uint32_t read = 0;
  EXPECT_EQ(IoRead(file, buffer, 16, &read, platform::INFINITE), STATUS_SUCCESS);
  EXPECT_EQ(read, 3u) << "a short reply is a short read";
  EXPECT_EQ(buffer[0], 9);
  IoCloseFile(file);
}

TEST_F(Toy, CompletionRoutinesRunInlineAndFromTheCompletionThread) {
  device_.Answer(0xC1, 1, 0, 0, {0x42, 0x43});
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  // Starting the device already sends requests that bump the counters, so the checks below compare
  // against this snapshot and not against zero.
  const toypass::Stats before = Stats(file);  // the start's own requests
  uint8_t request = 1;
  uint8_t answer[2] = {};
  uint32_t n = 0;
  ASSERT_EQ(IoDeviceControl(file, toypass::kVendor, &request, 1, answer, 2, &n, platform::INFINITE), STATUS_SUCCESS);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(answer[0], 0x42);
  toypass::Stats s = Stats(file);
  EXPECT_EQ(s.inlineCompletions, before.inlineCompletions + 1) << "a control request completes in the caller's thread";
  EXPECT_EQ(s.threadCompletions, before.threadCompletions);
  EXPECT_EQ(s.lastIrql, PASSIVE_LEVEL);
  // From here control requests complete on a separate thread, which the counters see as a thread
  // completion at DISPATCH_LEVEL instead of an inline one at PASSIVE_LEVEL.
  platform::usb::UsbSetControlCompletionOnThread(true);
  ASSERT_EQ(IoDeviceControl(file, toypass::kVendor, &request, 1, answer, 2, &n, platform::INFINITE), STATUS_SUCCESS);
  s = Stats(file);
  EXPECT_EQ(s.threadCompletions, before.threadCompletions + 1) << "switched to the completion thread";
  EXPECT_EQ(s.lastIrql, DISPATCH_LEVEL);
  platform::usb::UsbSetControlCompletionOnThread(false);
  device_.PushReply({1});
  uint8_t b[4];
  ASSERT_EQ(IoRead(file, b, 4, &n, platform::INFINITE), STATUS_SUCCESS);
  s = Stats(file);
  // Two thread completions in total: one from the switched control request and one from this bulk
  // read, which completes on the bus's thread even with the switch off again.
  EXPECT_EQ(s.threadCompletions, before.threadCompletions + 2) << "a bulk transfer completes on the bus's thread";
  EXPECT_EQ(s.lastIrql, DISPATCH_LEVEL);
  IoCloseFile(file);
}

TEST_F(Toy, MoreProcessingRequiredStopsTheCompletionForTheDriver) {
  device_.Answer(0xC1, 1, 0, 0, {5, 6, 7});
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint32_t n = 0;
  EXPECT_EQ(IoDeviceControl(file, toypass::kHold, nullptr, 0, out, 4, &n, platform::INFINITE), STATUS_SUCCESS);
  // The count is whatever the toy wrote after stopping the completion, even though it is larger
  // than the 4-byte buffer.
  EXPECT_EQ(n, 0x1234u) << "the count the toy set after the lower completion";
  EXPECT_EQ(out[2], 7);
  // The reply has 3 bytes, so out[2] is its last byte and out[3] comes from the zeroed system
  // buffer rather than the 0xEE the caller put there.
  EXPECT_EQ(out[3], 0) << "the system buffer was zero-filled";
  IoCloseFile(file);
}

TEST_F(Toy, ARecursiveMutexAndATimedWait) {
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  int32_t states[2] = {-9, -9};
  uint32_t n = 0;
  ASSERT_EQ(IoDeviceControl(file, toypass::kMutex, nullptr, 0, states, 8, &n, platform::INFINITE), STATUS_SUCCESS);
  // The two states come back as 0 after the first release, while one acquisition is still held,
  // and 1 after the second.
  EXPECT_EQ(states[0], 0) << "owned after one of two releases";
  EXPECT_EQ(states[1], 1);
  // A stepped clock starting at 5000 lets the 300 ms wait be checked exactly: the tick count
  // afterwards is 5000 + 300 = 5300.
  platform::hooks::UseStepClock(5000);
  uint32_t ms = 300;
  NTSTATUS waited = 0;
  ASSERT_EQ(IoDeviceControl(file, toypass::kTimedWait, &ms, 4, &waited, 4, &n, platform::INFINITE), STATUS_SUCCESS);
  EXPECT_EQ(waited, STATUS_TIMEOUT);
  EXPECT_EQ(platform::GetTickCount(), 5300u);
  // Restores the normal clock so the stepped one does not carry into later tests.
  platform::hooks::UseEnvironmentClock();
  IoCloseFile(file);
}

TEST_F(Toy, CancelReachesAPendingBulkIn) {
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  struct Result {
    std::mutex lock;
    std::vector<NTSTATUS> statuses;
  } result;
  auto done = [](void* context, NTSTATUS status, uint64_t) {
    auto* r = static_cast<Result*>(context);
    std::lock_guard<std::mutex> guard(r->lock);
    r->statuses.push_back(status);
  };
  uint8_t buffer[8];
  uint64_t id = IoSubmit(file, IoKind::Read, 0, nullptr, 0, buffer, 8, done, &result);
  // Waits until the read has actually reached the device as a pending transfer, so the cancel acts
  // on a transfer in flight.
  ASSERT_TRUE(device_.WaitPending(1));
  EXPECT_TRUE(IoCancel(file, id));
  ASSERT_TRUE(device_.WaitPending(0));
  uint8_t other[8];
  IoSubmit(file, IoKind::Read, 0, nullptr, 0, other, 8, done, &result);
  IoSubmit(file, IoKind::Read, 0, nullptr, 0, other, 8, done, &result);
  ASSERT_TRUE(device_.WaitPending(2));
  NTSTATUS second = 0;
  // The toy allows one open at a time, so a second open while the first is held fails with
  // STATUS_DEVICE_BUSY.
  EXPECT_EQ(Open("TOY1", &second), nullptr);
  EXPECT_EQ(second, STATUS_DEVICE_BUSY);
  IoCloseFile(file);  // cancels both, waits for them, closes
  std::lock_guard<std::mutex> guard(result.lock);
  // Three cancellations: the one cancelled explicitly and the two cancelled by closing the file.
  EXPECT_EQ(result.statuses, (std::vector<NTSTATUS>{STATUS_CANCELLED, STATUS_CANCELLED, STATUS_CANCELLED}));
  EXPECT_EQ(device_.PendingTransfers(), 0);
  file = Open("TOY1");
  ASSERT_NE(file, nullptr) << "the device is free again";
  IoCloseFile(file);
}

TEST_F(Toy, AStartThatFailsBelowIsAFailureForPlugAndPlay) {
  platform::usb::UsbPlugOptions options;
  options.path = "1-1";
  // The bus itself fails the start, before the toy's own start step runs.
  options.startStatus = STATUS_DEVICE_DATA_ERROR;
  std::string path, error;
  ASSERT_TRUE(platform::usb::UsbPlug(device_.ops(), device_.context(), options, &path, &error)) << error;
  PnpStackInfo info;
  ASSERT_TRUE(PnpFindStack(kToyId, &info));
  EXPECT_EQ(info.state, PnpState::StartFailed);
  EXPECT_EQ(info.lastStatus, STATUS_DEVICE_DATA_ERROR);
  // The device answers the descriptor request with a stall: the toy's own
  // start step fails.
  platform::usb::UsbSetStartStatus("1-1", 0);
  device_.FailControl(platform::usb::USBD_STATUS_STALL_PID);
  EXPECT_EQ(PnpStart(kToyId), STATUS_UNSUCCESSFUL);
  ASSERT_TRUE(PnpFindStack(kToyId, &info));
  EXPECT_EQ(info.state, PnpState::StartFailed);
  // The retry succeeds, so the stall only affects the first attempt after it is set.
  EXPECT_EQ(PnpStart(kToyId), STATUS_SUCCESS);
  ASSERT_TRUE(PnpFindStack(kToyId, &info));
  EXPECT_EQ(info.state, PnpState::Started);
}

TEST_F(Toy, StopStartOrderlyRemovalAndPower) {
  Plug(device_);
  EXPECT_EQ(PnpStopAndStart(kToyId), STATUS_SUCCESS);
  PnpStackInfo info;
  ASSERT_TRUE(PnpFindStack(kToyId, &info));
  EXPECT_EQ(info.state, PnpState::Started);
  POWER_STATE state;
  state.DeviceState = PowerDeviceD3;
  PowerResult power = PnpQueryPower(kToyId, DevicePowerState, state);
  EXPECT_EQ(power.status, STATUS_SUCCESS);
  // The query for D3 reports that the next driver in the stack was started as well as succeeding.
  EXPECT_TRUE(power.startedNext);
  power = PnpSetPower(kToyId, DevicePowerState, state);
  EXPECT_EQ(power.status, STATUS_SUCCESS);
  EXPECT_EQ(PnpRemove(kToyId), STATUS_SUCCESS);
  ASSERT_TRUE(PnpFindStack(kToyId, &info));
  EXPECT_EQ(info.state, PnpState::Removed);
  EXPECT_EQ(info.objects.size(), 1u) << "the physical object alone";
  EXPECT_TRUE(platform::kernel::hooks::LoadedDrivers().empty());
  EXPECT_EQ(PnpStart(kToyId), STATUS_SUCCESS) << "binds again";
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  // The counters live in the driver, so after a removal that unloaded it the fresh load counts one
  // start, not two.
  EXPECT_EQ(Stats(file).starts, 1u) << "a fresh load of the driver";
  IoCloseFile(file);
}

TEST_F(Toy, ADeviceWithoutADriverGetsItsEnumKey) {
  // A different product ID on another port: no driver is installed for it, so its stack stays in
  // NoDriver and nothing is loaded.
  kerneltest::TestDevice other(0x1A2B, 0x7002);
  ASSERT_EQ(Plug(other, "1-2"), "1-2");
  const std::string id = "USB\\VID_1A2B&PID_7002\\1&2USB&ROOT_HUB";
  PnpStackInfo info;
  ASSERT_TRUE(PnpFindStack(id, &info));
  EXPECT_EQ(info.state, PnpState::NoDriver);
  std::string text;
  ASSERT_EQ(platform::RegExportText("HKEY_LOCAL_MACHINE\\Enum\\" + id, &text), 0);
  // The exported text is in .reg form, where each backslash in a value is doubled.
  EXPECT_NE(text.find("\"HardwareID\"=\"USB\\\\VID_1A2B&PID_7002\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"DeviceDesc\"=\"USB Device\""), std::string::npos);
  EXPECT_NE(text.find("\"Class\"=\"USB\""), std::string::npos);
  EXPECT_NE(
      text.find(
          "\"SymbolicName\"=\"\\\\\\\\?\\\\USB#VID_1A2B&PID_7002#1&2USB&ROOT_HUB#{6F2B1C40-8D3A-4E57-9A1C-3B5D7E9F0A12}\""),
      std::string::npos)
      << text;
  EXPECT_TRUE(platform::kernel::hooks::LoadedDrivers().empty());
  EXPECT_TRUE(UsbUnplug("1-2"));
}

TEST_F(Toy, AllocationFailuresFailTheRequestAndLeakNothing) {
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  // Fails the first pool allocation with the test tag, which makes the read fail with
  // STATUS_NO_MEMORY; the next line fails the IRP allocation instead.
  platform::hooks::FailAllocationAt(1, kPoolAllocator, kerneltest::kWdmTag);
  uint8_t b[4];
  uint32_t n = 0;
  EXPECT_EQ(IoRead(file, b, 4, &n, platform::INFINITE), STATUS_NO_MEMORY);
  platform::hooks::FailAllocationAt(1, "irp");
  EXPECT_EQ(IoRead(file, b, 4, &n, platform::INFINITE), STATUS_INSUFFICIENT_RESOURCES) << "no IRP for the request";
  IoCloseFile(file);
}

using ToyDeathTest = Toy;

TEST_F(ToyDeathTest, WaitingUnderASpinLockAborts) {
  // The bus runs its own thread, so the death test uses the style that re-runs the test binary for
  // the child rather than forking this process with threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  EXPECT_DEATH(IoDeviceControl(file, toypass::kWaitUnderSpinLock, nullptr, 0, nullptr, 0, nullptr, platform::INFINITE),
               "kernel: a wait with a time-out at IRQL 2");
  IoCloseFile(file);
}

TEST_F(ToyDeathTest, TouchingAnIrpAfterCompletingItIsReported) {
#if !defined(__SANITIZE_ADDRESS__)
  // The use after free is only reported by AddressSanitizer, so without it there is nothing to
  // check.
  GTEST_SKIP() << "AddressSanitizer reports this; the build has none";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Plug(device_);
  IoFile* file = Open("TOY1");
  ASSERT_NE(file, nullptr);
  EXPECT_DEATH(IoDeviceControl(file, toypass::kTouchAfterComplete, nullptr, 0, nullptr, 0, nullptr, platform::INFINITE),
               "heap-use-after-free");
  IoCloseFile(file);
#endif
}

}  // namespace
