// A child process for the platform tests: writes or holds slots, writes the
// registry, makes the objects a full disk refuses. Prints one line per event on standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atom.h"
#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/namedobj.h"
#include "platform/registry.h"
#include "platform/windowcore.h"
#include "platform/winmain.h"

using namespace platform;

namespace {

// Builds each record as "tag:index:" and pads it with letters up to `size` bytes; with size 0, or
// a size shorter than the prefix, the prefix is sent unpadded. The padding letter depends on the
// position: tag "A", index 3 and size 8 give "A:3:" plus 'a'+4.. = "A:3:efgh". Each record opens
// the slot, writes one message and closes again, so every record is a separate open and write.
int WriteRecords(const char* slot, int count, const char* tag, size_t size) {
  for (int i = 0; i < count; ++i) {
    std::string text = std::string(tag) + ":" + std::to_string(i) + ":";
    while (text.size() < size) text += static_cast<char>('a' + (text.size() % 26));
    // The start tick lets a failed write report how long it waited. The mailslot test reads this
    // third number back and expects at least 1000.
    uint32_t before = GetTickCount();
    HANDLE h = CreateFileA(slot, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("fail %d open %u\n", i, GetLastError());
      return 1;
    }
    uint32_t written = 0;
    bool ok = WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &written, nullptr);
    // The error code is taken before CloseHandle, which could replace it.
    uint32_t error = GetLastError();
    CloseHandle(h);
    if (!ok) {
      // The format "fail <index> write <error> <ticks>" is parsed field by field with sscanf in
      // the mailslot test, so its order must stay.
      std::printf("fail %d write %u %u\n", i, error, GetTickCount() - before);
      return 1;
    }
  }
  std::printf("done %d\n", count);
  return 0;
}

