// The host side of devices: a process that serves device names (qzprinter,
// the kernel host) and its control endpoint, speaking the protocol of
// platform/devprotocol.h with the device face (platform/device.h) and the
// control clients.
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
#include "platform/devprotocol.h"
#include "platform/handle.h"

namespace platform::devhost {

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
bool CallHost(const std::string& hostName, uint16_t kind, uint32_t code, common::Bytes input, uint32_t outputLength,
              HostReply* reply, uint32_t timeoutMs = 30000);

}  // namespace platform::devhost
