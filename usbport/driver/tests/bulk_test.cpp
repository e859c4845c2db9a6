// Reads and writes over the bulk pipes: one transfer per request, the
// per-pipe queue in order, counts, failures and their mapping, the queue
// going on after a failure and after an allocation failure, cancels,
// close with requests waiting, and a bounded stress run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/usb/bus.h"
#include "usbport/driver/tests/fixture.h"

namespace usbbiditest {
namespace {

using namespace platform::kernel;
using namespace usbbidi;
using kerneltest::TestDevice;

// One request submitted without waiting.
struct Pending {
  // Holds the request's data: written from for a write, filled by the driver for a read; it lives
  // as long as the Pending.
  std::vector<uint8_t> buffer;
  std::atomic<bool> done{false};
  NTSTATUS status = 0;
  uint64_t count = 0;
  // The handle IoSubmit returns, which IoCancel uses to name this request.
  uint64_t id = 0;
  std::mutex lock;
  std::condition_variable changed;
  // Completion callback: it stores status and count under the lock before setting done, so Wait
  // sees all three together.
  static void Done(void* context, NTSTATUS status, uint64_t information) {
    auto* p = static_cast<Pending*>(context);
    std::lock_guard<std::mutex> guard(p->lock);
    p->status = status;
    p->count = information;
    p->done = true;
    p->changed.notify_all();
  }
  // Returns false when 20 seconds pass without a completion, so a hang fails the test instead of
  // blocking it.
  bool Wait(uint32_t ms = 20000) {
    std::unique_lock<std::mutex> guard(lock);
    return platform::WaitOnClock(guard, changed, ms, [&] { return done.load(); });
  }
};

class Bulk : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Each test starts with one printer plugged in and bound, and its port "USBPRN01" open.
    printer_ = &NewDevice();
    PlugBound(*printer_);
    file_ = OpenPort("USBPRN01");
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    // A test that closes the port itself sets file_ to null, so it is not closed twice.
    if (file_ != nullptr) IoCloseFile(file_);
    DriverTest::TearDown();
  }
  // Submits without waiting: a write hands its buffer in as input, a read hands it in as output,
  // and the length of the unused side is 0.
  std::unique_ptr<Pending> Submit(IoKind kind, std::vector<uint8_t> bytes) {
    auto p = std::make_unique<Pending>();
    p->buffer = std::move(bytes);
    p->id = IoSubmit(file_, kind, 0, kind == IoKind::Write ? p->buffer.data() : nullptr,
                     kind == IoKind::Write ? static_cast<uint32_t>(p->buffer.size()) : 0,
                     kind == IoKind::Read ? p->buffer.data() : nullptr,
                     kind == IoKind::Read ? static_cast<uint32_t>(p->buffer.size()) : 0, Pending::Done, p.get());
    return p;
  }
  bool WaitDone(Pending& p) { return p.Wait(); }
  NTSTATUS Write(const std::string& text, uint32_t* written) {
    return IoWrite(file_, text.data(), static_cast<uint32_t>(text.size()), written, 20000);
  }
  TestDevice* printer_ = nullptr;
  IoFile* file_ = nullptr;
};

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The count is what the transfer moved, not what was asked: after AcceptPerWrite(3), "abcde"
// reports 3 and the printer holds "abc".
TEST_F(Bulk, AWriteCountsWhatThePrinterAccepted) {
  uint32_t written = 0;
  ASSERT_EQ(Write("hello", &written), STATUS_SUCCESS);
  EXPECT_EQ(written, 5u);
  printer_->AcceptPerWrite(3);
  ASSERT_EQ(Write("abcde", &written), STATUS_SUCCESS);
  EXPECT_EQ(written, 3u);
  auto w = printer_->Written();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], Text("hello"));
  EXPECT_EQ(w[1], Text("abc"));
}

