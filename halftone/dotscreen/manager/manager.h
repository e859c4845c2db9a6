// dotscreen's halftoning manager: the HT2 calls over the engine's handle.
//
// Callers rely on:
// - Ht2Open gives a handle with the manager's open tag; Ht2Init copies the
//   print mode, releases the previous preparation, chooses a compiled-in
//   configuration and prepares its matrices; in the halftoning modes it sets
//   up one engine method per plane and returns the configuration's result
//   word; in the export modes it stops after the matrices (0 or the
//   failure), leaving the handle not initialised.
// - Every initialisation first points the shared built-in matrix entry 3 at
//   this handle's own derived matrix and copies what it selects before it
//   returns; closing the handle clears that entry when it still refers to
//   the handle, so no closed handle stays reachable.
// - Every failure releases what its step allocated; the next Ht2Init or the
//   close releases the rest. Ht2Close ends every state with nothing left.
#pragma once

#include <cstdint>

#include "halftone/engine/handle.h"

namespace halftone {

int16_t Ht2Open(HalftoneHandle** out);
int16_t Ht2Init(const uint8_t* params, HalftoneHandle* handle);
int16_t Ht2Binary(const uint8_t* input, uint8_t* output, int16_t code, int16_t plane, uint16_t count, uint16_t leftSkip,
                  uint16_t rightSkip, uint16_t xOffset, uint16_t tail, uint16_t reserved, uint16_t lineNumber,
                  HalftoneHandle* handle);
void Ht2Close(HalftoneHandle* handle);

// The manager's state on a handle that carries its open tag, else null.
const ManagerFields* OpenManager(const HalftoneHandle* handle);

// Releases what the previous initialisation prepared.
void ResetHalftoneState(ManagerFields& m);

}  // namespace halftone
