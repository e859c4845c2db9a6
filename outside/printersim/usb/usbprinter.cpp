/*
 * Simulates a USB printer for the bus layer: the bus calls the static entry points in the ops
 * table, passing the printer object as context. Control requests go through Answer, which checks
 * injected faults, then the profile's own answers, then the standard, printer-class and vendor
 * requests it knows. Bulk transfers go through Serve under lock_, which either ends them at once
 * with Done or parks them in pendingIn_ or keptOut_. Parked reads are served again after each
 * write, on Apply, on ReleaseHeld, and by the Waiter thread once a reply delay has passed.
 * profile_ is the bus side's copy with its own fault counts, guarded by lock_, while model_ keeps
 * a separate profile.
 */
#include "outside/printersim/usb/usbprinter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/clock.h"

namespace printersim {

using namespace platform::usb;

namespace {

// A data error of the printer on the bus (an injected read failure).
constexpr USBD_STATUS kDataError = 0xC0000001u;

// Gives eight lowercase hex digits with leading zeros, e.g. 0xC0000004 gives "c0000004".
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// Lays out the packet in wire order, low byte first for each word; e.g. a device descriptor read
// (80, 06, value 0x0100, index 0, length 18) gives "8006000100001200".
std::string SetupHex(const UsbSetup& s) {
  const uint8_t bytes[8] = {s.bmRequestType,
                            s.bRequest,
                            static_cast<uint8_t>(s.wValue),
                            static_cast<uint8_t>(s.wValue >> 8),
                            static_cast<uint8_t>(s.wIndex),
                            static_cast<uint8_t>(s.wIndex >> 8),
                            static_cast<uint8_t>(s.wLength),
                            static_cast<uint8_t>(s.wLength >> 8)};
  return common::HexLower(common::Bytes(bytes, 8));
}

// A zero vendor counts as unset and falls back to the build's QZ_USB_VENDOR_ID.
uint16_t Vendor(const PrinterProfile& p) {
  return p.usbVendor != 0 ? p.usbVendor : static_cast<uint16_t>(QZ_USB_VENDOR_ID);
}

// Copies no more than the host asked for and no more than exists; e.g. a 21-byte device ID read
// with wLength 2 moves 2 bytes. out must have room for wLength bytes.
UsbResult Data(const std::vector<uint8_t>& bytes, uint16_t wLength, uint8_t* out) {
  uint32_t n = std::min<uint32_t>(wLength, static_cast<uint32_t>(bytes.size()));
  if (n != 0) std::memcpy(out, bytes.data(), n);
  return UsbResult{USBD_STATUS_SUCCESS, 0, n};
}

// The default answer for any request nobody handles.
const UsbResult kStall{USBD_STATUS_STALL_PID, 0, 0};
const UsbResult kOk{USBD_STATUS_SUCCESS, 0, 0};

}  // namespace

// A device descriptor from the profile is returned unchanged; otherwise vendor, product and
// release go in as little-endian words at offsets 8, 10 and 12, so product 0x0042 becomes 0x42,
// 0x00.
std::vector<uint8_t> GeneratedDeviceDescriptor(const PrinterProfile& p) {
  if (p.hasUsbDeviceDescriptor) return p.usbDeviceDescriptor;
  const uint16_t v = Vendor(p);
  return {18,
          1,
          0x10,
          0x01,
          0,
          0,
          0,
          64,
          static_cast<uint8_t>(v),
          static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(p.usbProduct),
          static_cast<uint8_t>(p.usbProduct >> 8),
          static_cast<uint8_t>(p.usbRelease),
          static_cast<uint8_t>(p.usbRelease >> 8),
          0,
          0,
          0,
          1};
}

// The total length 32 in the third byte has to equal 9 + 9 + 7 + 7, the sizes of the four
// descriptors that follow.
std::vector<uint8_t> GeneratedConfigDescriptor(const PrinterProfile& p) {
  if (p.hasUsbConfigDescriptor) return p.usbConfigDescriptor;
  return {9, 2, 32,   0, 1,  1, 0, 0xC0, 1,  // one interface, configuration 1, self powered
          9, 4, 0,    0, 2,  7, 1, 2,    0,  // interface 0: printer class, bidirectional
          7, 5, 0x01, 2, 64, 0, 0,           // bulk OUT 0x01
          7, 5, 0x82, 2, 64, 0, 0};          // bulk IN 0x82
}

// model_ receives name_ rather than name, because name_ is declared first and so already holds the
// moved string. Take runs before the Waiter thread starts, so that thread never sees an unset
// profile_ or unset halt flags.
UsbPrinter::UsbPrinter(std::string name, const PrinterProfile& profile, TrafficLog* log)
    : name_(std::move(name)), model_(name_, PortKind::kUsb, profile, log) {
  Take(profile);
  waiter_ = platform::CreateThread(nullptr, 0, Waiter, this, 0, nullptr);
}

// stopping_ is set and signalled under lock_ so that Waiter's wait predicate sees it. The join has
// to finish before the members Waiter uses (lock_, pendingIn_) are destroyed.
UsbPrinter::~UsbPrinter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (waiter_ != nullptr) {
    platform::WaitForSingleObject(waiter_, platform::INFINITE);
    platform::CloseHandle(waiter_);
  }
}

