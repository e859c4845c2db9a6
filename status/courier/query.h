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

#include <atomic>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "status/courier/ports/ports.h"
#include "status/shared/codes.h"
#include "status/shared/statustext.h"

namespace courier {

// The results (CourierStatus, status/shared/codes.h). 1, 2 and 257 to 268
// travel to the requesters; 0, 1025 and 1026 exist only in the store; 2454
// to 2457 never leave the program.
namespace cs {
using namespace qzstatus::courier;
// The stored and last code of a port whose query gave data.
inline constexpr uint16_t kStored = 0;
}  // namespace cs

enum QueryKind : int { QUERY_POLL = 0, QUERY_STOP = 1, QUERY_ROSTER = 3 };

inline constexpr size_t kMaxModelText = 259;
inline constexpr size_t kMaxDeviceId = 1024;
inline constexpr size_t kMaxReply = 1024;
inline constexpr size_t kReplyBufferSize = kMaxReply + 1;
inline constexpr size_t kMaxAliasText = 11;

// Found flags of ParseDeviceId.
inline constexpr int kFoundMdl = 0x1;
inline constexpr int kFoundCmd = 0x2;
inline constexpr int kFoundSta = 0x4;

// The result of the device-ID parses of one port; values persist between
// reads.
struct DeviceIdRecord {
  std::string mdl;  // at most 259 characters
  int32_t rasterLevel = 0;  // 0, 1 or 3
  int32_t bscc = 0;
  uint32_t sta = 0;
};

// The query state of one port, kept in a watch entry or a listed printer.
struct PortState {
  int32_t type = PORT_OTHER;  // PortType
  PortOps ops{};
  int32_t portClass = PORT_OTHER;  // the type as the entry's owner last classified it
  AbortFlag abort{0};
  int32_t haveData = 0;
  uint16_t commandLength = 0;
  uint8_t command[kMaxReply + 2] = {};
  uint32_t flags = 0;
  std::string expectedModel;  // at most 259 characters
  DeviceIdRecord deviceIdRecord;
  uint8_t deviceIdBuffer[kMaxDeviceId + 1] = {};  // the last ID read, NUL-terminated
  qzstatus::StatusFields fields;
  uint32_t printerKeyTick = 0;
  uint32_t deviceIdTick = 0;
  uint32_t waitTick = 0;
  // What the store last got from this state: the whole rebuilt text (so a
  // change past its first 1024 bytes is still seen), the code and the ID.
  std::string storedText;
  uint16_t storedCode = 0;
  std::string storedDeviceId;
  int32_t siblingFlag = 0;
  std::string alias;  // "QZP" and four digits
  int32_t aliasFlag = 0;
};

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

// The device-ID items MDL, CMD and STA into the record; the found flags.
// An item counts only up to its ";" inside the text: one the text ends in
// is not found. MDL is cut at 259 characters; an STA value of more than
// eight hex digits, or with another character, reads as 240.
int ParseDeviceId(const char* text, size_t length, DeviceIdRecord* record);
// Reads and parses the port's device ID into the state (up to two passes,
// each with one retry 100 ms after a failed or empty read); 1 or 0.
int ReadDeviceId(PortHandle port, DeviceIdRecord* record, PortState* state);

// One query. `reply` holds at least kReplyBufferSize bytes; for code 1 it
// holds the bytes read (a 2-byte big-endian length, then the StatusText),
// NUL-terminated, and *replyLength their count. 0 only for QUERY_STOP.
uint16_t QueryPrinterStatus(PortState* state, uint8_t* reply, uint32_t* replyLength, QueryKind kind,
                            const char* port, const char* printer);
// The printer list's device-ID query: 0 with the ID in `out` (*length in:
// its room, out: the bytes), else a code.
uint16_t QueryDeviceId(PortState* state, uint8_t* out, uint32_t* length, const char* port, const char* printer);

// The retry loop after a failed open: at least two opens 100 ms apart until
// `windowMs` have passed since the loop began; 1 when one succeeded.
int RetryOpen(PortState* state, const char* port, const char* printer, PortHandle* handle,
              uint32_t windowMs);

}  // namespace courier
