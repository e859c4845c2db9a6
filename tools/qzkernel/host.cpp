// The kernel host's devices (a client's create, read, write, device
// control, cancel and close become IRPs on the worker pool), the links that
// name them, the traffic log, and the start and the stop.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/log.h"
#include "platform/vxd/vxd.h"
#include "tools/qzkernel/hostimpl.h"

namespace qzkernel {

using namespace platform::kernel;
using platform::devhost::OpenPtr;
using platform::devhost::RequestPtr;

namespace {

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

void KernelHost::Impl::Create(const OpenPtr& open, const RequestPtr& request) {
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

void KernelHost::Impl::Submit(const OpenPtr& open, const RequestPtr& request, IoKind kind) {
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

void KernelHost::Impl::Control(const OpenPtr& open, const RequestPtr& request) {
  Submit(open, request, IoKind::DeviceControl);
}

// A cancel frame, or the handle's end: IoCancelIrp below. A request not
// yet handed to the kernel sees the mark before it is.
void KernelHost::Impl::Cancel(const OpenPtr& open, const RequestPtr& request) {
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

void KernelHost::Impl::Close(const OpenPtr& open) {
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

void KernelHost::Impl::LinkChanged(void* context, const std::string& name, bool created) {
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
bool KernelHost::Impl::Forget(const std::string& name) {
  std::lock_guard<std::mutex> guard(namesLock);
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (strcasecmp(it->c_str(), name.c_str()) == 0) {
      names.erase(it);
      return true;
    }
  }
  return false;
}

void KernelHost::Impl::Note(const std::string& line) {
  {
    std::lock_guard<std::mutex> guard(logLock);
    logLines.push_back(line);
    if (logLines.size() > kMaxLogLines) logLines.pop_front();
  }
  if (fileSink) fileSink(line);
}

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
