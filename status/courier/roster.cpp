// The printer list. Until its requests are answered no printer is listed,
// so every look-up of the watch code finds none.
#include "status/courier/roster.h"

#include "status/courier/courier.h"

namespace courier {

RosterQueryEntry* FindRosterEntry(const std::string&) { return nullptr; }
RosterQueryEntry* FindRosterEntryOnPort(const std::string&, const std::string&) { return nullptr; }
int PortInRoster(const std::string&) { return 0; }
int PortSharedByRoster(const std::string&, const std::string&) { return 0; }
void ShareRosterFields(const std::string&, const std::string&, const uint8_t*, size_t, int32_t, uint32_t) {}
void ForgetRosterData(const std::string&) {}
void ClearRoster() {}

}  // namespace courier
