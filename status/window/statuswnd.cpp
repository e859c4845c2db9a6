// The status window's procedure, the one place where inkwatch's state
// changes: the window messages, statcore's messages and the poll threads'
// announcements, handled here or in the files beside it (statuswindow.h),
// and the helpers those files share for the record shown.
#include <cstring>

#include "common/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/settings.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/statuswindow.h"

namespace inkwatch {

using namespace platform;

namespace {

// The most bytes SendLmDataRef passes on; a longer reference is dropped whole, not cut.
constexpr size_t kLmDataMax = 128;

// Messages from statcore and the poll threads carry pointers in wParam and lParam; these only
// reinterpret them, and a zero becomes null.
const QzsNamesPair* Pair(LPARAM lParam) { return reinterpret_cast<const QzsNamesPair*>(lParam); }
const char* Text(uintptr_t value) { return reinterpret_cast<const char*>(value); }

// A null pair gives no record; ByPort hands its text straight to FindMonitoredPort.
MonitoredPort* ByPair(LPARAM lParam) {
  const QzsNamesPair* pair = Pair(lParam);
  return pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
}
MonitoredPort* ByPort(uintptr_t value) { return FindMonitoredPort(Text(value)); }

// An unknown driver gives 0, so it never matches a model's id such as 30025.
uint32_t NameIdOf(const char* driver) {
  const ModelEntry* m = FindModelEntry(driver);
  return m != nullptr ? m->nameId : 0;
}

// The language monitor's slots of a port: by the key it gave, else by name.
std::string LmKey(const char* port) {
  // A record with a non-empty portKey gives that key; a port without a record, or with an empty
  // key, gives the port's own name, and a null port gives an empty string.
  const MonitoredPort* r = FindMonitoredPort(port);
  return r != nullptr && r->portKey[0] != '\0' ? r->portKey : (port != nullptr ? port : "");
}

// The same for the notices that go only to a port the window shows: false
// for a port without a record (nothing is sent then).
bool ShownPortKey(const char* port, std::string* key) {
  // Unlike LmKey, a port without a record yields false, and the callers then send nothing.
  const MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr) return false;
  *key = r->portKey[0] != '\0' ? r->portKey : r->port;
  return true;
}

// Returns 1 when no reply could be read and 0 after forwarding it. Any reply kills the courier
// retry timer, since the courier has answered.
LRESULT OnComSlotPending(HWND window) {
  State& s = TheInkwatch();
  s.link.reply.flag.store(0);
  std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
  uint32_t length = 0;
  if (qzstatus::ReadReply(&s.link, buffer, &length) == 0) return 1;
  KillTimer(window, kTimerCourier);
  ForwardCourierMessage(common::Bytes(buffer.data(), length));
  return 0;
}

// The port and driver are copied into local strings so that the pair's pointers stay valid through
// CallStatusAnalysis. A message that does not parse still goes on, with both names empty.
LRESULT OnLmSlotPending() {
  State& s = TheInkwatch();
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

// A port not yet known gets a record and nothing more. For the current record, a changed driver
// swaps its picture library. If the new library cannot be loaded, the handler returns before the
// names are updated and before inkMask is reset.
void OnPortSeen(HWND window, const QzsNamesPair* pair) {
  State& s = TheInkwatch();
  if (pair == nullptr || pair->port == nullptr) return;
  // Any sign of the port cancels a pending close after a job.
  KillTimer(window, kTimerClose);
  MonitoredPort* r = FindMonitoredPort(pair->port);
  if (r == nullptr) {
    CreateMonitoredPort(pair->port, pair->driver != nullptr ? pair->driver : "");
    return;
  }
  const char* driver = pair->driver != nullptr ? pair->driver : "";
  if (r->requested != 0 && IsCurrent(r)) SetJobControlsState(r->watched);
  if (IsCurrent(r) && std::strcmp(r->driver, driver) != 0) {
    if (r->pictureLibrary != nullptr && r->pictureLibrary != kPictureFailed) FreeLibrary(r->pictureLibrary);
    r->pictureLibrary = LoadModelPictureDll(driver);
    if (r->pictureLibrary == nullptr) return;
  }
  // displayHold is 1 only while RestartWatch restarts a port that is not the current one. In that
  // case, or when nothing current is watched, the names are only stored in the record.
  if (s.displayHold == 0 && s.current != nullptr && s.current->watched != 0) {
    CallCurDispPort(pair->port, driver);
  } else {
    common::CopyBounded(r->port, sizeof r->port, pair->port);
    common::CopyBounded(r->driver, sizeof r->driver, driver);
  }
  r->inkMask = 0;
}

// The driver name is refreshed first, so the texts and the ink tab below use it.
void OnSelectPort(HWND window, const QzsNamesPair* pair) {
  State& s = TheInkwatch();
  MonitoredPort* r = pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
  if (r == nullptr) return;
  if (pair->driver != nullptr && std::strcmp(r->driver, pair->driver) != 0) {
    common::CopyBounded(r->driver, sizeof r->driver, pair->driver);
  }
  // An unrequested record that is not yet current is shown from the first tab.
  if (r->requested == 0 && !IsCurrent(r) && Frame().tab != nullptr) SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
  FormatSelectionTexts(*r);
  // The port is copied and the record is found again after the selection, so r is not trusted
  // across SelectMonitoredPort.
  const std::string port = r->port;
  SelectMonitoredPort(port.c_str());
  r = FindMonitoredPort(port.c_str());
  if (r == nullptr) return;
  UpdateInkTab(r->driver);
  if (s.currentPage != nullptr) InvalidateRect(s.currentPage, nullptr, true);
  const int32_t a = RecordWord(r->recordA, 2);
  // These record word values bring the window forward with show command 8.
  if (a == 4005 || a == 4006 || RecordWord(r->recordB, 2) == 4005) ShowStatusWindow(8);
  SetWindowTextA(window, Frame().windowTitle.c_str());
  SetPrinterLine(Frame().printerLine.c_str());
}

// The printer is also written into the remembered request, so a later RestartWatch or rename check
// carries the new name. Only the current record updates the printer line, and only the 30025 model
// reloads its large ink tank.
void OnPrinterName(const char* printer, const char* port) {
  State& s = TheInkwatch();
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr || printer == nullptr) return;
  common::CopyBounded(r->printer, sizeof r->printer, printer);
  common::CopyBounded(r->remembered.printer, sizeof r->remembered.printer, printer);
  if (!IsCurrent(r)) return;
  FormatSelectionTexts(*r);
  SetPrinterLine(Frame().printerLine.c_str());
  if (NameIdOf(r->driver) == 30025) {
    ReloadLargeInkTank(r);
    CallSetMenuItem();
  }
  (void)s;
}

// A repeated non-zero percent is ignored, but 0 always passes: for example, 40 then 40 sets the
// value once, while 0 then 0 sets it twice. When the record's gauge flag is 1, the gauge is shown
// before the percent is set.
void OnProgress(int32_t percent, MonitoredPort* r) {
  if (r == nullptr) return;
  if (percent != 0 && percent == r->percent) return;
  r->percent = percent;
  if (r->gaugeVisible == 1) {
    if (!IsCurrent(r)) return;
    ShowGauge(1);
  }
  if (IsCurrent(r)) SetPercent(percent);
}

// LMN_ANALYSIS_DATA and its stop form: at most 128 bytes from a valid
// pointer, else nothing is sent.
void SendLmDataRef(uint16_t code, const QzsDataRef* ref, const char* port) {
  // Lengths from 0 to 128 are sent; a negative length or 129 sends nothing, and so does a port
  // without a record.
  std::string key;
  if (ref == nullptr || ref->data == nullptr || ref->length < 0 || static_cast<size_t>(ref->length) > kLmDataMax ||
      port == nullptr || !ShownPortKey(port, &key)) {
    return;
  }
  qzstatus::SendLmData(code, common::Bytes(ref->data, static_cast<size_t>(ref->length)), key);
}

// Only an unrequested record is removed, and never the last one. When it is current, the record
// after it becomes current, or the one before it when it is last: with A, B, C, removing C selects
// B, and removing A selects B.
void OnRemovePort(const char* port) {
  State& s = TheInkwatch();
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr || r->requested != 0 || s.ports.size() <= 1) return;
  MonitoredPort* next = nullptr;
  if (IsCurrent(r)) {
    for (auto it = s.ports.begin(); it != s.ports.end(); ++it) {
      if (&*it != r) continue;
      auto after = std::next(it);
      next = after != s.ports.end() ? &*after : (it != s.ports.begin() ? &*std::prev(it) : nullptr);
      break;
    }
  }
  UpdatePrinterMenu(0, r);
  // Whether r is current is read before UnlinkPort, since r is not read after the unlink.
  const bool wasCurrent = IsCurrent(r);
  UnlinkPort(r->port);
  if (wasCurrent) s.current = next;
}

