/*
 * Fills a generation-3 block, the legacy build's input, from either a generation-2 block or a
 * generation-4 block. Both conversions zero the whole target first, so any field they do not set
 * reads as zero. Widening is a one-to-one copy of the shared words. Translation maps each
 * generation-4 field to a legacy code, sends unrecognised values to 0, and derives some words from
 * several source fields. Its final step overrides the black-only decision, so it must run after
 * steps 3 and 6.
 */
#include "colour/params/legacyparams.h"

#include <cstring>

namespace colour {

void WidenWC2Params(const WC2Params& source, WC3Params* target) {
  std::memset(target, 0, sizeof *target);
  target->modelCode = source.modelCode;
  target->mediaCode = source.mediaCode;
  target->inkMode = source.inkMode;
  target->word6 = source.word6;
  target->colourFlag = source.colourFlag;
  target->outputBits = source.outputBits;
  target->resolutionX = source.resolutionX;
  target->resolutionY = source.resolutionY;
  target->colourAdjust = source.colourAdjust;
  target->matchingMode = source.matchingMode;
  target->gammaCode = source.gammaCode;
  target->inputCurveCode = source.inputCurveCode;
  for (int i = 0; i < 4; ++i) target->balance[i] = source.balance[i];
  target->brightness = source.brightness;
  target->monoMatrixSelect = source.monoMatrixSelect;
  target->unequalDpi = source.unequalDpi;
  target->inkSetCode = source.inkSetCode;
  target->callerHalftones = source.callerHalftones;
  target->modelNumber = source.modelNumber;
  target->inkSetHint = source.inkSetHint;
}

namespace {
// Any one condition is enough. Only monoMode 1 and 2 count here, although step 13 sets
// monoMatrixSelect for any non-zero monoMode.
bool IsBlackOnlyRequest(const WC4Params& s) {
  const int16_t sub = s.mediaSubCode1;
  const int16_t model = s.modelNumber;
  return sub == 2 || sub == 7 || sub == 10 || (model >= 4 && model <= 10) || model == 16 || model == 18 ||
         s.monoMode == 1 || s.monoMode == 2;
}
}  // namespace

void TranslateWC4Params(const WC4Params& s, WC3Params* t) {
  std::memset(t, 0, sizeof *t);
  // 1: printer class and variant from the halftone mode.
  if (s.halftoneMode == 0 || s.halftoneMode == 2) {
    t->modelCode = 2560;
  } else if (s.halftoneMode == 256) {
    t->modelCode = 2816;
  } else {
    // 2595 is 2560 + 35: class 10 in the high byte and 35 in the low, variant byte.
    t->modelCode = 2595;
  }
  // 2
  t->mediaCode = static_cast<uint16_t>(s.mediaCode);
  // 3
  if (IsBlackOnlyRequest(s)) {
    t->inkMode = 1;
    t->colourFlag = 0;
  } else {
    t->inkMode = 2;
    t->colourFlag = 1;
  }
  // 4
  t->word6 = 1;
  // 5
  t->resolutionX = static_cast<uint16_t>(s.outputResolutionX);
  t->resolutionY = static_cast<uint16_t>(s.outputResolutionY);
  // 6
  t->colourAdjust = s.colourAdjust != 0 ? 1 : 0;
  // 7
  t->outputBits = s.halftoneMode == 256 ? 1 : 8;
  // 8
  t->matchingMode = s.matchingMode == 2 ? 2 : 0;
  // 9: gamma in tenths to the tone-curve key.
  switch (s.gamma) {
    // Gamma 10 and any unlisted value fall to key 0. For example, 14 gives 1 and 20 gives 0.
    case 14: t->gammaCode = 1; break;
    case 18: t->gammaCode = 2; break;
    case 22: t->gammaCode = 3; break;
    default: t->gammaCode = 0; break;
  }
  // 10
  switch (s.inputCurve) {
    case 2:
    case 3:
    // These are the only non-zero input-curve codes the generation-3 block takes; every other
    // selector becomes 0.
    case 5: t->inputCurveCode = static_cast<uint16_t>(s.inputCurve); break;
    default: t->inputCurveCode = 0; break;
  }
  // 11, 12
  for (int i = 0; i < 4; ++i) t->balance[i] = s.balance[i];
  t->brightness = s.brightness;
  // 13
  if (s.monoMode != 0) t->monoMatrixSelect = s.halftoneMode == 256 ? 0 : 1;
  // 14
  t->unequalDpi = s.outputResolutionX != s.outputResolutionY ? 1 : 0;
  // 15: the whole ink-set word.
  switch (s.inkSetCode) {
    // The full word is compared, so 0x12 gives 0 here even though its low four bits are 2;
    // inkSetOverride still keeps that 2.
    case 2:
    case 10: t->inkSetCode = 1; break;
    case 4: t->inkSetCode = 2; break;
    default: t->inkSetCode = 0; break;
  }
  // 16, 17, 18
  t->callerHalftones = s.callerHalftones != 0 ? 1 : 0;
  t->modelNumber = static_cast<uint16_t>(s.modelNumber);
  t->inkSetHint = 0;
  // 19, 20
  t->rgbOutput = s.rgbOutput == 1 ? 1 : 0;
  t->resourceValue = s.resourceValue;
  // 21, 22
  t->inkSetFlag = static_cast<uint8_t>(s.modeFlags & 0x80);
  // Masking leaves the flag at 0 or 128 and the override at 0 to 15.
  t->inkSetOverride = static_cast<uint8_t>(s.inkSetCode & 0x0F);
  // 23: a black-only request with colour adjustment on is built as colour.
  if (t->inkMode == 1 && t->colourAdjust == 1) {
    t->inkMode = 2;
    t->colourFlag = 1;
  }
}

}  // namespace colour
