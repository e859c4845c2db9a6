// Keyed table resources: the stored layout that the colour library's own
// "QZTABLE" resources and the colour-table libraries' table resources share,
// and its one reader. The generator, the validator and both readers take
// the layout's constants from here.
//
// Layout (16-bit little-endian words):
// - a directory of 128 words: the word at byte offset k (k even) is the
//   offset of the block of kind k from the start of the resource, 0 when
//   there is none. Blocks start on multiples of 256;
// - a block holds its rows, then one entry offset per entry (counted from
//   the start of the block), then the entries, each a length word and that
//   many bytes;
// - short rows (kinds 100 and 102) are three words: kind, key, entry index;
//   kind 100 has kGammaRows rows, kind 102 kInputRows, the last of them the
//   default entry. Keyed rows (every other kind but 0 and 2) are five
//   words: kind, three keys, entry index; their number is not stored;
// - kinds 0 and 2 hold one word, the entry offset (2), then the entry.
// Every row carries the block's kind; readers compare only the first.
//
// Callers rely on: every read stays inside the span it is given; a lookup
// that does not find what it needs answers "none" (nullopt, or a negative
// slot) and never reads past the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace common::tabledir {

inline constexpr uint32_t kDirectoryBytes = 256;
inline constexpr uint32_t kBlockAlign = 256;
inline constexpr uint32_t kShortRowBytes = 6;    // kind, key, entry index
inline constexpr uint32_t kKeyedRowBytes = 10;   // kind, three keys, entry index
inline constexpr uint16_t kGammaRows = 4;        // rows of kind 100
inline constexpr uint16_t kInputRows = 5;        // rows of kind 102
inline constexpr uint16_t kInputDefaultRow = 4;  // kind 102's unkeyed default row
inline constexpr uint16_t kHeadEntrySlot = 0;    // kinds 0 and 2: the entry offset at 0

// Bytes of the rows of a block: the entry offsets start here.
constexpr uint32_t ShortRowsBytes(uint16_t rows) { return rows * kShortRowBytes; }
constexpr uint32_t KeyedRowsBytes(uint32_t rows) { return rows * kKeyedRowBytes; }

// The block of `kind`, from its directory offset to the end of the
// resource; none when the kind has no directory slot (odd, or past the
// directory), its slot holds 0, or it names a place at or past the end.
std::optional<Bytes> KindBlock(Bytes resource, uint16_t kind);

// True when the block's first word is `kind`.
bool BlockKindIs(Bytes block, uint16_t kind);

// Position, within the block, of the entry-offset word of the entry that a
// row names, the rows taking `rowsBytes`; -1 for a negative (signed) index.
int32_t EntrySlot(uint32_t rowsBytes, uint16_t index);

// Short rows: searches rows [0, searchRows) of a block of `rows` short rows
// for the first whose key is `key`; the slot of its entry, or -1 when none
// matches or a row lies past the block.
int32_t FindShortRow(Bytes block, uint16_t rows, uint16_t searchRows, uint16_t key);
// The slot of the entry of short row `row` itself (the default row).
int32_t ShortRowSlot(Bytes block, uint16_t rows, uint16_t row);

// Keyed rows: the first of `rows` rows whose three keys equal `keys` (as
// 16-bit words); the slot of its entry, or -1 when none matches or a row
// lies past the block.
int32_t FindKeyedRow(Bytes block, int32_t rows, const uint16_t (&keys)[3]);

// The entry whose offset word sits at `slot`: its bytes (after the length
// word); none when the offset word, the length word or the bytes lie past
// the block.
std::optional<Bytes> EntryAt(Bytes block, int32_t slot);

// Copying an entry out. With *length 0 only the entry's length is
// reported. Otherwise *length is the most the destination takes: a longer
// entry is kTooLong, a null destination kNoDestination; else the bytes are
// copied and *length becomes the entry's length. Nothing is copied unless
// the result is kCopied.
enum class CopyResult { kCopied, kLengthOnly, kTooLong, kNoDestination };
CopyResult CopyEntry(Bytes entry, void* destination, uint32_t* length);

}  // namespace common::tabledir
