// Monitored ports: one record per port the window shows, and the watches
// portcourier keeps for them.
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/log.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/shared/locate.h"
#include "status/shared/records.h"
#include "status/shared/watchrequest.h"
#include "status/window/frame.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

using namespace platform;

namespace {

// Keeps one record per shown port in State::ports, and the watches the courier holds for those
// ports. ApplyMonitorRequest takes a request, normalizes its port and updates the record. It then
// calls StartPortMonitoring, which starts the courier if needed, shows the port, and sends a start
// or restart watch built by BuildWatchRequest. Finally it stores the request in the record and
// saves the startup state. SendWatch remembers which courier window a watch reached. CheckCourier
// compares that window with the one found now; when they differ it restarts the courier and
// resends each watch, or else reports the watched ports as not answering once.
bool SameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void CopyRequestInto(MonitoredPort* r, const Request& request) {
  // The whole request is kept, and the three names are also copied into the record's own buffers
  // within their sizes.
  r->remembered = request;
  common::CopyBounded(r->port, sizeof r->port, request.port);
  common::CopyBounded(r->driver, sizeof r->driver, request.driver);
  common::CopyBounded(r->printer, sizeof r->printer, request.printer);
}

void Repaint() {
  // Invalidates the whole client area so the window redraws, and does nothing when there is no
  // window.
  if (TheInkwatch().statusWindow != nullptr) InvalidateRect(TheInkwatch().statusWindow, nullptr, true);
}

}  // namespace

// A linear, exact, case-sensitive search that returns the first match, or null for a null name or
// no match.
MonitoredPort* FindMonitoredPort(const char* port) {
  if (port == nullptr) return nullptr;
  for (MonitoredPort& r : TheInkwatch().ports) {
    if (std::strcmp(r.port, port) == 0) return &r;
  }
  return nullptr;
}

MonitoredPort* CreateMonitoredPort(const char* port, const char* driver) {
  State& s = TheInkwatch();
  MonitoredPort& r = s.ports.emplace_back();
  // Only a record appended to an empty list gets headFlag 1.
  r.headFlag = s.ports.size() == 1 ? 1 : 0;
  common::CopyBounded(r.port, sizeof r.port, port);
  common::CopyBounded(r.driver, sizeof r.driver, driver);
  common::CopyBounded(r.remembered.port, sizeof r.remembered.port, port);
  common::CopyBounded(r.remembered.driver, sizeof r.remembered.driver, driver);
  // OnInkMask compares each incoming mask with inkMask, so any mask other than this starting value
  // counts as a change.
  r.inkMask = -32768;
  r.inkPageFlag = -1;
  return &r;
}

void UnlinkPort(const char* port) {
  State& s = TheInkwatch();
  for (auto it = s.ports.begin(); it != s.ports.end(); ++it) {
    if (std::strcmp(it->port, port) != 0) continue;
    // The picture library is freed only when it was really loaded, then set to kPictureFailed
    // before erasing. Only the first record with the name is removed.
    if (it->pictureLibrary != nullptr && it->pictureLibrary != kPictureFailed) FreeLibrary(it->pictureLibrary);
    it->pictureLibrary = kPictureFailed;
    // Clearing these pointers keeps s.current and s.closeRecord from pointing at an erased record.
    if (s.current == &*it) s.current = nullptr;
    if (s.closeRecord == &*it) {
      s.closeRecord = nullptr;
      s.closeRecordFlag = 0;
    }
    s.ports.erase(it);
    // The first remaining record always carries headFlag 1 after a removal.
    if (!s.ports.empty()) s.ports.front().headFlag = 1;
    return;
  }
}

size_t BuildWatchRequest(const Request& request, std::vector<uint8_t>* block) {
  block->clear();
  const ModelEntry* m = FindModelEntry(request.driver);
  // An unknown driver, or a model with no command, gives an empty block and 0, which every caller
  // reads as no watch to send.
  if (m == nullptr || m->command == nullptr) return 0;
  qzstatus::WatchRequest w;
  w.interval = 2000;
  w.flags = m->watchFlags;
  w.modelWord = 0;
  w.printer = std::string(common::BufferText(request.printer, sizeof request.printer));
  w.model = m->shortName;
  w.command.assign(m->command->bytes, m->command->bytes + m->command->length);
  *block = qzstatus::BuildWatchRequest(w);
  return block->size();
}

