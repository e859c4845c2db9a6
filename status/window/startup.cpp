// inkwatch's process: the command line, the start-up steps with every way
// out, the single-instance hand-over, the hidden main window, the message
// loop and the end.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/atom.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/namedobj.h"
#include "platform/process.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icon.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/aliases.h"
#include "status/shared/codes.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

using namespace platform;

namespace {
std::unique_ptr<State>& StateSlot() {
  static std::unique_ptr<State> state = std::make_unique<State>();
  return state;
}
}  // namespace

State& TheInkwatch() { return *StateSlot(); }
void ResetState() { StateSlot() = std::make_unique<State>(); }

namespace {

constexpr int kAtomTextMax = 255;
constexpr uint32_t kIconWaitSteps = 30;
constexpr uint32_t kStepMs = 100;

// The OS facts, from GetVersionEx.
void ReadOsVersion() {
  State& s = TheInkwatch();
  s.osKind = 0;
  s.newerOs = 0;
  s.stringOffset = 0;
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return;
  if (v.dwMajorVersion == 4 && v.dwMinorVersion >= 10) s.osKind = v.dwMinorVersion >= 90 ? 2 : 1;
  s.newerOs = (v.dwMajorVersion > 4 || (v.dwMajorVersion == 4 && v.dwMinorVersion >= 10)) ? 1 : 0;
}

// Hands the whole command line to the running inkwatch; true when posted.
bool ForwardToRunning(const char* commandLine) {
  HWND running = FindWindowA(kMainClass, kMainTitle);
  if (running == nullptr) return false;
  // An atom's name holds at most 255 characters: a longer line is cut, so
  // the hand-over still happens.
  char text[kAtomTextMax + 1];
  common::CopyBounded(text, sizeof text, commandLine);
  ATOM atom = GlobalAddAtomA(text);
  if (atom == 0) return true;
  if (!PostMessageA(running, qzstatus::swm::kForwardRequest, atom, 0)) GlobalDeleteAtom(atom);
  return true;
}

// The box of step 5, from inkwatch's own strings, under the mutex.
void ShowPartsMissingBox(HINSTANCE instance) {
  HANDLE mutex = CreateMutexA(nullptr, true, qzstatus::kInkwatchMutex);
  char caption[256] = {0};
  char text[1024] = {0};
  LoadStringA(instance, kStringTitle, caption, sizeof caption);
  LoadStringA(instance, kStringFileMissing, text, sizeof text);
  MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONWARNING);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

bool RegisterMainClass(HINSTANCE instance) {
  return RegisterInkwatchClass(instance, kMainClass, MainWndProc, COLOR_WINDOW);
}

// Step 9: the reply slot; another start creating it at the same moment
// gets the command line instead.
bool OpenReplySlot(const char* commandLine) {
  State& s = TheInkwatch();
  if (qzstatus::OpenComSlot(&s.link) == 1) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  Sleep(200);
  if (ForwardToRunning(commandLine)) return false;
  for (int retry = 0; retry < 11; ++retry) {
    Sleep(kStepMs);
    if (qzstatus::OpenComSlot(&s.link) == 1) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS && ForwardToRunning(commandLine)) return false;
  }
  return false;
}

// Step 11: lmtosm; a port-only start tells the language monitor it is up.
bool OpenLmSlot() {
  State& s = TheInkwatch();
  s.lm.slot = qzstatus::CreateStatusSlot(kLmSlotName);
  if (s.lm.slot == INVALID_HANDLE_VALUE) return false;
  if (s.requestMode == 0) qzstatus::SendLmCommand(qzstatus::ready::kSlotReady, s.portOnlyPort, qzstatus::kSmToLmTail);
  return true;
}

void CloseSlots() {
  State& s = TheInkwatch();
  if (s.lm.slot != INVALID_HANDLE_VALUE) CloseHandle(s.lm.slot);
  s.lm.slot = INVALID_HANDLE_VALUE;
  if (s.link.reply.slot != INVALID_HANDLE_VALUE) CloseHandle(s.link.reply.slot);
  s.link.reply.slot = INVALID_HANDLE_VALUE;
}

