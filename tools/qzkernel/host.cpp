#include "tools/qzkernel/host.h"

#include <strings.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "outside/printersim/usb/usbprinter.h"
#include "platform/clock.h"
#include "platform/cm/cm.h"
#include "platform/devhost.h"
#include "platform/kernel/devnode.h"
#include "platform/kernel/iomanager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/pool.h"
#include "platform/log.h"
#include "platform/usb/bus.h"
#include "platform/vxd/vxd.h"
#include "tools/qzkernel/control.h"

namespace qzkernel {

using namespace platform::kernel;
using platform::devhost::OpenPtr;
using platform::devhost::RequestPtr;

namespace {

constexpr size_t kMaxLogLines = 50000;
constexpr size_t kMaxReplyText = 65000;
constexpr int kWorkers = 4;

common::Bytes TextBytes(const std::string& s) {
  return common::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string Text(common::Bytes b) { return std::string(b.begin(), b.end()); }

// The first line of a request's text, and the rest.
void SplitFirstLine(const std::string& text, std::string* first, std::string* rest) {
  size_t nl = text.find('\n');
  *first = text.substr(0, nl);
  *rest = nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

// A pool of worker threads: everything that reaches into the kernel runs
// here, never in the device host's I/O thread.
class Workers {
 public:
  void Start() {
    for (int i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { Run(); });
  }
  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }
  // Waits until every job posted so far (and those they post) has run.
  void Drain() {
    std::unique_lock<std::mutex> lock(lock_);
    platform::WaitOnClock(lock, changed_, platform::INFINITE, [&] { return jobs_.empty() && busy_ == 0; });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      changed_.notify_all();
    }
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      platform::WaitOnClock(lock, changed_, platform::INFINITE, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      job();
      lock.lock();
      --busy_;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool stopping_ = false;
};

// A client handle's kernel side.
struct OpenState {
  std::mutex lock;
  IoFile* file = nullptr;
  std::map<uint32_t, uint64_t> submitted;  // request id -> the I/O manager's id
};

struct IoJob {
  RequestPtr request;
  std::shared_ptr<OpenState> state;
  std::vector<uint8_t> data;  // a read's buffer
  Workers* workers;
};

// The I/O manager's completion (any thread): the reply goes out from a
// worker, never from the bus's completion thread.
void JobDone(void* context, NTSTATUS status, uint64_t information) {
  auto* job = static_cast<IoJob*>(context);
  job->workers->Post([job, status, information] {
    const bool read = job->request->kind() == platform::devhost::kRead;
    common::Bytes data = read ? common::Bytes(job->data.data(), std::min<uint64_t>(information, job->data.size()))
                              : common::Bytes();
    job->request->Complete(static_cast<uint32_t>(status), static_cast<uint32_t>(information), data);
    {
      std::lock_guard<std::mutex> guard(job->state->lock);
      job->state->submitted.erase(job->request->id());
    }
    delete job;
  });
}

}  // namespace

struct KernelHost::Impl : platform::devhost::DeviceHandler {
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

  // ---- the devices ----

  void Create(const OpenPtr& open, const RequestPtr& request) override {
    auto state = std::make_shared<OpenState>();
    open->context = state;
    if (stopping) {
      request->Complete(platform::STATUS_DEVICE_NOT_CONNECTED, 0);
      return;
    }
    std::string name = open->name();
    // The ticket count is read and the open posted under one lock, as a
    // close takes its ticket and is posted, so the queue holds every close
    // the open waits for ahead of it.
    std::lock_guard<std::mutex> order(closesLock);
    const uint64_t closesBefore = nextClose;
    workers.Post([this, state, request, name, closesBefore] {
      {
        // The closes it waits for were posted first, so they already run
        // on a worker (the queue is in order) and never wait on an open.
        std::unique_lock<std::mutex> lock(closesLock);
        platform::WaitOnClock(lock, closesDone, platform::INFINITE,
                              [&] { return closesRunning.empty() || *closesRunning.begin() >= closesBefore; });
      }
      IoFile* file = nullptr;
      NTSTATUS status = IoOpenFile(name, &file);
      if (NT_SUCCESS(status)) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->file = file;
      }
      if (!request->Complete(static_cast<uint32_t>(status), 0) && file != nullptr) {
        // The client went before its open was answered: no close will come.
        std::lock_guard<std::mutex> guard(state->lock);
        state->file = nullptr;
        IoCloseFile(file);
      }
    });
  }

  void Submit(const OpenPtr& open, const RequestPtr& request, IoKind kind) {
    auto state = std::static_pointer_cast<OpenState>(open->context);
    if (stopping) {
      request->Complete(platform::STATUS_DEVICE_NOT_CONNECTED, 0);
      return;
    }
    workers.Post([this, state, request, kind] {
      IoFile* file;
      {
        std::lock_guard<std::mutex> guard(state->lock);
        file = state->file;
      }
      if (file == nullptr) {
        request->Complete(platform::STATUS_DEVICE_NOT_CONNECTED, 0);
        return;
      }
      if (request->cancelRequested()) {
        request->Complete(platform::STATUS_CANCELLED, 0);
        return;
      }
      auto* job = new IoJob{request, state, {}, &workers};
      uint64_t id;
      common::Bytes input = request->input();
      if (kind == IoKind::Read) {
        job->data.resize(request->outputLength());
        id = IoSubmit(file, kind, 0, nullptr, 0, job->data.data(), request->outputLength(), JobDone, job);
      } else if (kind == IoKind::Write) {
        id = IoSubmit(file, kind, 0, input.data(), static_cast<uint32_t>(input.size()), nullptr, 0, JobDone, job);
      } else {
        auto buffer = request->buffer();
        id = IoSubmit(file, kind, request->code(), input.data(), static_cast<uint32_t>(input.size()), buffer.data(),
                      request->outputLength(), JobDone, job);
      }
      // The job may be gone by now; the request and the state are ours.
      bool cancel;
      {
        std::lock_guard<std::mutex> guard(state->lock);
        if (!request->completed()) state->submitted[request->id()] = id;
        cancel = request->cancelRequested();
      }
      if (cancel) IoCancel(file, id);
    });
  }

  void Read(const OpenPtr& open, const RequestPtr& request) override { Submit(open, request, IoKind::Read); }
  void Write(const OpenPtr& open, const RequestPtr& request) override { Submit(open, request, IoKind::Write); }
  void Control(const OpenPtr& open, const RequestPtr& request) override {
    Submit(open, request, IoKind::DeviceControl);
  }

  // A cancel frame, or the handle's end: IoCancelIrp below. A request not
  // yet handed to the kernel sees the mark before it is.
  void Cancel(const OpenPtr& open, const RequestPtr& request) override {
    auto state = std::static_pointer_cast<OpenState>(open->context);
    IoFile* file = nullptr;
    uint64_t id = 0;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      auto it = state->submitted.find(request->id());
      if (it == state->submitted.end()) return;
      file = state->file;
      id = it->second;
    }
    if (file != nullptr) IoCancel(file, id);
  }

