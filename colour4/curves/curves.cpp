/*
 * Fills a context's 256-entry curves from the working block. Gamma curves come from a resource set
 * built into the program. The output curve is either the fixed density table or an inverted ramp,
 * picked by colour adjustment. Each balance curve feeds the brightness tone curve into that
 * channel's level curve. Every filler writes into storage the caller provides and returns
 * kStatusOk.
 */
#include "colour4/curves/curves.h"

#include <cstring>

#include "colour/context/curves.h"
#include "platform/resourceset.h"

QZ_DECLARE_RESOURCE_SET(tintmatch4_gamma)

namespace colour4 {

const uint8_t kDensityCurve[256] = {
    255, 254, 253, 251, 249, 246, 244, 241, 237, 233, 230, 227, 224, 221, 218, 215, 212, 210, 207, 204, 201, 199,
    196, 194, 191, 189, 186, 184, 181, 179, 176, 174, 172, 170, 167, 165, 163, 161, 159, 156, 154, 152, 150, 148,
    146, 144, 142, 141, 139, 137, 135, 133, 131, 130, 128, 126, 125, 123, 121, 120, 118, 117, 115, 114, 112, 111,
    109, 108, 106, 105, 104, 102, 101, 100, 99,  97,  96,  95,  94,  93,  92,  90,  89,  88,  87,  86,  85,  84,
    83,  82,  81,  81,  80,  79,  78,  77,  76,  76,  75,  74,  73,  72,  72,  71,  70,  69,  69,  68,  67,  66,
    66,  65,  64,  64,  63,  62,  62,  61,  60,  60,  59,  58,  58,  57,  56,  56,  55,  54,  54,  53,  53,  52,
    51,  51,  50,  50,  49,  48,  48,  47,  47,  46,  46,  45,  44,  44,  43,  43,  42,  42,  41,  41,  40,  40,
    39,  39,  38,  38,  37,  37,  36,  36,  35,  35,  34,  34,  33,  33,  32,  32,  31,  31,  31,  30,  30,  29,
    29,  28,  28,  27,  27,  26,  26,  26,  25,  25,  24,  24,  24,  23,  23,  22,  22,  21,  21,  21,  20,  20,
    19,  19,  19,  18,  18,  17,  17,  17,  16,  16,  16,  15,  15,  14,  14,  14,  13,  13,  13,  12,  12,  11,
    11,  11,  10,  10,  10,  9,   9,   9,   8,   8,   8,   7,   7,   7,   6,   6,   6,   5,   5,   5,   4,   4,
    4,   3,   3,   3,   2,   2,   2,   1,   1,   1,   0,   0,   0,   0,
};

const uint8_t* GammaCurve(int16_t tenths) {
  // Only 10, 18 and 22 are looked up as given; any other value, such as 12, looks up 14.
  const int16_t wanted = (tenths == 10 || tenths == 18 || tenths == 22) ? tenths : 14;
  const uint8_t* identity = nullptr;
  // A single pass over the set remembers the id-14 entry as the fallback, so an unmatched id costs
  // no second scan.
  for (size_t i = 0; i < qzdata::tintmatch4_gamma_count; ++i) {
    const platform::ResourceEntry& e = qzdata::tintmatch4_gamma_table[i];
    if (e.id == wanted) return e.data;
    if (e.id == 14) identity = e.data;
  }
  return identity;  // the generator's validator guarantees all four
}

// The working gamma is the raw value passed through GammaCurve, so an unlisted gamma quietly gets
// the 1.4 curve.
int16_t SelectGammaCurve(uint8_t destination[256], const WC4WorkParams& work) {
  std::memcpy(destination, GammaCurve(work.gamma), 256);
  return kStatusOk;
}

int16_t SelectOutputCurve(uint8_t destination[256], const WC4WorkParams& work) {
  if (work.colourAdjust == 0) {
    std::memcpy(destination, kDensityCurve, 256);
  } else {
    // An inverted ramp: entry 0 holds 255 and entry 255 holds 0.
    for (int i = 0; i < 256; ++i) destination[i] = static_cast<uint8_t>(255 - i);
  }
  return kStatusOk;
}

int16_t BuildBalanceCurves(uint8_t destination[4][256], const WC4WorkParams& work) {
  uint8_t tone[256];
  colour::MakeToneCurve(tone, work.brightness);
  for (int k = 0; k < 4; ++k) {
    uint8_t level[256];
    colour::MakeLevelCurve(level, work.balance[k]);
    // Brightness applies before balance: entry i is level[tone[i]], so a pixel's tone result
    // indexes the level curve.
    for (int i = 0; i < 256; ++i) destination[k][i] = level[tone[i]];
  }
  return kStatusOk;
}

}  // namespace colour4
