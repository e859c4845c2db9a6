// The I/O manager towards callers: opens by name, direct reads and writes,
// buffered device control, cancel, close.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel/iomanager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/fixture.h"

namespace {

using namespace platform::kernel;

// State the ECHO driver's dispatch routines share with the running test, reached through g_echo.
// Each test supplies read and control when it needs them.
struct Echo {
  std::vector<std::string> trace;
  std::function<NTSTATUS(IRP*)> read;
  std::function<NTSTATUS(IRP*)> control;
  NTSTATUS createStatus = STATUS_SUCCESS;
  IRP* pending = nullptr;
  const void* mdlAddress = nullptr;
  bool mdlSeen = false;
};
// Set in Io::SetUp and cleared in TearDown; the dispatch routines see only the IRP, so they reach
// the test's state through this pointer.
Echo* g_echo = nullptr;

// Returns the status it completed with, so a dispatch routine can return it directly. The kernel
// checks that the returned status agrees with the completion (see the death test).
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Entered with the cancel spin lock held, so it releases the lock first. It then drops the held
// IRP and completes it as cancelled, which puts "cancel" in the trace before the submitter's
// "done".
void CancelPending(DEVICE_OBJECT*, IRP* irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  g_echo->trace.push_back("cancel");
  g_echo->pending = nullptr;
  Complete(irp, STATUS_CANCELLED);
}

// For reads, records whether an MDL came and the system address it maps, so tests can compare it
// with the caller's buffer.
NTSTATUS EchoDispatch(DEVICE_OBJECT*, IRP* irp) {
  IO_STACK_LOCATION* here = IoGetCurrentIrpStackLocation(irp);
  switch (here->MajorFunction) {
    case IRP_MJ_CREATE: g_echo->trace.push_back("create"); return Complete(irp, g_echo->createStatus);
    case IRP_MJ_CLOSE: g_echo->trace.push_back("close"); return Complete(irp, STATUS_SUCCESS);
    case IRP_MJ_READ:
      g_echo->mdlSeen = irp->MdlAddress != nullptr;
      g_echo->mdlAddress = irp->MdlAddress != nullptr
                               ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority)
                               : nullptr;
      return g_echo->read(irp);
    case IRP_MJ_DEVICE_CONTROL: return g_echo->control(irp);
    default: return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS EchoEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  // Every major function goes to EchoDispatch; those it doesn't handle are completed with
  // STATUS_INVALID_DEVICE_REQUEST.
  for (auto& f : driver->MajorFunction) f = EchoDispatch;
  return STATUS_SUCCESS;
}

// Holds a read with a cancel routine.
NTSTATUS HoldRead(IRP* irp) {
  // Marked pending before returning STATUS_PENDING, and given a cancel routine so a close or a
  // timeout can finish it. The death test shows that returning pending unmarked aborts.
  IoMarkIrpPending(irp);
  g_echo->pending = irp;
  IoSetCancelRoutine(irp, CancelPending);
  g_echo->trace.push_back("read held");
  return STATUS_PENDING;
}

class Io : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_echo = &echo_;
    ASSERT_EQ(IoCreateDriver("ECHO", EchoEntry, &driver_), STATUS_SUCCESS);
    UNICODE_STRING name = RTL_CONSTANT(u"\\Device\\Echo0");
    UNICODE_STRING link = RTL_CONSTANT(u"\\DosDevices\\ECHO");
    ASSERT_EQ(IoCreateDevice(driver_, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device_), STATUS_SUCCESS);
    // With direct I/O, reads arrive with an MDL over the caller's buffer rather than a copy.
    device_->Flags = DO_DIRECT_IO;
    ASSERT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  }
  void TearDown() override {
    // device_ is null when a test already deleted the device itself.
    if (device_ != nullptr) IoDeleteDevice(device_);
    KernelTest::TearDown();
    // Cleared only after the kernel has stopped.
    g_echo = nullptr;
  }

  Echo echo_;
  DRIVER_OBJECT* driver_ = nullptr;
  DEVICE_OBJECT* device_ = nullptr;
};

