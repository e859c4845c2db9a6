/*
 * Decides whether a new generation-3 block asks for the same print mode as the stored one. Fields
 * are compared in a fixed order and the first difference returns 0. Some fields count only when an
 * earlier field, already found equal, switches them on.
 */
#include "colour/context/wc3compare.h"

namespace colour {

int16_t SameWC3Params(const WC3Params* a, const WC3Params* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->modelCode != b->modelCode || a->mediaCode != b->mediaCode || a->inkMode != b->inkMode ||
      a->colourFlag != b->colourFlag || a->outputBits != b->outputBits) {
    return 0;
  }
  if (a->outputBits == 1 && a->callerHalftones != b->callerHalftones) return 0;
  if (a->resolutionX != b->resolutionX || a->resolutionY != b->resolutionY) return 0;
  if (a->colourAdjust != b->colourAdjust) return 0;
  if (a->colourAdjust == 1) {
    if (a->matchingMode != b->matchingMode || a->gammaCode != b->gammaCode || a->inputCurveCode != b->inputCurveCode) {
      return 0;
    }
    for (int i = 0; i < 4; ++i) {
      if (a->balance[i] != b->balance[i]) return 0;
    }
  }
  if (a->brightness != b->brightness) return 0;
  if (a->inkMode == 1 && a->monoMatrixSelect != b->monoMatrixSelect) return 0;
  if (a->unequalDpi != b->unequalDpi || a->inkSetCode != b->inkSetCode) return 0;
  // Only these three model codes compare the model number; for any other code, blocks that differ
  // only there still match.
  const bool numbered = a->modelCode == 2560 || a->modelCode == 2816 || a->modelCode == 2595;
  if (numbered && a->modelNumber != b->modelNumber) return 0;
  if (a->rgbOutput != b->rgbOutput || a->resourceValue != b->resourceValue) return 0;
  return a->inkSetFlag == b->inkSetFlag && a->inkSetOverride == b->inkSetOverride ? 1 : 0;
}

}  // namespace colour
