// IRPs: stack locations, the call down, completion routines, pending,
// cancel, and the requests drivers build; on a two-object stack of drivers
// made inside the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/io.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/sync.h"

namespace {

using namespace platform::kernel;

// What the test drivers do with a request, set by each test.
struct Script {
  // Dispatch for the lower device's driver, replaced by each test.
  std::function<NTSTATUS(DEVICE_OBJECT*, IRP*)> lower;
  // Dispatch for the upper device's driver, attached above the lower one.
  std::function<NTSTATUS(DEVICE_OBJECT*, IRP*)> upper;
  std::vector<std::string> trace;
};
// Set in Irps::SetUp; the dispatch routines reach the current test's script through it.
Script* g_script = nullptr;

// Plain functions are needed because MajorFunction holds function pointers; they forward to
// whatever the test stored in the script.
NTSTATUS LowerDispatch(DEVICE_OBJECT* d, IRP* irp) { return g_script->lower(d, irp); }
NTSTATUS UpperDispatch(DEVICE_OBJECT* d, IRP* irp) { return g_script->upper(d, irp); }

// Every major function of the driver goes to the same dispatch routine.
NTSTATUS LowerEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  for (auto& f : driver->MajorFunction) f = LowerDispatch;
  return STATUS_SUCCESS;
}
NTSTATUS UpperEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  for (auto& f : driver->MajorFunction) f = UpperDispatch;
  return STATUS_SUCCESS;
}

// Returns the completed status so dispatch routines can return it directly.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Two drivers with one unnamed device each, the upper device attached over the lower, so requests
// sent to upper_ travel down to lower_.
class Irps : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_script = &script_;
    ASSERT_EQ(IoCreateDriver("TESTLOW", LowerEntry, &lowDriver_), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDriver("TESTUP", UpperEntry, &upDriver_), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(lowDriver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower_), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(upDriver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper_), STATUS_SUCCESS);
    // Attaching returns the device attached to and raises the upper device's StackSize to 2.
    ASSERT_EQ(IoAttachDeviceToDeviceStack(upper_, lower_), lower_);
  }
  void TearDown() override {
    // The upper device is detached from the lower one before either is deleted.
    IoDetachDevice(lower_);
    IoDeleteDevice(upper_);
    IoDeleteDevice(lower_);
    g_script = nullptr;
    KernelTest::TearDown();
  }

  // An IRP of the test's own for the stack, with its completion routine at
  // the top location; the routine stops the completion.
  IRP* OwnIrp(UCHAR major) {
    // Sized by the top device's StackSize (2 here). The major function goes into the next location
    // because IoCallDriver steps to it before dispatching.
    IRP* irp = IoAllocateIrp(upper_->StackSize, FALSE);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    // A routine set on the first location runs after every driver's routine, with a null device
    // object (the trace shows "builder null").
    IoSetCompletionRoutine(irp, Builder, this, TRUE, TRUE, TRUE);
    return irp;
  }
  // Records whether it got a device and whether pending was returned, and sets done_.
  // STATUS_MORE_PROCESSING_REQUIRED keeps the IRP with the test for IoFreeIrp; without it the
  // kernel aborts, as the death test shows.
  static NTSTATUS Builder(DEVICE_OBJECT* device, IRP* irp, void* context) {
    auto* self = static_cast<Irps*>(context);
    self->script_.trace.push_back(std::string("builder ") + (device == nullptr ? "null" : "device") +
                                  (irp->PendingReturned ? " pending" : ""));
    self->done_ = true;
    return STATUS_MORE_PROCESSING_REQUIRED;
  }

  Script script_;
  DRIVER_OBJECT* lowDriver_ = nullptr;
  DRIVER_OBJECT* upDriver_ = nullptr;
  DEVICE_OBJECT* lower_ = nullptr;
  DEVICE_OBJECT* upper_ = nullptr;
  // Set only by Builder, so it tells whether the completion reached the top.
  bool done_ = false;
};

// Passes the pending mark up when a lower driver returned pending, then returns success so the
// completion goes on to the next routine above.
NTSTATUS UpperRoutine(DEVICE_OBJECT* device, IRP* irp, void* context) {
  auto* s = static_cast<Script*>(context);
  s->trace.push_back(std::string("upper routine ") + (device != nullptr ? "device" : "null") +
                     (irp->PendingReturned ? " pending" : ""));
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_SUCCESS;
}

