// The printer list's requests: one RosterQueryEntry per listed printer,
// the look-ups the watch code makes into that list, and the printer list's
// store rules. All on the window thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "platform/windowcore.h"
#include "status/courier/portstate.h"
#include "status/shared/records.h"

namespace courier {

struct PortWatchEntry;

// A listed printer.
struct RosterQueryEntry {
  platform::HGLOBAL memory = nullptr;  // the entry's own block
  std::string printer;  // the list key, compared exactly
  RosterQueryEntry* next = nullptr;
  PortState state;  // its port class tells whether the port is infrared
  std::string port;
  std::string driver;
  uint16_t lastCode = 0;
};

// ---- the list ----
RosterQueryEntry* FindRosterEntry(const std::string& printer);
// Appends a zero-filled entry; null when it cannot be had.
RosterQueryEntry* CreateRosterEntry(const std::string& printer);
void RemoveRosterEntry(const std::string& printer);
// Frees every entry (the list goes down).
void ClearRoster();
// A listed printer of this name on this port, or null.
RosterQueryEntry* FindRosterEntryOnPort(const std::string& printer, const std::string& port);
// 1 when a listed printer has the port.
int PortInRoster(const std::string& port);
// 1 when a listed printer other than `printer` has the port.
int PortInOtherRosterEntry(const std::string& printer, const std::string& port);
// 1 when a listed printer shares the port with the driver: the same port,
// and the same driver or an infrared port under WF_ALLOW_IRCOM.
int PortSharedByRoster(const std::string& port, const std::string& driver);
int PortSharedByOtherRosterEntry(const std::string& printer, const std::string& port, const std::string& driver);
// Every listed printer of this port and driver takes the text into its
// fields, with the have-data flag and wait tick; every other one on the
// port that is infrared under WF_ALLOW_IRCOM takes the text only. A null
// text shares only the flag and tick.
void ShareRosterFields(const std::string& port, const std::string& driver, const uint8_t* text, size_t length,
                       int32_t haveData, uint32_t waitTick);
// From the first entry of another printer that shares E's port: its last
// code, have-data flag and status fields.
void CopySharedRosterState(RosterQueryEntry* entry);
// Removes every entry whose printer is no longer a spooler printer.
void DropStaleRosterEntries();

// ---- the watches seen from the list ----
// A watch of the port whose last code is not 257, 263 or 264.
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