TEST_F(Bulk, WritesWaitInOrderWhileOneIsInTransfer) {
  // HoldOut keeps OUT transfers at the printer; waiting until the first is pending makes sure b
  // and c find the pipe busy and queue.
  printer_->HoldOut(true);
  auto a = Submit(IoKind::Write, Text("first"));
  ASSERT_TRUE(printer_->WaitPending(1));
  auto b = Submit(IoKind::Write, Text("second"));
  auto c = Submit(IoKind::Write, Text("third"));
  // Only the first is at the printer; the others wait in the driver.
  EXPECT_EQ(printer_->PendingTransfers(), 1);
  // One transfer is counted in flight, not three: the queued ones have not been handed down.
  EXPECT_EQ(Outstanding(ExtensionAt(Path(1))), 1);
  printer_->HoldOut(false);
  printer_->ReleaseHeld();
  ASSERT_TRUE(WaitDone(*a) && WaitDone(*b) && WaitDone(*c));
  // Counts are the full lengths of "first", "second" and "third"; the printer's log shows FIFO
  // order.
  EXPECT_EQ(a->count, 5u);
  EXPECT_EQ(b->count, 6u);
  EXPECT_EQ(c->count, 5u);
  auto w = printer_->Written();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], Text("first"));
  EXPECT_EQ(w[1], Text("second"));
  EXPECT_EQ(w[2], Text("third"));
  EXPECT_EQ(Outstanding(ExtensionAt(Path(1))), 0);
}

// The read asks for 64 bytes and gets a 10-byte reply; short transfers are allowed, so it
// completes with 10.
TEST_F(Bulk, AShortReplyCompletesTheReadWithItsLength) {
  printer_->PushReply(Text("@BDC ST2\r\n"));
  std::vector<uint8_t> buffer(64, 0);
  uint32_t read = 0;
  ASSERT_EQ(IoRead(file_, buffer.data(), 64, &read, 20000), STATUS_SUCCESS);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "@BDC ST2\r\n");
}

TEST_F(Bulk, AReadWaitsForTheReplyOrTheAbort) {
  auto r = Submit(IoKind::Read, std::vector<uint8_t>(32));
  ASSERT_TRUE(printer_->WaitPending(1));
  EXPECT_FALSE(r->done);
  printer_->PushReply(Text("ok"));
  ASSERT_TRUE(WaitDone(*r));
  EXPECT_EQ(r->status, STATUS_SUCCESS);
  EXPECT_EQ(r->count, 2u);
  // Nothing to say: the read waits until the IN pipe is aborted.
  auto s = Submit(IoKind::Read, std::vector<uint8_t>(32));
  ASSERT_TRUE(printer_->WaitPending(1));
  // The aborted read ends with the status the bus gives, and a failed transfer always reports a
  // count of 0.
  EXPECT_EQ(Ioctl(file_, IOCTL_UBD_ABORT_INPUT, {}, 0).status, STATUS_SUCCESS);
  ASSERT_TRUE(WaitDone(*s));
  EXPECT_EQ(static_cast<uint32_t>(s->status), 0xC0010000u);
  EXPECT_EQ(s->count, 0u);
}

TEST_F(Bulk, AnAbortEndsTheReadInTransferWhileTheNextOneWaitsAtThePrinter) {
  auto first = Submit(IoKind::Read, std::vector<uint8_t>(32));
  ASSERT_TRUE(printer_->WaitPending(1));
  auto second = Submit(IoKind::Read, std::vector<uint8_t>(32));
  // The second read is queued in the driver because the first is the pipe's current request.
  EXPECT_EQ(printer_->PendingTransfers(), 1) << "the second waits in the driver";
  // The abort ends the first; its completion hands the second down, which
  // stays at the printer (nothing to say): the abort still returns.
  Pending abort;
  IoSubmit(file_, IoKind::DeviceControl, IOCTL_UBD_ABORT_INPUT, nullptr, 0, nullptr, 0, Pending::Done, &abort);
  ASSERT_TRUE(abort.Wait()) << "the abort waited for the read handed down after it";
  EXPECT_EQ(abort.status, STATUS_SUCCESS);
  ASSERT_TRUE(WaitDone(*first));
  EXPECT_EQ(static_cast<uint32_t>(first->status), 0xC0010000u);
  // The second read was handed down by the first one's completion and stays pending until a reply
  // comes.
  EXPECT_FALSE(second->done);
  ASSERT_TRUE(printer_->WaitPending(1));
  printer_->PushReply(Text("next"));
  ASSERT_TRUE(WaitDone(*second));
  EXPECT_EQ(second->status, STATUS_SUCCESS);
  EXPECT_EQ(std::string(second->buffer.begin(), second->buffer.begin() + second->count), "next");
  EXPECT_EQ(Outstanding(ExtensionAt(Path(1))), 0);
}

