// Print modes for the manager tests: a parameter block built field by field,
// and the manager record it gives.
#pragma once

#include <cstring>
#include <memory>
#include <span>

#include "colour/params/wc4params.h"
#include "halftone/dotscreen/manager/layout.h"
#include "halftone/engine/managerfields.h"
#include "testsupport/params.h"

namespace modetest {

// A builder over a WC4Params block that starts from testsupport::BlankWC4(). Each setter writes
// its fields and returns *this, so calls chain as in Mode().Model(73).Ink(0x3D).
struct Mode {
  colour::WC4Params p = testsupport::BlankWC4();
  Mode& Model(int16_t v) {
    p.modelNumber = v;
    return *this;
  }
  Mode& Halftone(int16_t v) {
    p.halftoneMode = v;
    return *this;
  }
  // Sets callerHalftones to 1 and nothing else.
  Mode& Export() {
    p.callerHalftones = 1;
    return *this;
  }
  // The sub-codes default to 0, so Media(5) also clears any sub-codes set earlier.
  Mode& Media(int16_t v, int16_t second = 0, int16_t third = 0) {
    p.mediaCode = v;
    p.mediaSubCode1 = second;
    p.mediaSubCode2 = third;
    return *this;
  }
  Mode& Ink(int16_t v) {
    p.inkSetCode = v;
    return *this;
  }
  Mode& Flags(int16_t v) {
    p.modeFlags = v;
    return *this;
  }
  Mode& Quality(int16_t v) {
    p.qualityCode = v;
    return *this;
  }
  // With no argument this sets monoMode to 1.
  Mode& Mono(int16_t v = 1) {
    p.monoMode = v;
    return *this;
  }
  Mode& Res(int16_t inX, int16_t inY, int16_t outX, int16_t outY) {
    p.inputResolutionX = inX;
    p.inputResolutionY = inY;
    p.outputResolutionX = outX;
    p.outputResolutionY = outY;
    return *this;
  }
  Mode& Res(int16_t all) { return Res(all, all, all, all); }
  // A view of p's raw bytes, sizeof p long. It is valid only while this Mode lives and is the form
  // CopyHalftoneParams reads.
  std::span<const uint8_t> Bytes() const { return {reinterpret_cast<const uint8_t*>(&p), sizeof p}; }
};

// A zeroed manager record with the mode's print-mode fields.
inline std::unique_ptr<halftone::ManagerFields> Fields(const Mode& mode) {
  auto m = std::make_unique<halftone::ManagerFields>();
  // Zeroes the whole record, so every field except the copied print-mode fields starts at 0.
  std::memset(m.get(), 0, sizeof(halftone::ManagerFields));
  halftone::CopyHalftoneParams(mode.Bytes(), m->mode);
  return m;
}

}  // namespace modetest
