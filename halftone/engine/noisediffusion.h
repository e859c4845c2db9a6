// Noise-modulated error diffusion: shares 33, 17, 9 and 5 of 64 (six
// fraction bits), with the quantiser's threshold shifted per pixel by the
// dot weight of the last eight output bits and, while those bits form a
// regular pattern, by a value from a 40 x 40 noise table. 2 to 16 levels at
// equal resolutions, one or two dots per pixel at doubled x resolution.
//
// Callers rely on: the history of a span starts from the bits already in
// the output line next to the span (left to right: the bits before its first
// pixel in that byte; right to left: the bits after its end), so the dots
// depend on what the output line held: clear the line first for
// reproducible dots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/engine/diffusion.h"
#include "libbase/memblock.h"

namespace halftone {

inline constexpr int kNoiseSide = 40;
inline constexpr int kShareRows = 512;   // errors -256..255
inline constexpr int kLevelRows = 1024;  // quantiser inputs -384..639
inline constexpr int kLowestError = -256;
inline constexpr int kLowestInput = -384;

// One row of a level table: the level (or doubling pattern), the same
// shifted to the top of a byte, and the level's output value.
struct LevelRow {
  uint8_t level;
  uint8_t top;
  int16_t value;
};

struct HistoryEntry {
  int16_t weight;
  int16_t noiseMask;
};

// The fast row of 1-bit, 2-level planes at equal resolutions (see
// NoiseFastRow in the .cpp): per direction and history byte h, what the
// next pixel starts from when this one takes level 0 or 1. 32 bytes, so
// that an entry is found from 32 x h.
struct NoiseStep {
  uint64_t step[2];  // bytes the noise pointer moves on after level a: 4 when that history is regular
  uint32_t mask;     // 16-bit lane a: 0xFFFF when the history after level a is regular
  uint32_t base;     // 16-bit lane a: 64 x (boundary + dot-weight offset), less the noise bias when regular
  uint64_t pad;
};
static_assert(sizeof(NoiseStep) == 32);
struct NoiseFast {
  int32_t ready;     // 1 when the tables below hold
  int32_t noiseBias; // added to every noise value so that it is never negative
  int32_t weight[256];      // 64 x the threshold of a pixel with history h, without noise
  NoiseStep steps[2][256];  // [0] right to left, [1] left to right
};

// The fast row of 2-bit planes at equal resolutions (see NoiseChain2 in
// the .cpp): per direction and history byte h of a pixel, for each level k
// the pixel may take (16-bit lane k), what the next pixel, whose history is
// h with k shifted in, is compared with. Its noise is the one at the
// pixel's own noise position when h is not regular, else the one after;
// the masks take it from the one or the other. 32 bytes, found from 32 x h.
struct NoiseStep2 {
  uint64_t base;  // 64 x its dot-weight offset + 33 x level k's value + kLaneBias2, less 64 x the noise bias when regular
  uint64_t here;  // 0xFFFF when its history is regular and h is not
  uint64_t after;  // 0xFFFF when its history and h are regular
  uint64_t step;  // bytes the noise position moves on after this pixel: 8 when h is regular
};
static_assert(sizeof(NoiseStep2) == 32);
inline constexpr int kLevelCells = 2048;
// floor(D / 64) + kLevelOffset indexes the level table.
inline constexpr int32_t kLevelOffset = 1280;
struct NoiseFast2 {
  int32_t ready;     // 1 when the tables below hold
  int32_t noiseBias; // added to every noise value so that it is never negative
  uint64_t values;   // lane k: 33 x level k's output value
  int32_t levelValue[16];        // level k's output value (0 beyond the levels), for the errors pass
  uint8_t level16[kLevelCells];  // 16 x the level of floor(D / 64) (see the .cpp)
  NoiseStep2 steps[2][256];      // [0] right to left, [1] left to right
};

// The 2-bit chain (noisediffusion.cpp) reads the tables from one base: the
// byte of the level table at D + 2^16 (the chain keeps L as L - 2^16, so
// that D + 2^16, never negative, is what it computes: its index then needs
// no sign) lies at kChain2Levels + ((D + 2^16) >> 6) from the tables'
// start, and the entries of a direction at kChain2Steps.
inline constexpr ptrdiff_t kChain2Levels = static_cast<ptrdiff_t>(offsetof(NoiseFast2, level16)) + kLevelOffset - 1024;
template <int kDir>
inline constexpr ptrdiff_t kChain2Steps =
    static_cast<ptrdiff_t>(offsetof(NoiseFast2, steps) + (kDir > 0 ? sizeof(NoiseFast2::steps[0]) : 0));

// The history after a pixel of the 2-bit chain, as 32 x h: the one before
// moved by a field and the level at the newest end (low bits left to right,
// high bits right to left), from 16 x the level.
template <int kDir>
inline uintptr_t NextChain2History(uintptr_t history, uintptr_t level16) {
  if constexpr (kDir > 0) {
    return ((history << 2) & 0x1FE0u) | (level16 << 1);
  } else {
    return ((history >> 2) & ~uintptr_t{31}) | (level16 << 7);
  }
}

// Work buffer of a plane, followed by the error row and the fast row's
// line buffers.
struct NoiseWork {
  DiffusionHead head;
  uint16_t noiseWidth;
  uint16_t noiseHeight;
  libbase::MemBlock noise;           // 40 x 40 signed threshold offsets, row by row
  int16_t shares[kShareRows][4];     // A, B, C, D of errors -256..255
  LevelRow levels[kLevelRows];       // the level table, or the two-dot table
  LevelRow singleDot[kLevelRows];    // doubling: the one-dot table
  // Per history byte (one copy serves both directions: they are equal):
  // the dot-weight offset, and all ones where the regularity mark is 0
  // (noise applies), else 0, so that a row adds the noise without a branch.
  HistoryEntry history[256];
  // The fast row's tables of a 1-bit or a 2-bit plane; `ready` (the first
  // member of both) is 0 when neither holds.
  union {
    NoiseFast fast;
    NoiseFast2 fast2;
  };
};

// Level boundaries of n levels: 2n + 1 values ((i - 1) x 255 + n - 1)
// div (2n - 2), division truncating towards zero; odd entries are the
// output values, even entries the thresholds between levels.
void BuildLevelBoundaries(int levels, int* bounds);
// Shares 33/17/9/5 of 64 for errors -256..255.
void BuildShareTable64(int16_t (*shares)[4]);
// Nearest-level rows for quantiser inputs -384..639.
void BuildLevelTable(LevelRow* rows, const int* bounds, int levels, int bits);
// Doubling rows: two dots (00 to 63, 10 = 128 to 191, 11 = 255 above) and
// one dot (00 to 127, 10 = 255 above).
void BuildLevelTable2x(LevelRow* twoDot, LevelRow* oneDot);
// Dot-weight offsets and regularity marks for every history byte.
void BuildDotPatternTables(int16_t* dotWeight, uint16_t* regularity, int bits, int levels,
                           const int* bounds);
bool IsValidDotCode(unsigned history, int bits);
// The built-in noise table scaled for a level count:
// ((N - 128) x a) div 255, a = 40 (2 levels), 60 (4), 38 (5), else 0.
void FillNoiseTable(int16_t* noise, int levels);

// Lines the fast 1- and 2-bit rows have binarised since the program
// started (the tests read it to see which row ran).
uint64_t NoiseFastLines();

uint32_t NoiseDiffusionWorkBytes(int16_t lineWidth);
int16_t NoiseDiffusionInit(const BinParams* params, HalftoneHandle* handle,
                           const PlaneFormat* format, void* work, const void* pattern,
                           int16_t patternLength);
void NoiseDiffusionClose(void* work);

}  // namespace halftone
