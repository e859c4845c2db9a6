// The host side of devices: endpoints, connections, requests and their
// replies, on one I/O thread (platform/devprotocol.h for the protocol).
#include "platform/devhost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/src/devframe.h"

namespace platform::devhost {

using common::Bytes;

namespace {

// How long a reply may wait for room on a client's socket before that
// connection is given up.
constexpr uint32_t kReplySendWaitMs = 5000;

// An eventfd counter that breaks the I/O thread out of its untimed poll. Any thread may call Wake,
// and the loop polls the fd for POLLIN. If eventfd fails, fd stays -1, the writes fail quietly,
// and the loop only wakes for socket events.
struct Waker {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~Waker() {
    if (fd >= 0) close(fd);
  }
  void Wake() const {
    uint64_t one = 1;
    // The result is ignored because several wakes before one poll still give a single POLLIN, so a
    // write that fails on a full counter loses nothing.
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;
  }
  void Drain() const {
    uint64_t value;
    // One read returns the whole counter and resets it. The fd is non-blocking, so the loop ends
    // when read fails with EAGAIN.
    while (read(fd, &value, sizeof value) > 0) {
    }
  }
};

// One bound endpoint: a device name with its handler, or the host's control endpoint. withdrawn is
// set under listLock, so the loop stops polling the listen fd before it is unbound.
struct ServedName {
  std::string name;
  std::shared_ptr<DeviceHandler> handler;  // null for the control endpoint
  devframe::Endpoint endpoint;
  bool control = false;
  bool withdrawn = false;
};

}  // namespace

// One client connection (one handle, or one control client).
struct Connection {
  // The states go kAwaitCreate, then kCreating once a create frame is handed to the handler, then
  // kOpen on success or kClosing on refusal. kOpen goes to kClosing on a close frame, the client's
  // end or a protocol error, and kClosing goes to kDone in Finish. Control connections start in
  // kOpen.
  enum class State { kAwaitCreate, kCreating, kOpen, kClosing, kDone };

  std::mutex lock;  // guards everything below
  int fd = -1;
  State state = State::kAwaitCreate;
  bool clientGone = false;      // end of the connection seen: no more polling
  bool opened = false;          // the create succeeded
  bool closeRequested = false;  // a close frame came: answer it at the end
  // The id of the client's close frame, answered in Finish after the handler's Close.
  uint32_t closeId = 0;
  // Keyed by the client's request id. Complete removes its entry, and a kClosing connection is
  // finished only once this map is empty.
  std::map<uint32_t, RequestPtr> outstanding;