const UsbBackendOps* UsbPrinter::ops() const {
  // The table is shared by every instance; context() tells the bus which printer to pass as self.
  static const UsbBackendOps ops = {"printer", Control, Submit, Cancel, ClearHalt, SetConfiguration, Release};
  return &ops;
}

// Takes a profile's bus state (lock held or not yet shared).
void UsbPrinter::Take(const PrinterProfile& profile) {
  // Halts are only ever set here, never cleared, so applied lines without usb-stall leave an
  // existing halt in place until ClearHalt.
  profile_ = profile;
  if (profile.usbStall == UsbStall::kIn) haltIn_ = true;
  if (profile.usbStall == UsbStall::kOut) haltOut_ = true;
}

// Starts from the bus copy so that its remaining fault counts and the current port mode carry
// over. A parse failure returns before anything is stored, because p is local.
bool UsbPrinter::Apply(std::string_view lines, std::string* error) {
  PrinterProfile p;
  {
    std::lock_guard<std::mutex> guard(lock_);
    p = profile_;
  }
  PrinterProfile model = model_.profile();
  // The model's own keys come from the model (its counts move there).
  p.failRead = model.failRead;
  p.failDeviceId = model.failDeviceId;
  // Resets the stall first, so a halt is applied again only when the new lines name one.
  p.usbStall = UsbStall::kNone;
  if (!ParseProfile(lines, &p, error)) return false;
  model_.SetProfile(p);
  {
    std::lock_guard<std::mutex> guard(lock_);
    Take(p);
  }
  // The new lines may have ended no-answer or given the model something to say, so parked reads
  // get another look.
  RetryReads();
  return true;
}

// Answers first and logs afterwards, so the log line carries the final USB status and byte count.
UsbResult UsbPrinter::Control(void* self, const UsbSetup& setup, uint8_t* data) {
  auto* printer = static_cast<UsbPrinter*>(self);
  UsbResult r = printer->Answer(setup, data);
  printer->model_.Note("setup " + SetupHex(setup) + " " + Hex8(r.usbStatus) + " " + std::to_string(r.transferred));
  return r;
}

