// dotscreen's method table.
#include "halftone/engine/methods.h"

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
constexpr int8_t kTone256ths = 4;
constexpr int8_t kToneSixteenths = 0;
constexpr int8_t kTone64ths = 2;

const MethodEntry kDotscreenMethods[] = {
    {0, "ordered dither", OrderedDitherWorkBytes, kNoTone,
     {OrderedDitherInit, OrderedDitherLine, OrderedDitherClose}},
    {1, "multi-level error diffusion", MultiLevelWorkBytes, kTone256ths,
     {MultiLevelDiffusionInit, DiffusionLine, NothingToClose}},
    {3, "coded multi-level error diffusion", CodedDiffusionWorkBytes, kTone256ths,
     {CodedDiffusionInit, DiffusionLine, NothingToClose}},
    {5, "Floyd-Steinberg error diffusion", FloydSteinbergWorkBytes, kToneSixteenths,
     {FloydSteinbergInit, DiffusionLine, NothingToClose}},
    {7, "tweaked Floyd-Steinberg error diffusion", FloydSteinbergWorkBytes, kToneSixteenths,
     {TweakedFloydSteinbergInit, DiffusionLine, NothingToClose}},
    {9, "noise-modulated error diffusion", NoiseDiffusionWorkBytes, kTone64ths,
     {NoiseDiffusionInit, DiffusionLine, NoiseDiffusionClose}},
};

}  // namespace

const MethodEntry* FindDotscreenMethod(int16_t code) {
  for (const MethodEntry& m : kDotscreenMethods) {
    if (m.method == code) return &m;
  }
  return nullptr;
}

}  // namespace halftone
