// The printer list's requests: one RosterQueryEntry per listed printer,
// the look-ups the watch code makes into that list, and the printer list's
// store rules. All on the window thread.
#pragma once

#include <cstdint>
#include <string>

#include "status/courier/query.h"

namespace courier {

struct PortWatchEntry;

// A listed printer.
struct RosterQueryEntry {
  std::string printer;  // the list key, compared exactly
  RosterQueryEntry* next = nullptr;
  PortState state;
  std::string port;
  std::string driver;
  uint16_t lastCode = 0;
};

RosterQueryEntry* FindRosterEntry(const std::string& printer);
// A listed printer of this name on this port, or null.
RosterQueryEntry* FindRosterEntryOnPort(const std::string& printer, const std::string& port);
// 1 when a listed printer has the port.
int PortInRoster(const std::string& port);
// 1 when a listed printer shares the port with the driver (same port, and
// the same driver or an infrared port under WF_ALLOW_IRCOM).
int PortSharedByRoster(const std::string& port, const std::string& driver);
// Every listed printer of this port and driver takes the text into its
// fields, with the have-data flag and wait tick; every other one on the
// port that is infrared under WF_ALLOW_IRCOM takes the text only. A null
// text shares only the flag and tick.
void ShareRosterFields(const std::string& port, const std::string& driver, const uint8_t* text, size_t length,
                       int32_t haveData, uint32_t waitTick);
// Every listed printer of the port forgets its data.
void ForgetRosterData(const std::string& port);
// Drops every listed printer (the list goes down).
void ClearRoster();

}  // namespace courier