TEST_F(Irps, AttachSetsTheStackSize) {
  // The lower device alone needs 1 location; the upper device needs one more, 2.
  EXPECT_EQ(lower_->StackSize, 1);
  EXPECT_EQ(upper_->StackSize, 2);
  EXPECT_EQ(lower_->AttachedDevice, upper_);
  EXPECT_EQ(IoGetAttachedDevice(lower_), upper_);
  // Attaching doesn't clear DO_DEVICE_INITIALIZING on the lower device.
  EXPECT_EQ(lower_->Flags & DO_DEVICE_INITIALIZING, DO_DEVICE_INITIALIZING);
}

TEST_F(Irps, CompletionRoutinesRunUpwardsWithTheirOwnersObject) {
  script_.upper = [&](DEVICE_OBJECT* d, IRP* irp) {
    script_.trace.push_back("upper dispatch");
    // The lower driver sees the same parameters, and the completion routine is set afterwards on
    // the location just filled.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, UpperRoutine, &script_, TRUE, TRUE, TRUE);
    EXPECT_EQ(d, upper_);
    return IoCallDriver(lower_, irp);
  };
  script_.lower = [&](DEVICE_OBJECT* d, IRP* irp) {
    script_.trace.push_back("lower dispatch");
    EXPECT_EQ(d, lower_);
    EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->MajorFunction, IRP_MJ_READ) << "copied down";
    return Complete(irp, STATUS_SUCCESS, 7);
  };
  IRP* irp = OwnIrp(IRP_MJ_READ);
  EXPECT_EQ(IoCallDriver(upper_, irp), STATUS_SUCCESS);
  ASSERT_TRUE(done_);
  // Dispatches run downward, then completion routines upward. The upper routine gets upper_, and
  // Builder at the top gets null.
  EXPECT_EQ(script_.trace,
            (std::vector<std::string>{"upper dispatch", "lower dispatch", "upper routine device", "builder null"}));
  // The Information the lower driver set reaches the top unchanged.
  EXPECT_EQ(irp->IoStatus.Information, 7u);
  IoFreeIrp(irp);
}