int StartPortMonitoring(Request* request, int start) {
  State& s = TheInkwatch();
  // 1. portcourier.
  int started = qzstatus::StartCourier(&s.link);
  // A -2 from StartCourier returns straight away: nothing is shown, and the record and startup
  // state are left untouched.
  if (started == -2) return -2;
  if (started == 1) qzstatus::WaitCourierReady(&s.link);
  // 2. The versions.
  s.versionMismatch = CheckJobtalkVersion() == 1 ? 0 : 1;
  // 3. The port is shown.
  ShowPortStatus(*request);
  Repaint();
  if (s.versionMismatch != 0 || s.link.courierNotReady != 0) {
    // 4. No watch: statcore is told why.
    const uint16_t code = s.versionMismatch != 0 ? 35 : 1;
    auto r = BuildAnalysisRequest(qzstatus::kAnalysisKind1, code, request->driver, request->port);
    const QzsNamesPair pair{nullptr, nullptr};
    CallStatusAnalysis(r, &pair);
    Repaint();
  } else {
    // 5. The watch.
    std::vector<uint8_t> block;
    if (BuildWatchRequest(*request, &block) > 0) {
      // A start of 1 sends kStart; any other value sends kRestart.
      const uint16_t command = start == 1 ? qzstatus::watch::kStart : qzstatus::watch::kRestart;
      // The retry timer is armed only when SendWatch reports the command due and the window
      // exists.
      if (SendWatch(command, *request, block) && s.statusWindow != nullptr) {
        SetTimer(s.statusWindow, kTimerCourier, kCourierRetryMs, nullptr);
      }
    }
  }
  // 6. The port's record remembers the request.
  MonitoredPort* r = FindMonitoredPort(request->port);
  if (r == nullptr) return 0;
  CopyRequestInto(r, *request);
  r->requested = 1;
  r->watched = 1;
  r->hasData = 0;
  return SaveStartupState();
}

int StopPortMonitoring(const Request& request) {
  // kStop goes with an empty block, and the result is 1 whatever the send did.
  qzstatus::SendWatchCommand(&TheInkwatch().link, qzstatus::watch::kStop, request.driver, request.port, {});
  return 1;
}

bool SendWatch(uint16_t command, const Request& request, common::Bytes block) {
  State& s = TheInkwatch();
  bool written = false;
  // The function returns due, while written alone decides what CheckCourier will compare against
  // next.
  const bool due = qzstatus::SendWatchCommand(&s.link, command, request.driver, request.port, block, &written);
  // A watch that reached no slot (portcourier not up yet, or gone) counts
  // as lost: the next check sends it again.
  s.courierWindow = written ? FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle)
                            : kWatchNotDelivered;
  return due;
}

void CheckCourier() {
  State& s = TheInkwatch();
  // Nothing was sent to a portcourier, or no watch was asked for.
  if (s.courierWindow == nullptr || s.versionMismatch != 0 || s.link.courierNotReady != 0) return;
  // The ports portcourier watches for this window, by name: the records may
  // change while a box is up or while statcore is called.
  auto watchedPorts = [&s] {
    std::vector<std::string> ports;
    for (const MonitoredPort& r : s.ports) {
      if (r.requested == 1 && r.watched == 1) ports.emplace_back(r.port);
    }
    return ports;
  };
  // Without a requested and watched port there is nothing to resend.
  if (watchedPorts().empty()) return;
  HWND now = FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle);
  // The same window that took the last watch means the courier was not lost.
  if (now == s.courierWindow) return;
  // Lost: started again (unless another one runs already), then every watch
  // as at start-up.
  QZ_LOG("inkwatch", "portcourier lost; its watches are sent again");
  // A misplaced program is not started again (its box was shown once).
  int started = -1;
  // started stays -1 when another courier window already exists, so nothing is started and the
  // watches are only sent again.
  if (now == nullptr) started = qzstatus::IsMisplaced(qzstatus::kCourierFile) ? -2 : qzstatus::StartCourier(&s.link);
  if (started == 1) qzstatus::WaitCourierReady(&s.link);
  if (started != -2 && s.link.courierNotReady == 0) {
    bool delivered = true;
    for (const std::string& port : watchedPorts()) {
      const MonitoredPort* r = FindMonitoredPort(port.c_str());
      std::vector<uint8_t> block;
      // A record gone meanwhile, or one with no watch block, is skipped and does not count against
      // delivered.
      if (r == nullptr || BuildWatchRequest(r->remembered, &block) == 0) continue;
      const Request request = r->remembered;
      bool written = false;
      qzstatus::SendWatchCommand(&s.link, qzstatus::watch::kStart, request.driver, request.port, block, &written);
      delivered = delivered && written;
    }
    now = FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle);
    // Success needs a window now, every resend written and the link ready. Then the new window is
    // remembered, and courierLost is cleared so a later loss is reported again.
    if (now != nullptr && delivered && s.link.courierNotReady == 0) {
      s.courierWindow = now;
      s.courierLost = 0;
      return;
    }
  }
  // It cannot be had: the printers are not answering (once), and the next
  // check tries again, unless portcourier could not be started at all
  // (misplaced or missing: that waits for the next watch sent).
  if (started == -2) s.courierWindow = nullptr;
  // courierLost makes the no-answer messages go out once per loss; it is cleared only on a
  // successful resend.
  if (s.courierLost != 0) return;
  s.courierLost = 1;
  QZ_LOG("inkwatch", "portcourier cannot be had; the watched ports are not answering");
  for (const std::string& port : watchedPorts()) {
    const MonitoredPort* r = FindMonitoredPort(port.c_str());
    if (r == nullptr) continue;
    std::vector<uint8_t> message;
    // Each watched port gets a message built with the courier's kNoAnswer code, passed to
    // ForwardCourierMessage.
    if (qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, qzstatus::courier::kNoAnswer, r->driver, r->port,
                                   {}, &message)) {
      ForwardCourierMessage(message);
    }
  }
}