// IsCurrent is false for a null record, so a missing pair or an unknown port returns here, as does
// an unchanged flag. If the ink tab (index 2) is showing, the tab moves to the first one before
// the page is rebuilt.
void OnInkPageFlag(int32_t flag, const QzsNamesPair* pair) {
  State& s = TheInkwatch();
  MonitoredPort* r = pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
  if (!IsCurrent(r) || r->inkPageFlag == flag) return;
  r->inkPageFlag = flag;
  UpdateInkMenuItems();
  if (SelectedTab() == 2 && Frame().tab != nullptr) SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
  UpdateInkTab(pair->driver != nullptr ? pair->driver : r->driver);
  CreatePageDialog();
  RefreshStatusWindow();
  (void)s;
}

// The names are copied before the notice and the confirmation; the pair's driver field is passed
// on as the printer name.
LRESULT OnCancelRequest(const QzsNamesPair* pair) {
  if (pair == nullptr || pair->port == nullptr) return 0;
  const std::string port = pair->port;
  const std::string printer = pair->driver != nullptr ? pair->driver : "";
  SendLmNotice(qzstatus::lmnotice::kCancelRequest, port.c_str());
  ConfirmCancel(port.c_str(), printer.c_str());
  return 0;
}

}  // namespace

// A null record is never current.
bool IsCurrent(const MonitoredPort* r) { return r != nullptr && TheInkwatch().current == r; }