// n is preset to 99 to show the driver really sets it; an empty buffer completes at once without
// reaching a pipe.
TEST_F(Bulk, ZeroBytesCompleteAtOnce) {
  uint32_t n = 99;
  EXPECT_EQ(IoWrite(file_, "", 0, &n, 20000), STATUS_SUCCESS);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(IoRead(file_, nullptr, 0, &n, 20000), STATUS_SUCCESS);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(printer_->Written().empty());
}

TEST_F(Bulk, NotOpenStoppedOrRemovedRefuse) {
  uint32_t n = 0;
  // After release, a write is refused before it reaches a pipe; after claim it works again; after
  // unplugging, reads and writes are both refused.
  ASSERT_EQ(Ioctl(file_, IOCTL_UBD_RELEASE, {}, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(Write("x", &n), STATUS_DEVICE_DATA_ERROR);
  ASSERT_EQ(Ioctl(file_, IOCTL_UBD_CLAIM, {}, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(Write("x", &n), STATUS_SUCCESS);
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  EXPECT_EQ(Write("x", &n), STATUS_DEVICE_DATA_ERROR);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(IoRead(file_, buffer.data(), 8, &n, 20000), STATUS_DEVICE_DATA_ERROR);
}

TEST_F(Bulk, AHaltedPipeFailsItsRequestsUntilReset) {
  // Writes meet a stalled endpoint; b is queued behind a and starts from a's completion, so both
  // fail with the mapped status and a count of 0.
  printer_->Stall(0x01);
  printer_->HoldOut(false);
  auto a = Submit(IoKind::Write, Text("a"));
  auto b = Submit(IoKind::Write, Text("b"));
  ASSERT_TRUE(WaitDone(*a) && WaitDone(*b));
  // The halt reaches the caller as a data error; the next request was
  // started (and met the halt too).
  EXPECT_EQ(a->status, STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(b->status, STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(a->count, 0u);
  EXPECT_EQ(Ioctl(file_, IOCTL_UBD_RESET_OUTPUT, {}, 4).status, STATUS_SUCCESS);
  uint32_t n = 0;
  // After the reset of the OUT side, a one-byte write goes through in full.
  EXPECT_EQ(Write("c", &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 1u);
}

TEST_F(Bulk, TheQueueGoesOnAfterAFailure) {
  printer_->HoldOut(true);
  auto a = Submit(IoKind::Write, Text("a"));
  ASSERT_TRUE(printer_->WaitPending(1));
  auto b = Submit(IoKind::Write, Text("b"));
  // The transfer in progress is aborted; the waiting one starts at once
  // (and the printer takes it at once).
  printer_->HoldOut(false);
  EXPECT_EQ(Ioctl(file_, IOCTL_UBD_ABORT_OUTPUT, {}, 0).status, STATUS_SUCCESS);
  ASSERT_TRUE(WaitDone(*a));
  // The aborted write ends with the bus's status; b, waiting behind it, starts from a's completion
  // and, with HoldOut off, succeeds.
  EXPECT_EQ(static_cast<uint32_t>(a->status), 0xC0010000u);
  ASSERT_TRUE(WaitDone(*b));
  EXPECT_EQ(b->status, STATUS_SUCCESS);
  EXPECT_EQ(printer_->Written().back(), Text("b"));
}

TEST_F(Bulk, AllocationFailuresOfTheQueue) {
  printer_->HoldOut(true);
  auto a = Submit(IoKind::Write, Text("a"));
  ASSERT_TRUE(printer_->WaitPending(1));
  // No room for a queue entry: that request fails alone.
  platform::hooks::FailAllocationAt(1, kPoolAllocator, kPoolTag);
  auto b = Submit(IoKind::Write, Text("b"));
  platform::hooks::FailAllocationAt(0);
  ASSERT_TRUE(WaitDone(*b));
  EXPECT_EQ(b->status, STATUS_NO_MEMORY);
  auto c = Submit(IoKind::Write, Text("c"));
  auto d = Submit(IoKind::Write, Text("d"));
  // No transfer block for the next one taken from the queue: it fails, the
  // queue goes on with the one behind it.
  platform::hooks::FailAllocationAt(1, kPoolAllocator, kPoolTag);
  printer_->ReleaseHeld();
  ASSERT_TRUE(WaitDone(*a) && WaitDone(*c));
  platform::hooks::FailAllocationAt(0);
  EXPECT_EQ(a->status, STATUS_SUCCESS);
  EXPECT_EQ(c->status, STATUS_UNSUCCESSFUL);
  // HoldOut is still on, so d is held at the printer until released.
  ASSERT_TRUE(printer_->WaitPending(1));
  printer_->HoldOut(false);
  printer_->ReleaseHeld();
  ASSERT_TRUE(WaitDone(*d));
  EXPECT_EQ(d->status, STATUS_SUCCESS);
  auto w = printer_->Written();
  // Only "a" and "d" reach the printer; c failed before it was handed down.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1], Text("d"));
}

TEST_F(Bulk, AWaitingRequestIsCancelled) {
  auto first = Submit(IoKind::Read, std::vector<uint8_t>(16));
  ASSERT_TRUE(printer_->WaitPending(1));
  auto second = Submit(IoKind::Read, std::vector<uint8_t>(16));
  auto third = Submit(IoKind::Read, std::vector<uint8_t>(16));
  // Cancelling the waiting second read unlinks it from the queue; the first stays at the printer,
  // untouched.
  ASSERT_TRUE(IoCancel(file_, second->id));
  ASSERT_TRUE(WaitDone(*second));
  EXPECT_EQ(second->status, STATUS_CANCELLED);
  EXPECT_FALSE(first->done);
  printer_->PushReply(Text("one"));
  printer_->PushReply(Text("three"));
  ASSERT_TRUE(WaitDone(*first) && WaitDone(*third));
  // The third read moves up behind the first: "one" gives 3 bytes and "three" gives 5.
  EXPECT_EQ(first->count, 3u);
  EXPECT_EQ(third->count, 5u);
}

TEST_F(Bulk, CloseEndsTheRequestsWaitingAndInTransfer) {
  auto first = Submit(IoKind::Read, std::vector<uint8_t>(16));
  ASSERT_TRUE(printer_->WaitPending(1));
  auto second = Submit(IoKind::Read, std::vector<uint8_t>(16));
  IoCloseFile(file_);
  file_ = nullptr;
  // The close ends both requests before it returns.
  ASSERT_TRUE(first->done && second->done);
  EXPECT_EQ(static_cast<uint32_t>(first->status), 0xC0010000u);
  // The waiting one ends cancelled in the queue, or, when the close's cancel
  // of the first came first, cancelled by the bus after it started.
  EXPECT_TRUE(second->status == STATUS_CANCELLED || static_cast<uint32_t>(second->status) == 0xC0010000u)
      << std::hex << second->status;
  EXPECT_EQ(second->count, 0u);
  // No transfer is left counted, and the port can be opened again.
  EXPECT_EQ(Outstanding(ExtensionAt(Path(1))), 0);
  // The port opens again.
  file_ = OpenPort("USBPRN01");
  EXPECT_NE(file_, nullptr);
}

TEST_F(Bulk, QueryPowerIsVetoedDuringAPendingRead) {
  const std::string id = DeviceId(kOurs, kProduct, 1);
  POWER_STATE d3;
  d3.DeviceState = PowerDeviceD3;
  auto r = Submit(IoKind::Read, std::vector<uint8_t>(16));
  ASSERT_TRUE(printer_->WaitPending(1));
  // A query for D3 is refused while a read is at the printer and allowed once it has completed.
  EXPECT_EQ(PnpQueryPower(id, DevicePowerState, d3).status, STATUS_UNSUCCESSFUL);
  printer_->PushReply(Text("x"));
  ASSERT_TRUE(WaitDone(*r));
  EXPECT_EQ(PnpQueryPower(id, DevicePowerState, d3).status, STATUS_SUCCESS);
}

TEST_F(Bulk, ARequestOverThePipesMaximumIsHandedDownWholeAndRefused) {
  // 4097 bytes go down as one transfer, one byte more than the 4096 that succeed below; the
  // refusal comes back with a count of 0, overwriting the preset 7.
  std::string big(4097, 'x');
  uint32_t n = 7;
  NTSTATUS status = Write(big, &n);
  EXPECT_EQ(static_cast<uint32_t>(status), 0x80000300u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Write(std::string(4096, 'y'), &n), STATUS_SUCCESS);
  EXPECT_EQ(n, 4096u);
}

TEST_F(Bulk, AWriteOnAConfigurationWithoutABulkOutPipe) {
  // A second printer whose only bulk pipe is IN.
  TestDevice& in = NewDevice(kOurs, 0x7002);
  in.configDescriptor = {9, 2, 25, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 1, 7, 1, 2, 0, 7, 5, 0x82, 2, 64, 0, 0};
  PlugBound(in, 2);
  IoFile* f = OpenPort("USBPRN02");
  ASSERT_NE(f, nullptr);
  uint32_t n = 0;
  // With no OUT pipe, the write is refused by ReadWriteCommon's slot check before anything is
  // queued.
  EXPECT_EQ(IoWrite(f, "x", 1, &n, 20000), STATUS_UNSUCCESSFUL);
  IoCloseFile(f);
}

TEST_F(Bulk, StressFromTwoWritersAndAReader) {
  constexpr int kEach = 3000;
  // The reader's replies are pushed ahead of time: one byte each, value i wrapped to 8 bits.
  for (int i = 0; i < kEach; ++i) printer_->PushReply({static_cast<uint8_t>(i)});
  std::atomic<int> failures{0};
  std::atomic<uint64_t> bytes{0};
  auto writer = [&](char tag) {
    for (int i = 0; i < kEach; ++i) {
      // Each piece is tagged with its writer and carries its index, so each writer's order can be
      // checked at the printer.
      char b[2] = {tag, static_cast<char>(i)};
      uint32_t n = 0;
      if (IoWrite(file_, b, 2, &n, 20000) != STATUS_SUCCESS || n != 2) ++failures;
      bytes += n;
    }
  };
  // Only the reader thread touches `seen`; it is read after join.
  std::vector<int> seen;
  auto reader = [&]() {
    for (int i = 0; i < kEach; ++i) {
      uint8_t b[4];
      uint32_t n = 0;
      // A 4-byte buffer meets a 1-byte reply, so a short read of exactly 1 is the only success.
      if (IoRead(file_, b, 4, &n, 20000) != STATUS_SUCCESS || n != 1) {
        ++failures;
        continue;
      }
      seen.push_back(b[0]);
    }
  };
  std::thread w1(writer, 'A'), w2(writer, 'B'), r(reader);
  w1.join();
  w2.join();
  r.join();
  EXPECT_EQ(failures.load(), 0);
  // 2 writers × 3000 pieces × 2 bytes = 12000 bytes.
  EXPECT_EQ(bytes.load(), 4u * kEach);
  // Replies come back once each, in order.
  ASSERT_EQ(seen.size(), static_cast<size_t>(kEach));
  for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[i], i & 0xFF);
  // Each writer's pieces reached the printer once each, in its own order.
  int next[2] = {0, 0};
  for (const auto& w : printer_->Written()) {
    ASSERT_EQ(w.size(), 2u);
    int which = w[0] == 'A' ? 0 : 1;
    // The index is compared as uint8_t, so it wraps at 256, just as the char that was sent does.
    EXPECT_EQ(w[1], static_cast<uint8_t>(next[which]++));
  }
  EXPECT_EQ(next[0], kEach);
  EXPECT_EQ(next[1], kEach);
  EXPECT_EQ(Outstanding(ExtensionAt(Path(1))), 0);
}

}  // namespace
}  // namespace usbbiditest