  void Close(const OpenPtr& open) override {
    auto state = std::static_pointer_cast<OpenState>(open->context);
    std::lock_guard<std::mutex> order(closesLock);
    const uint64_t ticket = nextClose++;
    closesRunning.insert(ticket);
    workers.Post([this, state, ticket] {
      IoFile* file;
      {
        std::lock_guard<std::mutex> guard(state->lock);
        file = state->file;
        state->file = nullptr;
      }
      if (file != nullptr) IoCloseFile(file);
      std::lock_guard<std::mutex> guard(closesLock);
      closesRunning.erase(ticket);
      closesDone.notify_all();
    });
  }

  // ---- links ----

  static void LinkChanged(void* context, const std::string& name, bool created) {
    auto* impl = static_cast<Impl*>(context);
    if (!created) {
      if (impl->Forget(name)) impl->host.Withdraw(name);
      return;
    }
    if (impl->stopping) return;
    if (!impl->host.Serve(name, impl->self, IoResolveLink(name))) {
      std::fprintf(stderr, "qzkernel: %s is served by another host; left unserved\n", name.c_str());
      QZ_LOG("qzkernel", "%s is served by another host (%u); left unserved", name.c_str(), platform::GetLastError());
      return;
    }
    std::lock_guard<std::mutex> guard(impl->namesLock);
    impl->names.push_back(name);
  }

  // True when the host served `name` (it serves it no longer).
  bool Forget(const std::string& name) {
    std::lock_guard<std::mutex> guard(namesLock);
    for (auto it = names.begin(); it != names.end(); ++it) {
      if (strcasecmp(it->c_str(), name.c_str()) == 0) {
        names.erase(it);
        return true;
      }
    }
    return false;
  }

  // ---- the control endpoint ----

  void Reply(const RequestPtr& request, NTSTATUS status, std::string text) {
    if (text.size() > kMaxReplyText) text.resize(kMaxReplyText);
    request->Complete(static_cast<uint32_t>(status), 0, TextBytes(text));
  }

