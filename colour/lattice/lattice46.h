// The six- and four-ink hue lattices of conversion methods 6 and 5: the
// seven-ink design with six-value nodes. The legacy build creates and loads
// them when a context names those methods; nothing separates on them, and
// DestroyHueEngine frees them like the seven-ink engine.
#pragma once

#include <cstdint>
#include <span>

#include "colour/lattice/hue.h"

namespace colour {

// Store null through where, then allocate and preset the engine: 0, or -108
// with the pointer null. The memo key is left zero: nothing separates here.
int16_t CreateSixInkEngine(SixInkEngine** where, libbase::MemBlock* block);
int16_t CreateFourInkEngine(FourInkEngine** where, libbase::MemBlock* block);

// Read kind 18 (at most 4374 or 2916 bytes) through read and fill the
// lattice: 0 when built or already built, -108 when a scratch block cannot
// be had, else the reader's status.
int16_t BuildSixInkEngine(SixInkEngine* engine, const DerivedParams& params, OwnTableReader read);
int16_t BuildFourInkEngine(FourInkEngine* engine, const DerivedParams& params, OwnTableReader read);

// Unpack six planes (C, M, Y, K, extra 1, extra 2 into K, Y, M, C, extra 2,
// extra 1) or four (C, M, Y, K into K, Y, M, C; the spare values stay 0) and
// build the lattice. The six-ink fill reports -108 when its scratch list
// cannot be had; the four-ink fill keeps its list on the stack and cannot
// fail.
int16_t FillSixInkNodes(SixInkEngine* engine, std::span<const uint8_t, kSixInkTableBytes> table);
int16_t FillFourInkNodes(FourInkEngine* engine, std::span<const uint8_t, kFourInkTableBytes> table);

}  // namespace colour