TEST_F(Io, NamesGoThroughTheLinkTableOrTheDeviceName) {
  for (const char* name : {"ECHO", "echo", "\\DosDevices\\Echo", "\\Device\\ECHO0"}) {
    NTSTATUS status;
    IoFile* file = Open(name, &status);
    ASSERT_NE(file, nullptr) << name << " " << std::hex << status;
    IoCloseFile(file);
  }
  NTSTATUS status;
  EXPECT_EQ(Open("NOPE", &status), nullptr);
  EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
  // A name with a path part is refused as invalid rather than looked up.
  EXPECT_EQ(Open("..\\ECHO", &status), nullptr) << "a name is never a path";
  EXPECT_EQ(status, STATUS_OBJECT_NAME_INVALID);
  // A failed create returns the driver's status and leaves no open file behind.
  echo_.createStatus = STATUS_DEVICE_BUSY;
  EXPECT_EQ(Open("ECHO", &status), nullptr);
  EXPECT_EQ(status, STATUS_DEVICE_BUSY) << "the create IRP's completed status";
  EXPECT_EQ(platform::kernel::hooks::OpenFiles(), 0);
}

TEST_F(Io, ReadsUseTheCallersBufferThroughAnMdl) {
  echo_.read = [](IRP* irp) {
    auto* p = static_cast<uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    ULONG n = irp->MdlAddress != nullptr ? MmGetMdlByteCount(irp->MdlAddress) : 0;
    // A 10-byte read gets an MDL of 10 bytes. The routine fills 5 bytes with 1..5 and reports 5,
    // so buffer[4] is 5 and buffer[5] keeps its 0.
    for (ULONG i = 0; i < n / 2; ++i) p[i] = static_cast<uint8_t>(i + 1);
    return Complete(irp, STATUS_SUCCESS, n / 2);
  };
  IoFile* file = Open("ECHO");
  ASSERT_NE(file, nullptr);
  uint8_t buffer[10] = {};
  uint32_t read = 0;
  EXPECT_EQ(IoRead(file, buffer, 10, &read, platform::INFINITE), STATUS_SUCCESS);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(echo_.mdlAddress, buffer) << "no copy";
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(buffer[5], 0);
  // A zero-length read still reaches the driver, but without an MDL.
  EXPECT_EQ(IoRead(file, buffer, 0, &read, platform::INFINITE), STATUS_SUCCESS);
  EXPECT_FALSE(echo_.mdlSeen) << "a 0-byte request has no MDL";
  IoCloseFile(file);
}

