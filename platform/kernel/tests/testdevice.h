// A small scriptable USB device for the kernel and USB tests, behind the
// backend seam: generated descriptors (a printer-class interface with bulk
// OUT 0x01 and bulk IN 0x82), canned control answers, a queue of bulk IN
// replies, bulk OUT sinks, stalls, held transfers and injected statuses.
// Every setup packet and transfer is logged.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/usb/backend.h"

namespace kerneltest {

using platform::usb::USBD_STATUS;
using platform::usb::UsbResult;
using platform::usb::UsbSetup;
using platform::usb::UsbTransfer;

class TestDevice {
 public:
  TestDevice(uint16_t vendor = 0x1A2B, uint16_t product = 0x7001);

  const platform::usb::UsbBackendOps* ops() const;
  void* context() { return this; }

  // Descriptors (generated unless replaced).
  std::vector<uint8_t> deviceDescriptor;
  std::vector<uint8_t> configDescriptor;

  // A canned answer for a control request (data for IN, nothing for OUT).
  void Answer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data);
  // The next `count` control requests end with `status` (and `irpStatus`).
  void FailControl(USBD_STATUS status, int count = 1, int32_t irpStatus = 0);
  // Bulk IN: a reply for the next (or the waiting) IN transfer.
  void PushReply(std::vector<uint8_t> data);
  // Bulk OUT transfers are held until Release.
  void HoldOut(bool hold);
  void ReleaseHeld();
  // The endpoint stalls until its halt is cleared.
  void Stall(uint8_t endpoint);
  // Bytes accepted per OUT transfer (default: all).
  void AcceptPerWrite(uint32_t bytes);

  // Observations.
  std::vector<UsbSetup> Setups();
  std::vector<std::vector<uint8_t>> Written();
  int PendingTransfers();
  bool WaitPending(int count, uint32_t ms = 20000);
  uint8_t configuration();
  int clearHalts();
  bool released();
  std::vector<std::string> Log();

 private:
  static UsbResult Control(void* self, const UsbSetup& setup, uint8_t* data);
  static void Submit(void* self, UsbTransfer* transfer);
  static void Cancel(void* self, UsbTransfer* transfer);
  static USBD_STATUS ClearHalt(void* self, uint8_t endpoint);
  static USBD_STATUS SetConfiguration(void* self, uint8_t value);
  static void Release(void* self);

  void TryServeLocked();
  void Note(const std::string& line);

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::tuple<uint8_t, uint8_t, uint16_t, uint16_t>, std::vector<uint8_t>> answers_;
  USBD_STATUS failStatus_ = 0;
  int failCount_ = 0;
  int32_t failIrpStatus_ = 0;
  std::deque<std::vector<uint8_t>> replies_;
  std::vector<UsbTransfer*> pendingIn_;
  std::vector<UsbTransfer*> heldOut_;
  bool holdOut_ = false;
  uint32_t acceptPerWrite_ = 0xFFFFFFFFu;
  std::vector<uint8_t> stalled_;
  std::vector<UsbSetup> setups_;
  std::vector<std::vector<uint8_t>> written_;
  std::vector<std::string> log_;
  uint8_t configuration_ = 0;
  int clearHalts_ = 0;
  bool released_ = false;
};

}  // namespace kerneltest
