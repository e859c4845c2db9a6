// The printer list's requests: the status and device-ID queries of the
// listed printers (status/courier/rosterlist.h), the look-ups they make into
// the watch list, and the printer list's store rules. All on the window
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "platform/windowcore.h"
#include "status/courier/portstate.h"
#include "status/courier/rosterlist.h"
#include "status/shared/records.h"

namespace courier {

struct PortWatchEntry;

// ---- the watches seen from the list ----
// A watch of the port whose last code leaves it active (not 257, 263 or
// 264).
int PortWatchActive(const std::string& port);
// The same, with the watch's driver equal to the driver.
int PortWatchedForDriver(const std::string& port, const std::string& driver);

// ---- the requests ----
// 0 when the query must wait (the message is kept for timer 81), else 1.
int HandleRosterStatusQuery(platform::HWND window, const qzstatus::SlotMessageView& message);
void HandleRosterDeviceIdQuery(const qzstatus::SlotMessageView& message);
void StoreRosterCode(const std::string& printer, const std::string& driver, const std::string& port,
                     const std::string& model, uint16_t code);
void ReleaseRosterEntry(RosterQueryEntry* entry);
void ReleaseRosterPorts();

}  // namespace courier