// Device control is buffered whatever the method bits; the copy back takes
// the whole output length, on failure too, and never passes the buffer.
TEST_F(Io, DeviceControlCopiesTheWholeOutputBackWithinItsBuffer) {
  // One request: the method bits in the control code, the input and output lengths, and the status
  // and Information the driver is told to return.
  struct Case {
    ULONG method;
    uint32_t in, out;
    NTSTATUS status;
    uint32_t information;
  };
  // In the {METHOD_BUFFERED, 2, 2, ..., 80} case the driver claims 80 bytes for a 2-byte output:
  // the count comes back as 80, but only 2 bytes are copied. Inputs shorter than 8 are sent as 8
  // bytes, since the input carries the answer.
  const Case cases[] = {
      {METHOD_BUFFERED, 4, 8, STATUS_SUCCESS, 8},   {METHOD_NEITHER, 4, 8, STATUS_SUCCESS, 1},
      {METHOD_IN_DIRECT, 16, 4, STATUS_SUCCESS, 4}, {METHOD_OUT_DIRECT, 0, 6, STATUS_UNSUCCESSFUL, 0},
      {METHOD_BUFFERED, 2, 2, STATUS_SUCCESS, 80},  {METHOD_BUFFERED, 8, 0, STATUS_SUCCESS, 0},
  };
  echo_.control = [](IRP* irp) {
    IO_STACK_LOCATION* here = IoGetCurrentIrpStackLocation(irp);
    const ULONG in = here->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out = here->Parameters.DeviceIoControl.OutputBufferLength;
    auto* b = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    uint32_t info = 0;
    NTSTATUS status = 0;
    // The input carries what to answer: count, then status.
    std::memcpy(&info, b, 4);
    std::memcpy(&status, b + 4, 4);
    // Bytes after the answer must still be the caller's 0x33, so the system buffer starts as an
    // exact copy of the input.
    for (ULONG i = 8; i < in; ++i) EXPECT_EQ(b[i], 0x33);
    // Fills the larger of the two lengths. For example, in 16 and out 4 write 16 bytes, yet the
    // caller must receive only 4 of them.
    std::memset(b, 0x5A, in > out ? in : out);
    return Complete(irp, status, info);
  };
  IoFile* file = Open("ECHO");
  ASSERT_NE(file, nullptr);
  for (const Case& c : cases) {
    // At least 8 bytes, to hold the 4-byte count and the 4-byte status the driver reads back.
    std::vector<uint8_t> input(c.in < 8 ? 8 : c.in, 0x33);
    std::memcpy(input.data(), &c.information, 4);
    std::memcpy(input.data() + 4, &c.status, 4);
    const uint32_t inLength = c.in < 8 ? 8 : c.in;
    // The output length sits between two runs of 4 guard bytes. For example, out 6 gives a 14-byte
    // vector with the data at indexes 4 to 9.
    std::vector<uint8_t> framed(c.out + 8, 0xEE);  // 4 guard bytes each side
    // The count starts at 0xFFFF, so a case with Information 0 proves the count was written.
    uint32_t count = 0xFFFF;
    const ULONG code = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x810, c.method, FILE_ANY_ACCESS);
    NTSTATUS status = IoDeviceControl(file, code, input.data(), inLength, framed.data() + 4, c.out, &count,
                                      platform::INFINITE);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count, c.information) << "Information as the driver set it";
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(framed[i], 0xEE);
      EXPECT_EQ(framed[4 + c.out + i], 0xEE) << "guard after " << c.out;
    }
    // All output bytes carry the driver's 0x5A, including the METHOD_OUT_DIRECT case that fails
    // with STATUS_UNSUCCESSFUL.
    for (uint32_t i = 0; i < c.out; ++i) EXPECT_EQ(framed[4 + i], 0x5A) << i;
  }
  IoCloseFile(file);
}

TEST_F(Io, CloseCancelsOutstandingRequestsWaitsThenCloses) {
  echo_.read = HoldRead;
  IoFile* file = Open("ECHO");
  ASSERT_NE(file, nullptr);
  uint8_t buffer[4];
  struct Result {
    int calls = 0;
    NTSTATUS status = 0;
  } result;
  auto done = [](void* context, NTSTATUS status, uint64_t) {
    auto* r = static_cast<Result*>(context);
    ++r->calls;
    r->status = status;
    g_echo->trace.push_back("done");
  };
  // An asynchronous read that the driver holds; done is called once the IRP finishes.
  IoSubmit(file, IoKind::Read, 0, nullptr, 0, buffer, 4, done, &result);
  EXPECT_EQ(platform::kernel::hooks::OutstandingRequests(), 1);
  // Closing the file must cancel the held read, run its done callback, and only then send the
  // close IRP, as the trace order shows.
  IoCloseFile(file);
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.status, STATUS_CANCELLED);
  EXPECT_EQ(echo_.trace, (std::vector<std::string>{"create", "read held", "cancel", "done", "close"}));
}