// Checks run in order: no-answer, then one spent control fault (its IRP status goes back with it),
// then a snapshot of the profile. The lock is released before the rest of the work, because
// ClearHalt and SetConfiguration take lock_ themselves and std::mutex does not nest.
UsbResult UsbPrinter::Answer(const UsbSetup& s, uint8_t* data) {
  const bool in = (s.bmRequestType & 0x80) != 0;
  PrinterProfile p;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (profile_.usbNoAnswer) return UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0};
    if (profile_.usbFailControl.count != 0) {
      --profile_.usbFailControl.count;
      return UsbResult{profile_.usbFailControl.status, static_cast<NTSTATUS>(profile_.usbFailControl.irpStatus), 0};
    }
    p = profile_;
  }
  if (model_.profile().unplugged) return UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0};
  UsbResult r = kStall;
  bool answered = false;
  // The loop does not break, so when several profile answers match, the last one wins. An OUT
  // answer reports all wLength bytes as taken.
  for (const UsbControlAnswer& a : p.usbControls) {
    if (a.requestType == s.bmRequestType && a.request == s.bRequest && a.value == s.wValue && a.index == s.wIndex) {
      r = a.stall ? kStall : (in ? Data(a.data, s.wLength, data) : UsbResult{USBD_STATUS_SUCCESS, 0, s.wLength});
      answered = true;
    }
  }
  if (!answered) {
    // Bits 5 and 6 of bmRequestType give the request type (standard 0x00, class 0x20, vendor
    // 0x40), and the low five bits give the recipient.
    const uint8_t type = s.bmRequestType & 0x60;
    const uint8_t recipient = s.bmRequestType & 0x1F;
    if (type == 0x00) {
      switch (s.bRequest) {
        case 0:  // GET_STATUS
          if (in) r = Data({0, 0}, s.wLength, data);
          break;
        case 1:  // CLEAR_FEATURE: the halt of an endpoint
          r = kOk;
          // Recipient 2 is an endpoint and feature 0 is its halt; the low byte of wIndex is the
          // endpoint address, e.g. 0x82 clears haltIn_.
          if (recipient == 2 && s.wValue == 0) ClearHalt(this, static_cast<uint8_t>(s.wIndex));
          break;
        case 3:  // SET_FEATURE
          r = kOk;
          break;
        case 6: {  // GET_DESCRIPTOR
          // The high byte of wValue is the descriptor type and the low byte is the index among
          // descriptors of that type.
          const uint8_t kind = static_cast<uint8_t>(s.wValue >> 8);
          const uint8_t index = static_cast<uint8_t>(s.wValue);
          std::vector<uint8_t> config = GeneratedConfigDescriptor(p);
          if (kind == 1 && index == 0) {
            r = Data(GeneratedDeviceDescriptor(p), s.wLength, data);
          } else if (kind == 2 && index == 0) {
            r = Data(config, s.wLength, data);
          } else if ((kind == 4 || kind == 5) && config.size() >= 9) {
            // The index-th descriptor of that type in the configuration.
            uint8_t seen = 0;
            // Each descriptor starts with its own length, so the walk stops at a length below 2 or
            // at one that runs past the end. In the generated configuration, endpoint index 1
            // passes offset 18 (0x01, seen 0) and returns the 7 bytes at offset 25 (0x82).
            for (size_t at = 0; at + 2 <= config.size() && config[at] >= 2 && at + config[at] <= config.size();
                 at += config[at]) {
              if (config[at + 1] != kind) continue;
              if (seen++ == index) {
                r = Data(std::vector<uint8_t>(config.begin() + static_cast<long>(at),
                                              config.begin() + static_cast<long>(at + config[at])),
                         s.wLength, data);
                break;
              }
            }
          }
          break;
        }
        case 9:  // SET_CONFIGURATION
          SetConfiguration(this, static_cast<uint8_t>(s.wValue));
          r = kOk;
          break;
        default: break;
      }
    } else if (type == 0x20 && recipient == 1) {  // printer class, interface
      // The model is handed wLength. Only kOk is copied out; unplugged reports not responding, and
      // any other result stalls.
      if (s.bRequest == 0 && in) {
        std::vector<uint8_t> id;
        PrinterModel::Result m = model_.DeviceId(s.wLength, &id);
        r = m == PrinterModel::Result::kOk          ? Data(id, s.wLength, data)
            : m == PrinterModel::Result::kUnplugged ? UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0}
                                                    : kStall;
      } else if (s.bRequest == 1 && in) {
        r = Data({static_cast<uint8_t>(p.usbStatusByte)}, s.wLength, data);
      } else if (s.bRequest == 2 && !in) {
        model_.Note("soft-reset");
        r = kOk;
      }
    } else if (type == 0x40 && recipient == 1) {  // vendor, interface
      // Holds lock_ because these requests read or write the live profile_, not the snapshot p, so
      // a port mode that was just set is what request 1 reads back.
      std::lock_guard<std::mutex> guard(lock_);
      if (s.bRequest == 0 && in) {
        r = Data({static_cast<uint8_t>(profile_.usbPortModes)}, s.wLength, data);
      } else if (s.bRequest == 1 && in) {
        r = Data({static_cast<uint8_t>(profile_.usbPortMode)}, s.wLength, data);
      } else if (s.bRequest == 2 && !in) {
        // Keeps only the low byte of wValue, e.g. 0x0103 is stored as 3.
        profile_.usbPortMode = s.wValue & 0xFF;
        r = kOk;
      }
    }
  }
  // Cuts only successful IN requests, after every kind of answer including the profile's own; e.g.
  // a limit of 4 cuts a 21-byte ID to 4. The data has already been copied; only the reported count
  // drops.
  if (in && USBD_SUCCESS(r.usbStatus) && p.hasUsbShortControl)
    r.transferred = std::min(r.transferred, p.usbShortControl);
  return r;
}

