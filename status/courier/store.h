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
// - Registry failures are silent: a key that cannot be opened or created
//   skips the operation; a released port or model whose key does not exist
//   stays absent (1025 never creates keys).
// - Polling threads write their own port's keys while holding their entry's
//   lock; the window thread writes for the language monitor and the
//   printer list.
#pragma once

#include <cstdint>
#include <string>

#include "status/courier/query.h"

namespace courier {

inline constexpr size_t kMaxStoreName = 256;

// "Monitoring" for a stored code.
uint32_t MonitoringStateFor(uint16_t code);

void StoreModelForDriver(const std::string& model, const std::string& driver);
void StorePortState(const std::string& port, uint16_t code, const uint8_t* deviceId, PortState* state);
void StoreMonitoringState(uint16_t code, const std::string& model, const std::string& driver, PortState* state,
                          const std::string& port);
void StoreReferenceFlag(const std::string& port, uint32_t value, PortState* state);
void StoreReferenceStatusFlag(const std::string& port, const std::string& model, uint32_t value,
                              PortState* state);
void MarkPortInUse(const std::string& port, PortState* state);
// 1 when the port's "SSR Clear Flag" was set (it is cleared), else 0.
int TakeSsrClearFlag(const std::string& port, PortState* state);
void StoreLmDeviceId(const std::string& port, const uint8_t* deviceId, PortState* state);
// Zeroes the flags of every port key (and with models, of every model key)
// where they exist: at start (1) and when Windows asks to end (0).
void ResetStatusFlags(int withModels);

// One polling cycle's or own roster query's record, except code 2455: the
// reference status flag first when the state's sibling flag is set, last
// (as 0) otherwise.
void RecordCycle(const std::string& port, uint16_t code, const std::string& model, const std::string& driver,
                 PortState* state);

}  // namespace courier