int ShowPortStatus(const Request& request) {
  State& s = TheInkwatch();
  auto r = BuildAnalysisRequest(qzstatus::kAnalysisKind2, 64, request.driver, request.port);
  const QzsNamesPair pair{request.port, request.driver};
  CallStatusAnalysis(r, &pair);
  // displayHold, set by ApplyMonitorRequest, keeps the display on the shown port while another
  // port is added.
  if (s.displayHold == 0) CallCurDispPort(request.port, request.driver);
  if (s.statusWindow != nullptr) {
    SendMessageA(s.statusWindow, qzstatus::swm::kCancelButton, 1, reinterpret_cast<LPARAM>(request.port));
    SendMessageA(s.statusWindow, qzstatus::swm::kPrinterName, reinterpret_cast<WPARAM>(request.printer),
                 reinterpret_cast<LPARAM>(request.port));
  }
  // The job controls follow displayedPortWatched only when the request's port is the current one.
  if (s.current != nullptr && SameText(s.current->port, request.port)) SetJobControlsState(s.displayedPortWatched);
  if (s.statusWindow != nullptr) {
    // An iconic start minimizes the window; otherwise the window is shown only if it is hidden.
    // The function always returns 1.
    if (s.iconicStart != 0) {
      ShowWindow(s.statusWindow, SW_MINIMIZE);
    } else if (!IsWindowVisible(s.statusWindow)) {
      ShowStatusWindow(8);
    }
  }
  return 1;
}

void ApplyMonitorRequest(Request* request) {
  State& s = TheInkwatch();
  // Normalizing first makes the lookup and the stored record use the same form of the name.
  qzstatus::NormalizePortName(request->port, sizeof request->port);
  MonitoredPort* r = FindMonitoredPort(request->port);
  if (r == nullptr) {
    // 2. A port without a record yet.
    if (!s.ports.empty()) {
      // If the shown port is not watched, the display stays on it and the job controls get
      // displayedPortWatched 0; otherwise the display may move to the new port.
      if (s.current != nullptr && s.current->watched == 0) {
        s.displayHold = 1;
        s.displayedPortWatched = 0;
      } else {
        s.displayHold = 0;
        s.displayedPortWatched = 1;
      }
    } else {
      s.displayHold = 0;
    }
    StartPortMonitoring(request, 1);
    // Cleared afterwards, so the hold lasts for this one start only.
    s.displayHold = 0;
    return;
  }
  const bool current = s.current == r;
  const bool sameDriver = SameText(r->driver, request->driver);
  if (r->watched != 0) {
    if (!sameDriver) {
      // 3. Another driver on a watched port.
      if (r->hasData != 0) return;
      r->watched = 1;
      // Zeroing word 1 of both records makes the next status and detail records differ in code, so
      // they are shown.
      std::memset(r->recordA.data(), 0, 4);
      std::memset(r->recordB.data(), 0, 4);
      // The forgotten picture library is freed, not leaked.
      if (r->pictureLibrary != nullptr && r->pictureLibrary != kPictureFailed) FreeLibrary(r->pictureLibrary);
      r->pictureLibrary = nullptr;
      StartPortMonitoring(request, 0);
    } else if (!SameText(r->printer, request->printer)) {
      // 4. Another printer.
      if (s.statusWindow != nullptr) {
        SendMessageA(s.statusWindow, qzstatus::swm::kPrinterName, reinterpret_cast<WPARAM>(request->printer),
                     reinterpret_cast<LPARAM>(request->port));
      }
      r->remembered = *request;
      if (!current) {
        // A port not on display drops the old printer's ink mask and cartridge slots.
        r->inkMask = -32768;
        r->cartridgeSlots = {0, 0};
      }
      StartPortMonitoring(request, 0);
    } else if (!current && s.current != nullptr && s.current->watched != 0) {
      // 5. The same printer, shown elsewhere.
      SelectPortFromMenu(request->port);
    }
    return;
  }
  // 6. A port the language monitor reports on.
  r->remembered = *request;
  r->requested = 1;
  if (sameDriver && !current) SelectPortFromMenu(request->port);
}

void SelectPortFromMenu(const char* port) {
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr || TheInkwatch().statusWindow == nullptr) return;
  // The selection goes through the window's WM_COMMAND handler with the record's menuId, as a menu
  // choice would.
  SendMessageA(TheInkwatch().statusWindow, WM_COMMAND, static_cast<WPARAM>(r->menuId), 0xFFFF);
}

int SaveStartupState() {
  State& s = TheInkwatch();
  qzstatus::SaveOptions(&s.options);
  for (const MonitoredPort& r : s.ports) {
    if (r.requested == 1 && r.watched == 1) {
      // Only records that are both requested and watched are added to the startup state before the
      // registration is updated.
      qzstatus::RememberLptStartup(&s.startup, r.remembered);
      qzstatus::RememberUsbStartup(&s.startup, r.remembered);
    }
  }
  return qzstatus::UpdateStartupRegistration(s.requestMode, &s.options, &s.startup);
}

}  // namespace inkwatch