// Logs the transfer's hand-down sequence before completing it, so the log order shows the order in
// which transfers ended.
void UsbPrinter::Done(UsbTransfer* t, uint32_t status, uint32_t bytes, uint32_t irpStatus) {
  model_.Note("transfer " + common::HexLower(common::Bytes(&t->endpoint, 1)) + " " + std::to_string(t->length) + " " +
              Hex8(status) + " " + std::to_string(bytes) + " " + std::to_string(t->sequence));
  UsbTransferDone(t, UsbResult{status, static_cast<NTSTATUS>(irpStatus), bytes});
}

// One bulk transfer (lock held).
void UsbPrinter::Serve(UsbTransfer* t) {
  const bool in = (t->endpoint & 0x80) != 0;
  if (in ? haltIn_ : haltOut_) {
    Done(t, USBD_STATUS_ENDPOINT_HALTED, 0);
    return;
  }
  if (profile_.usbNoAnswer) {
    (in ? pendingIn_ : keptOut_).push_back(t);
    return;
  }
  UsbFault& fault = in ? profile_.usbFailIn : profile_.usbFailOut;
  if (fault.count != 0) {
    --fault.count;
    Done(t, fault.status, 0, fault.irpStatus);
    return;
  }
  if (in) {
    std::vector<uint8_t> reply;
    uint32_t wanted = t->length;
    // The short-in limit caps what the model is asked for, never more than the transfer's length.
    if (profile_.hasUsbShortIn) wanted = std::min(wanted, profile_.usbShortIn);
    PrinterModel::Result m = model_.Read(wanted, &reply);
    if (m == PrinterModel::Result::kUnplugged) {
      Done(t, USBD_STATUS_DEV_NOT_RESPONDING, 0);
    } else if (m == PrinterModel::Result::kFailed) {
      Done(t, kDataError, 0);
    } else if (reply.empty() && profile_.emptyRead == EmptyRead::kHold) {
      pendingIn_.push_back(t);
      if (profile_.replyDelayMs != 0) {
        retryAt_ = platform::GetTickCount() + profile_.replyDelayMs;
        retryArmed_ = true;
        changed_.notify_all();
      }
    } else {
      if (!reply.empty()) std::memcpy(t->buffer, reply.data(), reply.size());
      Done(t, USBD_STATUS_SUCCESS, static_cast<uint32_t>(reply.size()));
    }
    return;
  }
  if (profile_.usbHoldOut || profile_.writeHold) {
    model_.Note("write " + std::to_string(t->length) + " held");
    keptOut_.push_back(t);
    return;
  }
  uint32_t accepted = 0;
  PrinterModel::Result m = model_.Write(common::Bytes(t->buffer, t->length), &accepted);
  if (m == PrinterModel::Result::kUnplugged) {
    Done(t, USBD_STATUS_DEV_NOT_RESPONDING, 0);
    return;
  }
  Done(t, USBD_STATUS_SUCCESS, accepted);
  // A write may have brought a status command: a waiting read may answer.
  std::vector<UsbTransfer*> waiting;
  // Swapping before serving matters because Serve may park a read again; looping over pendingIn_
  // itself would see that read again and invalidate iterators.
  waiting.swap(pendingIn_);
  for (UsbTransfer* r : waiting) Serve(r);
}

void UsbPrinter::RetryReads() {
  std::lock_guard<std::mutex> guard(lock_);
  // Under no-answer every read would only be parked again.
  if (profile_.usbNoAnswer) return;
  std::vector<UsbTransfer*> waiting;
  waiting.swap(pendingIn_);
  for (UsbTransfer* r : waiting) Serve(r);
}