TEST_F(Irps, MoreProcessingRequiredStopsTheWalkUntilTheDriverCompletesAgain) {
  IRP* held = nullptr;
  script_.upper = [&](DEVICE_OBJECT*, IRP* irp) {
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(
        irp,
        [](DEVICE_OBJECT*, IRP*, void* context) -> NTSTATUS {
          static_cast<Script*>(context)->trace.push_back("upper holds");
          // Stops the upward walk: Builder doesn't run until the upper driver completes the IRP
          // again.
          return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &script_, TRUE, TRUE, TRUE);
    held = irp;
    // The upper driver ignores what the call returns and keeps the IRP through its routine.
    IoCallDriver(lower_, irp);
    return STATUS_SUCCESS;
  };
  script_.lower = [&](DEVICE_OBJECT*, IRP* irp) { return Complete(irp, STATUS_UNSUCCESSFUL); };
  IRP* irp = OwnIrp(IRP_MJ_WRITE);
  IoCallDriver(upper_, irp);
  EXPECT_FALSE(done_) << "the completion stopped at the upper driver";
  EXPECT_EQ(script_.trace, std::vector<std::string>{"upper holds"});
  held->IoStatus.Status = STATUS_SUCCESS;
  held->IoStatus.Information = 99;
  // Completing again resumes the walk above the upper location. Builder then sees the new status
  // and count (99), which replace the lower driver's STATUS_UNSUCCESSFUL and 0.
  IoCompleteRequest(held, IO_NO_INCREMENT);
  EXPECT_TRUE(done_);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
  EXPECT_EQ(irp->IoStatus.Information, 99u);
  IoFreeIrp(irp);
}

TEST_F(Irps, PendingFromBelowMarksTheLocationsAbove) {
  IRP* pending = nullptr;
  script_.upper = [&](DEVICE_OBJECT*, IRP* irp) {
    // The lower driver reuses the upper driver's location, so no routine sits between it and
    // Builder.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lower_, irp);
  };
  script_.lower = [&](DEVICE_OBJECT*, IRP* irp) {
    IoMarkIrpPending(irp);
    pending = irp;
    return STATUS_PENDING;
  };
  IRP* irp = OwnIrp(IRP_MJ_READ);
  // The lower driver's STATUS_PENDING comes back through the upper driver's return.
  EXPECT_EQ(IoCallDriver(upper_, irp), STATUS_PENDING);
  ASSERT_FALSE(done_);
  // Completed from another thread, as a bus would.
  auto finish = [](void* p) -> uint32_t {
    Complete(static_cast<IRP*>(p), STATUS_SUCCESS);
    return 0;
  };
  platform::HANDLE t = platform::CreateThread(nullptr, 0, finish, pending, 0, nullptr);
  // Waits up to 20000 for the thread. Builder then sees PendingReturned, because the lower driver
  // marked the IRP.
  platform::WaitForSingleObject(t, 20000);
  platform::CloseHandle(t);
  EXPECT_TRUE(done_);
  EXPECT_EQ(script_.trace, std::vector<std::string>{"builder null pending"});
  IoFreeIrp(irp);
}

TEST_F(Irps, RoutinesRunOnlyForTheirOutcomes) {
  struct Case {
    NTSTATUS status;
    bool cancel;
    BOOLEAN onSuccess, onError, onCancel;
    bool runs;
  };
  // A routine runs only when the flag for the outcome is set. The cancel outcome depends on
  // irp->Cancel, not on the status: STATUS_CANCELLED with Cancel false and only onCancel set
  // doesn't run it. STATUS_BUFFER_OVERFLOW doesn't count as success.
  const Case cases[] = {
      {STATUS_SUCCESS, false, TRUE, FALSE, FALSE, true},
      {STATUS_SUCCESS, false, FALSE, TRUE, TRUE, false},
      {STATUS_UNSUCCESSFUL, false, FALSE, TRUE, FALSE, true},
      {STATUS_UNSUCCESSFUL, false, TRUE, FALSE, FALSE, false},
      {STATUS_CANCELLED, true, FALSE, FALSE, TRUE, true},
      {STATUS_CANCELLED, false, FALSE, FALSE, TRUE, false},
      {STATUS_BUFFER_OVERFLOW, false, TRUE, FALSE, FALSE, false},  // a warning is no success
  };
  for (const Case& c : cases) {
    script_.trace.clear();
    done_ = false;
    script_.upper = [&](DEVICE_OBJECT*, IRP* irp) {
      IoCopyCurrentIrpStackLocationToNext(irp);
      IoSetCompletionRoutine(irp, UpperRoutine, &script_, c.onSuccess, c.onError, c.onCancel);
      return IoCallDriver(lower_, irp);
    };
    script_.lower = [&](DEVICE_OBJECT*, IRP* irp) {
      // Sets the Cancel flag only for the cases that model a cancelled IRP; the status alone
      // doesn't.
      if (c.cancel) irp->Cancel = TRUE;
      return Complete(irp, c.status);
    };
    IRP* irp = OwnIrp(IRP_MJ_READ);
    IoCallDriver(upper_, irp);
    EXPECT_TRUE(done_);
    // Builder runs in every case, so done_ is always true; whether the upper routine ran is read
    // from the first trace entry.
    bool ran = !script_.trace.empty() && script_.trace[0].rfind("upper routine", 0) == 0;
    EXPECT_EQ(ran, c.runs) << std::hex << c.status << " cancel " << c.cancel;
    IoFreeIrp(irp);
  }
}

TEST_F(Irps, CancelCallsTheRoutineWithTheLockHeld) {
  // Static, because the cancel routine is a capture-free lambda that must convert to a function
  // pointer.
  static IRP* seen = nullptr;
  static KIRQL levelInRoutine = 0;
  script_.upper = [&](DEVICE_OBJECT*, IRP* irp) {
    // Held at the upper driver: marked pending, given a cancel routine, and never passed down.
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, [](DEVICE_OBJECT*, IRP* cancelled) {
      // The routine is entered at DISPATCH_LEVEL with the cancel spin lock held. Releasing the
      // lock returns the level to PASSIVE_LEVEL, as checked after the call.
      levelInRoutine = KeGetCurrentIrql();
      IoReleaseCancelSpinLock(cancelled->CancelIrql);
      seen = cancelled;
      Complete(cancelled, STATUS_CANCELLED);
    });
    return STATUS_PENDING;
  };
  IRP* irp = OwnIrp(IRP_MJ_READ);
  EXPECT_EQ(IoCallDriver(upper_, irp), STATUS_PENDING);
  // TRUE because a routine was set. The kernel clears the routine before calling it, so a second
  // cancel returns FALSE while Cancel stays set.
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_EQ(seen, irp);
  EXPECT_EQ(levelInRoutine, DISPATCH_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_TRUE(done_);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_CANCELLED);
  EXPECT_FALSE(IoCancelIrp(irp)) << "no routine any more";
  EXPECT_TRUE(irp->Cancel);
  IoFreeIrp(irp);
}

