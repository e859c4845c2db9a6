// The colour tables of a tintmatch4 context and the lookup slots built from
// them: a colour-table chunk (type 16) becomes a Lut3d with its node list
// and a result cache of the last results per colour.
//
// Colour-table bodies (tablefile/layout.h): without the marker FF 00 FF 00
// the whole body is planar node data on the default node list; with it,
// byte 4 is the format: 0 data from offset 5; 1 a node count at 5, the list
// at 6, the data after it; 2 (correction tables only) a node count at 5, a
// list count at 7 and that many lists from 8, one chosen by the gamma, the
// data after them. Node data is planar: channel j's c^3 bytes at j * c^3,
// node (i, j, l) at i*c*c + j*c + l.
#pragma once

#include <cstdint>
#include <span>

#include "colour/tables/cache.h"
#include "colour4/params/context.h"

namespace colour4 {

// Result caches: the ResultCache header of tintmatch (entry count, current
// index), then 4096 entries of a 32-bit key (byte 0 zero, bytes 1-3 the
// three input channels) and a result of 4 or 8 bytes. The entry index of a
// key is (a & 15) | ((c & 15) << 4) | ((b & 15) << 8) for key bytes a, b, c,
// the hash both colour libraries share (colour::CacheSlotOf).
inline constexpr uint16_t kCacheEntries = 4096;
inline constexpr uint32_t kWhiteKey = 0xFFFFFF00u;  // bytes 0, 255, 255, 255
inline constexpr uint32_t CacheBlockBytes(uint32_t resultBytes) {
  return static_cast<uint32_t>(sizeof(colour::ResultCache)) + kCacheEntries * (4 + resultBytes);
}

// Stores the key's entry index as the current index; 1 when that entry
// holds the key, else 0.
int16_t CacheLookup(uint32_t key, colour::ResultCache* cache, uint32_t resultBytes);

// Loads colour-table chunk `id` through the working block's open file into
// its request (type 16, tag "QZWC", swap unit 1): the body, or null with the
// load's status in the request's last status.
const uint8_t* FetchColorTable(uint16_t id, WC4WorkParams* work);
void ReleaseColorTable(WC4WorkParams* work);

// Builds the correction slot: 0, or the chunk load's status, -138 for a
// format other than 0, 1 and 2 or a body shorter than its shape (header,
// lists or node data), a list index at or beyond the list count, -128 for
// a bad node list (more than 32 positions included), -108 when out of memory.
// Format 2 and colour-matching mode 3 set the working gamma to 14; the
// input curve follows the working gamma.
int16_t LoadCorrectionTable(WC4Context* context, WC4WorkParams* work);
// Sets the output kind and the output curve and, unless the output is black
// only, builds the ink slot (formats 0 and 1; kind 3 as four channels).
int16_t LoadInkTable(WC4Context* context, WC4WorkParams* work);

// Fills a slot from planar node data: the node list (n = 0: the default 17
// positions), the Lut3d, the preset result cache. 0, -108, -128 for a bad
// node list, -138 for node data shorter than d * c^3. On failure the slot
// holds nothing.
int16_t LoadLutRow(WC4Context* context, int slot, uint8_t channels, uint8_t count, const uint8_t* nodes,
                   std::span<const uint8_t> planar);

// Frees a slot's table and caches (nothing for an empty slot).
void FreeSlot(LookupSlot* slot);

}  // namespace colour4
