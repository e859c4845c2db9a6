// Parameter-block builders for tests: print-mode blocks that pass every
// check, and small changes to them, each a copy.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/params/legacyparams.h"
#include "colour/params/wc4params.h"

namespace testsupport {

// --- generation 3 -------------------------------------------------------------

// Plain paper, colour, 8-bit, 360 x 360, no adjustment.
inline colour::WC3Params PlainWC3(uint16_t modelCode = 0, uint16_t modelNumber = 1) {
  colour::WC3Params p;
  std::memset(&p, 0, sizeof p);
  p.modelCode = modelCode;
  p.inkMode = 2;
  p.word6 = 1;
  p.colourFlag = 1;
  p.outputBits = 8;
  p.resolutionX = 360;
  p.resolutionY = 360;
  p.modelNumber = modelNumber;
  return p;
}
inline colour::WC3Params At(colour::WC3Params p, uint16_t x, uint16_t y) {
  p.resolutionX = x;
  p.resolutionY = y;
  return p;
}
inline colour::WC3Params Adjusted(colour::WC3Params p, uint16_t matchingMode = 0) {
  p.colourAdjust = 1;
  p.matchingMode = matchingMode;
  return p;
}
// Black ink only.
inline colour::WC3Params BlackOnly(colour::WC3Params p) {
  p.inkMode = 1;
  p.colourFlag = 0;
  return p;
}
inline colour::WC3Params WithBits(colour::WC3Params p, uint16_t bits, uint16_t callerHalftones = 0) {
  p.outputBits = bits;
  p.callerHalftones = callerHalftones;
  return p;
}
inline colour::WC3Params WithInkSetCode(colour::WC3Params p, uint16_t code) {
  p.inkSetCode = code;
  return p;
}

// --- generation 4 -------------------------------------------------------------

// All zero: the block from which a test sets exactly the fields it means.
inline colour::WC4Params BlankWC4() {
  colour::WC4Params p;
  std::memset(&p, 0, sizeof p);
  return p;
}

// A print mode of the given model number: ink-set code 1, 360 x 360 out,
// gamma 1.8, colour adjustment as given (model 70 is a four-ink table-path
// model of table version 0).
inline colour::WC4Params PrintModeWC4(int16_t modelNumber = 70, int16_t colourAdjust = 1) {
  colour::WC4Params p = BlankWC4();
  p.modelNumber = modelNumber;
  p.inkSetCode = 1;
  p.outputResolutionX = p.outputResolutionY = 360;
  p.colourAdjust = colourAdjust;
  p.gamma = 18;
  return p;
}
inline colour::WC4Params At(colour::WC4Params p, int16_t x, int16_t y) {
  p.outputResolutionX = x;
  p.outputResolutionY = y;
  return p;
}

}  // namespace testsupport
