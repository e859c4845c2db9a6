// The port list as a whole: closing every watched port, following a
// printer's rename, and cancelling the current job of a port.
#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/log.h"
#include "platform/windowcore.h"
#include "status/shared/codes.h"
#include "status/shared/settings.h"
#include "status/shared/spoolerseam.h"
#include "status/window/display.h"

namespace inkwatch {

using namespace platform;

// Operations over the whole list of monitored ports in the shared state. CloseAllPorts stops and
// forgets each port that is both requested and watched, then picks a new current port if the shown
// one went. CheckPrinterRename matches a request against the spooler's printer rows and passes on
// a new printer name, restarting the watch when the current port is watched. CancelCurrentJob asks
// the spooler to cancel the job id reported for a port. All three work on the State from
// TheInkwatch and find records by port name through FindMonitoredPort.
int CloseAllPorts() {
  State& s = TheInkwatch();
  // The records present now, in list order (closing one unlinks it).
  std::vector<std::string> ports;
  // Each name is looked up again below, so no reference to a record is held across UnlinkPort.
  for (const MonitoredPort& r : s.ports) ports.emplace_back(r.port);
  bool currentClosed = false;
  for (const std::string& port : ports) {
    MonitoredPort* r = FindMonitoredPort(port.c_str());
    // A port that is not both requested and watched is left in the list, so the list can still
    // hold records afterwards.
    if (r == nullptr || r->requested != 1 || r->watched != 1) continue;
    const Request remembered = r->remembered;
    StopPortMonitoring(remembered);
    CallStatPortClose(r->port);
    qzstatus::RememberLptStartup(&s.startup, remembered);
    qzstatus::RememberUsbStartup(&s.startup, remembered);
    UpdatePrinterMenu(0, r);
    // This is tested before unlinking, because UnlinkPort clears s.current when it points at this
    // record.
    if (s.current == r) currentClosed = true;
    UnlinkPort(port.c_str());
  }
  // Returns 1 when no record remains, and then leaves s.current as UnlinkPort set it.
  if (s.ports.empty()) return 1;
  if (currentClosed) {
    // The last remaining record becomes current, and its port and driver are sent to
    // CallCurDispPort.
    s.current = &s.ports.back();
    CallCurDispPort(s.current->port, s.current->driver);
  }
  return 0;
}

int CheckPrinterRename(Request* request) {
  State& s = TheInkwatch();
  if (request == nullptr || request->printer[0] == ' ') return 0;
  std::vector<uint8_t> storage;
  uint32_t count = 0;
  // PrinterRows views into storage, so storage must outlive rows.
  if (!qzstatus::ReadPrinterRows(&storage, &count)) return 0;
  const qzstatus::PrinterInfo2* rows = qzstatus::PrinterRows(storage);
  // A null name field reads as an empty view, so the comparisons below never dereference null.
  auto text = [](const char* p) { return p != nullptr ? std::string_view(p) : std::string_view(); };
  // The printers of the request's driver; when several, those on its port
  // too; when still several, the one of the request's name, else the last
  // of those (never a printer of another driver or port).
  std::vector<const qzstatus::PrinterInfo2*> byDriver;
  for (uint32_t i = 0; i < count; ++i) {
    if (text(rows[i].pDriverName) == request->driver) byDriver.push_back(&rows[i]);
  }
  // No printer of this driver leaves the name unchanged and returns 0.
  if (byDriver.empty()) return 0;
  const qzstatus::PrinterInfo2* picked = nullptr;
  if (byDriver.size() == 1) {
    picked = byDriver[0];
  } else {
    std::vector<const qzstatus::PrinterInfo2*> byPort;
    for (const auto* row : byDriver) {
      if (text(row->pPortName) == request->port) byPort.push_back(row);
    }
    // Example: rows P1 on USB001 and P2 on USB002 share the driver; a request on USB002 gives
    // byPort = {P2}, so P2 is picked. A request on LPT1 gives an empty byPort and returns 0.
    if (byPort.empty()) return 0;
    if (byPort.size() == 1) {
      picked = byPort[0];
    } else {
      for (const auto* row : byPort) {
        if (text(row->pPrinterName) == request->printer) {
          picked = row;
          break;
        }
      }
      if (picked == nullptr) picked = byPort.back();
    }
  }
  const std::string_view name = text(picked->pPrinterName);
  if (name != request->printer) {
    // CopyBounded keeps the copy within the request's printer buffer.
    common::CopyBounded(request->printer, sizeof request->printer, name);
    QZ_LOG("inkwatch", "printer of %s renamed to %s", request->port, request->printer);
    CallSetPrinterName(request->port, request->printer);
    MonitoredPort* r = s.current;
    // This tests the current record, not the record of request->port.
    if (r != nullptr && r->requested == 1 && r->watched == 1) {
      if (s.statusWindow != nullptr) {
        SendMessageA(s.statusWindow, qzstatus::swm::kPrinterName, reinterpret_cast<WPARAM>(request->printer),
                     reinterpret_cast<LPARAM>(request->port));
      }
      std::vector<uint8_t> block;
      // The rebuilt block carries the new printer name, which BuildWatchRequest takes from
      // request->printer.
      if (BuildWatchRequest(*request, &block) > 0) {
        SendWatch(qzstatus::watch::kRestart, *request, block);
      }
    }
  }
  // Returns 1 whenever a printer was picked, whether or not its name changed.
  return 1;
}

void CancelCurrentJob(const char* port) {
  State& s = TheInkwatch();
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr) return;
  // The cancel button state changes only when this port is the one shown.
  if (s.current == r) {
    r->cancelButtonState = 1;
    SetCancelState(1);
  }
  const uint32_t job = CallGetJobID(r->port);
  // A job id of 0 sends nothing. A failed cancel is only logged with GetLastError and is not
  // retried.
  if (job != 0 && !qzstatus::SpoolerCancelJob(r->printer, job)) {
    QZ_LOG("inkwatch", "job %u of %s not cancelled (%u)", job, r->printer, GetLastError());
  }
}

}  // namespace inkwatch
