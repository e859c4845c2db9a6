// The binarisation engine's records: status codes, state tags, the set-up
// record BinParams, PlaneFormat, the scan patterns, and the two threshold-set
// formats (ThresholdSet with byte layers behind native pointers, and the
// word form with 16-bit thresholds inline).
//
// BinParams is shared with the engine's callers and its fields follow each
// other without gaps; each address is a native pointer, so on a 64-bit build
// the fields after an address move by 4 bytes per address before them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halftone {

static_assert(std::endian::native == std::endian::little, "threshold sets are read and written as little-endian bytes");

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kInvalid = -128;   // 0xFF80
inline constexpr int16_t kNoMemory = -108;  // 0xFF94

inline constexpr int kMaxPlanes = 16;
inline constexpr int kMaxBinInitPlanes = 4;
inline constexpr int kMaxLayers = 16;
// Widest pixel field the row routines pack; a level code never needs more
// than 4 bits, and a field wider than a byte is outside the engine's model.
inline constexpr int kMaxBitsPerPixel = 8;

struct PlaneFormat {
  int16_t bitsPerPixel;
  int16_t levels;
};
static_assert(sizeof(PlaneFormat) == 4);

inline constexpr size_t kAddressGrowth = sizeof(void*) - 4;

#pragma pack(push, 1)
struct BinParams {
  int16_t inputResX;
  int16_t inputResY;
  int16_t outputResX;  // equal to inputResX, or twice it (doubling routines)
  int16_t outputResY;  // equal to inputResY
  int16_t method;
  const PlaneFormat* planeFormats;  // one per plane
  int16_t lineWidth;                // pixels per line; sizes the error rows
  int16_t planeCount;               // 0 to 16
  int16_t separatePlanes;           // non-zero: each plane in its own buffer
  const uint8_t* thresholdSet;      // method 0: ThresholdSet (BinInit2: the word form)
  int16_t linePeriod;               // -1: keep errors across all lines
  const uint16_t* toneTable;        // planeCount x 256 levels 0..4095, or null
};
// The BinInit3 form: seven further words, copied and not read.
struct BinParams3 {
  BinParams params;
  int16_t extra[7];
};
#pragma pack(pop)

static_assert(offsetof(BinParams, method) == 8);
static_assert(offsetof(BinParams, planeFormats) == 10);
static_assert(offsetof(BinParams, lineWidth) == 14 + kAddressGrowth);
static_assert(offsetof(BinParams, planeCount) == 16 + kAddressGrowth);
static_assert(offsetof(BinParams, separatePlanes) == 18 + kAddressGrowth);
static_assert(offsetof(BinParams, thresholdSet) == 20 + kAddressGrowth);
static_assert(offsetof(BinParams, linePeriod) == 24 + 2 * kAddressGrowth);
static_assert(offsetof(BinParams, toneTable) == 26 + 2 * kAddressGrowth);
static_assert(sizeof(BinParams) == 30 + 3 * kAddressGrowth);
static_assert(offsetof(BinParams3, extra) == 30 + 3 * kAddressGrowth);
static_assert(sizeof(BinParams3) == 44 + 3 * kAddressGrowth);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BinParams) == 30 && sizeof(BinParams3) == 44);
#endif

// ScanPattern: per value of (line number mod 4), 0 runs the right-to-left
// row routine and 1 the left-to-right one. Plane p gets the pattern of
// p mod 4 from the set of the calling interface.
using ScanPattern = uint16_t[4];
inline constexpr uint16_t kBinScanPatterns[4][4] = {{1, 1, 0, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}, {0, 0, 1, 1}};
inline constexpr uint16_t kManagerScanPatterns[4][4] = {{0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}};

// ThresholdSet: u16 record count, then records, each starting where the
// previous one ends by its record length: u16 width, u16 height, u16 record
// length, u16 layer count, then one native pointer per layer to width x
// height threshold bytes. Pointers may lie unaligned, so records are read
// and written byte-wise.
inline constexpr size_t kThresholdRecordHead = 8;
constexpr size_t ThresholdRecordBytes(size_t layers) { return kThresholdRecordHead + layers * sizeof(void*); }
static_assert(ThresholdRecordBytes(1) == 12 + kAddressGrowth);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(ThresholdRecordBytes(1) == 12 && ThresholdRecordBytes(4) == 24);
#endif

// One record of a ThresholdSet, decoded.
struct ThresholdRecord {
  uint16_t width;
  uint16_t height;
  uint16_t recordLength;
  uint16_t layerCount;
  const uint8_t* layers[kMaxLayers];  // the first min(layerCount, 16)
};

// WordThresholdSet (BinInit, BinInit2): u16 record count, then records of
// u16 width, u16 height, u16 record length, width x height u16 thresholds
// (0 to 256) row by row.
inline constexpr size_t kWordRecordHead = 6;

}  // namespace halftone
