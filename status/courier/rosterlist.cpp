// The printer list's entries and what is looked up and shared on them.
#include "status/courier/rosterlist.h"

#include "platform/log.h"
#include "platform/registry.h"
#include "status/courier/blocks.h"
#include "status/courier/courier.h"
#include "status/courier/ports/ports.h"
#include "status/shared/codes.h"
#include "status/shared/regpaths.h"
#include "status/shared/statustext.h"
#include "status/shared/watchrequest.h"

namespace courier {

using namespace platform;

namespace {

// An entry on an infrared port whose request flags allow infrared sharing shares its port with any
// driver, not only its own.
bool InfraredShared(const RosterQueryEntry* e) {
  return e->state.portClass == PORT_IRCOM && (e->state.flags & qzstatus::watchflag::kAllowIrcom) != 0;
}

// An entry shares when it is on the port and either has the same driver or is infrared-shared; in
// that second case the driver is ignored.
bool Shares(const RosterQueryEntry* e, const std::string& port, const std::string& driver) {
  return e->port == port && (e->driver == driver || InfraredShared(e));
}

// The next link is read before `f` runs, so `f` may unlink and free the current entry, as
// DropStaleRosterEntries does.
template <class F>
void ForEach(F f) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr;) {
    RosterQueryEntry* next = e->next;
    f(e);
    e = next;
  }
}

// A printer exists when its key below the printers path opens for reading under HKLM. An empty
// name is refused before any open is tried.
bool IsPrinter(const std::string& printer) {
  HKEY key = nullptr;
  std::string path = std::string(qzstatus::regpath::kPrinters) + "\\" + printer;
  if (printer.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

RosterQueryEntry* FindRosterEntry(const std::string& printer) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e->printer == printer) return e;
  }
  return nullptr;
}

// New entries go at the tail, so the list keeps creation order. When the record cannot be
// allocated, the result is null and the list is unchanged.
RosterQueryEntry* CreateRosterEntry(const std::string& printer) {
  auto* e = NewRecord<RosterQueryEntry>();
  if (e == nullptr) return nullptr;
  e->printer = printer;
  RosterQueryEntry** tail = &TheCourier().roster;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = e;
  return e;
}

// Only the first entry with this printer name is unlinked and freed; a name that is not listed
// changes nothing.
void RemoveRosterEntry(const std::string& printer) {
  for (RosterQueryEntry** link = &TheCourier().roster; *link != nullptr; link = &(*link)->next) {
    RosterQueryEntry* e = *link;
    if (e->printer != printer) continue;
    *link = e->next;
    FreeRecord(e);
    return;
  }
}

void ClearRoster() {
  while (RosterQueryEntry* e = TheCourier().roster) {
    TheCourier().roster = e->next;
    FreeRecord(e);
  }
}

RosterQueryEntry* FindRosterEntryOnPort(const std::string& printer, const std::string& port) {
  RosterQueryEntry* e = FindRosterEntry(printer);
  return e != nullptr && e->port == port ? e : nullptr;
}

int PortInRoster(const std::string& port) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e->port == port) return 1;
  }
  return 0;
}

// Only the port is compared, not the driver, so an entry of another printer with another driver
// still counts.
int PortInOtherRosterEntry(const std::string& printer, const std::string& port) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e->printer != printer && e->port == port) return 1;
  }
  return 0;
}

int PortSharedByRoster(const std::string& port, const std::string& driver) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (Shares(e, port, driver)) return 1;
  }
  return 0;
}

int PortSharedByOtherRosterEntry(const std::string& printer, const std::string& port, const std::string& driver) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e->printer != printer && Shares(e, port, driver)) return 1;
  }
  return 0;
}

// Each entry on the port that shares it gets the text parsed into its fields; a null text leaves
// the fields as they are. haveData and waitTick go only to entries with the same driver, not to
// infrared-shared ones.
void ShareRosterFields(const std::string& port, const std::string& driver, const uint8_t* text, size_t length,
                       int32_t haveData, uint32_t waitTick) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e->port != port) continue;
    const bool same = e->driver == driver;
    if (!same && !InfraredShared(e)) continue;
    if (text != nullptr) qzstatus::ParseStatusFields(&e->state.fields, common::Bytes(text, length));
    if (same) {
      e->state.haveData = haveData;
      e->state.waitTick = waitTick;
    }
  }
}

void ForgetRosterData(const std::string& port) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e->port != port) continue;
    // Every entry on the port is reset, whatever its driver, and its stored code becomes the
    // released code.
    e->state.haveData = 0;
    e->state.waitTick = 0;
    e->state.storedCode = cs::kPortReleased;
  }
}

// Only the first sharing entry of another printer is copied, then the loop stops; with none, the
// entry keeps its own state.
void CopySharedRosterState(RosterQueryEntry* entry) {
  for (RosterQueryEntry* e = TheCourier().roster; e != nullptr; e = e->next) {
    if (e == entry || e->printer == entry->printer || !Shares(e, entry->port, entry->driver)) continue;
    entry->lastCode = e->lastCode;
    entry->state.haveData = e->state.haveData;
    entry->state.fields = e->state.fields;
    return;
  }
}

void DropStaleRosterEntries() {
  ForEach([](RosterQueryEntry* e) {
    if (!IsPrinter(e->printer)) {
      QZ_LOG("courier", "listed printer \"%s\" is gone", e->printer.c_str());
      // The name is copied first, because RemoveRosterEntry frees `e`, and a reference into its
      // printer would then dangle during the search.
      RemoveRosterEntry(std::string(e->printer));
    }
  });
}

}  // namespace courier