// Ends a start on one of its ways out: whatever it had made goes (the
// windows, the threads, the slots, the libraries), and the exit code is 0.
int EndStart() {
  State& s = TheInkwatch();
  qzstatus::StopSlotPoll(&s.link.reply);
  qzstatus::StopSlotPoll(&s.lm);
  if (s.statusWindow != nullptr) DestroyWindow(s.statusWindow);
  if (s.mainWindow != nullptr) DestroyWindow(s.mainWindow);
  FreeStatcore();
  if (s.uiparts != nullptr) FreeLibrary(s.uiparts);
  s.uiparts = nullptr;
  CloseSlots();
  return 0;
}

// A start that cannot make a slot or window of its own because the root's
// files cannot be written (a full disk) says so before it ends.
int EndStartFor(const char* what) {
  qzstatus::SayNotMadeOnFullDisk(qzstatus::kInkwatchProfile, what);
  return EndStart();
}

int MessageLoop() {
  State& s = TheInkwatch();
  MSG msg;
  for (;;) {
    int got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) continue;
    if (s.cancelDialog != nullptr && IsDialogMessageA(s.cancelDialog, &msg)) continue;
    if (s.aboutBox != nullptr && IsDialogMessageA(s.aboutBox, &msg)) continue;
    if (s.currentPage != nullptr && IsDialogMessageA(s.currentPage, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

int ParseMonitorRequest(const char* text, Request* request) {
  State& s = TheInkwatch();
  s.iconicStart = 0;
  *request = Request{};
  std::string_view line = text != nullptr ? std::string_view(text) : std::string_view();
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.empty()) return -1;
  // At most four fields; a ";" after the last is allowed; any further
  // fields are ignored.
  std::vector<std::string_view> fields;
  while (!line.empty() && fields.size() < 4) {
    size_t semicolon = line.find(';');
    fields.push_back(line.substr(0, semicolon));
    line = semicolon == std::string_view::npos ? std::string_view() : line.substr(semicolon + 1);
  }
  char fourth[256] = {0};
  common::CopyBounded(request->port, sizeof request->port, fields[0]);
  if (fields.size() >= 2) common::CopyBounded(request->driver, sizeof request->driver, fields[1]);
  if (fields.size() >= 3) common::CopyBounded(request->printer, sizeof request->printer, fields[2]);
  if (fields.size() >= 4) common::CopyBounded(fourth, sizeof fourth, fields[3]);
  if (fields.size() >= 2) {
    std::string port;
    qzstatus::LookupPortAlias(qzstatus::AliasProgram::kInkwatch, request->port, &port);
    common::CopyBounded(request->port, sizeof request->port, port);
  }
  switch (fields.size()) {
    case 1: return 0;
    case 3: return FindModelEntry(request->driver) != nullptr ? 1 : -1;
    case 4:
      if (std::strcmp(fourth, "icon") == 0) {
        for (uint32_t i = 0; i < kIconWaitSteps; ++i) Sleep(kStepMs);
        s.iconicStart = 1;
      }
      return 1;
    default: return -1;
  }
}

LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheInkwatch();
  switch (message) {
    case WM_CREATE: {
      s.mainWindow = window;
      if (!RegisterStatusClass(s.instance)) return -1;
      s.statusWindow = CreateStatusWindow(s.instance);
      return s.statusWindow != nullptr ? 0 : -1;
    }
    case WM_DESTROY:
      s.mainWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    case qzstatus::swm::kForwardRequest: {
      char text[512] = {0};
      const ATOM atom = static_cast<ATOM>(wParam);
      const uint32_t got = GlobalGetAtomNameA(atom, text, sizeof text);
      const ATOM deleted = GlobalDeleteAtom(atom);
      if (got == 0 || deleted != 0) return 0;
      s.requestMode = ParseMonitorRequest(text, &s.request);
      QZ_LOG("inkwatch", "forwarded request \"%s\": %d", text, s.requestMode);
      if (s.requestMode == -1) return 0;
      if (s.requestMode == 1) {
        if (HasModelPictureDll(s.request.driver) == 0) return 0;
        if (s.cancelDialog == nullptr && s.aboutBox == nullptr && s.dialogsSuppressed == 0) {
          if (s.iconicStart != 0) {
            if (IsWindowVisible(s.statusWindow)) s.iconicStart = 0;
          } else {
            SetForegroundWindow(s.statusWindow);
            ShowStatusWindow(8);
          }
        }
        EnableStartUpItem(true);
        ApplyMonitorRequest(&s.request);
        CallSetStatMode(s.request, 1);
      } else {
        qzstatus::SendLmCommand(qzstatus::ready::kSlotReady, s.request.port, qzstatus::kSmToLmTail);
      }
      s.closePending = 0;
      s.iconicStart = 0;
      return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

int WinMain(HINSTANCE instance, HINSTANCE, char* commandLine, int) {
  State& s = TheInkwatch();
  s.instance = instance;
  // 1. Another start shows an error box.
  if (HANDLE other = OpenMutexA(SYNCHRONIZE, false, qzstatus::kInkwatchMutex)) {
    CloseHandle(other);
    QZ_LOG("inkwatch", "another start shows its box: ending");
    return 0;
  }
  // 2. The OS; 3. the model names.
  ReadOsVersion();
  LoadModelNames(instance);
  // 4. The command line.
  const int parsed = ParseMonitorRequest(commandLine, &s.request);
  QZ_LOG("inkwatch", "start \"%s\": %d", commandLine != nullptr ? commandLine : "", parsed);
  if (parsed == -1) return 0;
  s.requestMode = parsed;
  if (parsed == 0) {
    s.displayedPortWatched = 0;
    // The command line as WinMain gets it on Windows: without the blanks
    // that separate it from the program's name.
    std::string_view port = commandLine != nullptr ? commandLine : "";
    while (!port.empty() && port.front() == ' ') port.remove_prefix(1);
    s.portOnlyPort = std::string(port);
  } else {
    s.displayedPortWatched = 1;
  }
  // 5. The resource library.
  s.uiparts = qzstatus::LoadResourceLibrary();
  if (s.uiparts == nullptr) {
    if (parsed == 1) {
      ShowPartsMissingBox(instance);
    } else {
      qzstatus::SendLmCommand(qzstatus::ready::kSlotCannotRun, s.portOnlyPort, qzstatus::kSmToLmTail);
    }
    return 0;
  }
  s.link.resources = s.uiparts;
  // 6. A running inkwatch takes the request.
  if (ForwardToRunning(commandLine != nullptr ? commandLine : "")) {
    QZ_LOG("inkwatch", "handed to the running inkwatch");
    return EndStart();
  }
  // 7. The remembered LPT requests.
  qzstatus::ClearLptStartup(&s.startup);
  // 8. statcore and the picture libraries.
  if (!LoadStatcore()) return EndStart();
  if ((parsed == 1 ? HasModelPictureDll(s.request.driver) : HasAnyModelPictureDll()) == 0) return EndStart();
  // 9. The reply slot.
  if (!OpenReplySlot(commandLine != nullptr ? commandLine : "")) return EndStartFor("its reply slot");
  // 10. The windows.
  if (!RegisterMainClass(instance)) return EndStart();
  s.mainWindow = CreateWindowExA(0, kMainClass, kMainTitle, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (s.mainWindow == nullptr) return EndStartFor("its window");
  // The frame inside the status window; without its tab control the start
  // ends.
  if (CreateTabControl() == nullptr) return EndStart();
  PlaceStatusWindow();
  s.link.boxOwner = s.statusWindow;
  // 11. lmtosm.
  if (!OpenLmSlot()) return EndStartFor("its slot for the language monitor");
  // 12. A full request starts its watch.
  if (parsed == 1) {
    const int started = qzstatus::StartCourier(&s.link);
    if (started == -2) return EndStart();
    if (started == 1) qzstatus::WaitCourierReady(&s.link);
    qzstatus::NormalizePortName(s.request.port, sizeof s.request.port);
    StartPortMonitoring(&s.request, 1);
    s.iconicStart = 0;
    EnableStartUpItem(true);
  }
  // 13. The poll threads.
  s.link.reply.window = s.statusWindow;
  s.link.reply.message = qzstatus::swm::kComSlotPending;
  s.lm.window = s.statusWindow;
  s.lm.message = qzstatus::swm::kLmSlotPending;
  if (!qzstatus::StartSlotPoll(&s.link.reply) || !qzstatus::StartSlotPoll(&s.lm)) return EndStart();
  // 14. The loop; 15. the end.
  const int code = MessageLoop();
  qzstatus::StopSlotPoll(&s.link.reply);
  qzstatus::StopSlotPoll(&s.lm);
  CloseSlots();
  QZ_LOG("inkwatch", "end with %d", code);
  return code;
}

}  // namespace inkwatch