TEST_F(Irps, BuiltDeviceControlCopiesBackSetsTheBlockAndIsFreed) {
  script_.upper = [&](DEVICE_OBJECT*, IRP* irp) {
    IO_STACK_LOCATION* here = IoGetCurrentIrpStackLocation(irp);
    EXPECT_EQ(here->MajorFunction, IRP_MJ_DEVICE_CONTROL);
    // The built request's system buffer holds the 3 input bytes, then zeros up to the 6-byte
    // output length.
    EXPECT_EQ(here->Parameters.DeviceIoControl.InputBufferLength, 3u);
    EXPECT_EQ(here->Parameters.DeviceIoControl.OutputBufferLength, 6u);
    auto* b = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[5], 0) << "zero-filled past the input";
    for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(0x10 + i);
    // Fails with Information 2, yet all 6 output bytes are copied back: out becomes 0x10..0x15,
    // and bytes 6 and 7 keep 0xEE.
    return Complete(irp, STATUS_UNSUCCESSFUL, 2);
  };
  uint8_t in[3] = {1, 2, 3};
  uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK block{};
  const ULONG code = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
  // With the event and status block passed in, completion signals the event and fills the block.
  // The kernel frees the IRP at the top, so the test doesn't call IoFreeIrp.
  IRP* irp = IoBuildDeviceIoControlRequest(code, upper_, in, 3, out, 6, FALSE, &event, &block);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(platform::kernel::hooks::LiveIrps(), 1);
  IoCallDriver(upper_, irp);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(block.Status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(block.Information, 2u);
  EXPECT_EQ((std::vector<uint8_t>(out, out + 8)),
            (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xEE, 0xEE}))
      << "the whole output length, on failure too, and no byte past it";
  EXPECT_EQ(platform::kernel::hooks::LiveIrps(), 0) << "freed as its completion reached the top";
}

TEST_F(Irps, ADeletedObjectGetsNoRequestAndLivesUntilItsLastReference) {
  DEVICE_OBJECT* extra = nullptr;
  UNICODE_STRING name = RTL_CONSTANT(u"\\Device\\Extra");
  ASSERT_EQ(IoCreateDevice(lowDriver_, 16, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &extra), STATUS_SUCCESS);
  DEVICE_OBJECT* clash = nullptr;
  // Device names are unique; a second device with the same name is refused.
  EXPECT_EQ(IoCreateDevice(lowDriver_, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &clash), STATUS_OBJECT_NAME_COLLISION);
  const long live = platform::kernel::hooks::LiveDeviceObjects();
  // The extra reference keeps the deleted object's storage, so the live count doesn't drop at
  // IoDeleteDevice.
  ObReferenceObject(extra);
  IoDeleteDevice(extra);
  EXPECT_EQ(platform::kernel::hooks::LiveDeviceObjects(), live) << "a reference keeps the storage";
  bool reached = false;
  script_.lower = [&](DEVICE_OBJECT*, IRP* irp) {
    reached = true;
    return Complete(irp, STATUS_SUCCESS);
  };
  IRP* irp = IoAllocateIrp(1, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  IoSetCompletionRoutine(irp, Builder, this, TRUE, TRUE, TRUE);
  // A call to a deleted device is completed with STATUS_DELETE_PENDING without dispatching, and
  // Builder still ends the completion.
  EXPECT_EQ(IoCallDriver(extra, irp), STATUS_DELETE_PENDING);
  EXPECT_FALSE(reached);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_DELETE_PENDING);
  IoFreeIrp(irp);
  // The name was released at delete, even though a reference still holds the object.
  ASSERT_EQ(IoCreateDevice(lowDriver_, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &clash), STATUS_SUCCESS)
      << "the name went at once";
  IoDeleteDevice(clash);
  // Dropping the last reference frees the storage, taking the count one below its value at the
  // start.
  ObDereferenceObject(extra);
  EXPECT_EQ(platform::kernel::hooks::LiveDeviceObjects(), live - 1);
}

