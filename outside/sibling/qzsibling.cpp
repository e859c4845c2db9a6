// qzsibling: the sibling driver family's status monitor, as far as
// portcourier looks at it: its window (the family's class and title) exists
// while it runs, it writes its status store from a registry text at start,
// and on command it sets this family's "SSR Clear Flag" for a port
// (docs/status-road.md, "qzsibling"). It does nothing else on its own. Its command lines are the
// help text below.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/cli.h"
#include "platform/atom.h"
#include "platform/registry.h"
#include "platform/windowcore.h"
#include "status/shared/regpaths.h"

using namespace platform;

namespace {

// Control finds the running monitor with FindWindowA by this class and this title together, so
// changing either one means ctl no longer reaches a monitor started from other code.
constexpr char kClass[] = "Tolvar QZ Status Monitor2 WW Class";
constexpr char kTitle[] = "Tolvar QZ Status COM2 WW";
// The command: wParam the global atom of the port key's name.
constexpr UINT kMsgSetSsrClear = WM_USER + 1;

// kUsage is printed both with usage errors (through Bad) and inside HelpText, so the two listings
// always agree.
constexpr char kUsage[] =
    "usage: qzsibling [STORE.reg]\n"
    "       qzsibling ctl ssr PORTKEY\n"
    "       qzsibling ctl exit\n";

std::string HelpText() {
  return std::string(
             "qzsibling: the sibling driver family's status monitor, as far as portcourier looks at it: its\n"
             "window (the family's class and title) exists while it runs, it writes its status store from a\n"
             "registry text at start, and on command it sets this family's \"SSR Clear Flag\" for a port.\n\n") +
         kUsage +
         "       qzsibling --help | --version\n\n"
         "  [STORE.reg]       imports the registry text STORE.reg (none: nothing), makes the window\n"
         "                    (never shown), prints \"ready\" and runs until its window is closed\n"
         "  ctl ssr PORTKEY   the running monitor sets \"SSR Clear Flag\" (1) of the port key (the port\n"
         "                    without \":\", or its alias) in this family's store; prints \"ssr PORTKEY\"\n"
         "  ctl exit          closes the running monitor's window (it ends); prints \"exit\"\n\n"
         "Exit 0 done, 1 failed (no monitor runs, a store that cannot be read), 2 for a command line\n"
         "that cannot be read.\n\n" +
         std::string(common::cli::kRootHelp) +
         "\nExample:\n"
         "  qzsibling store.reg &\n"
         "  qzsibling ctl ssr LPT1\n";
}

int Bad(const std::string& why) { return common::cli::UsageError("qzsibling", why, kUsage); }

// "SSR Clear Flag" = 1 in this family's store for the port key (the key is
// made when missing).
bool SetSsrClearFlag(const std::string& portKey) {
  // A backslash would make the path below name a deeper subkey. An empty key would name the parent
  // itself. Both are refused. Example: "LPT1" gives the path kPrinterStatus plus \LPT1.
  if (portKey.empty() || portKey.find('\\') != std::string::npos) return false;
  HKEY key = nullptr;
  std::string path = std::string(qzstatus::regpath::kPrinterStatus) + "\\" + portKey;
  // RegCreateKeyExA opens the key if it exists and creates it if not; any nonzero result is a
  // failure.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != 0) {
    return false;
  }
  // The REG_DWORD value 1 as four little-endian bytes.
  const uint8_t one[4] = {1, 0, 0, 0};
  LONG r = RegSetValueExA(key, "SSR Clear Flag", 0, REG_DWORD, one, 4);
  // The key is closed on both paths before the result of the write is returned.
  RegCloseKey(key);
  return r == 0;
}

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgSetSsrClear: {
      char name[256] = {};
      // The return value of this case reaches the SendMessageA call in Control, where 1 means the
      // flag was set. An atom that cannot be found gives 0.
      if (GlobalGetAtomNameA(static_cast<ATOM>(wParam), name, sizeof name) == 0) return 0;
      return SetSsrClearFlag(name) ? 1 : 0;
    }
    // Posting quit ends the GetMessageA loop in Run. The WM_CLOSE from ctl exit falls to
    // DefWindowProcA, which destroys the window and leads here.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

int Run(const char* storeFile) {
  if (storeFile != nullptr) {
    std::ifstream in(storeFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    // `in` is false only when the file could not be opened or read; the import is then skipped and
    // "cannot be read" is printed instead of the import's error text.
    if (!in || RegImportText(text.str(), false, &error) != 0) {
      std::fprintf(stderr, "qzsibling: %s: %s\n", storeFile, in ? error.c_str() : "cannot be read");
      return 1;
    }
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.lpszClassName = kClass;
  if (RegisterClassA(&wc) == 0) return 1;
  // The window is never shown; it exists so that FindWindowA can find it and its messages can
  // reach WndProc.
  HWND w = CreateWindowExA(0, kClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (w == nullptr) return 1;
  std::printf("ready\n");
  // Flushing means a parent reading stdout through a pipe sees "ready" before the message loop
  // blocks.
  std::fflush(stdout);
  MSG msg;
  // GetMessageA returns 0 on WM_QUIT and -1 on error, and both end the loop; after WM_QUIT,
  // msg.wParam is the 0 given to PostQuitMessage.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

int Control(int argc, char** argv) {
  const bool ssr = argc >= 3 && std::strcmp(argv[2], "ssr") == 0,
             close = argc >= 3 && std::strcmp(argv[2], "exit") == 0;
  if (argc < 3) return Bad("ctl needs ssr PORTKEY or exit");
  if (!ssr && !close) return Bad(std::string("unknown ctl command ") + argv[2]);
  if (ssr && argc != 4) return Bad("ctl ssr takes one PORTKEY");
  if (close && argc != 3) return Bad("ctl exit takes no arguments");
  HWND w = FindWindowA(kClass, kTitle);
  if (w == nullptr) {
    std::fprintf(stderr, "qzsibling ctl: no sibling monitor runs\n");
    return 1;
  }
  if (ssr) {
    // The port key crosses into the monitor's process as a global atom, since a pointer would not
    // be valid there. SendMessageA waits for WndProc, which has already read the name, so the atom
    // can be deleted right after.
    ATOM atom = GlobalAddAtomA(argv[3]);
    if (atom == 0) return 1;
    LRESULT done = SendMessageA(w, kMsgSetSsrClear, atom, 0);
    GlobalDeleteAtom(atom);
    if (done != 1) {
      std::fprintf(stderr, "qzsibling ctl: the flag of %s was not set\n", argv[3]);
      return 1;
    }
    std::printf("ssr %s\n", argv[3]);
    return 0;
  }
  // PostMessageA does not wait, so "exit" means only that the close was queued, not that the
  // monitor has ended.
  if (!PostMessageA(w, WM_CLOSE, 0, 0)) return 1;
  std::printf("exit\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzsibling", HelpText(), &answered)) return answered;
  // "ctl" is checked before the argument count below, since a ctl line has three or four
  // arguments.
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return Control(argc, argv);
  if (argc > 2) return Bad(std::string("one STORE.reg only, not also ") + argv[2]);
  // A lone argument that starts with '-' is taken as an unknown option, not as a store file.
  if (argc == 2 && argv[1][0] == '-') return Bad(std::string("unknown option ") + argv[1]);
  return Run(argc == 2 ? argv[1] : nullptr);
}
