/*
 * Implements a scriptable USB test device. The backend reaches it through the static entry table
 * from ops(), with the object passed as self, while a test scripts its behaviour and reads
 * observations through the public methods. All state sits behind lock_, which each entry point
 * takes, and every UsbTransferDone call runs with lock_ held. Bulk IN transfers queue in
 * pendingIn_ until PushReply supplies data; OUT transfers are recorded at once, or parked in
 * heldOut_ while HoldOut is on until ReleaseHeld. changed_ is notified when transfers are served,
 * held or canceled, so WaitPending can wake.
 */
#include "platform/kernel/tests/testdevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace kerneltest {

using namespace platform::usb;

// Vendor and product IDs go into the device descriptor low byte first; for the default 0x1A2B the
// bytes are 0x2B and then 0x1A.
TestDevice::TestDevice(uint16_t vendor, uint16_t product) {
  deviceDescriptor = {18,
                      1,
                      0x10,
                      0x01,
                      0,
                      0,
                      0,
                      8,
                      static_cast<uint8_t>(vendor),
                      static_cast<uint8_t>(vendor >> 8),
                      static_cast<uint8_t>(product),
                      static_cast<uint8_t>(product >> 8),
                      0x00,
                      0x01,
                      0,
                      0,
                      0,
                      1};
  configDescriptor = {9, 2, 32, 0, 1,    1, 0,  0xC0, 1, 9, 4, 0,    0, 2,  7, 1,
                      2, 0, 7,  5, 0x01, 2, 64, 0,    0, 7, 5, 0x82, 2, 64, 0, 0};
}

const UsbBackendOps* TestDevice::ops() const {
  // One static table serves every instance; each entry casts self back to a TestDevice, so the
  // backend must be handed context() alongside this table.
  static const UsbBackendOps ops = {"test", Control, Submit, Cancel, ClearHalt, SetConfiguration, Release};
  return &ops;
}

// Appends without locking; every caller already holds lock_.
void TestDevice::Note(const std::string& line) { log_.push_back(line); }

void TestDevice::Answer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                        std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[{requestType, request, value, index}] = std::move(data);
}

// The next count control requests fail with these statuses, before any answer lookup.
void TestDevice::FailControl(USBD_STATUS status, int count, int32_t irpStatus) {
  std::lock_guard<std::mutex> guard(lock_);
  failStatus_ = status;
  failCount_ = count;
  failIrpStatus_ = irpStatus;
}

// Every setup is recorded and logged first, so failed and stalled requests also appear in Setups()
// and Log(). An injected failure is consumed next. A canned answer is looked up after the two
// built-in descriptor requests, so it replaces them, and with no answer the request stalls. For a
// device-to-host request the reply is cut to wLength: wLength 8 against the 18-byte device
// descriptor copies 8 bytes. For host-to-device requests the data is not read and wLength bytes
// are reported.
UsbResult TestDevice::Control(void* self, const UsbSetup& setup, uint8_t* data) {
  auto* d = static_cast<TestDevice*>(self);
  std::lock_guard<std::mutex> guard(d->lock_);
  d->setups_.push_back(setup);
  char line[64];
  std::snprintf(line, sizeof line, "setup %02x %02x %04x %04x %04x", setup.bmRequestType, setup.bRequest, setup.wValue,
                setup.wIndex, setup.wLength);
  d->Note(line);
  if (d->failCount_ > 0) {
    --d->failCount_;
    return UsbResult{d->failStatus_, d->failIrpStatus_, 0};
  }
  const std::vector<uint8_t>* answer = nullptr;
  if (setup.bmRequestType == 0x80 && setup.bRequest == 6 && setup.wValue == 0x0100) answer = &d->deviceDescriptor;
  if (setup.bmRequestType == 0x80 && setup.bRequest == 6 && setup.wValue == 0x0200) answer = &d->configDescriptor;
  auto it = d->answers_.find({setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex});
  if (it != d->answers_.end()) answer = &it->second;
  if (answer == nullptr) return UsbResult{USBD_STATUS_STALL_PID, 0, 0};
  uint32_t n = 0;
  if ((setup.bmRequestType & 0x80) != 0) {
    n = std::min<uint32_t>(setup.wLength, static_cast<uint32_t>(answer->size()));
    if (n != 0) std::memcpy(data, answer->data(), n);
  } else {
    n = setup.wLength;
  }
  return UsbResult{USBD_STATUS_SUCCESS, 0, n};
}

// Needs lock_ held. Pairs the oldest waiting IN transfer with the oldest reply; a reply longer
// than the transfer is cut and the rest is dropped, so 100 bytes into a 64-byte transfer completes
// with 64. changed_ is notified even when nothing was served.
void TestDevice::TryServeLocked() {
  while (!pendingIn_.empty() && !replies_.empty()) {
    UsbTransfer* t = pendingIn_.front();
    pendingIn_.erase(pendingIn_.begin());
    std::vector<uint8_t> reply = std::move(replies_.front());
    replies_.pop_front();
    uint32_t n = std::min<uint32_t>(t->length, static_cast<uint32_t>(reply.size()));
    if (n != 0) std::memcpy(t->buffer, reply.data(), n);
    Note("in " + std::to_string(t->sequence) + " " + std::to_string(n));
    UsbTransferDone(t, UsbResult{USBD_STATUS_SUCCESS, 0, n});
  }
  changed_.notify_all();
}