  std::shared_ptr<ServedName> served;
  OpenPtr open;
  std::shared_ptr<Waker> waker;
};

// buffer is used only by kControl. It starts as the input and is overwritten by the handler's
// output. connection is weak, so a request that outlives its connection completes to false.
struct Request::Impl {
  uint16_t kind = 0;
  uint16_t flags = 0;
  uint32_t id = 0;
  uint32_t code = 0;
  uint32_t outputLength = 0;
  std::vector<uint8_t> input;
  std::vector<uint8_t> buffer;
  std::weak_ptr<Connection> connection;
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> completed{false};
};

Request::Request(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Request::~Request() = default;
uint16_t Request::kind() const { return impl_->kind; }
uint16_t Request::flags() const { return impl_->flags; }
uint32_t Request::id() const { return impl_->id; }
uint32_t Request::code() const { return impl_->code; }
Bytes Request::input() const { return Bytes(impl_->input); }
uint32_t Request::outputLength() const { return impl_->outputLength; }
std::span<uint8_t> Request::buffer() { return std::span<uint8_t>(impl_->buffer); }
bool Request::cancelRequested() const { return impl_->cancelRequested.load(); }
bool Request::completed() const { return impl_->completed.load(); }

// Takes the connection's lock, then marks the request completed atomically, so a second Complete
// (for example a handler answering after the host's own cancel) returns false. It then drops the
// request from outstanding, encodes the reply for its kind and sends it while still holding the
// lock. The result is true only if the reply went out.
bool Request::Complete(uint32_t status, uint32_t information, Bytes data) {
  auto conn = impl_->connection.lock();
  if (!conn) return false;
  std::lock_guard<std::mutex> guard(conn->lock);
  if (impl_->completed.exchange(true)) return false;
  conn->outstanding.erase(impl_->id);
  std::vector<uint8_t> reply;
  switch (impl_->kind) {
    case kRead: {
      // The data is cut to the length asked. For example, a handler giving 100 bytes to a read of
      // 64 sends 64, and the information is 64.
      Bytes d = data.first(std::min<size_t>(data.size(), impl_->outputLength));
      reply = devframe::EncodeReply(kRead, impl_->id, status, static_cast<uint32_t>(d.size()), d);
      break;
    }
    case kWrite:
      // A handler's count cannot exceed what was sent. For example, it claims 10 for a 4-byte
      // write and the reply says 4.
      reply = devframe::EncodeReply(kWrite, impl_->id, status,
                                    std::min<uint32_t>(information, static_cast<uint32_t>(impl_->input.size())), {});
      break;
    case kControl: {
      // The reply always carries outputLength bytes of buffer. Bytes the handler did not write
      // keep the input or zeros. With 8 input bytes, outputLength 16 and 4 data bytes, the reply
      // holds 4 data bytes, input bytes 4 to 7, then 8 zeros.
      if (!data.empty()) {
        std::memcpy(impl_->buffer.data(), data.data(), std::min(data.size(), impl_->buffer.size()));
      }
      reply = devframe::EncodeReply(kControl, impl_->id, status, information,
                                    Bytes(impl_->buffer.data(), impl_->outputLength));
      break;
    }
    case kCreate:
      reply = devframe::EncodeReply(kCreate, impl_->id, status, information, {});
      // opened is set even when the connection was already closing (for example, the client left).
      // Finish then still gives the handler its Close.
      if (NtSuccess(status)) {
        conn->opened = true;
        if (conn->state == Connection::State::kCreating) conn->state = Connection::State::kOpen;
      } else if (conn->state == Connection::State::kCreating) {
        conn->state = Connection::State::kClosing;  // a refused open ends its connection
      }
      break;
    default:  // control-endpoint kinds
      reply = devframe::EncodeReply(impl_->kind, impl_->id, status, information,
                                    data.first(std::min<size_t>(data.size(), kMaxTransfer)));
      break;
  }
  bool sent = false;
  if (conn->fd >= 0) {
    sent = devframe::SendPacket(conn->fd, reply, kReplySendWaitMs);
    // The shutdown makes the loop see the connection's end, so it is wound up.
    if (!sent) shutdown(conn->fd, SHUT_RDWR);  // a client that does not read is given up
  }
  // Wakes the loop so FinishReady notices an outstanding map that may now be empty.
  if (conn->waker) conn->waker->Wake();
  return sent;
}

DeviceHandler::~DeviceHandler() = default;
// By default a cancel answers the request at once, so BeginEnd and Finish never wait on a handler
// that ignores cancels.
void DeviceHandler::Cancel(const OpenPtr&, const RequestPtr& request) { request->Complete(STATUS_CANCELLED, 0); }
void DeviceHandler::Close(const OpenPtr&) {}

struct DeviceHost::Impl {
  std::string hostName;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::thread io;
  std::atomic<bool> stopping{false};
  // Touched only from HandleFrame on the I/O thread, so it needs no lock.
  uint64_t nextSerial = 0;

  std::mutex listLock;  // guards served, connections and commands
  std::vector<std::shared_ptr<ServedName>> served;
  std::vector<std::shared_ptr<Connection>> connections;
  ControlHandler controlHandler;
  std::deque<std::function<void()>> commands;
  std::condition_variable commandDone;
  // The count of commands run so far. RunOnIo waits until it reaches the position of its own
  // command in the queue.
  uint64_t commandsRun = 0;

  bool OnIoThread() const { return std::this_thread::get_id() == io.get_id(); }

  // Runs `fn` on the I/O thread and waits for it (inline when called there).
  void RunOnIo(std::function<void()> fn) {
    // Runs inline on the I/O thread, where waiting would deadlock on itself, and also when no loop
    // is running to pick the command up.
    if (OnIoThread() || !io.joinable()) {
      fn();
      return;
    }
    std::unique_lock<std::mutex> l(listLock);
    commands.push_back(std::move(fn));
    // Commands run in order, so this one has run once the count passes all those queued before it.
    // For example, with 5 run and 2 queued including this one, the target is 7.
    uint64_t target = commandsRun + commands.size();
    waker->Wake();
    // Stopping also releases the wait, and then fn may never run, because Shutdown clears the
    // queue.
    commandDone.wait(l, [&] { return commandsRun >= target || stopping.load(); });
  }

  void Start() {
    if (!io.joinable()) io = std::thread([this] { Loop(); });
  }

  // Ends a connection as a close does: cancel what is outstanding; the
  // connection finishes when nothing is left.
  void BeginEnd(const std::shared_ptr<Connection>& c, bool withReply, uint32_t closeId) {
    // Only the first call has an effect. Requests are collected under the lock and cancelled
    // outside it, because the handler's Cancel and Complete take the same lock. The
    // cancelRequested exchange keeps a request from being cancelled twice alongside a client's
    // cancel frame. Creates are left to complete.
    std::vector<RequestPtr> toCancel;
    {
      std::lock_guard<std::mutex> g(c->lock);
      if (c->state == Connection::State::kClosing || c->state == Connection::State::kDone) return;
      c->state = Connection::State::kClosing;
      c->closeRequested = withReply;
      c->closeId = closeId;
      for (auto& [id, r] : c->outstanding) {
        if (r->kind() != kCreate && !r->impl_->cancelRequested.exchange(true)) toCancel.push_back(r);
      }
    }
    for (auto& r : toCancel) CancelRequest(c, r);
  }

  void CancelRequest(const std::shared_ptr<Connection>& c, const RequestPtr& r) {
    // A control endpoint has no handler, so its requests are answered here directly.
    if (c->served->handler) {
      c->served->handler->Cancel(c->open, r);
    } else {
      r->Complete(STATUS_CANCELLED, 0);
    }
  }

  // A connection whose end began and whose requests are all answered:
  // the handler's close, then the close's answer, then the socket goes.
  // With `force`, outstanding requests are given up (their late answers go
  // nowhere) and the client sees the end of the connection.
  void Finish(const std::shared_ptr<Connection>& c, bool force) {
    std::vector<RequestPtr> abandoned;
    bool opened;
    {
      std::lock_guard<std::mutex> g(c->lock);
      if (c->state == Connection::State::kDone) return;
      // Without force, waits for both kClosing and an empty outstanding map, so every reply is
      // sent before the close's answer.
      if (!force && (c->state != Connection::State::kClosing || !c->outstanding.empty())) return;
      // An open still being created is given up unseen: after Withdraw or
      // Stop its handler gets no close for it.
      for (auto& [id, r] : c->outstanding) {
        if (r->kind() != kCreate && !r->impl_->cancelRequested.exchange(true)) abandoned.push_back(r);
      }
      c->outstanding.clear();
      c->state = Connection::State::kDone;
      opened = c->opened;
      // Under force the socket goes at once. Complete then finds fd -1 and sends nothing, so
      // replies to abandoned requests go nowhere.
      if (force && c->fd >= 0) {
        shutdown(c->fd, SHUT_RDWR);
        close(c->fd);
        c->fd = -1;
      }
    }
    for (auto& r : abandoned) CancelRequest(c, r);
    // Called outside the lock, since a handler's Close may complete requests or call back in.
    if (opened && c->served->handler) c->served->handler->Close(c->open);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->fd >= 0) {
      // Only under force is fd already -1, so a forced end sends no close answer.
      if (c->closeRequested) {
        devframe::SendPacket(c->fd, devframe::EncodeReply(kClose, c->closeId, STATUS_SUCCESS, 0, {}), kReplySendWaitMs);
      }
      close(c->fd);
      c->fd = -1;
    }
  }

  void Accept(const std::shared_ptr<ServedName>& s) {
    for (;;) {
      // Takes every pending connection, until accept4 fails. Peers of another user are closed
      // without a word.
      int fd = accept4(s->endpoint.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      if (!runtime::PeerIsSameUser(fd)) {
        close(fd);
        continue;
      }
      auto c = std::make_shared<Connection>();
      c->fd = fd;
      c->served = s;
      c->waker = waker;
      // A control connection has no create stage, so it goes straight to kOpen.
      if (s->control) c->state = Connection::State::kOpen;
      std::lock_guard<std::mutex> g(listLock);
      connections.push_back(c);
    }
  }

  RequestPtr MakeRequest(const std::shared_ptr<Connection>& c, const devframe::RequestFrame& f) {
    auto impl = std::make_unique<Request::Impl>();
    impl->kind = f.kind;
    impl->flags = f.flags;
    impl->id = f.id;
    impl->code = f.code;
    impl->outputLength = f.outputLength;
    // Copies the frame, because its bytes live in the I/O thread's receive buffer, which the next
    // frame reuses.
    impl->input.assign(f.input.begin(), f.input.end());
    if (f.kind == kControl) {
      // For example, 8 input bytes and outputLength 16 give a 16-byte buffer whose first 8 bytes
      // are the input.
      impl->buffer.assign(std::max<size_t>(f.input.size(), f.outputLength), 0);
      if (!f.input.empty()) std::memcpy(impl->buffer.data(), f.input.data(), f.input.size());
    }
    impl->connection = c;
    return std::make_shared<Request>(std::move(impl));
  }

  // Adds the request to the outstanding ones; false for a duplicate id.
  bool Track(const std::shared_ptr<Connection>& c, const RequestPtr& r) {
    std::lock_guard<std::mutex> g(c->lock);
    return c->outstanding.emplace(r->id(), r).second;
  }

  // The connection ends without a close answer. clientGone drops it from the poll set, and the
  // shutdown lets the client see the end. The fd itself is closed later by Finish.
  void ProtocolEnd(const std::shared_ptr<Connection>& c, const char* why) {
    QZ_LOG("devhost", "%s: %s: connection closed", hostName.c_str(), why);
    BeginEnd(c, false, 0);
    std::lock_guard<std::mutex> g(c->lock);
    c->clientGone = true;
    if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
  }

  void HandleFrame(const std::shared_ptr<Connection>& c, Bytes packet) {
    devframe::RequestFrame f;
    if (!devframe::DecodeRequest(packet, &f)) return ProtocolEnd(c, "malformed frame");
    Connection::State state;
    {
      std::lock_guard<std::mutex> g(c->lock);
      state = c->state;
    }
    // Each control-endpoint request goes to the control handler. The handler is copied under
    // listLock and called without it, so it may call back into the host.
    if (c->served->control) {
      if (f.kind < kFirstControlKind) return ProtocolEnd(c, "device kind on a control endpoint");
      auto r = MakeRequest(c, f);
      if (!Track(c, r)) return ProtocolEnd(c, "duplicate id");
      ControlHandler handler;
      {
        std::lock_guard<std::mutex> g(listLock);
        handler = controlHandler;
      }
      if (handler) {
        handler(r);
      } else {
        r->Complete(STATUS_INVALID_DEVICE_REQUEST, 0);
      }
      return;
    }
    if (!devframe::ValidDeviceRequest(f)) return ProtocolEnd(c, "unknown or oversized request");
    DeviceHandler& handler = *c->served->handler;
    if (state == Connection::State::kAwaitCreate) {
      if (f.kind != kCreate) return ProtocolEnd(c, "request before create");
      std::string name(f.input.begin(), f.input.end());
      auto r = MakeRequest(c, f);
      // On a name mismatch the request is tracked and refused. Complete then moves kCreating to
      // kClosing, so the connection ends after its reply.
      if (common::FoldAscii(name) != common::FoldAscii(c->served->name)) {
        {
          std::lock_guard<std::mutex> g(c->lock);
          c->state = Connection::State::kCreating;
          c->outstanding.emplace(r->id(), r);
        }
        r->Complete(STATUS_OBJECT_NAME_NOT_FOUND, 0);
        return;
      }
      auto open = std::make_shared<Open>();
      open->name_ = c->served->name;
      // The access arrives in the frame's code field and the share mode in its flags.
      open->access_ = f.code;
      open->share_ = f.flags;
      open->serial_ = ++nextSerial;
      {
        std::lock_guard<std::mutex> g(c->lock);
        c->open = open;
        c->state = Connection::State::kCreating;
        // The state is set before Create, so a Complete made inside Create already finds kCreating
        // and moves it to kOpen.
        c->outstanding.emplace(r->id(), r);
      }
      handler.Create(open, r);
      return;
    }
    if (state != Connection::State::kOpen) return ProtocolEnd(c, "request out of turn");
    switch (f.kind) {
      case kCreate: return ProtocolEnd(c, "second create");
      case kClose: return BeginEnd(c, true, f.id);
      // The target's id is in the frame's code. Unknown or already-cancelled ids are ignored, and
      // the cancel frame itself gets no reply.
      case kCancel: {
        RequestPtr target;
        {
          std::lock_guard<std::mutex> g(c->lock);
          auto it = c->outstanding.find(f.code);
          if (it != c->outstanding.end() && !it->second->impl_->cancelRequested.exchange(true)) target = it->second;
        }
        if (target) handler.Cancel(c->open, target);
        return;
      }
      default: {
        auto r = MakeRequest(c, f);
        if (!Track(c, r)) return ProtocolEnd(c, "duplicate id");
        if (f.kind == kRead) handler.Read(c->open, r);
        if (f.kind == kWrite) handler.Write(c->open, r);
        if (f.kind == kControl) handler.Control(c->open, r);
        return;
      }
    }
  }

  // The I/O thread's receive buffer, kept between frames.
  std::vector<uint8_t> packet;

  // Reads frames until none is left. The state is re-read before each frame because a frame can
  // stop reading. For example, a create moves to kCreating, and no more frames are taken until it
  // is answered. ReceivePacket's -1 means no full packet yet, and 0 or -2 means the end.
  void ReadConnection(const std::shared_ptr<Connection>& c, short revents) {
    for (;;) {
      int fd;
      bool readable;
      {
        std::lock_guard<std::mutex> g(c->lock);
        fd = c->fd;
        readable = c->state == Connection::State::kAwaitCreate || c->state == Connection::State::kOpen;
      }
      if (fd < 0) return;
      // A connection that is not reading is polled with no events, so only POLLHUP or POLLERR
      // come. Those end it.
      if (!readable) {
        if ((revents & (POLLHUP | POLLERR)) != 0) return ClientEnded(c);
        return;
      }
      long n = devframe::ReceivePacket(fd, &packet);
      if (n == -1) {
        if ((revents & (POLLHUP | POLLERR)) != 0) ClientEnded(c);
        return;
      }
      if (n == 0 || n == -2) return ClientEnded(c);
      if (static_cast<size_t>(n) > kMaxFrame) return ProtocolEnd(c, "oversized frame");
      HandleFrame(c, Bytes(packet.data(), static_cast<size_t>(n)));
    }
  }

  // The client has gone, so no close answer is owed. clientGone stops the loop from polling a
  // hung-up fd over and over while a handler still holds requests.
  void ClientEnded(const std::shared_ptr<Connection>& c) {
    BeginEnd(c, false, 0);
    std::lock_guard<std::mutex> g(c->lock);
    c->clientGone = true;
  }

  // The poll set is rebuilt each round: the waker at index 0, then the listeners, then the
  // connections, in the same order as listening and polled. Each round drains wakes, runs
  // commands, accepts, reads, then finishes what is ready.
  void Loop() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<ServedName>> listening;
    std::vector<std::shared_ptr<Connection>> polled;
    while (!stopping.load()) {
      fds.clear();
      listening.clear();
      polled.clear();
      fds.push_back({waker->fd, POLLIN, 0});
      {
        std::lock_guard<std::mutex> g(listLock);
        for (auto& s : served) {
          if (s->withdrawn) continue;
          listening.push_back(s);
          fds.push_back({s->endpoint.listenFd, POLLIN, 0});
        }
        for (auto& c : connections) {
          std::lock_guard<std::mutex> cg(c->lock);
          if (c->fd < 0 || c->clientGone) continue;
          bool readable = c->state == Connection::State::kAwaitCreate || c->state == Connection::State::kOpen;
          polled.push_back(c);
          fds.push_back({c->fd, static_cast<short>(readable ? POLLIN : 0), 0});
        }
      }
      // An untimed wait for any of the sockets: the host has nothing to do
      // until a client or a completion wakes it.
      int r = ::poll(fds.data(), fds.size(), -1);
      // Any poll failure other than EINTR ends the loop, and with it every connection, through
      // Shutdown.
      if (r < 0 && errno != EINTR) break;
      if (stopping.load()) break;
      // Draining comes before running commands, so a wake that arrives during them brings another
      // round.
      if ((fds[0].revents & POLLIN) != 0) waker->Drain();
      RunCommands();
      for (size_t i = 0; i < listening.size(); ++i) {
        if ((fds[1 + i].revents & POLLIN) != 0) Accept(listening[i]);
      }
      for (size_t i = 0; i < polled.size(); ++i) {
        short rev = fds[1 + listening.size() + i].revents;
        if (rev != 0) ReadConnection(polled[i], rev);
      }
      FinishReady();
    }
    Shutdown();
  }

  // Each command runs without listLock because it may take it, as ForceEnd does. The count rises
  // before the notify so waiters see it.
  void RunCommands() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> g(listLock);
        if (commands.empty()) return;
        fn = std::move(commands.front());
        commands.pop_front();
      }
      fn();
      {
        std::lock_guard<std::mutex> g(listLock);
        ++commandsRun;
      }
      commandDone.notify_all();
    }
  }

  // Works on a copy, so Finish and the handlers' Close calls run without listLock.
  void FinishReady() {
    std::vector<std::shared_ptr<Connection>> all;
    {
      std::lock_guard<std::mutex> g(listLock);
      all = connections;
    }
    for (auto& c : all) Finish(c, false);
    std::lock_guard<std::mutex> g(listLock);
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const std::shared_ptr<Connection>& c) {
                                       std::lock_guard<std::mutex> cg(c->lock);
                                       return c->state == Connection::State::kDone;
                                     }),
                      connections.end());
  }

  // Ends the connections of `s` (or all, with null) as the host's death
  // would.
  void ForceEnd(const ServedName* s) {
    std::vector<std::shared_ptr<Connection>> ending;
    {
      std::lock_guard<std::mutex> g(listLock);
      for (auto& c : connections) {
        if (s == nullptr || c->served.get() == s) ending.push_back(c);
      }
    }
    for (auto& c : ending) Finish(c, true);
    std::lock_guard<std::mutex> g(listLock);
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const std::shared_ptr<Connection>& c) {
                                       return std::find(ending.begin(), ending.end(), c) != ending.end();
                                     }),
                      connections.end());
  }

  void Shutdown() {
    // Runs on the I/O thread when the loop ends, or in Stop when no loop was ever started.
    ForceEnd(nullptr);
    std::lock_guard<std::mutex> g(listLock);
    for (auto& s : served) devframe::UnbindEndpoint(&s->endpoint);
    served.clear();
    controlHandler = nullptr;
    // Clearing the queue and notifying releases RunOnIo callers, which see stopping set.
    commands.clear();
    commandDone.notify_all();
  }
};