  std::string FreeRootPort() {
    std::vector<platform::usb::UsbDeviceInfo> devices = platform::usb::UsbListDevices();
    for (int port = 1; port <= 8; ++port) {
      std::string path = "1-" + std::to_string(port);
      bool taken = false;
      for (const auto& d : devices) taken = taken || d.path == path;
      if (!taken) return path;
    }
    return "";
  }

  // A device id, or the device id of a bus path.
  std::string DeviceOf(const std::string& given) {
    for (const auto& d : platform::usb::UsbListDevices()) {
      if (d.path == given) return d.deviceId;
    }
    return given;
  }

  void Plug(const RequestPtr& request) {
    std::string path, profileText;
    SplitFirstLine(Text(request->input()), &path, &profileText);
    if (!options.simulatedBus) return Reply(request, STATUS_NOT_SUPPORTED, "the simulated bus is off (--usb=null)");
    printersim::PrinterProfile profile;
    std::string error;
    if (!printersim::ParseProfile(profileText, &profile, &error))
      return Reply(request, STATUS_INVALID_PARAMETER, error);
    if (path.empty()) path = profile.usbPort;
    if (path.empty()) path = FreeRootPort();
    if (path.empty()) return Reply(request, STATUS_UNSUCCESSFUL, "no free port on bus 1");
    auto printer = std::make_unique<printersim::UsbPrinter>(path, profile, log.get());
    platform::usb::UsbPlugOptions plug;
    plug.path = path;
    plug.instance = profile.usbInstance;
    plug.description = "USB Printing Support";
    printer->model().Note("plug");
    printersim::UsbPrinter* raw = printer.get();
    {
      std::lock_guard<std::mutex> guard(printersLock);
      if (printers.count(path) != 0) return Reply(request, STATUS_UNSUCCESSFUL, "port " + path + " is taken");
      printers[path] = std::move(printer);
    }
    std::string plugged;
    if (!platform::usb::UsbPlug(raw->ops(), raw->context(), plug, &plugged, &error)) {
      std::lock_guard<std::mutex> guard(printersLock);
      printers.erase(path);
      return Reply(request, STATUS_UNSUCCESSFUL, error);
    }
    Reply(request, STATUS_SUCCESS, plugged + "\n");
  }

  printersim::UsbPrinter* Printer(const std::string& path) {
    std::lock_guard<std::mutex> guard(printersLock);
    auto it = printers.find(path);
    return it == printers.end() ? nullptr : it->second.get();
  }

  void Unplug(const RequestPtr& request) {
    const std::string path = Text(request->input());
    if (!platform::usb::UsbUnplug(path)) return Reply(request, STATUS_NO_SUCH_DEVICE, "nothing at " + path);
    std::lock_guard<std::mutex> guard(printersLock);
    // The bus may still hold the printer (an object of an open handle):
    // it goes when the host ends.
    for (auto it = printers.begin(); it != printers.end();) {
      if (it->first == path || it->first.rfind(path + ".", 0) == 0) {
        unplugged.push_back(std::move(it->second));
        it = printers.erase(it);
      } else {
        ++it;
      }
    }
    Reply(request, STATUS_SUCCESS, "");
  }

  void Devices(const RequestPtr& request) {
    std::string text;
    for (const auto& d : platform::usb::UsbListDevices()) {
      PnpStackInfo stack;
      std::string state = d.hub ? "hub" : PnpFindStack(d.deviceId, &stack) ? PnpStateName(stack.state) : "-";
      text += d.path + " " + d.deviceId + " " + d.backend + " " + state + "\n";
    }
    Reply(request, STATUS_SUCCESS, text);
  }

  // Each node: "HANDLE PARENT DEVICE-ID", then indented lines for its
  // registry key and for those of its values the printer's nodes carry.
  void Devnodes(const RequestPtr& request) {
    std::string text;
    char line[64];
    for (const auto& n : platform::cm::hooks::CmListNodes()) {
      std::snprintf(line, sizeof line, "%08x %08x ", n.handle, n.parent);
      text += line + n.deviceId + "\n";
      text += "    key: " + n.registryKey + "\n";
      for (const char* name : {"HardwareID", "Class", "DeviceDesc", "idPrinterPNP", "PortName"}) {
        char value[512];
        platform::cm::ULONG length = sizeof value;
        if (platform::cm::CM_Read_Registry_Value(n.handle, nullptr, name, platform::cm::CM_REG_SZ, value, &length,
                                                 platform::cm::CM_REGISTRY_HARDWARE) == platform::cm::CR_SUCCESS) {
          text += std::string("    ") + name + ": " + value + "\n";
        }
      }
    }
    Reply(request, STATUS_SUCCESS, text);
  }

