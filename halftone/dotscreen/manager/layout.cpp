/*
 * Copies a parameter block's print-mode fields into PrintModeFields and sets per-plane dot flags
 * by model number. Each field is a signed little-endian 16-bit word read at its WC4Params offset.
 * CopyHalftoneParams also derives the masked ink-set keys and folds word 26's value 5 into 2.
 * ApplyModelFlags reads those derived keys, so it needs a completed copy first.
 */
#include "halftone/dotscreen/manager/layout.h"

#include <cstddef>
#include <initializer_list>

#include "colour/params/wc4params.h"
#include "common/bytes.h"

namespace halftone {

namespace {

bool In(int16_t v, std::initializer_list<int16_t> list) {
  for (int16_t x : list) {
    if (v == x) return true;
  }
  return false;
}

// Reads the signed little-endian word at byte offset `at`.
int16_t Word(std::span<const uint8_t> b, size_t at) { return common::LoadLeS16(common::First<2>(b, at)); }

}  // namespace

void CopyHalftoneParams(std::span<const uint8_t> b, PrintModeFields& f) {
  using colour::WC4Params;
  f.modelNumber = Word(b, offsetof(WC4Params, modelNumber));
  f.mediaCode = Word(b, offsetof(WC4Params, mediaCode));
  f.secondMedia = Word(b, offsetof(WC4Params, mediaSubCode1));
  f.thirdMedia = Word(b, offsetof(WC4Params, mediaSubCode2));
  // One ink-set word feeds three keys. For example, 0x1A gives inkSet 10, inkSetBit3 8 and
  // inkSetLowBits 2, so bit 3 is later compared as 0 or 8, not 0 or 1.
  const int16_t inkSet = Word(b, offsetof(WC4Params, inkSetCode));
  f.inkSet = static_cast<int16_t>(inkSet & 0x0F);
  f.inkSetBit3 = static_cast<int16_t>(inkSet & 0x08);
  f.inkSetLowBits = static_cast<int16_t>(inkSet & 0x07);
  // Only bits 0x80 and 0x10 survive, the same mask the kModeFlags key column assumes.
  f.modeFlags = static_cast<int16_t>(Word(b, offsetof(WC4Params, modeFlags)) & 0x90);
  f.halftoneMode = Word(b, offsetof(WC4Params, halftoneMode));
  f.monoMode = Word(b, offsetof(WC4Params, monoMode));
  f.qualityCode = Word(b, offsetof(WC4Params, qualityCode));
  f.inputResolutionX = Word(b, offsetof(WC4Params, inputResolutionX));
  f.inputResolutionY = Word(b, offsetof(WC4Params, inputResolutionY));
  f.outputResolutionX = Word(b, offsetof(WC4Params, outputResolutionX));
  f.outputResolutionY = Word(b, offsetof(WC4Params, outputResolutionY));
  const int16_t word26 = Word(b, offsetof(WC4Params, reserved26));
  // Only the value 5 is rewritten, to 2; every other value is kept.
  f.word26 = word26 == 5 ? 2 : word26;
  f.lineWidth = Word(b, offsetof(WC4Params, lineWidth));
  f.linePeriod = Word(b, offsetof(WC4Params, linePeriod));
  f.exportFlag = Word(b, offsetof(WC4Params, callerHalftones));
  // The 32-bit value later goes to FindOwnTable with the tone-curve id.
  f.ownTableValue = common::LoadLe32(common::First<4>(b, offsetof(WC4Params, ownTableValue)));
}

void ApplyModelFlags(ManagerFields& m) {
  const PrintModeFields& p = m.mode;
  // For example, output 720 x 360 continues, while 360 x 360 returns with the flags as they were
  // (Ht2Init zeroes them beforehand).
  if (p.outputResolutionX != 2 * p.outputResolutionY) return;  // only at 2:1
  const int16_t n = p.modelNumber;
  bool k = false;
  bool all = false;
  // The lists are tried in order, and a model in none of them sets nothing. `all` flags all four
  // planes, while `k` flags plane 3 alone.
  if (In(n, {22, 23, 27, 29, 44, 45, 52, 53})) {
    k = true;
  } else if (In(n, {26, 32, 33, 38, 39, 42, 43, 50, 51, 58, 63, 66, 67, 71, 79, 80, 85, 86, 87, 88, 89})) {
    // Ink set 0x01 qualifies, but 0x09 does not, because bit 3 is set.
    k = p.inkSetLowBits == 1 && p.inkSetBit3 == 0;
  } else if (In(n, {30, 31, 40, 41, 57, 68, 69, 72, 90})) {
    k = p.secondMedia == 7;
  } else if (In(n, {34, 35, 64, 65})) {
    k = p.inkSetLowBits == 1;
  } else if (In(n, {59, 60, 70, 77, 78, 81, 82})) {
    all = true;
  } else if (In(n, {75, 76})) {
    // Models 75 and 76 flag all four planes in colour, or only plane 3 when mono.
    all = p.monoMode == 0;
    k = p.monoMode != 0;
  }
  if (all) {
    for (int plane = 0; plane < 4; ++plane) m.dotFlags[plane] = 1;
  } else if (k) {
    m.dotFlags[3] = 1;
  }
}

}  // namespace halftone