DeviceHost::DeviceHost(std::string hostName) : impl_(std::make_unique<Impl>()) {
  impl_->hostName = std::move(hostName);
}

DeviceHost::~DeviceHost() { Stop(); }

const std::string& DeviceHost::hostName() const { return impl_->hostName; }

bool DeviceHost::Serve(const std::string& name, std::shared_ptr<DeviceHandler> handler, const std::string& target) {
  if (name.empty() || name.size() > kMaxNameLength || !handler || impl_->stopping.load()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto s = std::make_shared<ServedName>();
  s->name = name;
  s->handler = std::move(handler);
  // The lock text records the name and its target, which ServedNames in device.cpp reads back. The
  // target defaults to "\Device\" followed by the name.
  const std::string shown = target.empty() ? "\\Device\\" + name : target;
  if (!devframe::BindEndpoint("dev", name, devframe::LockText(name, shown), &s->endpoint)) return false;
  {
    std::lock_guard<std::mutex> g(impl_->listLock);
    impl_->served.push_back(s);
  }
  impl_->Start();
  // Wakes the loop so its next poll includes the new listen fd.
  impl_->waker->Wake();
  QZ_LOG("devhost", "%s serves %s", impl_->hostName.c_str(), name.c_str());
  return true;
}

bool DeviceHost::Withdraw(const std::string& name) {
  std::shared_ptr<ServedName> s;
  {
    std::lock_guard<std::mutex> g(impl_->listLock);
    for (auto it = impl_->served.begin(); it != impl_->served.end(); ++it) {
      // Matches case-insensitively and never matches the control endpoint.
      if (!(*it)->control && common::FoldAscii((*it)->name) == common::FoldAscii(name)) {
        s = *it;
        s->withdrawn = true;
        impl_->served.erase(it);
        break;
      }
    }
  }
  if (!s) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Unbinding and force-ending run on the I/O thread, so they do not race the loop's poll of this
  // listen fd or its reads.
  impl_->RunOnIo([&] {
    devframe::UnbindEndpoint(&s->endpoint);
    impl_->ForceEnd(s.get());
  });
  return true;
}

bool DeviceHost::ServeControl(ControlHandler handler) {
  auto s = std::make_shared<ServedName>();
  s->name = impl_->hostName;
  s->control = true;
  if (!devframe::BindEndpoint("ctl", impl_->hostName, devframe::LockText(impl_->hostName, impl_->hostName),
                              &s->endpoint)) {
    return false;
  }
  {
    std::lock_guard<std::mutex> g(impl_->listLock);
    impl_->controlHandler = std::move(handler);
    impl_->served.push_back(s);
  }
  impl_->Start();
  impl_->waker->Wake();
  return true;
}

// Sets stopping before waking, so the loop sees it after poll returns.
void DeviceHost::Stop() {
  impl_->stopping.store(true);
  impl_->waker->Wake();
  {
    // Notifying under listLock keeps a RunOnIo caller from missing the wake between its check and
    // its wait.
    std::lock_guard<std::mutex> g(impl_->listLock);
    impl_->commandDone.notify_all();
  }
  if (impl_->OnIoThread()) return;  // the loop ends by itself; the destructor joins it
  if (impl_->io.joinable()) {
    impl_->io.join();
  } else {
    impl_->Shutdown();
  }
}

bool HostAlive(const std::string& hostName) {
  int folder = runtime::FolderFd("ctl");
  // The host counts as alive while its control endpoint's lock file is held.
  return folder >= 0 && runtime::LockHeld(folder, runtime::HashName(hostName) + ".lock");
}

// Sends one request with the fixed id 1 on a fresh connection, and takes only a reply with that
// id. The last error is set to ERROR_SEM_TIMEOUT first, so every timed-out exit leaves it.
bool CallHost(const std::string& hostName, uint16_t kind, uint32_t code, Bytes input, uint32_t outputLength,
              HostReply* reply, uint32_t timeoutMs) {
  if (kind < kFirstControlKind || input.size() > kMaxTransfer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int fd = devframe::ConnectEndpoint("ctl", hostName);
  if (fd < 0) return false;
  bool ok = false;
  if (devframe::SendPacket(fd, devframe::EncodeRequest(kind, 0, 1, code, input, outputLength), timeoutMs)) {
    std::vector<uint8_t> packet;
    const uint32_t start = GetTickCount();
    SetLastError(ERROR_SEM_TIMEOUT);
    for (;;) {
      // Unsigned subtraction stays right across a wrap of the tick counter.
      uint32_t spent = GetTickCount() - start;
      if (spent >= timeoutMs) break;
      int r = PollOnClock(fd, POLLIN, timeoutMs - spent);
      if (r <= 0) break;
      long n = devframe::ReceivePacket(fd, &packet);
      // -1 without POLLHUP or POLLERR means no full packet yet, so the loop polls again for the
      // time left.
      if (n == -1 && (r & (POLLHUP | POLLERR)) == 0) continue;
      devframe::ReplyFrame f;
      if (n <= 0 || static_cast<size_t>(n) > kMaxFrame ||
          !devframe::DecodeReply(Bytes(packet.data(), static_cast<size_t>(n)), &f) || f.id != 1) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        break;
      }
      reply->status = f.status;
      reply->information = f.information;
      reply->data.assign(f.data.begin(), f.data.end());
      ok = true;
      break;
    }
  } else {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
  }
  close(fd);
  return ok;
}

}  // namespace platform::devhost