  void Log(const RequestPtr& request) {
    const std::string path = Text(request->input());
    // The newest lines that fit one reply, in their order: a caller looks
    // for what just happened.
    std::vector<const std::string*> picked;
    size_t size = 0;
    std::lock_guard<std::mutex> guard(logLock);
    for (auto it = logLines.rbegin(); it != logLines.rend(); ++it) {
      const std::string& l = *it;
      size_t space = l.find(' ');
      if (!path.empty() && l.compare(space + 1, path.size() + 1, path + " ") != 0) continue;
      if (size + l.size() + 1 > kMaxReplyText) break;
      size += l.size() + 1;
      picked.push_back(&l);
    }
    std::string text;
    text.reserve(size);
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) text += **it + "\n";
    Reply(request, STATUS_SUCCESS, text);
  }

  void Fault(const RequestPtr& request) {
    std::string path, lines, error;
    SplitFirstLine(Text(request->input()), &path, &lines);
    printersim::UsbPrinter* printer = Printer(path);
    if (printer == nullptr) return Reply(request, STATUS_NO_SUCH_DEVICE, "no printer at " + path);
    if (!printer->Apply(lines, &error)) return Reply(request, STATUS_INVALID_PARAMETER, error);
    Reply(request, STATUS_SUCCESS, "");
  }

  void Release(const RequestPtr& request) {
    printersim::UsbPrinter* printer = Printer(Text(request->input()));
    if (printer == nullptr) return Reply(request, STATUS_NO_SUCH_DEVICE, "no printer there");
    printer->ReleaseHeld();
    Reply(request, STATUS_SUCCESS, "");
  }

  void Pnp(const RequestPtr& request) {
    const std::string device = DeviceOf(Text(request->input()));
    NTSTATUS status = STATUS_SUCCESS;
    switch (request->code()) {
      case kPnpList: {
        std::string text;
        char code[16];
        for (const auto& s : PnpListStacks()) {
          std::snprintf(code, sizeof code, "%08x", static_cast<uint32_t>(s.lastStatus));
          text += s.deviceId + " " + PnpStateName(s.state) + " " + code + " " + (s.driver.empty() ? "-" : s.driver) +
                  "\n";
        }
        return Reply(request, STATUS_SUCCESS, text);
      }
      case kPnpStop: status = PnpStop(device); break;
      case kPnpStart: status = PnpStart(device); break;
      case kPnpRestart: status = PnpStopAndStart(device); break;
      case kPnpRemove: status = PnpRemove(device); break;
      default: return Reply(request, STATUS_INVALID_PARAMETER, "no such verb");
    }
    Reply(request, status, "");
  }

  void Power(const RequestPtr& request) {
    std::string device, state;
    SplitFirstLine(Text(request->input()), &device, &state);
    device = DeviceOf(device);
    POWER_STATE ps;
    POWER_STATE_TYPE type;
    if (state.size() == 2 && (state[0] == 'D' || state[0] == 'd') && state[1] >= '0' && state[1] <= '3') {
      type = DevicePowerState;
      ps.DeviceState = static_cast<DEVICE_POWER_STATE>(PowerDeviceD0 + (state[1] - '0'));
    } else if (state.size() == 2 && (state[0] == 'S' || state[0] == 's') && state[1] >= '0' && state[1] <= '5') {
      type = SystemPowerState;
      ps.SystemState = static_cast<SYSTEM_POWER_STATE>(PowerSystemWorking + (state[1] - '0'));
    } else {
      return Reply(request, STATUS_INVALID_PARAMETER, "a power state is D0 to D3 or S0 to S5");
    }
    if (request->code() != 1 && request->code() != 2) return Reply(request, STATUS_INVALID_PARAMETER, "query or set");
    PowerResult r = request->code() == 1 ? PnpQueryPower(device, type, ps) : PnpSetPower(device, type, ps);
    Reply(request, r.status, std::string("started-next ") + (r.startedNext ? "1" : "0") + "\n");
  }

