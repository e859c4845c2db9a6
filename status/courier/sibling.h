// The sibling driver family: its status monitor's window and store, which
// portcourier consults for shared ports (CoexistenceMode 1 and 2).
#pragma once

#include <cstdint>
#include <string>

#include "platform/handle.h"
#include "status/courier/portstate.h"

namespace courier {

// Sets the process-wide coexistence mode from the printers, their driver
// files and both stores' root values (once, at start); the mode: 1 when a
// printer's driver file ("Harlix.DRV" or "Morwen.DRV", compared exactly) is
// at 7.00 or later, 2 when moreover a driver of each family has the same
// model as its root value in the two stores, else 0.
int DetectSiblingDriver();
// 1 when the file of that name in the system directory (found without
// regard to case) has a FileVersion of 7.00 or later: major × 100 + minor,
// each the decimal value of its leading digits; a 4-byte translation names
// the string table. No version block or translation: 0.
int DriverFileAtLeast700(const char* file);

// The sibling's store, by the sibling's name for the port (its port key).
// ReadSiblingDeviceId: 0 ("PortConnection" missing or 0), 2 (it is 2), 1
// with the "Device ID" in `out` (at least 1025 bytes, NUL-terminated) and
// *length without the NUL, 3 when that value cannot be read; `out` empty
// but for 1.
int ReadSiblingDeviceId(const std::string& portKey, uint8_t* out, uint32_t* length);
int SiblingPortFlagSet(const std::string& portKey, const char* name);
int SiblingModelMonitored(const std::string& portKey, const std::string& model);
int ReadSiblingPrinter(const std::string& portKey, std::string* printer);
int SiblingReferenceSet(const std::string& portKey, const std::string& model);
// The model key's status as a printer's reply (a 2-byte big-endian length
// counting itself, then key, ":", value, ";" for each status key among its
// REG_SZ values in the key's order) while the total stays below *length;
// 0 with the reply and its length, 3 ("Monitoring" 2) or 5 ("Monitoring"
// 5) with length 0. A missing key, a value that would not fit or a failed
// enumeration: 0 with length 0.
int ReadSiblingStatus(const std::string& portKey, const std::string& model, uint8_t* reply, uint32_t* length);

// Asked by the query engine in mode 2, and in mode 1 on infrared ports:
// -1 go on as usual; 1 the port is open (*handle); 0 the reply was built
// from the sibling's store (*length); 2 stop kind, nothing to do; 3 no
// reply; 4 no answer; 5 the sibling prepares (a wait); 2455 the sibling
// holds the port; -2 the port cannot be opened.
// The retry loop after a failed open: at least two opens 100 ms apart until
// `windowMs` have passed since the loop began; 1 when one succeeded.
int RetryOpen(PortState* state, const char* port, const char* printer, PortHandle* handle, uint32_t windowMs);
int QuerySiblingMonitor(PortHandle* handle, PortState* state, const char* port, uint8_t* reply, uint32_t* length,
                        QueryKind kind, const char* printer);
// After a failed first open: 0 opened (*handle), else a code.
uint16_t OpenPortWithRetry(PortState* state, QueryKind kind, PortHandle* handle, const char* port, const char* printer);
// After a failed first open of a device-ID query: 0 opened (*handle), 1
// the device ID came from the sibling's store into `out` (*length), else a
// code.
uint16_t OpenForDeviceIdWithRetry(PortState* state, uint8_t* out, PortHandle* handle, const char* port,
                                  uint32_t* length, const char* printer);
// 1 when the sibling's store shows the sibling watching this model on the
// port.
int SiblingWatchesModel(const char* port, const std::string& model, PortState* state);
// Creates the port's key in the sibling's store and sets its "SSR Clear
// Flag" to 1.
void SetSiblingSsrClearFlag(const char* port, PortState* state);

}  // namespace courier
