// dotscreen6's binarisation methods by code: the first columns of its
// methods table (methods.cpp gives each of them its routines, in this
// order), as plain data, so that whatever names the methods takes them from
// here without linking the library: the table file's checker (data/gen) and
// the tests.
#pragma once

#include <cstdint>

namespace dotscreen6 {

struct MethodCode {
  int16_t code;
  const char* name;
};

inline constexpr MethodCode kCurveDither{0, "ordered dither of the tone curve"};
inline constexpr MethodCode kCurveFloydSteinberg{1, "Floyd-Steinberg error diffusion"};
inline constexpr MethodCode kCurveTweakedFloydSteinberg{3, "tweaked Floyd-Steinberg error diffusion"};
inline constexpr MethodCode kHistoryMatrixDiffusion{5, "history- and matrix-modulated error diffusion"};
inline constexpr MethodCode kFill{7, "fill"};

// Every method of dotscreen6, by code.
inline constexpr MethodCode kMethodCodes[] = {kCurveDither, kCurveFloydSteinberg, kCurveTweakedFloydSteinberg,
                                              kHistoryMatrixDiffusion, kFill};

// The method of a code, or null for a code dotscreen6 does not have.
constexpr const MethodCode* FindMethodCode(int16_t code) {
  for (const MethodCode& m : kMethodCodes) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

}  // namespace dotscreen6
