/*
 * Holds the generation-4 reset comparison and the input colour-space range check. The comparison
 * walks both blocks field by field and returns 0 at the first difference.
 */
#include "colour/context/wc4compare.h"

#include "colour/params/codes.h"

namespace colour {

int16_t SameWC4Params(const WC4Params* a, const WC4Params* b) {
  if (a == nullptr || b == nullptr) return 0;
  // The thirteen leading words are paired so that one loop can compare them all.
  const int16_t head[13][2] = {{a->modelNumber, b->modelNumber},
                               {a->mediaCode, b->mediaCode},
                               {a->mediaSubCode1, b->mediaSubCode1},
                               {a->mediaSubCode2, b->mediaSubCode2},
                               {a->inkSetCode, b->inkSetCode},
                               {a->modeFlags, b->modeFlags},
                               {a->qualityCode, b->qualityCode},
                               {a->halftoneMode, b->halftoneMode},
                               {a->monoMode, b->monoMode},
                               {a->inputResolutionX, b->inputResolutionX},
                               {a->inputResolutionY, b->inputResolutionY},
                               {a->outputResolutionX, b->outputResolutionX},
                               {a->outputResolutionY, b->outputResolutionY}};
  for (const auto& w : head) {
    if (w[0] != w[1]) return 0;
  }
  // Only the first block's adjustment word decides whether matching mode, gamma and balances
  // count. The word itself is never compared, so blocks differing only there still match.
  if (a->colourAdjust == 1) {
    if (a->matchingMode != b->matchingMode || a->gamma != b->gamma) return 0;
    for (int i = 0; i < 4; ++i) {
      if (a->balance[i] != b->balance[i]) return 0;
    }
  }
  if (a->brightness != b->brightness || a->rgbOutput != b->rgbOutput) return 0;
  return a->resourceValue == b->resourceValue ? 1 : 0;
}

// The check is unsigned, so a negative signed value passed in becomes huge and is rejected; only 0
// through 4 pass.
int16_t CheckInputColorSpace(uint32_t space) { return space > 4 ? kStatusBadArgument : kStatusOk; }

}  // namespace colour
