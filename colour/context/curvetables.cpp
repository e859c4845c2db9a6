// The legacy build's table builders: the context's tone, input, output, hue
// and ratio tables, read from the own colour tables and shaped by the curve
// builders.
#include <algorithm>
#include <cstring>

#include "colour/context/curves.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/owntables.h"
#include "common/bytes.h"
#include "libbase/memblock.h"

namespace colour {

namespace {

// One ratio entry holds two 68-byte curve descriptions, 136 bytes in all; the assertion keeps the
// entry buffer below and the size check in step with kRatioBytes.
constexpr uint32_t kRatioEntryBytes = 2 * kCurveDescriptionBytes;
static_assert(kRatioEntryBytes == kRatioBytes);

void Identity(uint8_t curve[256]) {
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i);
}

void Inverted(uint8_t curve[256]) {
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);
}

// With class 768, variants 0, 1 and 35 give these values; they are the model codes that
// ValidateParams limits to ink mode 1.
bool IsBlackOnlyClassVariant(uint16_t classVariant) {
  return classVariant == 768 || classVariant == 769 || classVariant == 803;
}

// Frees a scratch block on every path.
struct Scratch {
  libbase::MemBlock block = libbase::kEmptyMemBlock;
  ~Scratch() { libbase::MemBlockFree(&block); }
};

}  // namespace

// The tone curves stay untouched when adjustment bit 0 is clear. Otherwise all three get the same
// composed curve: if tone[10] is 40, entry 10 is the input curve's entry 40.
int16_t LoadToneCurves(WCContext* c, const DerivedParams& p) {
  if ((p.adjustMode & 1) == 0) return kStatusOk;
  uint8_t tone[256] = {};
  uint8_t input[256] = {};
  uint32_t length = kCurveBytes;
  int16_t status = ReadTable(kTableToneByGamma, p, tone, &length);
  if (status != kStatusOk) return status;
  // The length goes in by pointer, so it is set back to the full curve size before the second
  // read.
  length = kCurveBytes;
  status = ReadTable(kTableInputCurve, p, input, &length);
  if (status != kStatusOk) return status;
  for (auto& curve : c->toneCurves) {
    for (int i = 0; i < 256; ++i) curve[i] = input[tone[i]];
  }
  return kStatusOk;
}

int16_t LoadInputCurves(WCContext* c, const DerivedParams& p) {
  uint8_t input[256] = {};
  uint32_t length = kCurveBytes;
  const int16_t status = ReadTable(kTableInputCurve, p, input, &length);
  if (status != kStatusOk) return status;
  // The input curve is read, and a failed read is returned, even where the curve is then replaced
  // by 255 - i. That happens for adjustMode 1 or 3 and for class variants 768, 769 and 803.
  const bool stored = (p.adjustMode & 1) == 0 && !IsBlackOnlyClassVariant(p.classVariant);
  for (auto& curve : c->inputCurves) {
    if (stored) {
      std::memcpy(curve, input, sizeof input);
    } else {
      Inverted(curve);
    }
  }
  return kStatusOk;
}

int16_t LoadBlackOutputCurve(WCContext* c, const DerivedParams& p) {
  uint32_t length = kCurveBytes;
  const int16_t status = ReadTable(kTableBlackCurve, p, c->outputCurves[3], &length);
  if (status != kStatusOk) return status;
  // Only a successful read gets here, so RGB output still fails on a failed read before the
  // identity replaces the curve.
  if (p.params.rgbOutput == 1) Identity(c->outputCurves[3]);
  return kStatusOk;
}

int16_t LoadColorOutputCurves(WCContext* c, const DerivedParams& p) {
  Scratch scratch;
  if (libbase::MemBlockAlloc(kManyInkCurveBytes, &scratch.block) != 0) return kStatusNoMemory;
  auto* curves = static_cast<uint8_t*>(scratch.block.pointer);
  uint32_t length = kManyInkCurveBytes;
  const int16_t status = ReadTable(kTableColourCurves, p, curves, &length);
  if (status != kStatusOk) return status;
  // Source curve k sits at bytes 256 * k.
  int inks = 3;
  if (p.conversionMethod == kConvertSixInkLattice) inks = 5;
  if (p.conversionMethod == kConvertSevenInkLattice) inks = 6;
  // C, M, Y are output curves 0-2; the extra inks are curves 4-6 (after K).
  for (int k = 0; k < inks; ++k) {
    // Slot 3 holds K and is skipped: for six inks, k = 0..4 fills slots 0, 1, 2, 4 and 5, and k =
    // 4 reads bytes 1024-1279.
    uint8_t* curve = c->outputCurves[k < 3 ? k : k + 1];
    if (p.params.rgbOutput == 1) {
      Identity(curve);
    } else {
      std::memcpy(curve, curves + 256 * k, 256);
    }
  }
  return kStatusOk;
}

int16_t BuildLevelTables(WCContext* c, const DerivedParams& p) {
  uint8_t tone[256];
  // All four tables share one tone curve; with brightness 0 that curve is the identity, so each
  // table is just its balance curve.
  MakeToneCurve(tone, p.brightness);
  for (int k = 0; k < 4; ++k) {
    uint8_t level[256];
    MakeLevelCurve(level, p.balance[k]);
    for (int i = 0; i < 256; ++i) c->hueTables[k][i] = level[tone[i]];
  }
  return kStatusOk;
}

int16_t LoadRatioCurves(WCContext* c, const DerivedParams& p) {
  uint32_t size = 0;
  int16_t status = GetTableSize(kTableRatioCurves, p, &size);
  if (status != kStatusOk) return status;
  // A size of 0 skips the read and leaves the entry zeroed, so count and length are 0; nothing is
  // drawn and nothing is stored.
  if (size > kRatioEntryBytes) return kStatusNoLibrary;  // longer than the space given
  uint8_t entry[kRatioEntryBytes] = {};
  if (size != 0) {
    uint32_t length = size;
    status = ReadTable(kTableRatioCurves, p, entry, &length);
    if (status != kStatusOk) return status;
  }
  uint8_t* targets[2] = {c->blackRatioTable, c->ucrGainTable};
  for (int d = 0; d < 2; ++d) {
    // A description: count, curve length, then the points (x, y), each a
    // 16-bit word.
    common::ByteCursor description(common::Bytes(entry).subspan(d * kCurveDescriptionBytes, kCurveDescriptionBytes));
    const int32_t count = description.U16();
    const int32_t curveLength = description.U16();
    CurvePoint points[kCurvePointSlots];
    for (int i = 0; i < kCurvePointSlots; ++i) {
      points[i].x = description.S16();
      points[i].y = description.S16();
    }
    uint16_t values[kRatioCurveLength] = {};
    InterpolateCurve(values, points, count, curveLength);
    // At most 512 entries are copied. Entries the points do not reach stay 0, and only the low
    // byte is kept, so a drawn 300 is stored as 44.
    const int32_t stored = std::min<int32_t>(curveLength, kRatioCurveLength);
    for (int32_t x = 0; x < stored; ++x) targets[d][x] = static_cast<uint8_t>(values[x] & 0xFF);
  }
  return kStatusOk;
}

}  // namespace colour