// Only fills Frame's texts; callers apply them. For example, port LPT1 with printer Desk gives the
// title from uiparts followed by " - LPT1", and the printer line "Desk - LPT1".
void FormatSelectionTexts(const MonitoredPort& r) {
  char title[256] = {0};
  LoadStringA(TheInkwatch().uiparts, kPartsTitle, title, sizeof title);
  Frame().windowTitle = std::string(title) + " - " + r.port;
  Frame().printerLine = std::string(r.printer) + " - " + r.port;
}

// LargeInkTank of the large-tank model's printer: -1 (none) becomes 0,
// written back, and repaints the ink page when it is shown.
void ReloadLargeInkTank(MonitoredPort* r) {
  // Only the model with name id 30025 is handled. The value is written back even when unchanged
  // and is kept in the options.
  State& s = TheInkwatch();
  if (NameIdOf(r->driver) != 30025) return;
  int32_t value = qzstatus::ReadLargeInkTank(r->printer);
  // A stored -1 becomes 0, and the ink page is repainted when it is showing.
  if (value == -1) {
    value = 0;
    if (SelectedTab() == 2 && s.currentPage != nullptr) InvalidateRect(s.currentPage, nullptr, true);
  }
  qzstatus::WriteLargeInkTank(r->printer, value);
  s.options.largeInkTank = value;
}

// Does nothing when there is no about box. Otherwise it also re-enables the status window and
// gives it the focus.
void DestroyAboutBox(HWND window) {
  State& s = TheInkwatch();
  if (s.aboutBox == nullptr) return;
  DestroyWindow(s.aboutBox);
  s.aboutBox = nullptr;
  EnableWindow(window, true);
  SetFocus(window);
}

