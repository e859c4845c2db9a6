// Reads the library's own colour tables: "QZTABLE" resources 900-922, each a
// directory of table kinds whose entries are found through rows keyed by the
// print condition of a legacy context (layout: owntableformat.h and
// common/tabledir.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "colour/params/legacyparams.h"
#include "colour/tables/owntableformat.h"

namespace colour {

// The own resource that holds `kind` for this print condition, or 0 when the
// class and ink set have none.
uint16_t OwnTableResource(uint16_t kind, const DerivedParams& params);

// Position, within the block, of the word that holds the chosen entry's
// offset; -1 when no row matches (or the rows run past the block's bytes).
// `block` runs from the start of the block to the end of the resource.
int32_t FindTableEntry(std::span<const uint8_t> block, uint16_t kind, const DerivedParams& params, uint16_t rowCount);

// Reads the entry of `kind` for the print condition. *length on entry is the
// most the destination takes; 0 only asks for the entry's length. On success
// *length is the entry's length and (unless only the length was asked) its
// bytes are in the destination. Status: 0; -108 when the class has no own
// resource or it cannot be found or loaded; -118 when the entry is longer
// than *length, when the resource has no table of that kind or no row for
// the condition, or when the resource's bytes do not hold what its directory
// and rows name. Nothing is copied on failure.
int16_t ReadTable(uint16_t kind, const DerivedParams& params, void* destination, uint32_t* length);

// The entry's length (a ReadTable that only asks for it).
int16_t GetTableSize(uint16_t kind, const DerivedParams& params, uint32_t* length);

}  // namespace colour
