// The status query engine: one query of one port (check, open, device ID,
// status command, reply, close) turned into one CourierStatus code, and the
// device-ID query of the printer list.
//
// Callers rely on:
// - A query runs on the thread that calls it: a polling thread holding its
//   entry's lock, or the window thread. It reads the process-wide
//   coexistence mode, which is set once before any thread starts.
// - Every wait of a query runs on the platform clock and is bounded; the
//   state's abort flag ends the read tries and the waits between write
//   attempts early.
// - Ticks are compared as unsigned 32-bit differences, so every window
//   holds across the wrap of GetTickCount; a tick that would be stored as 0
//   is stored as 1, since 0 means "none".
// - A port that was opened is always closed before the result is returned.
#pragma once

#include <cstdint>

#include "status/courier/portstate.h"

namespace courier {

// The current tick as a stored tick: 0 becomes 1.
uint32_t TickNow();
// True when more than `ms` have passed since `tick` (unsigned difference).
bool TickPast(uint32_t tick, uint32_t ms);

// 1 when "Attributes" of the printer's spooler key has bit 0x800, 0 when
// not (or the value is missing), -1 when the key cannot be opened.
int IsBidiEnabled(const char* printer);
// 0 when the port and printer may be queried, else a code. `printerKeyTick`
// null for roster queries (no grace for a missing printer key).
uint16_t CheckPortAvailability(uint32_t flags, const char* port, const char* printer, uint32_t* printerKeyTick,
                               int32_t storedType);
// SelectPortOps into a query state: its type and operations.
int32_t SelectPortOps(const char* port, PortState* state);

// Reads and parses the port's device ID into the state (up to two passes,
// each with one retry 100 ms after a failed or empty read); 1 or 0.
int ReadDeviceId(PortHandle port, DeviceIdRecord* record, PortState* state);

// One query. `reply` holds at least kReplyBufferSize bytes; for code 1 it
// holds the bytes read (a 2-byte big-endian length, then the StatusText),
// NUL-terminated, and *replyLength their count. 0 only for QUERY_STOP.
uint16_t QueryPrinterStatus(PortState* state, uint8_t* reply, uint32_t* replyLength, QueryKind kind, const char* port,
                            const char* printer);
// The printer list's device-ID query: 0 with the ID in `out` (*length in:
// its room, out: the bytes), else a code.
uint16_t QueryDeviceId(PortState* state, uint8_t* out, uint32_t* length, const char* port, const char* printer);

}  // namespace courier
