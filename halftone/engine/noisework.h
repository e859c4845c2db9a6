// The work buffer of a noise-modulated plane and the tables in it, which
// the method's plain row (noisediffusion.cpp) and its fast rows
// (noisefast.cpp, and the hand-laid chain of noisechain_x86_64.cpp) read.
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
// NoiseFastRow in noisefast.cpp): per direction and history byte h, what the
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
  int32_t ready;            // 1 when the tables below hold
  int32_t noiseBias;        // added to every noise value so that it is never negative
  int32_t weight[256];      // 64 x the threshold of a pixel with history h, without noise
  NoiseStep steps[2][256];  // [0] right to left, [1] left to right
};

// The fast row of 2-bit planes at equal resolutions (see NoiseChain2 in
// noisefast.cpp): per direction and history byte h of a pixel, for each level k
// the pixel may take (16-bit lane k), what the next pixel, whose history is
// h with k shifted in, is compared with. Its noise is the one at the
// pixel's own noise position when h is not regular, else the one after;
// the masks take it from the one or the other. 32 bytes, found from 32 x h.
struct NoiseStep2 {
  uint64_t
      base;  // 64 x its dot-weight offset + 33 x level k's value + kLaneBias2, less 64 x the noise bias when regular
  uint64_t here;   // 0xFFFF when its history is regular and h is not
  uint64_t after;  // 0xFFFF when its history and h are regular
  uint64_t step;   // bytes the noise position moves on after this pixel: 8 when h is regular
};
static_assert(sizeof(NoiseStep2) == 32);
inline constexpr int kLevelCells = 2048;
// floor(D / 64) + kLevelOffset indexes the level table.
inline constexpr int32_t kLevelOffset = 1280;
struct NoiseFast2 {
  int32_t ready;                 // 1 when the tables below hold
  int32_t noiseBias;             // added to every noise value so that it is never negative
  uint64_t values;               // lane k: 33 x level k's output value
  int32_t levelValue[16];        // level k's output value (0 beyond the levels), for the errors pass
  uint8_t level16[kLevelCells];  // 16 x the level of floor(D / 64) (see noisefast.cpp)
  NoiseStep2 steps[2][256];      // [0] right to left, [1] left to right
};

// The 2-bit chain (noisefast.cpp) reads the tables from one base: the
// byte of the level table at D + 2^16 (the chain keeps L as L - 2^16, so
// that D + 2^16, never negative, is what it computes: its index then needs
// no sign) lies at kChain2Levels + ((D + 2^16) >> 6) from the tables'
// start, and the entries of a direction at kChain2Steps.
inline constexpr ptrdiff_t kChain2Levels = static_cast<ptrdiff_t>(offsetof(NoiseFast2, level16)) + kLevelOffset - 1024;
template <int kDir>
inline constexpr ptrdiff_t kChain2Steps = static_cast<ptrdiff_t>(offsetof(NoiseFast2, steps) +
                                                                 (kDir > 0 ? sizeof(NoiseFast2::steps[0]) : 0));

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
  libbase::MemBlock noise;         // 40 x 40 signed threshold offsets, row by row
  int16_t shares[kShareRows][4];   // A, B, C, D of errors -256..255
  LevelRow levels[kLevelRows];     // the level table, or the two-dot table
  LevelRow singleDot[kLevelRows];  // doubling: the one-dot table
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

// The plane's 40 x 40 noise table.
inline const int16_t* Noise(const NoiseWork& w) { return static_cast<const int16_t*>(w.noise.pointer); }

}  // namespace halftone
