/*
 * The reader of keyed table resources: KindBlock finds a kind's block through the directory,
 * BlockKindIs checks its first word, FindShortRow, ShortRowSlot or FindKeyedRow turn a row into
 * the slot of an entry-offset word, EntryAt turns that slot into the entry's bytes, and CopyEntry
 * copies them out. Each step takes the previous one's result, and a none or -1 passes straight
 * through the next. Every word is read through Word, so a read outside the span yields none and no
 * step reads past the bytes.
 */
#include "common/tabledir.h"

#include <cstring>

namespace common::tabledir {

namespace {

// None when the two bytes at `at` do not both lie inside `b`; every read in this file goes through
// here.
std::optional<uint16_t> Word(Bytes b, size_t at) {
  uint16_t v = 0;
  if (!LoadLe16At(b, at, &v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Bytes> KindBlock(Bytes resource, uint16_t kind) {
  // The directory word of kind k sits at byte offset k, so only even kinds below 256 have one;
  // kind 100 reads bytes 100 and 101.
  if ((kind & 1) != 0 || kind >= kDirectoryBytes) return std::nullopt;
  const auto start = Word(resource, kind);
  if (!start || *start == 0 || *start >= resource.size()) return std::nullopt;
  return resource.subspan(*start);
}

bool BlockKindIs(Bytes block, uint16_t kind) {
  const auto first = Word(block, 0);
  return first && *first == kind;
}

int32_t EntrySlot(uint32_t rowsBytes, uint16_t index) {
  const int16_t i = static_cast<int16_t>(index);
  // Indexes of 0x8000 and up turn negative here and give -1; otherwise two keyed rows and index 1
  // give 20 + 2 = 22.
  if (i < 0) return -1;
  return static_cast<int32_t>(rowsBytes) + 2 * i;
}

int32_t FindShortRow(Bytes block, uint16_t rows, uint16_t searchRows, uint16_t key) {
  // Searching fewer than `rows` rows leaves the later rows out, while the slot is still counted
  // past all `rows` rows.
  for (uint32_t r = 0; r < searchRows; ++r) {
    const auto rowKey = Word(block, r * kShortRowBytes + 2);
    const auto index = Word(block, r * kShortRowBytes + 4);
    // A row past the block ends the search with -1 and is not skipped.
    if (!rowKey || !index) return -1;
    if (*rowKey == key) return EntrySlot(ShortRowsBytes(rows), *index);
  }
  return -1;
}

int32_t ShortRowSlot(Bytes block, uint16_t rows, uint16_t row) {
  const auto index = Word(block, row * kShortRowBytes + 4);
  return index ? EntrySlot(ShortRowsBytes(rows), *index) : -1;
}

int32_t FindKeyedRow(Bytes block, int32_t rows, const uint16_t (&keys)[3]) {
  for (int32_t r = 0; r < rows; ++r) {
    const size_t at = static_cast<size_t>(r) * kKeyedRowBytes;
    const auto k0 = Word(block, at + 2);
    const auto k1 = Word(block, at + 4);
    const auto k2 = Word(block, at + 6);
    const auto index = Word(block, at + 8);
    if (!k0 || !k1 || !k2 || !index) return -1;
    if (*k0 == keys[0] && *k1 == keys[1] && *k2 == keys[2]) {
      return EntrySlot(KeyedRowsBytes(static_cast<uint32_t>(rows)), *index);
    }
  }
  return -1;
}

std::optional<Bytes> EntryAt(Bytes block, int32_t slot) {
  if (slot < 0) return std::nullopt;
  const auto offset = Word(block, static_cast<size_t>(slot));
  if (!offset) return std::nullopt;
  // The offset is counted from the block's start and points at the length word, with the bytes
  // after it; offset 24 and length 1 take byte 26 only.
  const auto length = Word(block, *offset);
  if (!length || !Within(block.size(), size_t{*offset} + 2, *length)) return std::nullopt;
  return block.subspan(size_t{*offset} + 2, *length);
}

CopyResult CopyEntry(Bytes entry, void* destination, uint32_t* length) {
  if (*length == 0) {
    *length = static_cast<uint32_t>(entry.size());
    return CopyResult::kLengthOnly;
  }
  // *length keeps the caller's capacity here, and nothing is copied.
  if (entry.size() > *length) return CopyResult::kTooLong;
  if (destination == nullptr) return CopyResult::kNoDestination;
  // An empty entry skips memcpy, so its data pointer is never used.
  if (!entry.empty()) std::memcpy(destination, entry.data(), entry.size());
  *length = static_cast<uint32_t>(entry.size());
  return CopyResult::kCopied;
}

}  // namespace common::tabledir
