// dotscreen's method table.
#include "halftone/engine/methods.h"

#include <cstddef>
#include <iterator>

#include "halftone/engine/diffusion.h"
#include "halftone/engine/floydsteinberg.h"
#include "halftone/engine/multilevel.h"
#include "halftone/engine/noisediffusion.h"
#include "halftone/engine/ordereddither.h"

namespace halftone {

namespace {

// Tone scales: the multi-level forms work in 256ths of an input step,
// Floyd-Steinberg in 16ths, the noise-modulated form in 64ths.
constexpr int8_t kNoTone = -1;
// Each diffusion row carries one of these scale codes, and only ordered dither has kNoTone.
constexpr int8_t kTone256ths = 4;
constexpr int8_t kToneSixteenths = 0;
constexpr int8_t kTone64ths = 2;

// Each row holds the method's code, its work-size function, its tone scale and its init, line and
// close routines. Every diffusion method shares DiffusionLine. Floyd-Steinberg and the tweaked
// form differ only in their init, which picks the quantisation table. Only ordered dither and
// noise diffusion have a close routine that is not NothingToClose.
constexpr MethodEntry kDotscreenMethods[] = {
    {kOrderedDither, OrderedDitherWorkBytes, kNoTone, {OrderedDitherInit, OrderedDitherLine, OrderedDitherClose}},
    {kMultiLevelDiffusion, MultiLevelWorkBytes, kTone256ths, {MultiLevelDiffusionInit, DiffusionLine, NothingToClose}},
    {kCodedDiffusion, CodedDiffusionWorkBytes, kTone256ths, {CodedDiffusionInit, DiffusionLine, NothingToClose}},
    {kFloydSteinberg, FloydSteinbergWorkBytes, kToneSixteenths, {FloydSteinbergInit, DiffusionLine, NothingToClose}},
    {kTweakedFloydSteinberg,
     FloydSteinbergWorkBytes,
     kToneSixteenths,
     {TweakedFloydSteinbergInit, DiffusionLine, NothingToClose}},
    {kNoiseDiffusion, NoiseDiffusionWorkBytes, kTone64ths, {NoiseDiffusionInit, DiffusionLine, NoiseDiffusionClose}},
};

// One row per code, in the codes' order.
constexpr bool RowsFollowTheCodes() {
  // This is checked at compile time. A code added without a row, or rows listed out of the codes'
  // order, fails the build through the static_assert.
  if (std::size(kDotscreenMethods) != std::size(kDotscreenMethodCodes)) return false;
  for (size_t k = 0; k < std::size(kDotscreenMethods); ++k) {
    if (kDotscreenMethods[k].id.code != kDotscreenMethodCodes[k].code) return false;
  }
  return true;
}
static_assert(RowsFollowTheCodes());

}  // namespace

// A linear search by code. A code with no row, such as 2 or 4, returns null, so callers must check
// before using the entry.
const MethodEntry* FindDotscreenMethod(int16_t code) {
  for (const MethodEntry& m : kDotscreenMethods) {
    if (m.id.code == code) return &m;
  }
  return nullptr;
}

}  // namespace halftone