TEST_F(Io, AReadTimedOutIsCancelledBelow) {
  echo_.read = HoldRead;
  IoFile* file = Open("ECHO");
  ASSERT_NE(file, nullptr);
  // The step clock stands in for the real clock only around the timed read, and is restored before
  // any further check.
  platform::hooks::UseStepClock(0);
  uint8_t buffer[4];
  uint32_t read = 7;
  // The timed-out read is cancelled through the driver's cancel routine, so it ends
  // STATUS_CANCELLED with the count reset from 7 to 0.
  EXPECT_EQ(IoRead(file, buffer, 4, &read, 500), STATUS_CANCELLED);
  platform::hooks::UseEnvironmentClock();
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(echo_.pending, nullptr) << "never left pending";
  EXPECT_EQ(echo_.trace.back(), "cancel");
  // Cancelling an id that isn't outstanding reports false.
  EXPECT_FALSE(IoCancel(file, 12345));
  IoCloseFile(file);
}

TEST_F(Io, ADeletedDeviceGetsNoRequestFromAnOpenFile) {
  bool reached = false;
  echo_.read = [&](IRP* irp) {
    reached = true;
    return Complete(irp, STATUS_SUCCESS);
  };
  IoFile* file = Open("ECHO");
  ASSERT_NE(file, nullptr);
  IoDeleteDevice(device_);
  // Nulled so TearDown doesn't delete the device a second time.
  device_ = nullptr;
  uint8_t b[2];
  // The open file's read fails with STATUS_DELETE_PENDING without reaching the dispatch routine.
  EXPECT_EQ(IoRead(file, b, 2, nullptr, platform::INFINITE), STATUS_DELETE_PENDING);
  EXPECT_FALSE(reached);
  EXPECT_EQ(Open("ECHO"), nullptr) << "the name went with the object";
  IoCloseFile(file);
}

using IoDeathTest = Io;

TEST_F(IoDeathTest, PendingMustBeMarkedAndReturnedTogether) {
  // The threadsafe style re-runs the test program for each death statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Returns STATUS_PENDING without IoMarkIrpPending. IoSubmit is used because it doesn't wait for
  // the IRP, and the completion comes afterwards.
  auto unmarked = [&] {
    echo_.read = [](IRP* irp) {
      g_echo->pending = irp;
      return STATUS_PENDING;
    };
    IoFile* file = Open("ECHO");
    uint8_t b[2];
    struct Nothing {
      static void Done(void*, NTSTATUS, uint64_t) {}
    };
    IoSubmit(file, IoKind::Read, 0, nullptr, 0, b, 2, Nothing::Done, nullptr);
    Complete(g_echo->pending, STATUS_SUCCESS);
  };
  EXPECT_DEATH(unmarked(), "kernel: a dispatch routine returned STATUS_PENDING without marking the IRP pending");
  // Marks the IRP pending but completes it at once and returns STATUS_SUCCESS.
  auto markedButDone = [&] {
    echo_.read = [](IRP* irp) {
      IoMarkIrpPending(irp);
      return Complete(irp, STATUS_SUCCESS);
    };
    IoFile* file = Open("ECHO");
    uint8_t b[2];
    IoRead(file, b, 2, nullptr, platform::INFINITE);
  };
  EXPECT_DEATH(markedButDone(), "kernel: a dispatch routine marked the IRP pending but returned 00000000");
  // Returns success without ever completing the IRP.
  auto notCompleted = [&] {
    echo_.read = [](IRP*) { return STATUS_SUCCESS; };
    IoFile* file = Open("ECHO");
    uint8_t b[2];
    IoRead(file, b, 2, nullptr, platform::INFINITE);
  };
  EXPECT_DEATH(notCompleted(), "kernel: a dispatch routine returned 00000000 without completing the IRP");
  auto tooMuch = [&] {
    // Reports 3 bytes for a 2-byte read.
    echo_.read = [](IRP* irp) { return Complete(irp, STATUS_SUCCESS, 3); };
    IoFile* file = Open("ECHO");
    uint8_t b[2];
    IoRead(file, b, 2, nullptr, platform::INFINITE);
  };
  EXPECT_DEATH(tooMuch(), "kernel: a driver reported 3 bytes for a request of 2");
}

}  // namespace
