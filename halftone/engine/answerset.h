// The records of the two matrix answers both halftoning libraries write
// into their callers' buffers (little-endian 16-bit fields), and the walk
// of a caller's dither answer for the guarded threshold copy:
// - an HS record (a WordThresholdSet's): width, height, record length
//   (6 + 2 x width x height) and width x height u16 thresholds;
// - a dither record (a ThresholdSet's): width, height, record length, layer
//   count and one native pointer per layer, so 8 + layers x pointer size
//   bytes on this build. The answer writes the pointers as null; the caller
//   fills them in before it asks for the thresholds.
// The buffers may lie at any alignment; everything is written byte-wise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"
#include "halftone/engine/records.h"

namespace halftone {

inline constexpr size_t kHsRecordHead = 6;

inline size_t HsRecordBytes(uint32_t cells) { return kHsRecordHead + 2u * static_cast<size_t>(cells); }
// Bytes of a dither-answer record: the engine's threshold-set record.
constexpr size_t DitherRecordBytes(size_t layers) { return ThresholdRecordBytes(layers); }

inline void PutAnswerWord(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Writes an HS record of width x height thresholds, threshold i being
// value(i); returns the byte after it.
template <typename Value>
uint8_t* WriteHsRecord(uint8_t* at, uint16_t width, uint16_t height, Value value) {
  const uint32_t cells = static_cast<uint32_t>(width) * height;
  PutAnswerWord(at, width);
  PutAnswerWord(at + 2, height);
  PutAnswerWord(at + 4, static_cast<uint32_t>(HsRecordBytes(cells)));
  for (uint32_t i = 0; i < cells; ++i) PutAnswerWord(at + kHsRecordHead + 2 * i, value(i));
  return at + HsRecordBytes(cells);
}

// Writes a dither record with null layer pointers; returns the byte after it.
inline uint8_t* WriteDitherRecord(uint8_t* at, uint16_t width, uint16_t height, uint16_t layers) {
  PutAnswerWord(at, width);
  PutAnswerWord(at + 2, height);
  PutAnswerWord(at + 4, static_cast<uint32_t>(DitherRecordBytes(layers)));
  PutAnswerWord(at + 6, layers);
  std::memset(at + kThresholdRecordHead, 0, static_cast<size_t>(layers) * sizeof(void*));
  return at + DitherRecordBytes(layers);
}

// The shape a dither record must have.
struct DitherShape {
  uint16_t width;
  uint16_t height;
  uint16_t layers;
};

// Walks `records` records of a caller's dither answer from offset 2, never
// reading past `size` bytes of it: record i must have shape(i) and its
// length; for each of its layers, deliver(i, layer, the caller's pointer)
// is called. The walk stops at the first record of another shape (it and
// those after it are left alone) or when deliver returns a status other
// than 0, which it returns; else 0.
template <typename Shape, typename Deliver>
int16_t WalkCallerDitherAnswer(const uint8_t* buffer, size_t size, int records, Shape shape, Deliver deliver) {
  const common::Bytes answer(buffer, size);
  size_t at = 2;
  for (int i = 0; i < records; ++i) {
    const DitherShape s = shape(i);
    const size_t length = DitherRecordBytes(s.layers);
    if (!common::Within(answer.size(), at, length)) return 0;
    if (common::LoadLe16(common::First<2>(answer, at)) != s.width ||
        common::LoadLe16(common::First<2>(answer, at + 2)) != s.height ||
        common::LoadLe16(common::First<2>(answer, at + 4)) != length ||
        common::LoadLe16(common::First<2>(answer, at + 6)) != s.layers) {
      return 0;
    }
    for (int j = 0; j < s.layers; ++j) {
      uint8_t* target = nullptr;
      std::memcpy(&target, buffer + at + kThresholdRecordHead + static_cast<size_t>(j) * sizeof(void*), sizeof target);
      const int16_t status = deliver(i, j, target);
      if (status != 0) return status;
    }
    at += length;
  }
  return 0;
}

}  // namespace halftone
