// The status window: its class, its creation, and its procedure.
#include "platform/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slots.h"
#include "status/window/frame.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

using namespace platform;

namespace {

constexpr UINT kMenuStartUp = 1217;
constexpr uint32_t kBlinkMs = 1500;
constexpr uint32_t kRenameMs = 2000;

LRESULT OnCreate(HWND window) {
  State& s = S();
  s.statusWindow = window;
  if (HMENU menu = LoadMenuA(s.uiparts, kPartsMenu)) SetMenu(window, menu);
  qzstatus::LoadOptions(&s.options);
  HideStatusWindow(window);
  CallSetPernickHandle(window);
  CallSetMenuItem();
  SetTimer(window, kTimerBlink, kBlinkMs, nullptr);
  SetTimer(window, kTimerRename, kRenameMs, nullptr);
  s.ports.clear();
  s.current = nullptr;
  return 0;
}

void OnDestroy(HWND window) {
  State& s = S();
  qzstatus::UpdateStartupRegistration(s.requestMode, &s.options, &s.startup);
  FreeStatcore();
  if (s.uiparts != nullptr) FreeLibrary(s.uiparts);
  s.uiparts = nullptr;
  KillTimer(window, kTimerBlink);
  KillTimer(window, kTimerClose);
  s.statusWindow = nullptr;
  if (s.mainWindow != nullptr) DestroyWindow(s.mainWindow);
}

// One message from COMtosm, handed on.
LRESULT OnComSlotPending(HWND window) {
  State& s = S();
  s.link.reply.flag.store(0);
  std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
  uint32_t length = 0;
  if (qzstatus::ReadReply(&s.link, buffer, &length) == 0) return 1;
  KillTimer(window, kTimerCourier);
  ForwardCourierMessage(common::Bytes(buffer.data(), length));
  return 0;
}

// One message from lmtosm, handed to statcore unchanged.
LRESULT OnLmSlotPending() {
  State& s = S();
  s.lm.flag.store(0);
  std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
  uint32_t length = 0;
  if (s.lm.slot == INVALID_HANDLE_VALUE || qzstatus::ReadSlotMessage(buffer, s.lm.slot, &length) == 0) return 1;
  std::optional<qzstatus::SlotMessageView> view = qzstatus::ParseSlotMessage(common::Bytes(buffer.data(), length));
  const std::string driver = view ? std::string(view->driver) : std::string();
  const std::string port = view ? std::string(view->port) : std::string();
  const QzsNamesPair pair{port.c_str(), driver.c_str()};
  CallStatusAnalysis(buffer, &pair);
  return 0;
}

// Timer 4: portcourier restarted when it had to be, and the start sent
// once more.
void OnCourierTimer(HWND window) {
  State& s = S();
  if (qzstatus::StartCourier(&s.link) == 1) {
    qzstatus::WaitCourierReady(&s.link);
    if (s.current != nullptr) {
      std::vector<uint8_t> block;
      const Request& r = s.current->remembered;
      if (BuildWatchRequest(r, &block) > 0) {
        qzstatus::SendWatchCommand(&s.link, qzstatus::watch::kStart, r.driver, r.port, block);
      }
    }
  }
  KillTimer(window, kTimerCourier);
}

}  // namespace

bool RegisterInkwatchClass(HINSTANCE instance, const char* name, WNDPROC procedure, int background) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = 30;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, kIconMain);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background + 1));
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0;
}

bool RegisterStatusClass(HINSTANCE instance) {
  return RegisterInkwatchClass(instance, kStatusClass, StatusWndProc, COLOR_MENU);
}

HWND CreateStatusWindow(HINSTANCE instance) {
  char title[256] = {0};
  LoadStringA(S().uiparts, kPartsTitle, title, sizeof title);
  return CreateWindowExA(0, kStatusClass, title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

void EnableStartUpItem(bool enabled) {
  HWND w = S().statusWindow;
  if (w == nullptr) return;
  if (HMENU menu = GetMenu(w)) {
    EnableMenuItem(menu, kMenuStartUp, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(w);
  }
}

LRESULT StatusWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case qzstatus::swm::kPortSeen: {
      const auto* pair = reinterpret_cast<const QzsNamesPair*>(lParam);
      if (pair == nullptr || pair->port == nullptr) return 0;
      KillTimer(window, kTimerClose);
      if (FindMonitoredPort(pair->port) == nullptr) CreateMonitoredPort(pair->port, pair->driver);
      return 0;
    }
    case qzstatus::swm::kComSlotPending:
      return OnComSlotPending(window);
    case qzstatus::swm::kLmSlotPending:
      return OnLmSlotPending();
    case WM_TIMER:
      if (wParam == kTimerCourier) OnCourierTimer(window);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace inkwatch
