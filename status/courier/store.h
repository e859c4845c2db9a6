// The printer status store: what portcourier publishes per port and per
// printer model under HKLM "...\QZ Language Monitor (US)\PrinterStatus".
//
// Callers rely on:
// - A port key is the port name without a final ":", or the state's alias
//   when its alias flag is set. Every operation does nothing when a port,
//   model or driver name is empty or longer than 256 characters, or when
//   the alias flag is set and the alias is empty.
// - Each PortState remembers what it last wrote (the rebuilt text, the code,
//   the device ID) and writes that would change nothing are skipped.
// - A key that cannot be opened or created skips the operation; a released
//   port or model whose key does not exist stays absent (1025 never creates
//   keys). Each operation answers false when a registry call it needed
//   failed (a missing key that the code only opens is no failure), and
//   remembers a text or device ID only once it is written.
// - StoreAsOne makes a group of them one transaction: a reader sees all of
//   it or none. When any of it failed, or the commit did, the state's
//   memory of what the store holds is put back and no longer trusted: the
//   group is tried once more skipping nothing, and when that fails too it
//   is logged, said once on standard error (until a group of the port is
//   taken again), and left to the port's next write, which also skips
//   nothing (the next polling cycle writes everything the store lacks: the
//   status values and "UpdateTime" even when the text is the same, the
//   device ID, the model for the driver when the watch's start could not
//   write it). A group that cannot begin (another writer held the database
//   past the busy time-out) writes nothing and is left to the next write
//   likewise.
// - Polling threads write their own port's keys while holding their entry's
//   lock; the window thread writes for the language monitor and the
//   printer list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "status/courier/portstate.h"

namespace courier {

inline constexpr size_t kMaxStoreName = 256;

// "Monitoring" for a stored code.
uint32_t MonitoringStateFor(uint16_t code);

bool StoreModelForDriver(const std::string& model, const std::string& driver);
bool StorePortState(const std::string& port, uint16_t code, const uint8_t* deviceId, PortState* state);
bool StoreMonitoringState(uint16_t code, const std::string& model, const std::string& driver, PortState* state,
                          const std::string& port);
bool StoreReferenceFlag(const std::string& port, uint32_t value, PortState* state);
bool StoreReferenceStatusFlag(const std::string& port, const std::string& model, uint32_t value, PortState* state);
bool MarkPortInUse(const std::string& port, PortState* state);
// 1 when the port's "SSR Clear Flag" was set (it is cleared), else 0.
int TakeSsrClearFlag(const std::string& port, PortState* state);
bool StoreLmDeviceId(const std::string& port, const uint8_t* deviceId, PortState* state);
// Zeroes the flags of every port key (and with models, of every model key)
// where they exist: at start (1) and when Windows asks to end (0).
void ResetStatusFlags(int withModels);

// Runs `writes` (store operations of one port and state, true when all
// succeeded) as one transaction, as said above; `what` names it in the
// log. Inside another group it runs within that one. True when it is in
// the store.
bool StoreAsOne(PortState* state, const std::string& port, const char* what, const std::function<bool()>& writes);

// One polling cycle's or own roster query's record, except code 2455: the
// reference status flag first when the state's sibling flag is set, last
// (as 0) otherwise; one StoreAsOne group.
bool RecordCycle(const std::string& port, uint16_t code, const std::string& model, const std::string& driver,
                 PortState* state);

}  // namespace courier
