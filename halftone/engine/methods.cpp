// dotscreen's method table.
#include "halftone/engine/methods.h"

#include "halftone/engine/diffusion.h"
#include "halftone/engine/floydsteinberg.h"
#include "halftone/engine/ordereddither.h"

namespace halftone {

namespace {

// Tone scales: Floyd-Steinberg works in sixteenths of an input step.
constexpr int8_t kNoTone = -1;
constexpr int8_t kToneSixteenths = 0;

const MethodEntry kDotscreenMethods[] = {
    {0, "ordered dither", OrderedDitherWorkBytes, kNoTone,
     {OrderedDitherInit, OrderedDitherLine, OrderedDitherClose}},
    {5, "Floyd-Steinberg error diffusion", FloydSteinbergWorkBytes, kToneSixteenths,
     {FloydSteinbergInit, DiffusionLine, NothingToClose}},
    {7, "tweaked Floyd-Steinberg error diffusion", FloydSteinbergWorkBytes, kToneSixteenths,
     {TweakedFloydSteinbergInit, DiffusionLine, NothingToClose}},
};

}  // namespace

const MethodEntry* FindDotscreenMethod(int16_t code) {
  for (const MethodEntry& m : kDotscreenMethods) {
    if (m.method == code) return &m;
  }
  return nullptr;
}

}  // namespace halftone