// Keeps a slot open as its reader so that other processes find the name taken. The process never
// returns from here and ends only when it is killed.
int Hold(const char* slot) {
  HANDLE h = CreateMailslotA(slot, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("fail %u\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  // The flush makes sure "ready" reaches the parent before the endless sleep begins.
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

// For each index, creates subkey prefix+index under HKLM "Software\Shared", closes it at once, and
// stores a DWORD value of the same name on the parent key. It then enumerates index i while
// another writer works on the same parent. Any failing step prints a "fail" line and exits 1.
int RegWriter(const char* prefix, int count) {
  HKEY shared = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared,
                      nullptr) != 0) {
    std::printf("fail create\n");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(prefix) + std::to_string(i);
    HKEY sub = nullptr;
    if (RegCreateKeyExA(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != 0) {
      std::printf("fail key %d\n", i);
      return 1;
    }
    RegCloseKey(sub);
    // A little-endian DWORD whose first byte is the index cut to 8 bits, so index 300 stores 44.
    uint8_t v[4] = {static_cast<uint8_t>(i), 0, 0, 0};
    if (RegSetValueExA(shared, name.c_str(), 0, REG_DWORD, v, 4) != 0) {
      std::printf("fail value %d\n", i);
      return 1;
    }
    // Enumerate while the other writer works: every index answers or ends.
    char n[64];
    // Buffer capacity in characters, passed in and updated by the call; it is set anew on each
    // pass.
    uint32_t size = sizeof n;
    LONG rc = RegEnumKeyExA(shared, static_cast<uint32_t>(i), n, &size, nullptr, nullptr, nullptr, nullptr);
    // Only success or the end-of-list code counts as an answer; any other code fails the run.
    if (rc != 0 && rc != static_cast<LONG>(ERROR_NO_MORE_ITEMS)) {
      std::printf("fail enum %d %d\n", i, rc);
      return 1;
    }
  }
  RegCloseKey(shared);
  std::printf("done %d\n", count);
  return 0;
}

// Prints HKLM "Software\Copies" `name` as "value N" (a DWORD) or
// "missing", and ends: one connection opened and closed.
int RegGet(const char* name) {
  HKEY key = nullptr;
  uint8_t b[4] = {};
  uint32_t type = 0, size = sizeof b;
  // Short-circuit order: a failed open, a failed query, a non-DWORD type or a size other than 4
  // all print "missing". The close below is guarded so that it only runs on a key that was set.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Copies", 0, KEY_READ, &key) != 0 ||
      RegQueryValueExA(key, name, nullptr, &type, b, &size) != 0 || type != REG_DWORD || size != 4) {
    std::printf("missing\n");
  } else {
    // Assembles the little-endian value, so bytes {1,2,0,0} print 513. The top byte is widened to
    // unsigned before the 24-bit shift.
    std::printf("value %u\n", b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
  }
  if (key != nullptr) RegCloseKey(key);
  return 0;
}

// Serves `name`: reads answer "hello", writes take everything.
class EchoHandler : public devhost::DeviceHandler {
 public:
  // Opens and control requests succeed with zero bytes returned.
  void Create(const devhost::OpenPtr&, const devhost::RequestPtr& r) override { r->Complete(STATUS_SUCCESS, 0); }
  void Read(const devhost::OpenPtr&, const devhost::RequestPtr& r) override {
    static const uint8_t kHello[] = {'h', 'e', 'l', 'l', 'o'};
    // The same five bytes are answered on every read.
    r->Complete(STATUS_SUCCESS, 0, common::Bytes(kHello, sizeof kHello));
  }
  void Write(const devhost::OpenPtr&, const devhost::RequestPtr& r) override {
    // Reports the whole input as written, without keeping it.
    r->Complete(STATUS_SUCCESS, static_cast<uint32_t>(r->input().size()));
  }
  void Control(const devhost::OpenPtr&, const devhost::RequestPtr& r) override { r->Complete(STATUS_SUCCESS, 0); }
};

// The host lives on this stack frame while the process sleeps forever, so the endpoint stays
// served until the process is killed. A refused Serve prints "fail <error>" and exits 1.
int DeviceHostMode(const char* name) {
  devhost::DeviceHost host("helper");
  if (!host.Serve(name, std::make_shared<EchoHandler>())) {
    std::printf("fail %u\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

// Opens `name` and reads without a time-out (the host holds the read).
int DeviceReadMode(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("fail %u\n", GetLastError());
    return 1;
  }
  std::printf("reading\n");
  std::fflush(stdout);
  char buf[16];
  uint32_t n = 0;
  // ReadFile is called again and again with its outcome unused; this function never returns on its
  // own.
  for (;;) ReadFile(h, buf, sizeof buf, &n, nullptr);
}

constexpr UINT kAnswer = WM_USER + 100;  // answered with wParam + lParam
constexpr UINT kStall = WM_USER + 101;   // answered after 6000 ms

// kAnswer returns the sum of wParam and lParam, so wParam 2 and lParam 3 give 5. WM_DESTROY posts
// quit code 3, which WindowLoop returns as the exit code. Other user messages and
// WM_QUERYENDSESSION are printed as "msg <id> <wParam> <lParam>" before the default handling.
LRESULT HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kAnswer) return static_cast<LRESULT>(wParam) + lParam;
  if (message == kStall) {
    Sleep(6000);
    return 1;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(3);
    return 0;
  }
  if (message >= WM_USER || message == WM_QUERYENDSESSION) {
    std::printf("msg %u %lu %ld\n", message, static_cast<unsigned long>(wParam), static_cast<long>(lParam));
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers the class, creates a 10x10 window and prints its handle so the parent can address it.
// It then pumps messages until GetMessageA returns 0 or less. After a WM_DESTROY the quit wParam
// is 3. A failure to register or create exits 1 without printing anything.
int WindowLoop(const char* cls, const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = HelperProc;
  wc.lpszClassName = cls;
  if (RegisterClassA(&wc) == 0) return 1;
  HWND hwnd = CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 1;
  std::printf("hwnd %s\n", FormatHwnd(hwnd).c_str());
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return static_cast<int>(msg.wParam);
}

int Atoms(const char* name) {
  // Prints the global atom and the registered message number for the same name on one line.
  std::printf("atom %u message %u\n", GlobalAddAtomA(name), RegisterWindowMessageA(name));
  return 0;
}

// Creates the named mutex already owned. It prints "ready" with the error code left by the create,
// then holds the mutex until the process is killed.
int HoldMutex(const char* name) {
  HANDLE m = CreateMutexA(nullptr, true, name);
  if (m == nullptr) return 1;
  std::printf("ready %u\n", GetLastError());
  for (;;) Sleep(1000);
}

// The objects a full disk refuses: a top-level window, a new named mutex,
// a slot and a device endpoint, each tried and its outcome printed ("ok"
// or "fail <error>").
int FullObjects(const char* cls) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = HelperProc;
  wc.lpszClassName = cls;
  if (RegisterClassA(&wc) == 0) return 1;
  HWND hwnd = CreateWindowExA(0, cls, "full", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The failure text is a temporary that lives until printf returns. The exit code is 0 whatever
  // the outcome; the four lines carry the results.
  std::printf("window %s\n", hwnd != nullptr ? "ok" : ("fail " + std::to_string(GetLastError())).c_str());
  HANDLE m = CreateMutexA(nullptr, false, (std::string(cls) + " mutex").c_str());
  std::printf("mutex %s\n", m != nullptr ? "ok" : ("fail " + std::to_string(GetLastError())).c_str());
  HANDLE slot = CreateMailslotA((std::string("\\\\.\\mailslot\\") + cls).c_str(), 0, 0, nullptr);
  std::printf("slot %s\n", slot != INVALID_HANDLE_VALUE ? "ok" : ("fail " + std::to_string(GetLastError())).c_str());
  // The host is destroyed when the function returns, so the device is served only for this check.
  devhost::DeviceHost host("helper");
  const bool served = host.Serve((std::string(cls) + "DEV").c_str(), std::make_shared<EchoHandler>());
  std::printf("device %s\n", served ? "ok" : ("fail " + std::to_string(GetLastError())).c_str());
  return 0;
}

// A window titled `before`; once `go` exists its title becomes `after`
// (the outcome printed), and once `go` is gone again the program ends.
int Retitle(const char* cls, const char* before, const char* after, const char* go) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = HelperProc;
  wc.lpszClassName = cls;
  if (RegisterClassA(&wc) == 0) return 1;
  HWND hwnd = CreateWindowExA(0, cls, before, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 1;
  std::printf("hwnd %s\n", FormatHwnd(hwnd).c_str());
  // Real time, at most two minutes each.
  for (int i = 0; i < 12000 && access(go, F_OK) != 0; ++i) usleep(10000);
  const bool ok = SetWindowTextA(hwnd, after);
  const std::string outcome = ok ? "ok" : "fail " + std::to_string(GetLastError());
  // The zero fill makes a failed GetWindowTextA print an empty title. A title longer than 63
  // characters is cut.
  char title[64] = {0};
  GetWindowTextA(hwnd, title, sizeof title);
  std::printf("retitle %s title %s\n", outcome.c_str(), title);
  for (int i = 0; i < 12000 && access(go, F_OK) == 0; ++i) usleep(10000);
  // WM_DESTROY posts quit code 3, but no loop runs to read it; the exit code is 0.
  DestroyWindow(hwnd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering sends each event line to the parent's pipe as soon as its newline is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Started by CreateProcess in the process tests: echo what arrived.
  if (const char* echo = std::getenv("QZ_HELPER_ECHO"); echo != nullptr && echo[0] == '1') {
    std::printf("argc %d\n", argc);
    std::printf("argv0 %s\n", argv[0]);
    std::printf("tail [%s]\n", JoinCommandLineTail(argc, argv).c_str());
    std::printf("root %s\n", std::getenv("QZ_ROOT") != nullptr ? std::getenv("QZ_ROOT") : "");
    std::printf("tick %u\n", GetTickCount());
    // A fixed exit code that the process tests can check.
    return 7;
  }
  // Started by CreateProcess: the tail is one argument; split it at blanks.
  std::vector<std::string> words;
  std::vector<char*> split;
  // Applies only to a single argument that begins with a blank. Example: " write x 3 A" becomes
  // argv {argv0, write, x, 3, A} with argc 5. Runs of blanks yield no empty words, and the
  // appended blank flushes the last word.
  if (argc == 2 && argv[1][0] == ' ') {
    std::string tail = argv[1], cur;
    for (char c : tail + " ") {
      if (c == ' ') {
        if (!cur.empty()) words.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    // The pointers point into `words`, which lives until main returns, so the rebuilt argv stays
    // valid.
    split.push_back(argv[0]);
    for (auto& w : words) split.push_back(w.data());
    split.push_back(nullptr);
    argc = static_cast<int>(split.size() - 1);
    argv = split.data();
  }
  if (argc == 4 && std::strcmp(argv[1], "window") == 0) return WindowLoop(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "atoms") == 0) return Atoms(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "mutex") == 0) return HoldMutex(argv[2]);
  // "write" takes a size as its optional sixth argument; without it the size is 0 and no padding
  // is added.
  if (argc >= 5 && std::strcmp(argv[1], "write") == 0) {
    return WriteRecords(argv[2], std::atoi(argv[3]), argv[4], argc >= 6 ? std::strtoul(argv[5], nullptr, 10) : 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "reg-writer") == 0) return RegWriter(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "reg-get") == 0) return RegGet(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "full-objects") == 0) return FullObjects(argv[2]);
  if (argc == 6 && std::strcmp(argv[1], "retitle") == 0) return Retitle(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 3 && std::strcmp(argv[1], "device-host") == 0) return DeviceHostMode(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "device-read") == 0) return DeviceReadMode(argv[2]);
  // Any other name or argument count exits with 2.
  std::fprintf(stderr, "usage: platform_helper write|hold|reg-writer ...\n");
  return 2;
}
