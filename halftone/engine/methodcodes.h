// dotscreen's binarisation methods by code: the first columns of its
// methods table (methods.cpp gives each of them its routines, in this
// order), as plain data, so that whatever names the methods takes them from
// here without linking the engine: the exports' header, the configuration
// tables' generator and checker (data/gen) and the tests.
#pragma once

#include <cstdint>

namespace halftone {

struct MethodCode {
  int16_t code;
  const char* name;
  bool diffusion;  // error diffusion: the methods a configuration's method rows name
};

inline constexpr MethodCode kOrderedDither{0, "ordered dither", false};
inline constexpr MethodCode kMultiLevelDiffusion{1, "multi-level error diffusion", true};
inline constexpr MethodCode kCodedDiffusion{3, "coded multi-level error diffusion", true};
inline constexpr MethodCode kFloydSteinberg{5, "Floyd-Steinberg error diffusion", true};
inline constexpr MethodCode kTweakedFloydSteinberg{7, "tweaked Floyd-Steinberg error diffusion", true};
inline constexpr MethodCode kNoiseDiffusion{9, "noise-modulated error diffusion", true};

// Every method of dotscreen, by code.
inline constexpr MethodCode kDotscreenMethodCodes[] = {kOrderedDither,  kMultiLevelDiffusion,   kCodedDiffusion,
                                                       kFloydSteinberg, kTweakedFloydSteinberg, kNoiseDiffusion};

// The method of a code, or null for a code dotscreen does not have.
constexpr const MethodCode* FindDotscreenMethodCode(int16_t code) {
  for (const MethodCode& m : kDotscreenMethodCodes) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

}  // namespace halftone
