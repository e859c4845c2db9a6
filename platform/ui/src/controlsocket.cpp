// The control socket run/proc/<pid>.ui: a listener thread per process and
// root, one bounded command per connection, carried out through the test
// API; and the client side that `qzroot ui` uses.
#include "platform/ui/controlsocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/runtime.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/testing.h"

namespace platform::ui {

namespace {

// Longest command accepted, in bytes, not counting the newline; Listen answers "error command too
// long" past it instead of running anything.
constexpr size_t kMaxCommand = 4096;
// The command's arrival and the programs' taking of its input are awaited
// in real time, as the tool awaits the answer: a scaled platform clock would
// shrink these bounds below what a loaded machine needs.
constexpr int kReadMs = 2000;
// When this bound passes with input still queued, the command is still answered "ok"; the wait
// only delays the answer.
constexpr auto kInputWait = std::chrono::milliseconds(2000);

// Replaceable peer check, set through hooks::SetControlPeerCheck. It is atomic because the
// listener thread reads it while another thread may set it. Null selects runtime::PeerIsSameUser.
std::atomic<bool (*)(int)> g_peerCheck{nullptr};

bool PeerOk(int fd) {
  auto check = g_peerCheck.load();
  return check != nullptr ? check(fd) : runtime::PeerIsSameUser(fd);
}

// Builds the address of <pid>.ui in the runtime proc folder. It fails when the path and its
// terminator do not fit sun_path. The length counts the terminating NUL: a 20-character path gives
// offsetof(sun_path) + 21.
bool Address(int folder, uint32_t pid, sockaddr_un* addr, socklen_t* len) {
  const std::string path = runtime::FdPath(folder, std::to_string(pid) + ".ui");
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Best effort: it retries on EINTR and gives up silently on any other error or a closed peer.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
// process.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Waits (bounded) until every thread has taken the input queued for it.
void WaitForInput() {
  // The check polls every millisecond. The layer lock is held only while scanning, so the UI
  // threads can take their input between polls.
  const auto deadline = std::chrono::steady_clock::now() + kInputWait;
  for (;;) {
    bool pending = false;
    {
      std::lock_guard<std::recursive_mutex> guard(detail::LayerLock());
      for (HWND top : detail::TopLevelWindows()) {
        detail::UiWindow* w = detail::Get(top);
        if (w != nullptr && !detail::ThreadOf(w->tid).input.empty()) pending = true;
      }
    }
    if (!pending || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Searches each top-level window's tree depth first and returns the first visible descendant of
// the class. The top-level window itself is skipped.
HWND FindShown(const char* className) {
  for (HWND top : detail::TopLevelWindows()) {
    std::vector<HWND> stack{top};
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      if (h != top && IsWindowVisible(h) && detail::IsClass(h, className)) return h;
      for (HWND c : GetChildWindows(h)) stack.push_back(c);
    }
  }
  return nullptr;
}

// Prefers the foreground window when this layer knows it. Otherwise it takes the first visible
// top-level window in TopLevelWindows order.
HWND MainWindow() {
  HWND fg = GetForegroundWindow();
  if (fg != nullptr && detail::Get(fg) != nullptr) return fg;
  for (HWND top : detail::TopLevelWindows()) {
    if (IsWindowVisible(top)) return top;
  }
  return nullptr;
}

// Base 0 accepts "0x3e9" (1001) and "010" (8). Any trailing character, as in "12a", rejects the
// text. The empty check is needed because strtol on "" leaves end at the terminator and would
// yield 0.
bool Number(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Runs forever on its own detached thread and serves one connection at a time, so a slow client
// delays the next one. It returns only when accept fails with something other than EINTR or
// ECONNABORTED.
void Listen(int s) {
  for (;;) {
    const int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // The peer is checked before anything is read from it.
    if (!PeerOk(c)) {
      QZ_LOG("ui", "control socket: a peer of another user closed");
      close(c);
      continue;
    }
    std::string line;
    bool tooLong = false;
    char buffer[512];
    // Each poll waits at most kReadMs for more bytes. Reading stops at a newline, a timeout, end
    // of stream or overflow. On a timeout or end of stream without a newline, the partial text is
    // run as the command.
    for (;;) {
      pollfd p{c, POLLIN, 0};
      const int r = ::poll(&p, 1, kReadMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
      // Anything after the first newline is dropped: one command per connection.
      const size_t end = line.find('\n');
      if (end != std::string::npos) {
        line.resize(end);
        break;
      }
      if (line.size() > kMaxCommand) {
        tooLong = true;
        break;
      }
    }
    // Checked again because the newline can arrive late. With 4000 bytes held and 512 more whose
    // newline is at offset 500, the line is cut to 4500 bytes, which the in-loop check never saw.
    if (line.size() > kMaxCommand) tooLong = true;
    WriteAll(c, tooLong ? std::string("error command too long\n") : RunUiCommand(line));
    close(c);
  }
}

}  // namespace

// Trims trailing CR and spaces, then splits at the first space into verb and rest. "click 0x3e9\r"
// gives verb "click" and n = 1001. A verb whose argument fails to parse falls through to "error
// unknown command". Every answer ends in a newline.
std::string RunUiCommand(const std::string& input) {
  std::string line = input;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  long n = 0;
  // "dump" with any argument is an unknown command.
  if (verb == "dump" && rest.empty()) return testing::SceneDump();
  if (verb == "snap") {
    std::istringstream words(rest);
    std::string file, which;
    // First word is the target file, the optional second a window handle; further words are
    // ignored.
    words >> file >> which;
    if (file.empty() || file[0] != '/') return "error snap needs an absolute file\n";
    // The picture is written by this program, which has the registry open:
    // never over the root's own state.
    if (IsRootStatePath(file)) return "error snap will not write over the root's own state: " + file + "\n";
    std::string error;
    bool ok;
    // Without a window handle the whole screen is captured.
    if (which.empty()) {
      ok = testing::WriteScreenPng(file, &error);
    } else {
      HWND h;
      if (!ParseHwnd(which, &h)) return "error no window " + which + "\n";
      ok = testing::WriteWindowPng(h, file, &error);
    }
    return ok ? "ok\n" : "error " + error + "\n";
  }
  if (verb == "key") {
    if (!testing::Keys(rest)) return "error unknown key in " + rest + "\n";
    WaitForInput();
    return "ok\n";
  }
  // Top-level windows are tried in order, and the first whose click succeeds answers. The answer
  // waits until the queued click has been taken.
  if (verb == "click" && Number(rest, &n)) {
    for (HWND top : detail::TopLevelWindows()) {
      // The click looks through the window tree (the window under the
      // point), which its own thread changes: it runs there.
      bool clicked = false;
      detail::OnOwnerThread(top,
                            [&] { clicked = IsWindowVisible(top) && testing::ClickControl(top, static_cast<int>(n)); });
      if (clicked) {
        WaitForInput();
        return "ok\n";
      }
    }
    return "error no shown control " + rest + "\n";
  }
  // Unlike key, click and tab, a menu command answers without waiting for input to be taken.
  if (verb == "command" && Number(rest, &n)) {
    for (HWND top : detail::TopLevelWindows()) {
      if (testing::ChooseMenuCommand(top, static_cast<UINT>(n))) return "ok\n";
    }
    return "error no enabled menu command " + rest + "\n";
  }
  // Clicks the middle of tab n of the first shown tab control. A tab rect {10,0,70,20} gives
  // client point (40,10), which is then turned into screen coordinates.
  if (verb == "tab" && Number(rest, &n)) {
    HWND tab = FindShown(WC_TABCONTROLA);
    RECT r{};
    if (tab == nullptr) return "error no shown tab control\n";
    if (SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&r)) == 0) {
      return "error no tab " + rest + "\n";
    }
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tab, &p);
    detail::OnOwnerThread(tab, [&] { testing::Click(p); });
    WaitForInput();
    return "ok\n";
  }
  // Only the two exact words are accepted; anything else is an unknown command.
  if (verb == "tray" && (rest == "dblclick" || rest == "rclick")) {
    const bool ok = rest == "rclick" ? testing::TrayRightClick() : testing::TrayDoubleClick();
    return ok ? "ok\n" : "error no tray icon\n";
  }
  if (verb == "popup" && Number(rest, &n)) {
    testing::QueuePopupChoice(static_cast<UINT>(n));
    detail::ThePresenter().ChoosePopup(static_cast<UINT>(n));
    return "ok\n";
  }
  // The verb counts only when AnswerFromText recognises the rest as an answer; otherwise the
  // command is unknown.
  if (verb == "msgbox" && detail::AnswerFromText(rest) != 0) {
    return testing::AnswerHeldBox(rest) ? "ok\n" : "error no box waits for an answer\n";
  }
  // Closing goes through the frame's SC_CLOSE command on the foreground or first visible window.
  if (verb == "close" && rest.empty()) {
    HWND w = MainWindow();
    if (w == nullptr || !testing::FrameCommand(w, SC_CLOSE)) return "error no window to close\n";
    return "ok\n";
  }
  return "error unknown command\n";
}

// Binds at most once per root directory; the static state is guarded by the mutex. boundRoot is
// set only after bind and listen succeed, so a failed attempt is retried on the next call.
void StartControlSocket() {
  static std::mutex lock;
  static std::string boundRoot;
  std::lock_guard<std::mutex> guard(lock);
  const std::string root = RootDirectory();
  if (boundRoot == root) return;
  const int folder = runtime::FolderFd("proc");
  if (folder < 0) return;
  const uint32_t pid = GetCurrentProcessId();
  sockaddr_un addr;
  socklen_t len;
  if (!Address(folder, pid, &addr, &len)) return;
  // Removes a socket file left at this path, such as one from an earlier process with the same
  // pid; bind would otherwise fail because the path exists.
  unlinkat(folder, (std::to_string(pid) + ".ui").c_str(), 0);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 8) != 0) {
    close(s);
    return;
  }
  boundRoot = root;
  std::thread(Listen, s).detach();
}

// Client side. The pid's lock must be held, which separates a live process from a leftover socket
// file. It returns true once connected and the command is sent, even if the answer is empty or cut
// off by the deadline.
bool SendUiCommand(uint32_t pid, const std::string& command, std::string* answer, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  const int folder = runtime::FolderFd("proc");
  if (folder < 0) return fail("no runtime folder");
  if (!runtime::LockHeld(folder, std::to_string(pid) + ".lock")) return fail("no live process " + std::to_string(pid));
  sockaddr_un addr;
  socklen_t len;
  if (!Address(folder, pid, &addr, &len)) return fail("path too long");
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return fail("no socket");
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(s);
    return fail("process " + std::to_string(pid) + " has no control socket");
  }
  WriteAll(s, command + "\n");
  // Closing the write side ends the server's read with end of stream even if the command carried
  // no newline.
  shutdown(s, SHUT_WR);
  std::string out;
  char buffer[4096];
  // The answer is awaited for at most 10 s of real time, not of the platform
  // clock: this bounds a tool's wait for a program, and a scaled clock would
  // shrink it below what a loaded machine needs to run the command.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Reads until the server closes the connection (recv returns 0) or the deadline passes; the
  // answer is whatever arrived.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{s, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(s);
  if (answer != nullptr) *answer = out;
  return true;
}

namespace hooks {
// Passing null restores the same-user check.
void SetControlPeerCheck(bool (*check)(int socket)) { g_peerCheck = check; }
}  // namespace hooks

}  // namespace platform::ui
