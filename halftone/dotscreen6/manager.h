// dotscreen6's halftoning manager: the handle's life (open, initialise
// from the table file, binarise, close) and its method instances.
//
// Callers rely on:
// - Every call but Ht2Open refuses a handle that does not carry the open
//   tag (-128, nothing changed).
// - Ht2Init releases whatever the handle held, then reads the print mode's
//   record and chunks; a read that fails releases what it had loaded and
//   returns its status, the init tag as it was. After a read that
//   succeeded the handle is initialised whatever the method set-up gives;
//   a failed set-up leaves no method instance. Ht2Close frees everything.
// - Nothing is allocated per line.
#pragma once

#include <cstdint>

#include "colour/params/wc4params.h"
#include "halftone/dotscreen6/records.h"

namespace dotscreen6 {

int16_t Ht2Open(HalftoneHandle** out);
int16_t Ht2Init(const colour::WC4Params& params, HalftoneHandle* handle);
int16_t Ht2Binary(const uint8_t* input, uint8_t* output, int16_t code, int16_t plane, uint16_t count, uint16_t leftSkip,
                  uint16_t rightSkip, uint16_t xOffset, uint16_t lineNumber, HalftoneHandle* handle);
void Ht2Close(HalftoneHandle* handle);

// The handle when it carries the open tag, else null.
HalftoneHandle* OpenHandle(HalftoneHandle* handle);

// Releases the method instances, matrices and curves of every plane and
// clears the settings.
void ResetHalftoneState(HalftoneHandle* handle);

// The matrix-set kind and invert flag of a print mode (halftone mode,
// matrix-export flag, mono mode).
struct MatrixSetChoice {
  MatrixSetKind kind;
  bool invert;
};
MatrixSetChoice ChooseMatrixSet(int16_t halftoneMode, int16_t exportFlag, int16_t monoMode);

// One plane's method: a recorded instance whose init took the params, in
// `instance`; -108, -128 or the init's status with `instance` empty.
int16_t CreateMethod(const MethodParams& params, libbase::MemBlock* instance);
// Close routine with the state, the state, the instance; then empty.
void DestroyMethod(libbase::MemBlock* instance);

// The field width a plane's method writes: 2 in the doubled forms (class
// flag, every method but fill), else the plane's bits.
int FieldBitsOf(const PlaneSetup& plane);

}  // namespace dotscreen6
