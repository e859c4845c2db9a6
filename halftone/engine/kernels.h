// The kernels of the error-diffusion and ordered-dither rows that have
// fast forms, and the one choice of those forms a plane's set-up makes.
//
// Each kernel has a C++ form (fillers.cpp, and the chains in their fast
// rows' files: noisefast.cpp, dotscreen6's historyfast.cpp), which defines
// what it computes; the other forms give the same bytes: AVX-512 and AVX2
// (fillers_avx512.cpp, fillers_avx2.cpp, dither_avx2.cpp) and the loops
// laid out by hand in x86-64 assembly
// (noisechain_x86_64.cpp; dotscreen6 has its own). Every set-up takes the
// forms of the kernel-forms limit (libbase/kernelforms.h) or of the widest
// level the processor has, whichever is lower, and keeps them in the
// plane's work; no line asks again.
//
// This header declares plain data and functions only (no inline code), so
// that the files compiled for an instruction set can include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libbase/kernelforms.h"

namespace halftone {

// The window of the Floyd-Steinberg rows' sums, whose carry depends only on
// the sum mod this (diffusion.h).
inline constexpr int32_t kSumWindow = 8192;
// Added to the parts of the multi-level rows' sums known ahead, so that
// they are never negative.
inline constexpr int32_t kAheadBase = 32768;

// The fillers: passes ahead of and behind the rows' chains, over `count`
// pixels of stride-1 input.
//  - bases: out[i] = twice (tone[in[i]] + cell[i]) mod kSumWindow (16 bits):
//    the part of a Floyd-Steinberg sum in sixteenths known before the chain
//    reaches it;
//  - ahead: out[i] = tone[in[i]] + cell[i] + kAheadBase: the same in 256ths
//    for the multi-level rows;
//  - noise ahead: sums[i] = tone[in[i]] + cell[i] and zero[i] = zeroBits
//    where in[i] is 0, else 0, with the least and most of the sums and the
//    most of those of input 0 (INT32_MIN if none);
//  - noise errors: errors[x] = the low half of kept[x] (signed) -
//    values[(kept[x] >> (16 + levelShift)) AND levelMask] (values has 16
//    entries, levelMask is at most 7; the chain keeps every error within
//    -256..255);
//  - noise cells: cells[y] = 5 errors[y + 2d] + (9 errors[y + d] AND NOT 1)
//    + 17 errors[y] in 16 bits, for y = from..to - 1;
//  - coded errors: errors[n] = (sums[n] >> 4) - bias - values[(history[n]
//    >> shift) AND 15], for n = 0..count - 1, and nonzero when any of them
//    lies outside -256..255 (an error beyond 16 bits is stored as no
//    16-bit value in particular: its line is not taken);
//  - error row (Floyd-Steinberg): below[d n] = errors[n] + (3 errors[n - 1]
//    AND NOT 1) + 5 errors[n - 2] in 16 bits, for n = from..to - 1 (d is +1
//    or -1; from is at least 2).
struct NoiseAheadRange {
  int32_t least;
  int32_t most;
  int32_t mostAtZero;
};
using BaseFiller = void (*)(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, uint16_t* out);
using AheadFiller = void (*)(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count,
                             uint32_t* out);
using NoiseAheadFiller = void (*)(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count,
                                  int32_t* sums, uint32_t* zero, uint32_t zeroBits, NoiseAheadRange* range);
using NoiseErrorFiller = void (*)(const uint32_t* kept, int32_t count, unsigned levelShift, unsigned levelMask,
                                  const int32_t* values, int16_t* errors);
using NoiseCellFiller = void (*)(const int16_t* errors, int32_t from, int32_t to, ptrdiff_t d, int16_t* cells);
using CodedErrorFiller = int32_t (*)(const int32_t* sums, const uint32_t* history, int32_t count, unsigned shift,
                                     const int32_t* values, int32_t bias, int16_t* errors);
using ErrorRowFiller = void (*)(const int16_t* errors, int32_t from, int32_t to, int d, int16_t* below);

// The C++ forms (fillers.cpp).
void FillBases(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, uint16_t* out);
void FillAhead(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, uint32_t* out);
void FillNoiseAhead(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, int32_t* sums,
                    uint32_t* zero, uint32_t zeroBits, NoiseAheadRange* range);
void FillNoiseErrors(const uint32_t* kept, int32_t count, unsigned levelShift, unsigned levelMask,
                     const int32_t* values, int16_t* errors);
void FillNoiseCells(const int16_t* errors, int32_t from, int32_t to, ptrdiff_t d, int16_t* cells);
int32_t FillCodedErrors(const int32_t* sums, const uint32_t* history, int32_t count, unsigned shift,
                        const int32_t* values, int32_t bias, int16_t* errors);
void FillErrorRow(const int16_t* errors, int32_t from, int32_t to, int d, int16_t* below);

// The 2-bit noise chain over every pixel of a line but the last
// (noisefast.cpp has the chain): the state it carries from one pixel
// to the next, and the loop, which runs t (the pixel's index less the last
// pixel's) to 0 in steps of the direction, keeping each pixel's i and the
// history after it in keptAt[t].
struct NoiseFast2;
struct NoiseChain2State {
  uint32_t wsum;       // W = P + F + 33 i of the pixel before
  uint32_t threshold;  // L - 2^16 of the pixel
  uint32_t share;      // 33 v(k) of the pixel before
  uint32_t before;     // the sum of the pixel before
  uintptr_t history;   // 32 x the history before the pixel
  const uint64_t* noise;
};
using NoiseChain2Loop = void (*)(const NoiseFast2& fast, const int32_t* aheadAt, uint32_t* keptAt, intptr_t t,
                                 NoiseChain2State* state);
// The C++ form (noisefast.cpp) and the hand-laid one
// (noisechain_x86_64.cpp), by direction: [0] right to left, [1] left to
// right.
template <int kDir>
void NoiseChain2Pixels(const NoiseFast2& fast, const int32_t* aheadAt, uint32_t* keptAt, intptr_t t,
                       NoiseChain2State* state);
template <int kDir>
void NoiseChain2PixelsX86(const NoiseFast2& fast, const int32_t* aheadAt, uint32_t* keptAt, intptr_t t,
                          NoiseChain2State* state);

// The forms of every kernel a plane takes.
struct RowKernels {
  libbase::KernelForms forms;  // the level they are of
  // Null below AVX-512: the rows then read their input a pixel at a time,
  // which runs faster beside their chains than a pass of gathered tones.
  BaseFiller bases;
  AheadFiller ahead;
  NoiseAheadFiller noiseAhead;
  NoiseErrorFiller noiseErrors;
  NoiseCellFiller noiseCells;
  NoiseChain2Loop noiseChain2[2];  // [0] right to left, [1] left to right
  CodedErrorFiller codedErrors;
  ErrorRowFiller errorRow;
  bool ditherAvx2;  // ordered dither takes 32 pixels at a time (else 16, or 1 without SSE2)
};

// The forms a set-up takes now.
const RowKernels& ChosenRowKernels();
// The widest level whose forms this build has and the processor can run:
// avx512 (F, BW and VL), avx2, scalar on any other x86-64 processor;
// baseline in the portable build and elsewhere.
libbase::KernelForms WidestKernelForms();
// The forms of a level as this build has them, whether or not the
// processor can run them (for the kernel tests; a form a level does not
// have is the one of the level below).
const RowKernels& RowKernelsOf(libbase::KernelForms level);

// Each level's own forms, added over those of the level below: nothing
// where this build has none (noisechain_x86_64.cpp, fillers_avx2.cpp,
// dither_avx2.cpp, fillers_avx512.cpp).
void AddHandLaidForms(RowKernels* k);
void AddAvx2Forms(RowKernels* k);
void AddAvx2DitherForms(RowKernels* k);
void AddAvx512Forms(RowKernels* k);

}  // namespace halftone