LRESULT StatusWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  namespace m = qzstatus::swm;
  State& s = TheInkwatch();
  switch (message) {
    case WM_CREATE: return OnCreate(window);
    case WM_DESTROY: OnDestroy(window); return 0;
    // The remembered focus child is used while it still exists; otherwise the tab control takes
    // the focus.
    case WM_SETFOCUS:
      if (IsWindowVisible(window)) {
        if (s.focusWindow == nullptr || !IsWindow(s.focusWindow)) s.focusWindow = Frame().tab;
        if (s.focusWindow != nullptr) SetFocus(s.focusWindow);
      }
      return 0;
    case WM_PAINT: {
      // The default paint erases the client area first; the separator is
      // drawn over it.
      const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      DrawFrameSeparator();
      return result;
    }
    case WM_CLOSE: OnClose(window); return 0;
    // The options are saved and 1 lets the session end.
    case WM_QUERYENDSESSION: qzstatus::SaveOptions(&s.options); return 1;
    // The page is shown without activation, and its rebuild is posted so that it runs after the
    // restore has finished.
    case WM_QUERYOPEN:
      if (s.currentPage != nullptr) ShowWindow(s.currentPage, SW_SHOWNA);
      PostMessageA(window, m::kRecreatePage, 0, 0);
      return DefWindowProcA(window, message, wParam, lParam);
    // Positions while hidden or minimized are not kept, so the stored origin stays that of a
    // visible, restored window.
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos != nullptr && IsWindowVisible(window) && !IsIconic(window)) {
        s.options.orgX = pos->x;
        s.options.orgY = pos->y;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Only a selection change on the frame's tab control rebuilds the page.
      if (header != nullptr && header->hwndFrom == Frame().tab && header->code == TCN_SELCHANGE) {
        CreatePageDialog();
        RefreshStatusWindow();
      }
      return 0;
    }
    case WM_COMMAND: OnCommand(window, wParam, lParam); return 0;
    case WM_TIMER:
      switch (wParam) {
        case kTimerBlink: OnBlinkTimer(); break;
        case kTimerClose: OnCloseTimer(window); break;
        case kTimerCourier: OnCourierTimer(window); break;
        case kTimerRename:
          if (s.current != nullptr) CheckPrinterRename(&s.current->remembered);
          break;
        case kTimerCourierCheck: CheckCourier(); break;
        default: break;
      }
      return 0;

    case m::kLmSlotPending: return OnLmSlotPending();
    case m::kPortSeen: OnPortSeen(window, Pair(lParam)); return 0;
    case m::kSelectPort: OnSelectPort(window, Pair(lParam)); return 0;
    // Here wParam is the printer name and lParam the port.
    case m::kPrinterName: OnPrinterName(Text(wParam), Text(static_cast<uintptr_t>(lParam))); return 0;
    case m::kStatusText:
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam)); r != nullptr && wParam != 0) {
        common::CopyBounded(r->statusText, sizeof r->statusText, Text(wParam));
        if (IsCurrent(r)) SetStatusLine(r->statusText);
      }
      return 0;
    case m::kDetailText:
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam)); r != nullptr && wParam != 0) {
        common::CopyBounded(r->detailText, sizeof r->detailText, Text(wParam));
        if (IsCurrent(r)) SetDetailLine(r->detailText);
      }
      return 0;
    case m::kShowWindow:
      // Only the current record is shown. While the window is disabled, for example behind the
      // about box, just the cancel state is updated; wParam is the show command.
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam)); IsCurrent(r)) {
        SetCancelState(r->cancelButtonState);
        if (IsWindowEnabled(window)) {
          ShowStatusWindow(static_cast<int>(wParam));
          ShowGauge(r->gaugeVisible);
        }
      }
      return 0;
    case m::kStatusRecord: OnStatusRecord(reinterpret_cast<const uint8_t*>(wParam), Pair(lParam)); return 0;
    case m::kDetailRecord: OnDetailRecord(reinterpret_cast<const uint8_t*>(wParam), Pair(lParam)); return 0;
    case m::kProgress: OnProgress(static_cast<int32_t>(wParam), ByPort(static_cast<uintptr_t>(lParam))); return 0;
    case m::kCount:
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam))) {
        r->count = static_cast<int32_t>(wParam);
        if (IsCurrent(r)) SetCount(r->count);
      }
      return 0;
    case m::kCartridgeKind:
      OnCartridgeKind(reinterpret_cast<const QzsSlotKind*>(wParam), Text(static_cast<uintptr_t>(lParam)));
      return 0;
    case m::kInkMask: OnInkMask(static_cast<int32_t>(wParam), Pair(lParam)); return 0;
    // Starts the close after a job; OnClose follows once kCloseMs (3000 ms) pass.
    case m::kCloseTimer: SetTimer(window, kTimerClose, kCloseMs, nullptr); return 0;
    case m::kLmData:
      SendLmDataRef(qzstatus::lmnotice::kAnalysisData, reinterpret_cast<const QzsDataRef*>(wParam),
                    Text(static_cast<uintptr_t>(lParam)));
      return 0;
    // The stop form also marks the record unwatched and disables the job controls, even when the
    // data was not sent.
    case m::kLmDataStop:
      SendLmDataRef(qzstatus::lmnotice::kAnalysisDataStop, reinterpret_cast<const QzsDataRef*>(wParam),
                    Text(static_cast<uintptr_t>(lParam)));
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam))) r->watched = 0;
      SetJobControlsState(0);
      return 0;
    case m::kLmCommand:
      if (lParam != 0) {
        const char* port = Text(static_cast<uintptr_t>(lParam));
        qzstatus::SendLmCommand(static_cast<uint16_t>(wParam), LmKey(port), qzstatus::kSmToLmTail);
      }
      return 0;
    case m::kDriverNotice:
      if (std::string key; lParam != 0 && ShownPortKey(Text(static_cast<uintptr_t>(lParam)), &key)) {
        qzstatus::SendDriverNotice(key);
      }
      return 0;
    case m::kRemovePort: OnRemovePort(Text(static_cast<uintptr_t>(lParam))); return 0;
    case m::kCancelButton:
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam))) {
        r->cancelButtonState = static_cast<int32_t>(wParam);
        if (IsCurrent(r)) SetCancelState(r->cancelButtonState);
      }
      return 0;
    case m::kPrinterMenu: UpdatePrinterMenu(static_cast<int>(wParam), ByPort(static_cast<uintptr_t>(lParam))); return 0;
    case m::kGaugeVisible:
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam))) {
        r->gaugeVisible = static_cast<int32_t>(wParam);
        if (IsWindowVisible(window) && IsCurrent(r)) ShowGauge(r->gaugeVisible);
      }
      return 0;
    case m::kCancelJob:
      if (s.current != nullptr) CancelCurrentJob(s.current->port);
      return 0;
    // Both dialogs are closed, and the language monitor is told when a cancel dialog was
    // dismissed. The flag then keeps MainWndProc from bringing the window forward until
    // kUnsuppress clears it.
    case m::kSuppressDialogs:
      DestroyAboutBox(window);
      if (s.cancelDialog != nullptr) {
        DestroyWindow(s.cancelDialog);
        s.cancelDialog = nullptr;
        if (s.current != nullptr) SendLmNotice(qzstatus::lmnotice::kCancelDismissed, s.current->port);
      }
      s.dialogsSuppressed = 1;
      return 0;
    case m::kInkPageFlag: OnInkPageFlag(static_cast<int32_t>(wParam), Pair(lParam)); return 0;
    case m::kErrorCode:
      if (MonitoredPort* r = ByPair(lParam)) r->errorCode = static_cast<int32_t>(wParam);
      return 0;
    case m::kCountDisabled:
      if (MonitoredPort* r = ByPair(lParam)) {
        r->countDisabled = static_cast<int32_t>(wParam);
        if (IsCurrent(r)) SetCountDisabled(r->countDisabled);
      }
      return 0;
    case m::kInkNames:
      if (MonitoredPort* r = ByPair(lParam); r != nullptr && wParam != 0) {
        common::CopyBounded(r->inkNames, sizeof r->inkNames, common::BufferText(Text(wParam), 256));
      }
      return 0;
    case m::kLmOption:
      if (std::string key; lParam != 0 && ShownPortKey(Text(static_cast<uintptr_t>(lParam)), &key)) {
        // The option word goes low byte first: for example, 0x1234 is sent as 0x34, 0x12.
        const uint16_t word = static_cast<uint16_t>(s.options.optionWord);
        const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        qzstatus::SendLmData(qzstatus::lmnotice::kOptionWord, common::Bytes(bytes, 2), key);
      }
      return 0;
    case m::kNothing: return 0;
    case m::kJobEndA: OnJobEndA(window, Pair(lParam)); return 0;
    case m::kAnalysisRequest:
      if (MonitoredPort* r = ByPair(lParam)) {
        // Models in the group get code 12; all other models get code 1.
        const uint16_t code = ModelInGroup(r->remembered.driver, qzstatus::kGroupCode268) ? 12 : 1;
        auto record = BuildAnalysisRequest(qzstatus::kAnalysisKind1, code, r->remembered.driver, r->remembered.port);
        CallStatusAnalysis(record, Pair(lParam));
      }
      return 0;
    case m::kJobEndB: OnJobEndB(window, Text(static_cast<uintptr_t>(lParam))); return 0;
    case m::kUnsuppress: s.dialogsSuppressed = 0; return 0;
    // For a requested record, the close after a job is cancelled, both job-end halves are reset
    // and the stat mode is set again from the remembered request.
    case m::kPortStopped:
      if (MonitoredPort* r = ByPort(static_cast<uintptr_t>(lParam))) {
        s.displayedPortWatched = 0;
        r->watched = 0;
        if (r->requested != 0) {
          KillTimer(window, kTimerClose);
          s.autoClose = 0;
          r->jobEndHalves = {0, 0};
          CallSetStatMode(r->remembered, 1);
        }
      }
      return 0;
    case m::kRecreatePage:
      CreatePageDialog();
      RefreshStatusWindow();
      return 0;
    case m::kComSlotPending: return OnComSlotPending(window);
    case m::kInkInfoFlag:
      // Only the current record, and only a changed flag, repaints.
      if (MonitoredPort* r = ByPair(lParam); IsCurrent(r) && r->inkInfoFlag != static_cast<uint16_t>(wParam)) {
        r->inkInfoFlag = static_cast<uint16_t>(wParam);
        RefreshStatusWindow();
      }
      return 0;
    case m::kCancelRequest: return OnCancelRequest(Pair(lParam));
    case m::kPortKey:
      // Unlike the other messages, this one carries the port in wParam and the key in lParam.
      if (MonitoredPort* r = ByPort(wParam); r != nullptr && lParam != 0) {
        common::CopyBounded(r->portKey, sizeof r->portKey, Text(static_cast<uintptr_t>(lParam)));
      }
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace inkwatch
