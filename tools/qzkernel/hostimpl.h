// The kernel host's inside (host.h's KernelHost::Impl), shared by its two
// sources: host.cpp serves the devices that drivers' links name and runs the
// start and the stop; hostcontrol.cpp answers the control endpoint's
// requests (control.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "outside/printersim/usb/usbprinter.h"
#include "platform/devhost.h"
#include "platform/kernel/iomanager.h"
#include "tools/qzkernel/control.h"
#include "tools/qzkernel/host.h"
#include "tools/qzkernel/workers.h"

namespace qzkernel {

inline constexpr size_t kMaxLogLines = 50000;
inline constexpr size_t kMaxReplyText = 65000;

inline common::Bytes TextBytes(const std::string& s) {
  return common::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

inline std::string Text(common::Bytes b) { return std::string(b.begin(), b.end()); }

// The first line of a request's text, and the rest.
inline void SplitFirstLine(const std::string& text, std::string* first, std::string* rest) {
  size_t nl = text.find('\n');
  *first = text.substr(0, nl);
  *rest = nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

// A client handle's kernel side.
struct OpenState {
  std::mutex lock;
  platform::kernel::IoFile* file = nullptr;
  std::map<uint32_t, uint64_t> submitted;  // request id -> the I/O manager's id
};

struct KernelHost::Impl : platform::devhost::DeviceHandler {
  using OpenPtr = platform::devhost::OpenPtr;
  using RequestPtr = platform::devhost::RequestPtr;
  using IoKind = platform::kernel::IoKind;
  using NTSTATUS = platform::kernel::NTSTATUS;

  platform::devhost::DeviceHost host{kHostName};
  Workers workers;
  HostOptions options;
  std::atomic<bool> stopping{false};
  // Requests that reach the control endpoint before the kernel has started
  // (the endpoint is bound first, as the one-host-per-root check) wait for it.
  std::mutex readyLock;
  std::condition_variable readyChanged;
  bool kernelReady = false;
  std::mutex stopLock;
  std::condition_variable stopChanged;
  bool stopRequested = false;
  bool stopped = false;
  long poolLeft = 0;
  std::shared_ptr<Impl> self;  // the handler the host holds (no ownership)

  // The device host answers a close as soon as Close returns, while the
  // kernel's close runs later on a worker. An open sent after that answer
  // waits for every close posted before it, so a client that closes and
  // opens again finds the device free, as it would after CloseHandle.
  std::mutex closesLock;
  std::condition_variable closesDone;
  std::set<uint64_t> closesRunning;  // tickets of the closes not yet done
  uint64_t nextClose = 0;

  std::mutex namesLock;
  std::vector<std::string> names;  // the names this host serves

  std::mutex printersLock;
  std::map<std::string, std::unique_ptr<printersim::UsbPrinter>> printers;
  std::vector<std::unique_ptr<printersim::UsbPrinter>> unplugged;  // until the bus lets go
  std::mutex logLock;
  std::deque<std::string> logLines;
  printersim::TrafficLog::Sink fileSink;
  std::unique_ptr<printersim::TrafficLog> log;

  // ---- the devices (host.cpp) ----

  void Create(const OpenPtr& open, const RequestPtr& request) override;
  void Submit(const OpenPtr& open, const RequestPtr& request, IoKind kind);
  void Read(const OpenPtr& open, const RequestPtr& request) override { Submit(open, request, IoKind::Read); }
  void Write(const OpenPtr& open, const RequestPtr& request) override { Submit(open, request, IoKind::Write); }
  void Control(const OpenPtr& open, const RequestPtr& request) override;

  // A cancel frame, or the handle's end: IoCancelIrp below. A request not
  // yet handed to the kernel sees the mark before it is.
  void Cancel(const OpenPtr& open, const RequestPtr& request) override;
  void Close(const OpenPtr& open) override;

  // ---- links (host.cpp) ----

  static void LinkChanged(void* context, const std::string& name, bool created);

  // True when the host served `name` (it serves it no longer).
  bool Forget(const std::string& name);

  // ---- the control endpoint (hostcontrol.cpp) ----

  void Reply(const RequestPtr& request, NTSTATUS status, std::string text);
  std::string FreeRootPort();

  // A device id, or the device id of a bus path.
  std::string DeviceOf(const std::string& given);

  void Plug(const RequestPtr& request);
  printersim::UsbPrinter* Printer(const std::string& path);
  void Unplug(const RequestPtr& request);
  void Devices(const RequestPtr& request);

  // Each node: "HANDLE PARENT DEVICE-ID", then indented lines for its
  // registry key and for those of its values the printer's nodes carry.
  void Devnodes(const RequestPtr& request);

  void Log(const RequestPtr& request);
  void Fault(const RequestPtr& request);
  void Release(const RequestPtr& request);
  void Pnp(const RequestPtr& request);
  void Power(const RequestPtr& request);
  void HandleControl(const RequestPtr& request);
  void RequestStop();

  // The traffic log's sink: kept lines, and the log file.
  void Note(const std::string& line);
};

}  // namespace qzkernel
