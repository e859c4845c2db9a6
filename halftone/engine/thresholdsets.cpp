// Threshold-set records and the Bin set-up conversions. Sets are callers'
// memory holding native pointers, possibly unaligned: every field is read
// and written byte-wise.
#include "halftone/engine/thresholdsets.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "libbase/memblock.h"

namespace halftone {

namespace {

// Reads a little-endian 16-bit field through a two-byte span, so the field may lie at any
// alignment.
uint16_t Word(const uint8_t* at) { return common::LoadLe16(std::span<const uint8_t, 2>(at, 2)); }
void PutWord(uint8_t* at, uint16_t v) { common::StoreLe16(std::span<uint8_t, 2>(at, 2), v); }

// Copies the pointer's bytes out with memcpy because a layer pointer in a set may lie unaligned;
// dereferencing it in place could fault.
const uint8_t* LoadPointer(const uint8_t* at) {
  const uint8_t* p;
  std::memcpy(&p, at, sizeof p);
  return p;
}

// The records the planes get, in plane order: record p when the set holds
// one per plane, else the first for every plane; calls fn(record) once per
// distinct record used, stopping when it returns false.
template <class Fn>
bool ForUsedRecords(const uint8_t* firstRecord, uint16_t count, int planeCount, Fn fn) {
  // With 4 planes and 4 records, all four records are visited in order; with 3 records for 4
  // planes, only the first is visited, since every plane shares it.
  const int used = OneRecordPerPlane(count, planeCount) ? count : 1;
  const uint8_t* r = firstRecord;
  for (int i = 0; i < used; ++i) {
    if (!fn(r)) return false;
    // Steps by the stored record length at offset 4, not by the layer count, so records with
    // trailing bytes are still walked correctly.
    r += Word(r + 4);
  }
  return true;
}

// The usual rule: thresholds of 128 and above lose 1.
uint8_t WordThreshold(uint16_t v) { return static_cast<uint8_t>(v >= 128 ? v - 1 : v); }

}  // namespace

ThresholdRecord ReadThresholdRecord(const uint8_t* at) {
  // Zero-initialising leaves every layer slot past the decoded ones null.
  ThresholdRecord r{};
  r.width = Word(at);
  r.height = Word(at + 2);
  r.recordLength = Word(at + 4);
  r.layerCount = Word(at + 6);
  const int n = std::min<int>(r.layerCount, kMaxLayers);
  // Layer k's pointer sits at 8 + k × pointer size, e.g. offset 16 for layer 1 on a 64-bit build.
  for (int k = 0; k < n; ++k) r.layers[k] = LoadPointer(at + kThresholdRecordHead + k * sizeof(void*));
  return r;
}

size_t WriteThresholdRecord(uint8_t* at, uint16_t width, uint16_t height, uint16_t layerCount,
                            const uint8_t* const* layers) {
  // The length covers only the head and the pointers: one layer gives 16 bytes on a 64-bit build
  // and 12 on a 32-bit one. The caller's layers array must hold layerCount entries.
  const size_t length = ThresholdRecordBytes(layerCount);
  PutWord(at, width);
  PutWord(at + 2, height);
  PutWord(at + 4, static_cast<uint16_t>(length));
  PutWord(at + 6, layerCount);
  for (int k = 0; k < layerCount; ++k) {
    std::memcpy(at + kThresholdRecordHead + k * sizeof(void*), &layers[k], sizeof(void*));
  }
  return length;
}

uint16_t ThresholdRecordCount(const uint8_t* set) { return Word(set); }

bool ThresholdSetUsable(const uint8_t* set, int planeCount, bool allowEmpty) {
  if (set == nullptr) return false;
  const uint16_t count = Word(set);
  if (count == 0) return false;
  // A null set or a count of zero fails before any record is read.
  return ForUsedRecords(set + 2, count, planeCount, [&](const uint8_t* at) {
    const ThresholdRecord r = ReadThresholdRecord(at);
    // A record of zero width or height is decided here alone: its layer count and pointers are not
    // examined.
    if (r.width == 0 || r.height == 0) return allowEmpty;
    if (r.layerCount == 0 || r.layerCount > kMaxLayers) return false;
    for (int k = 0; k < r.layerCount; ++k) {
      if (r.layers[k] == nullptr) return false;
    }
    return true;
  });
}

bool WordThresholdSetUsable(const uint8_t* set, int planeCount) {
  if (set == nullptr) return false;
  const uint16_t count = Word(set);
  if (count == 0) return false;
  return ForUsedRecords(set + 2, count, planeCount,
                        [](const uint8_t* at) { return Word(at) != 0 && Word(at + 2) != 0; });
}

// The result always holds planeCount records, whatever the source count, and each record gets its
// own newly allocated layer.
uint8_t* ConvertWordThresholdSet(const uint8_t* words, int planeCount) {
  const uint16_t count = Word(words);
  const size_t recordBytes = ThresholdRecordBytes(1);
  // Sized for one single-layer record per plane: 2 + planeCount × record size.
  auto* set = static_cast<uint8_t*>(libbase::AllocLocked(static_cast<uint32_t>(2 + planeCount * recordBytes)));
  if (set == nullptr) return nullptr;
  PutWord(set, static_cast<uint16_t>(planeCount));
  const bool perPlane = OneRecordPerPlane(count, planeCount);
  const uint8_t* source = words + 2;
  uint8_t* out = set + 2;
  for (int p = 0; p < planeCount; ++p) {
    const uint16_t width = Word(source), height = Word(source + 2);
    const size_t cells = static_cast<size_t>(width) * height;
    auto* layer = static_cast<uint8_t*>(libbase::AllocLocked(static_cast<uint32_t>(cells)));
    if (layer == nullptr) {
      // Records 0 to p − 1 are complete and record p has no layer yet, so lowering the count to p
      // lets FreeThresholdSet release exactly what exists.
      PutWord(set, static_cast<uint16_t>(p));  // free the records made so far
      FreeThresholdSet(set);
      return nullptr;
    }
    const uint8_t* v = source + kWordRecordHead;
    // Thresholds of 127 and 128 both become 127, and 256 becomes 255.
    for (size_t i = 0; i < cells; ++i) layer[i] = WordThreshold(Word(v + 2 * i));
    const uint8_t* layers[1] = {layer};
    out += WriteThresholdRecord(out, width, height, 1, layers);
    // When planes share the first record, source stays put, so every plane copies that record's
    // thresholds.
    if (perPlane) source += Word(source + 4);
  }
  return set;
}

uint8_t* CopyThresholdSet(const uint8_t* source) {
  // Sizes the copy in a first pass, with layer counts capped at 16, so one allocation holds every
  // record.
  const uint16_t count = Word(source);
  // The copy's size, from each record's layer count.
  size_t bytes = 2;
  {
    const uint8_t* r = source + 2;
    for (int i = 0; i < count; ++i) {
      bytes += ThresholdRecordBytes(std::min<int>(Word(r + 6), kMaxLayers));
      r += Word(r + 4);
    }
  }
  auto* set = static_cast<uint8_t*>(libbase::AllocLocked(static_cast<uint32_t>(bytes)));
  if (set == nullptr) return nullptr;
  const uint8_t* r = source + 2;
  uint8_t* out = set + 2;
  for (int i = 0; i < count; ++i) {
    const ThresholdRecord rec = ReadThresholdRecord(r);
    const int layerCount = std::min<int>(rec.layerCount, kMaxLayers);
    const size_t cells = static_cast<size_t>(rec.width) * rec.height;
    const uint8_t* layers[kMaxLayers] = {};
    // A record of zero width or height gets no layer allocations, and its pointers are written as
    // null.
    for (int k = 0; k < layerCount && cells != 0; ++k) {
      auto* layer = static_cast<uint8_t*>(libbase::AllocLocked(static_cast<uint32_t>(cells)));
      if (layer == nullptr) {
        // Layers of the failing record are not yet in the set, so they are freed here; the count
        // is then set to i, so only finished records are released.
        for (int j = 0; j < k; ++j) libbase::FreeLocked(const_cast<uint8_t*>(layers[j]));
        PutWord(set, static_cast<uint16_t>(i));
        FreeThresholdSet(set);
        return nullptr;
      }
      // (b - 1) mod 256: byte 0 becomes 255, byte 1 becomes 0.
      if (rec.layers[k] != nullptr) {
        for (size_t c = 0; c < cells; ++c) layer[c] = static_cast<uint8_t>(rec.layers[k][c] - 1);
      }
      layers[k] = layer;
    }
    out += WriteThresholdRecord(out, rec.width, rec.height, static_cast<uint16_t>(layerCount), layers);
    // Advances by the source's own record length, which can differ from the length written to the
    // copy.
    r += rec.recordLength;
  }
  // The count is written only once every record is complete.
  PutWord(set, count);
  return set;
}

// Walks the records by their stored lengths, frees at most 16 layers each, then frees the set
// itself.
void FreeThresholdSet(uint8_t* set) {
  if (set == nullptr) return;
  const uint16_t count = Word(set);
  const uint8_t* r = set + 2;
  for (int i = 0; i < count; ++i) {
    const ThresholdRecord rec = ReadThresholdRecord(r);
    for (int k = 0; k < std::min<int>(rec.layerCount, kMaxLayers); ++k) {
      libbase::FreeLocked(const_cast<uint8_t*>(rec.layers[k]));
    }
    r += rec.recordLength;
  }
  libbase::FreeLocked(set);
}

}  // namespace halftone