TEST_F(Irps, LinksAreOneTableIgnoringCase) {
  UNICODE_STRING link = RTL_CONSTANT(u"\\DosDevices\\Thing01");
  UNICODE_STRING again = RTL_CONSTANT(u"\\DOSDEVICES\\THING01");
  UNICODE_STRING target = RTL_CONSTANT(u"\\Device\\Thing");
  EXPECT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&again, &target), STATUS_OBJECT_NAME_COLLISION);
  // Links resolve by the bare name in any case.
  EXPECT_EQ(IoResolveLink("thing01"), "\\Device\\Thing");
  // Deleting through another spelling removes the same entry, so the original spelling is then not
  // found.
  EXPECT_EQ(IoDeleteSymbolicLink(&again), STATUS_SUCCESS);
  EXPECT_EQ(IoResolveLink("THING01"), "");
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
}

using IrpsDeathTest = Irps;

TEST_F(IrpsDeathTest, StrictRulesAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  script_.upper = [&](DEVICE_OBJECT*, IRP* irp) {
    IoCopyCurrentIrpStackLocationToNext(irp);
    return IoCallDriver(lower_, irp);
  };
  // The lowest driver passes the request on: no location left.
  script_.lower = [&](DEVICE_OBJECT*, IRP* irp) {
    // Skipping and then setting the next location moves past the last one, so the call below has
    // no location left and aborts.
    IoSkipCurrentIrpStackLocation(irp);
    IoGetNextIrpStackLocation(irp);  // fine: the skipped location
    IoSetNextIrpStackLocation(irp);
    return IoCallDriver(lower_, irp);
  };
  EXPECT_DEATH(IoCallDriver(upper_, OwnIrp(IRP_MJ_READ)), "kernel: IoCallDriver to .* with no stack location left");
  // An IRP of IoAllocateIrp whose completion nobody stops.
  auto unstopped = [&] {
    // A one-location IRP with no routine to stop its completion reaches the top, which aborts for
    // IRPs from IoAllocateIrp.
    IRP* irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    script_.lower = [&](DEVICE_OBJECT*, IRP* i) { return Complete(i, STATUS_SUCCESS); };
    IoCallDriver(lower_, irp);
  };
  EXPECT_DEATH(unstopped(), "kernel: an IRP from IoAllocateIrp completed to the top");
  auto twice = [&] {
    // Completes the same IRP twice; the second completion finds it no longer with a driver and
    // aborts.
    script_.lower = [&](DEVICE_OBJECT*, IRP* i) {
      Complete(i, STATUS_SUCCESS);
      return Complete(i, STATUS_SUCCESS);
    };
    IRP* irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    IoSetCompletionRoutine(irp, Builder, this, TRUE, TRUE, TRUE);
    IoCallDriver(lower_, irp);
  };
  EXPECT_DEATH(twice(), "kernel: IoCompleteRequest of an IRP that is not with a driver");
  auto withRoutine = [&] {
    script_.lower = [&](DEVICE_OBJECT*, IRP* i) {
      // Completing while a cancel routine is still set aborts; the routine has to be cleared
      // before completing.
      IoSetCancelRoutine(i, [](DEVICE_OBJECT*, IRP*) {});
      return Complete(i, STATUS_SUCCESS);
    };
    IoCallDriver(lower_, OwnIrp(IRP_MJ_READ));
  };
  EXPECT_DEATH(withRoutine(), "kernel: IoCompleteRequest of an IRP that still has a cancel routine");
  auto pendingStatus = [&] {
    // STATUS_PENDING is not a valid final status for IoCompleteRequest.
    script_.lower = [&](DEVICE_OBJECT*, IRP* i) { return Complete(i, STATUS_PENDING); };
    IoCallDriver(lower_, OwnIrp(IRP_MJ_READ));
  };
  EXPECT_DEATH(pendingStatus(), "kernel: IoCompleteRequest with the status STATUS_PENDING");
}

}  // namespace
