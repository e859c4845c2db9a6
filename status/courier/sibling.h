// The sibling driver family: its status monitor's window and store, which
// portcourier consults for shared ports (CoexistenceMode 1 and 2).
#pragma once

#include <cstdint>
#include <string>

#include "platform/handle.h"
#include "status/courier/query.h"

namespace courier {

// Sets the process-wide coexistence mode from the printers, their driver
// files and both stores' root values (once, at start); the mode.
int DetectSiblingDriver();

// Asked by the query engine in mode 2, and in mode 1 on infrared ports:
// -1 go on as usual; 1 the port is open (*handle); 0 the reply was built
// from the sibling's store (*length); 2 stop kind, nothing to do; 3 no
// reply; 4 no answer; 5 the sibling prepares (a wait); 2455 the sibling
// holds the port; -2 the port cannot be opened.
int QuerySiblingMonitor(PortHandle* handle, PortState* state, const char* port, uint8_t* reply,
                        uint32_t* length, QueryKind kind, const char* printer);
// After a failed first open: 0 opened (*handle), else a code.
uint16_t OpenPortWithRetry(PortState* state, QueryKind kind, PortHandle* handle, const char* port,
                           const char* printer);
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
