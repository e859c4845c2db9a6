// The printer list's entries: one RosterQueryEntry per printer prnroster
// lists, in creation order, and what is looked up and shared on them. The
// printer list's requests (status/courier/roster.h) keep them; the watches,
// the query engine and the language monitor's requests meet the printer
// list here alone: which listed printers have or share a port, the status
// text they take from a watch, and the data they forget. All on the window
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "status/courier/portstate.h"

namespace courier {

// A listed printer.
struct RosterQueryEntry {
  platform::HGLOBAL memory = nullptr;  // the entry's own block
  std::string printer;                 // the list key, compared exactly
  RosterQueryEntry* next = nullptr;
  PortState state;  // its port class tells whether the port is infrared
  std::string port;
  std::string driver;
  uint16_t lastCode = 0;
};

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
// Every listed printer of the port forgets its data: have-data 0, wait
// tick 0, stored code 1025 (the query engine's roster query, the language
// monitor's requests).
void ForgetRosterData(const std::string& port);

}  // namespace courier
