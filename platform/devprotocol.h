// The protocol between the device face (platform/device.h) and the device
// hosts (platform/devhost.h): frames, kinds, limits, the NTSTATUS values a
// reply carries and the line control codes of serial lines. Both sides
// include it; neither includes the other.
//
// The seam, for any host:
// - A served name is a sequenced-packet socket run/dev/<HashName(name)>.sock
//   with its lock file (held for the serving's life; its text is the name, a
//   line end and the target QueryDosDevice reports). One connection is one
//   handle. Peers of another user id are refused.
// - One frame per packet, little-endian, at most 65,600 bytes (kMaxFrame).
//   Request: u32 frame length, u16 kind, u16 flags, u32 request id, u32 code,
//   u32 input length, u32 output length, then the input. Reply: u32 frame
//   length, u16 kind (the request's), u16 0, u32 request id, u32 NTSTATUS,
//   u32 Information, u32 data length, then the data.
// - Kinds: 1 create (input: the name; code: the access mask; flags: the share
//   mode), 2 close, 3 read (output length: bytes wanted, at most 65,536),
//   4 write (input: the bytes, at most 65,536), 5 device control (input and
//   output each at most 65,536 bytes), 6 cancel (code: the id of the request
//   to cancel; no reply of its own). The first request of a connection is
//   its create, and nothing else is read until the create is answered; a
//   refused create ends the connection.
// - Replies: create: Information bit 0 set for a serial line (the face then
//   sends the line control calls). Read: the data are the bytes read.
//   Write: Information = bytes written. Device control: the host works in
//   one zero-filled buffer of max(input, output) bytes holding the input,
//   and the reply carries the whole output length of it on success and on
//   failure alike; Information is the count the caller gets. A cancelled
//   request is answered once, with STATUS_CANCELLED and what was
//   transferred (or with its own result if it finished first).
// - Requests on one handle may overlap and are matched by id; replies may
//   come out of order. Every field is checked against the frame: a short,
//   oversized, inconsistent or unknown frame, a duplicate id, or a request
//   out of turn closes its own connection only.
// - Close (kind 2) and the end of a connection (a client that died) cancel
//   the handle's outstanding requests, wait for them, then close; the close
//   is answered last.
// - A control endpoint run/ctl/<HashName(host name)>.sock takes the same
//   frames with kinds from 16 on, several connections at once, each frame a
//   request of its own. Its lock makes a second host of that name refuse to
//   start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "platform/serialline.h"

namespace platform {

// NTSTATUS values that travel between hosts and the face.
inline constexpr uint32_t STATUS_SUCCESS = 0;
inline constexpr uint32_t STATUS_BUFFER_OVERFLOW = 0x80000005u;
inline constexpr uint32_t STATUS_DEVICE_BUSY = 0x80000011u;
inline constexpr uint32_t STATUS_UNSUCCESSFUL = 0xC0000001u;
inline constexpr uint32_t STATUS_INVALID_PARAMETER = 0xC000000Du;
inline constexpr uint32_t STATUS_INVALID_DEVICE_REQUEST = 0xC0000010u;
inline constexpr uint32_t STATUS_NO_MEMORY = 0xC0000017u;
inline constexpr uint32_t STATUS_ACCESS_DENIED = 0xC0000022u;
inline constexpr uint32_t STATUS_BUFFER_TOO_SMALL = 0xC0000023u;
inline constexpr uint32_t STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034u;
inline constexpr uint32_t STATUS_DEVICE_DATA_ERROR = 0xC000009Cu;
inline constexpr uint32_t STATUS_DEVICE_NOT_CONNECTED = 0xC000009Du;
inline constexpr uint32_t STATUS_PIPE_BUSY = 0xC00000AEu;
inline constexpr uint32_t STATUS_NOT_SUPPORTED = 0xC00000BBu;
inline constexpr uint32_t STATUS_CANCELLED = 0xC0000120u;

constexpr bool NtSuccess(uint32_t status) { return status < 0x80000000u; }

}  // namespace platform

namespace platform::devhost {

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kMaxFrame = 65600;
inline constexpr uint32_t kMaxTransfer = 65536;
inline constexpr size_t kMaxNameLength = 255;

enum Kind : uint16_t {
  kCreate = 1,
  kClose = 2,
  kRead = 3,
  kWrite = 4,
  kControl = 5,
  kCancel = 6,
  kFirstControlKind = 16,
};

inline constexpr uint32_t kCreateSerialLine = 0x1;

// The line control calls of serial lines, as device control codes of ours.
// Inputs are little-endian u32 words unless said otherwise.
inline constexpr uint32_t kCommSetup = 0x51430001u;     // in queue, out queue
inline constexpr uint32_t kCommPurge = 0x51430002u;     // PURGE_* flags
inline constexpr uint32_t kCommSetState = 0x51430003u;  // the DCB's wire form
inline constexpr uint32_t kCommGetState = 0x51430004u;  // output: the DCB's wire form
inline constexpr uint32_t kCommEscape = 0x51430005u;    // SETDTR, CLRDTR, SETRTS, CLRRTS
inline constexpr uint32_t kCommTimeouts = 0x51430006u;  // the five COMMTIMEOUTS words, in order

// The DCB's wire form, 20 bytes: u32 baud rate, u8 byte size, parity, stop
// bits, CTS flow, DSR flow, XON/XOFF out, XON/XOFF in, RTS control, DTR
// control, XON character, XOFF character, u8 0, u16 XON limit, u16 XOFF
// limit.
inline constexpr size_t kDcbWireSize = 20;
std::vector<uint8_t> EncodeDcb(const DCB& dcb);
bool DecodeDcb(common::Bytes bytes, DCB* dcb);

}  // namespace platform::devhost
