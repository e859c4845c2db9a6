// The host side of devices: a process that serves device names (qzprinter,
// the kernel host) and its control endpoint; and the protocol between the
// device face (platform/device.h) and the hosts.
//
// The protocol seam, for any host:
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
//
// Callers (host programs) rely on:
// - DeviceHost runs one I/O thread. Handler calls (DeviceHandler, the
//   control handler) are made on it, one at a time; a handler must not
//   block there. A request may be completed from any thread, at any later
//   time, in any order; Complete sends the reply at once.
// - Serve fails with ERROR_ALREADY_EXISTS while another live host serves the
//   name, and with ERROR_ACCESS_DENIED when the runtime folder is refused.
// - Withdraw and Stop end the name's connections as a host's death would:
//   their clients fail with ERROR_DEVICE_NOT_CONNECTED. Stop (also at
//   destruction) asks the handlers to cancel what is outstanding, calls
//   Close for every open handle, and returns when the thread has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/device.h"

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

class Request;
class Open;

// One client handle of a served name.
class Open {
 public:
  const std::string& name() const { return name_; }  // as served
  uint32_t access() const { return access_; }
  uint16_t share() const { return share_; }
  uint64_t serial() const { return serial_; }  // unique within the host's life
  // The handler's own state for this handle.
  std::shared_ptr<void> context;

 private:
  friend class DeviceHost;
  std::string name_;
  uint32_t access_ = 0;
  uint16_t share_ = 0;
  uint64_t serial_ = 0;
};

// One request of a client, shared between the host and its handler.
class Request {
 public:
  struct Impl;
  explicit Request(std::unique_ptr<Impl> impl);
  ~Request();

  uint16_t kind() const;
  uint16_t flags() const;
  uint32_t id() const;
  uint32_t code() const;
  common::Bytes input() const;
  uint32_t outputLength() const;
  // Device control: the zero-filled work buffer of max(input, output)
  // bytes, the input at its start. Empty for other kinds.
  std::span<uint8_t> buffer();
  // True once the client (or the handle's close) asked to cancel it.
  bool cancelRequested() const;
  bool completed() const;
  // Answers the request, once (later calls do nothing and return false;
  // so does a call after the connection ended). Read: `data` are the bytes
  // read (cut to the output length). Write: `information` bytes were
  // written (at most the input). Device control: `data`, when given, is
  // copied to the buffer's start first; the reply carries the buffer's
  // first output-length bytes. Create and control-endpoint kinds: `data`
  // as given.
  bool Complete(uint32_t status, uint32_t information, common::Bytes data = {});

 private:
  friend class DeviceHost;
  std::unique_ptr<Impl> impl_;
};

using RequestPtr = std::shared_ptr<Request>;
using OpenPtr = std::shared_ptr<Open>;

class DeviceHandler {
 public:
  virtual ~DeviceHandler();
  // Complete with STATUS_SUCCESS to open (Information: kCreateSerialLine
  // for a serial line); any other status refuses the open.
  virtual void Create(const OpenPtr& open, const RequestPtr& request) = 0;
  virtual void Read(const OpenPtr& open, const RequestPtr& request) = 0;
  virtual void Write(const OpenPtr& open, const RequestPtr& request) = 0;
  virtual void Control(const OpenPtr& open, const RequestPtr& request) = 0;
  // The client cancelled the request, or its handle closes: complete it
  // soon with STATUS_CANCELLED and what was transferred. The default
  // completes it so, with nothing transferred.
  virtual void Cancel(const OpenPtr& open, const RequestPtr& request);
  // The handle closed (its close request or its client's end): no request
  // of it is outstanding. Only for opens whose create succeeded.
  virtual void Close(const OpenPtr& open);
};

using ControlHandler = std::function<void(const RequestPtr& request)>;

class DeviceHost {
 public:
  // `hostName` names the host's control endpoint and its log lines.
  explicit DeviceHost(std::string hostName);
  ~DeviceHost();
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;

  // Serves `name` (at most 255 characters) through `handler`. The target
  // is what QueryDosDevice reports ("\Device\" + name when empty).
  bool Serve(const std::string& name, std::shared_ptr<DeviceHandler> handler, const std::string& target = {});
  bool Withdraw(const std::string& name);
  // Binds the control endpoint under the host name.
  bool ServeControl(ControlHandler handler);
  void Stop();
  const std::string& hostName() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- the client side of a control endpoint ----

struct HostReply {
  uint32_t status = 0;
  uint32_t information = 0;
  std::vector<uint8_t> data;
};

// True while a live host of that name holds its control endpoint.
bool HostAlive(const std::string& hostName);
// One request to a host's control endpoint (kind 16 or more), waiting at
// most `timeoutMs` for the reply. False with ERROR_FILE_NOT_FOUND when no
// such host lives, ERROR_SEM_TIMEOUT without a reply, and
// ERROR_DEVICE_NOT_CONNECTED when the host ended the connection.
bool CallHost(const std::string& hostName, uint16_t kind, uint32_t code, common::Bytes input,
              uint32_t outputLength, HostReply* reply, uint32_t timeoutMs = 30000);

}  // namespace platform::devhost