// A stalled endpoint fails any transfer at once, IN or OUT. IN transfers wait in pendingIn_ for a
// reply. OUT transfers are parked while HoldOut is on; otherwise they are recorded and completed
// at once with at most acceptPerWrite_ bytes, so AcceptPerWrite(10) makes a 64-byte write take 10.
void TestDevice::Submit(void* self, UsbTransfer* t) {
  auto* d = static_cast<TestDevice*>(self);
  std::lock_guard<std::mutex> guard(d->lock_);
  if (std::find(d->stalled_.begin(), d->stalled_.end(), t->endpoint) != d->stalled_.end()) {
    d->Note("stall " + std::to_string(t->sequence));
    UsbTransferDone(t, UsbResult{USBD_STATUS_ENDPOINT_HALTED, 0, 0});
    return;
  }
  if ((t->endpoint & 0x80) != 0) {
    d->pendingIn_.push_back(t);
    d->TryServeLocked();
    return;
  }
  if (d->holdOut_) {
    d->heldOut_.push_back(t);
    d->changed_.notify_all();
    return;
  }
  uint32_t n = std::min(t->length, d->acceptPerWrite_);
  d->written_.emplace_back(t->buffer, t->buffer + n);
  d->Note("out " + std::to_string(t->sequence) + " " + std::to_string(n));
  UsbTransferDone(t, UsbResult{USBD_STATUS_SUCCESS, 0, n});
}

// Searches the waiting IN transfers, then the held OUT ones; a transfer in neither list, such as
// one already completed, is left alone and gets no second completion.
void TestDevice::Cancel(void* self, UsbTransfer* t) {
  auto* d = static_cast<TestDevice*>(self);
  std::lock_guard<std::mutex> guard(d->lock_);
  for (auto* list : {&d->pendingIn_, &d->heldOut_}) {
    auto it = std::find(list->begin(), list->end(), t);
    if (it != list->end()) {
      list->erase(it);
      d->Note("cancel " + std::to_string(t->sequence));
      UsbTransferDone(t, UsbResult{USBD_STATUS_CANCELED, 0, 0});
      d->changed_.notify_all();
      return;
    }
  }
}

// Removes every stalled entry for the endpoint, and counts the call even when the endpoint was not
// stalled.
USBD_STATUS TestDevice::ClearHalt(void* self, uint8_t endpoint) {
  auto* d = static_cast<TestDevice*>(self);
  std::lock_guard<std::mutex> guard(d->lock_);
  std::erase(d->stalled_, endpoint);
  ++d->clearHalts_;
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS TestDevice::SetConfiguration(void* self, uint8_t value) {
  auto* d = static_cast<TestDevice*>(self);
  std::lock_guard<std::mutex> guard(d->lock_);
  d->configuration_ = value;
  return USBD_STATUS_SUCCESS;
}

void TestDevice::Release(void* self) {
  auto* d = static_cast<TestDevice*>(self);
  std::lock_guard<std::mutex> guard(d->lock_);
  d->released_ = true;
}

// A new reply can complete an IN transfer that is already waiting, inside this call.
void TestDevice::PushReply(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> guard(lock_);
  replies_.push_back(std::move(data));
  TryServeLocked();
}

void TestDevice::HoldOut(bool hold) {
  std::lock_guard<std::mutex> guard(lock_);
  holdOut_ = hold;
}

// Held writes are cut by acceptPerWrite_ as it stands now, not as it stood at submission, and they
// are not logged.
void TestDevice::ReleaseHeld() {
  std::lock_guard<std::mutex> guard(lock_);
  for (UsbTransfer* t : heldOut_) {
    uint32_t n = std::min(t->length, acceptPerWrite_);
    written_.emplace_back(t->buffer, t->buffer + n);
    UsbTransferDone(t, UsbResult{USBD_STATUS_SUCCESS, 0, n});
  }
  heldOut_.clear();
}

// Stalling one endpoint repeatedly adds duplicates; a single ClearHalt removes them all.
void TestDevice::Stall(uint8_t endpoint) {
  std::lock_guard<std::mutex> guard(lock_);
  stalled_.push_back(endpoint);
}

void TestDevice::AcceptPerWrite(uint32_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  acceptPerWrite_ = bytes;
}

// The observers return copies taken under lock_, so a caller gets a consistent snapshot.
std::vector<UsbSetup> TestDevice::Setups() {
  std::lock_guard<std::mutex> guard(lock_);
  return setups_;
}

std::vector<std::vector<uint8_t>> TestDevice::Written() {
  std::lock_guard<std::mutex> guard(lock_);
  return written_;
}

int TestDevice::PendingTransfers() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(pendingIn_.size() + heldOut_.size());
}

// Waits on changed_ until waiting IN plus held OUT transfers reach count; Submit, Cancel and
// TryServeLocked notify it.
bool TestDevice::WaitPending(int count, uint32_t ms) {
  std::unique_lock<std::mutex> lock(lock_);
  return platform::WaitOnClock(lock, changed_, ms,
                               [&] { return static_cast<int>(pendingIn_.size() + heldOut_.size()) >= count; });
}

uint8_t TestDevice::configuration() {
  std::lock_guard<std::mutex> guard(lock_);
  return configuration_;
}

int TestDevice::clearHalts() {
  std::lock_guard<std::mutex> guard(lock_);
  return clearHalts_;
}

bool TestDevice::released() {
  std::lock_guard<std::mutex> guard(lock_);
  return released_;
}

std::vector<std::string> TestDevice::Log() {
  std::lock_guard<std::mutex> guard(lock_);
  return log_;
}

}  // namespace kerneltest
