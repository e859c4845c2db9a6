// A simulated printer's profile: what it answers and which faults it has.
//
// A profile is text of "key = value" lines (blank lines and lines starting
// with "#" are skipped; spaces around key and value are dropped). One
// bounded parser reads it: at most 65,536 bytes, lines of at most 8,192
// bytes, text values of at most 1,024 bytes, hex values of at most 2,048
// bytes (pairs of hex digits, blanks between pairs allowed), numbers of at
// most 4294967295 (decimal, or hex after "0x"). An unknown key or a bad value is an error naming its
// line; nothing of a profile with an error is applied. A later line for the
// same key replaces the earlier value, except "sequence", which adds a step
// (at most 32). The keys, as one table (further faces add theirs to it):
//
//   device-id = TEXT        the IEEE 1284 device ID ("MFG:..;MDL:..;...")
//   device-id-first = TEXT  answered instead on the first device-ID read of
//                           each open (e.g. one without MDL)
//   device-id-hex = HEX     raw device-ID bytes answered exactly, with any
//                           length field, in place of the generated forms
//   status = TEXT           the status reply text ("KEY:value;...")
//   status-blocks = N,N,..  the reply's leading text pieces, each a block of
//                           its own; the rest of the text is the last block
//   status-hex = HEX        raw reply bytes answered exactly
//   answer = repeat|once|sequence
//                           after a status command: every read answers the
//                           reply until a stop command (repeat, the default);
//                           only the first read does (once); each read takes
//                           the next "sequence" step, then nothing (sequence)
//   sequence = TEXT         one step of the sequence (one block each)
//   reply-delay = MS        reads within MS after the command answer nothing
//   silent = 0|1            status commands are never answered
//   reply-waiting = 0|1     a reply waits before any command (read once)
//   empty-read = now|hold   a read with nothing to answer gives 0 bytes at
//                           once (now) or stays pending until cancelled (hold)
//   write-chunk = N         bytes accepted per write (0: all)
//   write-hold = 0|1        writes stay pending until cancelled, taking nothing
//   unplugged = 0|1         opens fail (device not connected); an open handle
//                           fails every request so
//   refuse-open = N         the next N opens are refused (access denied)
//   fail-read = N           the next N reads fail (data error)
//   fail-device-id = N      the next N device-ID reads fail (data error)
//
// The USB bus face's keys (outside/printersim/usb), hex numbers with or
// without "0x", USB statuses as 8 hex digits:
//
//   usb-vendor = HEX16       idVendor (0, the default: the build's vendor
//                            identifier, QZ_USB_VENDOR_ID)
//   usb-product = HEX16      idProduct (default 0001)
//   usb-release = HEX16      bcdDevice (default 0100)
//   usb-instance = TEXT      the device's own instance name (no "\")
//   usb-port = B-P[.P...]    the bus port to plug it into
//   usb-device-descriptor = HEX, usb-config-descriptor = HEX
//                            raw descriptors answered in place of the
//                            generated ones
//   usb-status-byte = N      the printer-class port status byte (default 24)
//   usb-port-modes = N       the vendor "inquire port modes" byte (default 7)
//   usb-port-mode = N        the current port mode (default 0)
//   usb-fail-control = STATUS N [IRPSTATUS], usb-fail-in = ..., usb-fail-out = ...
//                            the next N control requests, bulk IN or bulk
//                            OUT transfers end with STATUS (and IRPSTATUS)
//   usb-short-control = N, usb-short-in = N
//                            data stages and IN transfers give at most N bytes
//   usb-stall = none|in|out  the bulk endpoint stalls, halted until a reset pipe
//   usb-hold-out = 0|1       bulk OUT transfers wait until released
//   usb-no-answer = 0|1      bulk transfers never end by themselves; control
//                            requests find the device not responding
//   control TT RR VVVV IIII = HEX | stall
//                            the answer to the control request with that
//                            bmRequestType, bRequest, wValue and wIndex
//                            (hex), before any other; a later line for the
//                            same request replaces it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace printersim {

enum class AnswerMode { kRepeat, kOnce, kSequence };

// A control answer of the USB bus face.
struct UsbControlAnswer {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  bool stall = false;
  std::vector<uint8_t> data;
};

// An injected USB status for the next `count` requests of one kind.
struct UsbFault {
  uint32_t status = 0;
  uint32_t count = 0;
  uint32_t irpStatus = 0;  // 0: the one that goes with the USB status
};

enum class UsbStall { kNone, kIn, kOut };
enum class EmptyRead { kNow, kHold };

struct PrinterProfile {
  std::string deviceId;
  std::string deviceIdFirst;
  bool hasDeviceIdFirst = false;
  std::vector<uint8_t> deviceIdRaw;
  bool hasDeviceIdRaw = false;

  std::string status;
  std::vector<uint32_t> statusBlocks;
  std::vector<uint8_t> statusRaw;
  bool hasStatusRaw = false;
  AnswerMode answer = AnswerMode::kRepeat;
  std::vector<std::string> sequence;
  uint32_t replyDelayMs = 0;
  bool silent = false;
  bool replyWaiting = false;
  EmptyRead emptyRead = EmptyRead::kNow;

  uint32_t writeChunk = 0;
  bool writeHold = false;

  bool unplugged = false;
  uint32_t refuseOpen = 0;
  uint32_t failRead = 0;
  uint32_t failDeviceId = 0;

  // The USB bus face.
  uint16_t usbVendor = 0;  // 0: the build's vendor identifier
  uint16_t usbProduct = 0x0001;
  uint16_t usbRelease = 0x0100;
  std::string usbInstance;
  std::string usbPort;
  std::vector<uint8_t> usbDeviceDescriptor;
  bool hasUsbDeviceDescriptor = false;
  std::vector<uint8_t> usbConfigDescriptor;
  bool hasUsbConfigDescriptor = false;
  uint32_t usbStatusByte = 0x18;
  uint32_t usbPortModes = 0x07;
  uint32_t usbPortMode = 0;
  UsbFault usbFailControl;
  UsbFault usbFailIn;
  UsbFault usbFailOut;
  uint32_t usbShortControl = 0;
  bool hasUsbShortControl = false;
  uint32_t usbShortIn = 0;
  bool hasUsbShortIn = false;
  UsbStall usbStall = UsbStall::kNone;
  bool usbHoldOut = false;
  bool usbNoAnswer = false;
  std::vector<UsbControlAnswer> usbControls;
};

inline constexpr size_t kMaxProfileText = 65536;
inline constexpr size_t kMaxProfileLine = 8192;
inline constexpr size_t kMaxTextValue = 1024;
inline constexpr size_t kMaxHexValue = 2048;
inline constexpr size_t kMaxSequence = 32;

// Applies the lines of `text` on top of *profile. On an error returns false,
// leaves *profile unchanged and sets *error ("line N: ...").
bool ParseProfile(std::string_view text, PrinterProfile* profile, std::string* error);

// The profile as text the parser reads back to the same profile: one line
// per key whose value differs from the default, in table order.
std::string FormatProfile(const PrinterProfile& profile);

// The reply bytes a status text gives: blocks of a 2-byte big-endian length
// that counts itself, then the text piece.
std::vector<uint8_t> ReplyBlocks(std::string_view text, const std::vector<uint32_t>& leadingPieces);

}  // namespace printersim