void UsbPrinter::Submit(void* self, UsbTransfer* t) {
  auto* printer = static_cast<UsbPrinter*>(self);
  std::lock_guard<std::mutex> guard(printer->lock_);
  printer->Serve(t);
}

void UsbPrinter::Cancel(void* self, UsbTransfer* t) {
  auto* printer = static_cast<UsbPrinter*>(self);
  std::lock_guard<std::mutex> guard(printer->lock_);
  // Searches both lists. A transfer found in neither has already ended, so it is left alone and no
  // cancel is logged.
  for (auto* list : {&printer->pendingIn_, &printer->keptOut_}) {
    auto it = std::find(list->begin(), list->end(), t);
    if (it == list->end()) continue;
    list->erase(it);
    printer->model_.Note("cancel " + std::to_string(t->sequence));
    printer->Done(t, USBD_STATUS_CANCELED, 0);
    return;
  }
}

USBD_STATUS UsbPrinter::ClearHalt(void* self, uint8_t endpoint) {
  auto* printer = static_cast<UsbPrinter*>(self);
  {
    std::lock_guard<std::mutex> guard(printer->lock_);
    if ((endpoint & 0x80) != 0) {
      printer->haltIn_ = false;
    } else {
      printer->haltOut_ = false;
    }
  }
  // Logged after the lock is released; the direction bit 0x80 decides which halt flag is cleared.
  printer->model_.Note("clear-halt " + common::HexLower(common::Bytes(&endpoint, 1)));
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS UsbPrinter::SetConfiguration(void* self, uint8_t value) {
  static_cast<UsbPrinter*>(self)->model_.Note("configuration " + std::to_string(value));
  return USBD_STATUS_SUCCESS;
}

void UsbPrinter::Release(void* self) {
  auto* printer = static_cast<UsbPrinter*>(self);
  printer->model_.Note("unplug");
  // Sets only the flag; transfers still parked stay in their lists.
  std::lock_guard<std::mutex> guard(printer->lock_);
  printer->released_ = true;
}

// Writes every kept OUT transfer to the model, even if the hold is still set, then retries parked
// reads, since the writes may have brought a reply.
void UsbPrinter::ReleaseHeld() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<UsbTransfer*> held;
  held.swap(keptOut_);
  for (UsbTransfer* t : held) {
    uint32_t accepted = 0;
    PrinterModel::Result m = model_.Write(common::Bytes(t->buffer, t->length), &accepted);
    Done(t, m == PrinterModel::Result::kUnplugged ? USBD_STATUS_DEV_NOT_RESPONDING : USBD_STATUS_SUCCESS, accepted);
  }
  std::vector<UsbTransfer*> waiting;
  waiting.swap(pendingIn_);
  for (UsbTransfer* r : waiting) Serve(r);
}

bool UsbPrinter::released() {
  std::lock_guard<std::mutex> guard(lock_);
  return released_;
}

size_t UsbPrinter::kept() {
  std::lock_guard<std::mutex> guard(lock_);
  return pendingIn_.size() + keptOut_.size();
}

// Looks at waiting reads again once a reply delay has run out.
uint32_t UsbPrinter::Waiter(void* self) {
  auto* printer = static_cast<UsbPrinter*>(self);
  std::unique_lock<std::mutex> lock(printer->lock_);
  while (!printer->stopping_) {
    if (!printer->retryArmed_) {
      platform::WaitOnClock(lock, printer->changed_, platform::INFINITE,
                            [&] { return printer->stopping_ || printer->retryArmed_; });
      continue;
    }
    uint32_t now = platform::GetTickCount();
    // The signed difference survives a tick counter wrap: retryAt_ 5 with now 0xFFFFFFFE gives 7
    // ms left.
    int32_t left = static_cast<int32_t>(printer->retryAt_ - now);
    if (left > 0) {
      platform::WaitOnClock(lock, printer->changed_, static_cast<uint32_t>(left), [&] { return printer->stopping_; });
      continue;
    }
    // Disarms before serving, so a read that is held again can re-arm the timer for a new
    // deadline.
    printer->retryArmed_ = false;
    std::vector<UsbTransfer*> waiting;
    waiting.swap(printer->pendingIn_);
    for (UsbTransfer* r : waiting) printer->Serve(r);
  }
  return 0;
}

}  // namespace printersim
