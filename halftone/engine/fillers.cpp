// The C++ forms of the fillers (kernels.h): what each computes, the form
// every build has, and what the vector forms are checked against. The rows
// call the noise fillers and the error row through their plane's kernels
// always; the bases, the multi-level parts ahead and the coded errors only
// in vector form (without one the rows work them out inline).
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "halftone/engine/kernels.h"

namespace halftone {

void FillBases(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, uint16_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint16_t>(2 * ((static_cast<int32_t>(tone[in[i]]) + cell[i]) & (kSumWindow - 1)));
  }
}

void FillAhead(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, uint32_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint32_t>(static_cast<int32_t>(tone[in[i]]) + cell[i] + kAheadBase);
  }
}

void FillNoiseAhead(const uint16_t* tone, const uint8_t* in, const int16_t* cell, int32_t count, int32_t* sums,
                    uint32_t* zero, uint32_t zeroBits, NoiseAheadRange* range) {
  NoiseAheadRange r{INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t j = 0; j < count; ++j) {
    const int32_t p = static_cast<int32_t>(tone[in[j]]) + cell[j];
    sums[j] = p;
    zero[j] = in[j] == 0 ? zeroBits : 0u;
    r.least = std::min(r.least, p);
    r.most = std::max(r.most, p);
    if (in[j] == 0) r.mostAtZero = std::max(r.mostAtZero, p);
  }
  *range = r;
}

void FillNoiseErrors(const uint32_t* kept, int32_t count, unsigned levelShift, unsigned levelMask,
                     const int32_t* values, int16_t* errors) {
  for (int32_t x = 0; x < count; ++x) {
    const int32_t i = static_cast<int16_t>(kept[x] & 0xFFFFu);
    errors[x] = static_cast<int16_t>(i - values[(kept[x] >> (16 + levelShift)) & levelMask]);
  }
}

namespace {

// One loop per direction, so that each has its offsets as constants.
template <int kDir>
void NoiseCellsOf(const int16_t* e, int32_t from, int32_t to, int16_t* cells) {
  for (int32_t y = from; y < to; ++y) {
    cells[y] = static_cast<int16_t>(5 * e[y + 2 * kDir] + ((9 * e[y + kDir]) & ~1) + 17 * e[y]);
  }
}

template <int kDir>
void ErrorRowOf(const int16_t* errors, int32_t from, int32_t to, int16_t* below) {
  for (int32_t n = from; n < to; ++n) {
    below[kDir * n] = static_cast<int16_t>(errors[n] + ((3 * errors[n - 1]) & ~1) + 5 * errors[n - 2]);
  }
}

}  // namespace

void FillNoiseCells(const int16_t* errors, int32_t from, int32_t to, ptrdiff_t d, int16_t* cells) {
  if (d > 0) {
    NoiseCellsOf<1>(errors, from, to, cells);
  } else {
    NoiseCellsOf<-1>(errors, from, to, cells);
  }
}

int32_t FillCodedErrors(const int32_t* sums, const uint32_t* history, int32_t count, unsigned shift,
                        const int32_t* values, int32_t bias, int16_t* errors) {
  int32_t outside = 0;
  for (int32_t n = 0; n < count; ++n) {
    const int32_t e = (sums[n] >> 4) - bias - values[(history[n] >> shift) & 15u];
    errors[n] = static_cast<int16_t>(e);
    outside |= (e + 256) & ~511;
  }
  return outside;
}

void FillErrorRow(const int16_t* errors, int32_t from, int32_t to, int d, int16_t* below) {
  if (d > 0) {
    ErrorRowOf<1>(errors, from, to, below);
  } else {
    ErrorRowOf<-1>(errors, from, to, below);
  }
}

}  // namespace halftone
