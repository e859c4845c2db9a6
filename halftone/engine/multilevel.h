// Multi-level error diffusion (shares 129, 70, 37 and 20 of 256, eight
// fraction bits) for 2 to 16 levels at equal resolutions, or one or two dots
// per pixel at doubled x resolution; and the coded form, which writes each
// level as a 4-bit code taken from its code word, the nibble chosen by the
// line number modulo 4 (equal resolutions only).
#pragma once

#include <cstdint>

#include "halftone/engine/diffusion.h"

namespace halftone {

// The multi-level tables: the ladder's levels with shares 129/70/37/20 of
// 256 and the level number as code; the second table is not touched.
void BuildQuantTable(QuantEntry* table, QuantEntry* second, int levels);
// The doubling tables with the same shares: two dots (codes 0, 2, 3) and one
// dot (codes 0, 1; the row routine moves 1 to the pair's first bit).
void BuildQuantTable2x(QuantEntry* twoDot, QuantEntry* singleDot, int levels);
// The coded tables: fixed 3-, 4- or 5-level rows (2, 9 and 16 levels use the
// 3-level ones) and one code word per level.
void BuildMultiLevelTable(QuantEntry* table, int levels, uint16_t* codeWords);

uint32_t MultiLevelWorkBytes(int16_t lineWidth);
int16_t MultiLevelDiffusionInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                                const void* pattern, int16_t patternLength);

// Work buffer of the coded form, followed by the error row.
struct CodedWork {
  DiffusionHead head;
  QuantEntry table[kQuantRows];
  uint16_t codeWords[5];
};

uint32_t CodedDiffusionWorkBytes(int16_t lineWidth);
int16_t CodedDiffusionInit(const BinParams* params, HalftoneHandle* handle, const PlaneFormat* format, void* work,
                           const void* pattern, int16_t patternLength);

}  // namespace halftone
