// A plain model of tintmatch4's pixel arithmetic, for comparison with the
// library byte for byte: no result cache shortcuts and no tables beyond the
// slot's node list and planar node data as they were written to the file.
// It keeps only what the cache makes visible: which key each cache entry
// holds, so that a white pixel answered by the preset white entry (before a
// colour sharing white's entry replaced it) is modelled too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plainmodel {

// A colour table as written: node positions and planar data (channel j's
// c^3 bytes at j c^3, node (i, j, l) at i c c + j c + l).
struct Table {
  std::vector<uint8_t> nodes;
  int channels = 0;
  std::vector<uint8_t> planar;
};

using Values = std::array<uint8_t, 8>;

// Tetrahedral interpolation at grid coordinates (x, y, z), every channel.
Values Interpolate(const Table& t, uint8_t x, uint8_t y, uint8_t z);

// The curves of a context.
struct Curves {
  uint8_t out[256];
  uint8_t bal[4][256];
  uint8_t in[256];
};

// Grid coordinates of conversion.
std::array<uint8_t, 3> InkCoords(const Curves& c, uint8_t r, uint8_t g, uint8_t b);

// The visible state of one slot's result cache, and the run rules: the
// previous key starts as white with the white result; a repeated key reuses
// the previous result; a white key whose entry was never replaced answers
// the preset white result.
class Slot {
 public:
  Slot(const Table& table, Values white, bool cached) : table_(table), white_(white), cached_(cached) {
    keys_.fill(kWhiteKey);
    preset_.fill(true);
  }
  void StartRun() {
    previousKey_ = kWhiteKey;
    previous_ = white_;
  }
  // The result of one pixel whose grid coordinates `coords` gives.
  template <class Coords>
  Values Next(uint8_t r, uint8_t g, uint8_t b, Coords coords) {
    const uint32_t key = (uint32_t(r) << 8) | (uint32_t(g) << 16) | (uint32_t(b) << 24);
    if (key == previousKey_) return previous_;
    previousKey_ = key;
    const uint32_t index = (r & 15) | ((b & 15) << 4) | ((g & 15) << 8);
    if (cached_ && keys_[index] == key && preset_[index]) {
      previous_ = white_;
      return previous_;
    }
    const std::array<uint8_t, 3> x = coords(r, g, b);
    previous_ = Interpolate(table_, x[0], x[1], x[2]);
    if (cached_) {
      keys_[index] = key;
      preset_[index] = false;
    }
    return previous_;
  }
  static constexpr uint32_t kWhiteKey = 0xFFFFFF00u;

 private:
  const Table& table_;
  Values white_;
  bool cached_;
  std::array<uint32_t, 4096> keys_;
  std::array<bool, 4096> preset_;
  uint32_t previousKey_ = kWhiteKey;
  Values previous_{};
};

}  // namespace plainmodel