  void HandleControl(const RequestPtr& request) {
    if (stopping) return Reply(request, STATUS_DEVICE_NOT_CONNECTED, "the host stops");
    workers.Post([this, request] {
      {
        std::unique_lock<std::mutex> lock(readyLock);
        platform::WaitOnClock(lock, readyChanged, 20000, [this] { return kernelReady || stopping.load(); });
        if (!kernelReady) return Reply(request, STATUS_DEVICE_NOT_CONNECTED, "the host stops");
      }
      switch (request->kind()) {
        case kPlug: return Plug(request);
        case kUnplug: return Unplug(request);
        case kDevices: return Devices(request);
        case kDevnodes: return Devnodes(request);
        case kLog: return Log(request);
        case kFault: return Fault(request);
        case kRelease: return Release(request);
        case kPnp: return Pnp(request);
        case kPower: return Power(request);
        case kStop: Reply(request, STATUS_SUCCESS, ""); return RequestStop();
        default:
          // The virtual-device loader's kinds, else nothing we know.
          if (platform::vxd::ServeVxdControl(request)) return;
          return Reply(request, STATUS_INVALID_PARAMETER, "unknown request");
      }
    });
  }

  void RequestStop() {
    std::lock_guard<std::mutex> guard(stopLock);
    stopRequested = true;
    stopChanged.notify_all();
  }

  void Note(const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(logLock);
      logLines.push_back(line);
      if (logLines.size() > kMaxLogLines) logLines.pop_front();
    }
    if (fileSink) fileSink(line);
  }
};

KernelHost::KernelHost() : impl_(std::make_unique<Impl>()) {}

KernelHost::~KernelHost() { Stop(); }

bool KernelHost::Start(const HostOptions& options, std::string* error) {
  Impl& i = *impl_;
  i.options = options;
  i.self = std::shared_ptr<Impl>(impl_.get(), [](Impl*) {});
  if (!options.logFile.empty()) i.fileSink = printersim::TrafficLog::FileSink(options.logFile);
  i.log = std::make_unique<printersim::TrafficLog>([&i](const std::string& line) { i.Note(line); });
  i.workers.Start();
  if (!i.host.ServeControl([&i](const RequestPtr& request) { i.HandleControl(request); })) {
    *error = platform::GetLastError() == platform::ERROR_ACCESS_DENIED ? "the runtime folder is refused"
                                                                       : "a kernel host runs for this root already";
    i.workers.Stop();
    i.stopped = true;
    return false;
  }
  if (!KernelStart()) {
    *error = "a kernel runs in this process already";
    {
      std::lock_guard<std::mutex> guard(i.readyLock);
      i.stopping = true;  // requests that came meanwhile are refused at once
    }
    i.readyChanged.notify_all();
    i.host.Stop();
    i.workers.Stop();
    i.stopped = true;
    return false;
  }
  IoSetLinkObserver(Impl::LinkChanged, &i);
  {
    std::lock_guard<std::mutex> guard(i.readyLock);
    i.kernelReady = true;
  }
  i.readyChanged.notify_all();
  QZ_LOG("qzkernel", "started (%s bus)", options.simulatedBus ? "simulated" : "null");
  return true;
}

void KernelHost::Wait() {
  std::unique_lock<std::mutex> lock(impl_->stopLock);
  platform::WaitOnClock(lock, impl_->stopChanged, platform::INFINITE, [&] { return impl_->stopRequested; });
}

void KernelHost::RequestStop() { impl_->RequestStop(); }

long KernelHost::PoolLeftAtStop() const { return impl_->poolLeft; }

void KernelHost::Stop() {
  Impl& i = *impl_;
  if (i.stopped) return;
  i.stopped = true;
  // The names go first (their handles end as at a power-off), then the
  // devices with their removals, the drivers and the devnode mirror; the
  // control endpoint last, so that a client waiting for the host's end sees
  // all of it done.
  {
    std::lock_guard<std::mutex> guard(i.readyLock);
    i.stopping = true;
  }
  i.readyChanged.notify_all();
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(i.namesLock);
    names.swap(i.names);
  }
  for (const std::string& name : names) i.host.Withdraw(name);
  i.workers.Drain();
  IoSetLinkObserver(nullptr, nullptr);
  KernelStop();
  platform::vxd::CloseAllVxds();
  // Every driver is gone: what its pool still holds is a leak.
  i.poolLeft = hooks::PoolLiveBlocks(PoolTag("Wdm "));
  i.workers.Drain();
  i.host.Stop();
  i.workers.Drain();
  i.workers.Stop();
  std::lock_guard<std::mutex> guard(i.printersLock);
  i.printers.clear();
  i.unplugged.clear();
  QZ_LOG("qzkernel", "stopped");
}

}  // namespace qzkernel
