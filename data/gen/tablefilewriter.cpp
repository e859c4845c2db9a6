/*
 * Lays out and serializes the chunked table file, and builds the byte bodies its chunks carry. Add
 * queues chunks, and the Set overrides record broken values keyed by type or by type and per-type
 * index. Place computes every offset from the queued chunks alone and ignores the overrides, so a
 * lying count, offset or size changes only what a word says, never where anything lands. Write
 * fills the header slots, then the directories, then the size-prefixed chunks, in that order. The
 * free functions below produce the mode-database, colour-table and halftone bodies that are handed
 * to Add.
 */
#include "data/gen/tablefilewriter.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "common/bytes.h"
#include "common/scramble.h"

namespace qzgen::tablefile {

namespace L = ::tablefile::layout;

// The low byte goes first for kLittle and the high byte first for kSwapped, so 0x1234 gives 34 12
// or 12 34.
void Put16(std::vector<uint8_t>& b, uint16_t v, ByteOrder order) {
  if (order == ByteOrder::kLittle) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
}

// The same rule applies to four bytes: 0x01020304 gives 04 03 02 01 in kLittle and 01 02 03 04 in
// kSwapped.
void Put32(std::vector<uint8_t>& b, uint32_t v, ByteOrder order) {
  if (order == ByteOrder::kLittle) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  } else {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}

namespace {
// This is always little-endian, for words that keep one byte order whatever order the writer was
// given.
void PutLe32(std::vector<uint8_t>& b, uint32_t v) { Put32(b, v, ByteOrder::kLittle); }

// Zero-fills up to the next multiple of 4 and adds nothing when the size already is one, matching
// the rounding in Place.
void PadTo4(std::vector<uint8_t>& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// A name field: the text's bytes, zero padded (a 24-byte text fills it with
// no terminator).
void PutName(std::vector<uint8_t>& b, const std::string& text) {
  // Exactly kNameBytes bytes are written, so longer text is cut at that length.
  for (size_t i = 0; i < L::kNameBytes; ++i) {
    b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
}
}  // namespace

// ---- Container -------------------------------------------------------------

void TableFileWriter::Add(uint32_t type, uint16_t id, std::vector<uint8_t> body, uint16_t reserved) {
  // Bytes 0 to 7 hold the mark and version, and each type's directory offset sits at byte `type`,
  // so types 4 and 10 are refused while 8, 12 and 20 are accepted. Duplicate types and ids are
  // allowed.
  if (type < 8 || type % 4 != 0) throw std::invalid_argument("chunk type without a header slot");
  chunks_.push_back({type, id, reserved, std::move(body)});
}

TableFileWriter::Placement TableFileWriter::Place() const {
  Placement p;
  std::set<uint32_t> types;
  uint32_t header = L::kHeaderBytes;
  for (const Chunk& c : chunks_) {
    types.insert(c.type);
    // The header grows to cover the highest slot. A type-28 chunk needs bytes 28 to 31, so the
    // header ends at 32 unless kHeaderBytes is larger.
    header = std::max(header, c.type + 4);
  }
  uint32_t at = header;
  // The std::set gives one directory per distinct type, in ascending order, each sized for that
  // type's entry count.
  for (uint32_t t : types) {
    p.directory[t] = at;
    const auto n = static_cast<uint32_t>(
        std::count_if(chunks_.begin(), chunks_.end(), [t](const Chunk& c) { return c.type == t; }));
    at += L::kDirectoryCountBytes + L::kDirEntryBytes * n;
  }
  for (const Chunk& c : chunks_) {
    // Rounds up to a multiple of 4: 37 becomes 40 and 40 stays 40. Write's PadTo4 takes the same
    // step.
    at = (at + 3) & ~3u;
    p.chunk.push_back(at);
    at += L::kChunkSizeBytes + static_cast<uint32_t>(c.body.size());
  }
  p.end = at;
  return p;
}

uint32_t TableFileWriter::ChunkOffset(uint32_t type, size_t index) const {
  // The whole placement is recomputed on each call, so the result reflects every chunk added so
  // far.
  const Placement p = Place();
  size_t seen = 0;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (chunks_[i].type != type) continue;
    // `index` counts only chunks of this type, in the order they were added: index 1 of type 20 is
    // the second type-20 chunk added.
    if (seen++ == index) return p.chunk[i];
  }
  throw std::out_of_range("no such chunk");
}

std::vector<uint8_t> TableFileWriter::Write() const {
  const Placement p = Place();
  // Header: the mark and version, then the slots of the types in use.
  const uint32_t header = p.directory.empty() ? L::kHeaderBytes : p.directory.begin()->second;
  std::vector<uint8_t> out(header, 0);
  out.reserve(p.end);
  for (size_t i = 0; i < 4; ++i) {
    out[i] = L::kBuilderMark[i];
    // The version is little-endian in every byte order, unlike the slot words that follow.
    out[4 + i] = static_cast<uint8_t>(L::kBuilderVersion >> (8 * i));
  }
  for (const auto& [type, at] : p.directory) {
    auto it = dirOffsets_.find(type);
    std::vector<uint8_t> word;
    Put32(word, it != dirOffsets_.end() ? it->second : at, order_);
    // A slot starts at byte offset `type`, which Add keeps inside the zeroed header. An overridden
    // directory offset replaces only the slot word.
    std::copy(word.begin(), word.end(), out.begin() + type);
  }
  // Directories.
  for (const auto& [type, at] : p.directory) {
    std::vector<size_t> members;
    for (size_t i = 0; i < chunks_.size(); ++i) {
      if (chunks_[i].type == type) members.push_back(i);
    }
    auto count = counts_.find(type);
    // A lying count replaces only the count word; the entries written are still those of every
    // chunk of the type.
    Put32(out, count != counts_.end() ? static_cast<uint32_t>(count->second) : static_cast<uint32_t>(members.size()),
          order_);
    for (size_t k = 0; k < members.size(); ++k) {
      const Chunk& c = chunks_[members[k]];
      Put32(out, c.type, order_);
      // `reserved` fills the upper 16 bits and `id` the lower ones, so reserved 1 with id 5 gives
      // 0x00010005.
      Put32(out, (static_cast<uint32_t>(c.reserved) << 16) | c.id, order_);
      auto offset = entryOffsets_.find({type, k});
      Put32(out, offset != entryOffsets_.end() ? offset->second : p.chunk[members[k]], order_);
    }
  }
  // Chunks.
  std::map<uint32_t, size_t> seen;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = chunks_[i];
    PadTo4(out);
    // `k` is the chunk's index within its type, the same key that SetChunkSize, SetEntryOffset and
    // ChunkOffset use.
    const size_t k = seen[c.type]++;
    auto size = sizes_.find({c.type, k});
    // A lying size changes only this word. The full body still follows, so later offsets stay as
    // Place computed them.
    Put32(out, size != sizes_.end() ? size->second : static_cast<uint32_t>(c.body.size()), order_);
    out.insert(out.end(), c.body.begin(), c.body.end());
  }
  return out;
}

// ---- Mode database ---------------------------------------------------------

uint32_t PackInkV0(const InkPlane& p) {
  // Fields from bit 0 are plane code (3 bits), levels (5), bits (3), matrix id (12) and method
  // (9), and wider values are masked. For example, planeCode 1, levels 4 and bits 2 give 1 | 32 |
  // 512 = 545.
  return (p.planeCode & 7) | ((p.levels & 0x1F) << 3) | ((p.bits & 7) << 8) | ((p.matrixId & 0xFFF) << 11) |
         ((p.method & 0x1FF) << 23);
}

std::pair<uint32_t, uint32_t> PackInkV1(const InkPlane& p) {
  // Word b keeps plane code, matrix id (bits 3-14) and method (bits 15-23), while levels and bits
  // move to word a with 16 and 8 bits of room.
  const uint32_t b = (p.planeCode & 7) | ((p.matrixId & 0xFFF) << 3) | ((p.method & 0x1FF) << 15);
  const uint32_t a = (p.levels & 0xFFFF) | ((p.bits & 0xFF) << 16);
  return {b, a};
}

uint32_t PlaneNibbles(const std::array<uint8_t, 8>& modes) {
  uint32_t w = 0;
  // Plane 0 takes the top nibble, so modes 1, 2, 0, ... give 0x12000000. Only the low 4 bits of
  // each mode count.
  for (uint32_t i = 0; i < 8; ++i) w |= static_cast<uint32_t>(modes[i] & 0xF) << (28 - 4 * i);
  return w;
}

std::vector<uint8_t> ModeDbBody(const ModeDbSpec& spec, ByteOrder order) {
  // Only format 0 takes the v0 layout; any other value is written in the v1 layout.
  const bool v0 = spec.format == 0;
  const uint32_t own = v0 ? L::v0::kMinStrideWords : L::v1::kMinStrideWords;
  // The stride, in words, sets where each record ends, and 0 falls back to the format's minimum.
  const uint32_t stride = spec.strideWords != 0 ? spec.strideWords : own;
  std::vector<uint8_t> b;
  // headerHighBits is shifted left by 16, so only its low 16 bits survive.
  Put32(b, (spec.headerHighBits << 16) | (spec.flags & L::kDbFlagsMask) | (spec.format & 0xFF), order);
  Put32(b, static_cast<uint32_t>(spec.count.value_or(static_cast<int32_t>(spec.records.size()))), order);
  // A lying stride word is only written; the records are still laid out with `stride`.
  Put32(b, spec.strideWord.value_or(stride), order);
  for (const ModeRecordSpec& r : spec.records) {
    const size_t start = b.size();
    Put32(b, r.key, order);
    Put32(b, r.reservedA, order);
    Put32(b, r.reservedB, order);
    Put32(b, r.modeClass, order);
    Put32(b, r.modeSubclass, order);
    if (v0) {
      for (uint32_t w : r.reservedWords) Put32(b, w, order);
      Put32(b, r.colourTableId[0], order);
      Put32(b, r.colourTableId[1], order);
      Put32(b, r.inkTableId, order);
      Put32(b, r.halftoneDataId, order);
      for (const InkPlane& p : r.ink) Put32(b, PackInkV0(p), order);
    } else {
      // All three colour table ids are written here, and each plane then takes two words, b before
      // a.
      for (uint32_t id : r.colourTableId) Put32(b, id, order);
      Put32(b, r.inkTableId, order);
      Put32(b, r.halftoneDataId, order);
      for (const InkPlane& p : r.ink) {
        const auto [wb, wa] = PackInkV1(p);
        Put32(b, wb, order);
        Put32(b, wa, order);
      }
    }
    Put32(b, r.planeNibbles, order);
    PutName(b, r.name1);
    PutName(b, r.name2);
    Put32(b, r.searchSignature, order);
    Put32(b, r.searchValues, order);
    PutLe32(b, r.queryWord);  // read as little-endian bytes in either order
    if (!v0) b.insert(b.end(), r.reservedBlock.begin(), r.reservedBlock.end());
    // A longer stride pads the record; a shorter one lets the next record
    // start inside this one (for the refusal tests).
    b.resize(start + 4ull * stride, 0);
  }
  return b;
}

// ---- Colour tables ---------------------------------------------------------

std::vector<uint8_t> DefaultNodes() {
  std::vector<uint8_t> n;
  // Sixteen steps of 16 from 0 to 240, then 255, give 17 nodes.
  for (int i = 0; i < 16; ++i) n.push_back(static_cast<uint8_t>(16 * i));
  n.push_back(255);
  return n;
}

std::vector<uint8_t> ColourTableBare(const std::vector<uint8_t>& planar) { return planar; }

std::vector<uint8_t> ColourTableWithFormat(uint8_t format, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> b(std::begin(L::kTableMarker), std::end(L::kTableMarker));
  b.push_back(format);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

std::vector<uint8_t> ColourTableNodes(const std::vector<uint8_t>& nodes, const std::vector<uint8_t>& planar) {
  std::vector<uint8_t> rest;
  // The count is a single byte, so a list of 256 nodes records 0.
  rest.push_back(static_cast<uint8_t>(nodes.size()));
  rest.insert(rest.end(), nodes.begin(), nodes.end());
  rest.insert(rest.end(), planar.begin(), planar.end());
  return ColourTableWithFormat(L::kTableFormatNodes, rest);
}

std::vector<uint8_t> ColourTableGamma(const std::vector<std::vector<uint8_t>>& lists,
                                      const std::vector<uint8_t>& planar) {
  // Every list must match the first list's length. With no lists, n is 0 and the list count is 0.
  const size_t n = lists.empty() ? 0 : lists[0].size();
  std::vector<uint8_t> rest;
  rest.push_back(static_cast<uint8_t>(n));
  rest.push_back(0);  // not read
  rest.push_back(static_cast<uint8_t>(lists.size()));
  for (const auto& list : lists) {
    if (list.size() != n) throw std::invalid_argument("gamma lists of unequal length");
    rest.insert(rest.end(), list.begin(), list.end());
  }
  rest.insert(rest.end(), planar.begin(), planar.end());
  return ColourTableWithFormat(L::kTableFormatGamma, rest);
}

// ---- Halftone records ------------------------------------------------------

std::vector<uint8_t> ToneCurvesV0(const std::vector<ToneCurve>& curves, ByteOrder order) {
  std::vector<uint8_t> b;
  for (const ToneCurve& c : curves)
    for (uint16_t v : c) Put16(b, v, order);
  return b;
}

std::vector<uint8_t> ToneCurvesV1(const std::vector<PlaneCurves>& planes, ByteOrder order) {
  std::vector<uint8_t> b;
  Put16(b, L::kCurveFormatMark, order);
  Put16(b, 1, order);
  for (const PlaneCurves& p : planes) {
    // List and curve counts are 16-bit words, so larger sizes are truncated.
    Put16(b, static_cast<uint16_t>(p.list.size()), order);
    for (uint16_t v : p.list) Put16(b, v, order);
    Put16(b, static_cast<uint16_t>(p.curves.size()), order);
    for (const ToneCurve& c : p.curves)
      for (uint16_t v : c) Put16(b, v, order);
  }
  return b;
}

std::vector<uint8_t> ThresholdMatrix(const MatrixSpec& spec, ByteOrder order) {
  std::vector<uint8_t> b;
  Put16(b, spec.kind, order);
  Put16(b, spec.width, order);
  Put16(b, spec.height, order);
  Put16(b, spec.layers, order);
  for (uint16_t v : spec.thresholds) Put16(b, v, order);
  // Kind 2 and above append tables A and B of exactly kHistoryTableWords words each: shorter input
  // is zero padded and longer input is cut.
  if (spec.kind >= 2) {
    for (size_t i = 0; i < L::kHistoryTableWords; ++i) {
      Put16(b, i < spec.tableA.size() ? spec.tableA[i] : 0, order);
    }
    for (size_t i = 0; i < L::kHistoryTableWords; ++i) {
      Put16(b, i < spec.tableB.size() ? spec.tableB[i] : 0, order);
    }
  }
  return b;
}

std::vector<uint16_t> ScrambledThresholds(const std::vector<uint16_t>& words, uint16_t seed) {
  std::vector<uint8_t> bytes;
  // The bytes are always little-endian here, whatever ByteOrder the matrix is written in later.
  // The scrambler's stream is then applied and each byte pair is read back as a low, high word.
  for (uint16_t w : words) common::AppendLe16(bytes, w);
  common::DescrambleBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), seed);
  std::vector<uint16_t> out;
  for (size_t i = 0; i < words.size(); ++i) {
    out.push_back(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return out;
}

}  // namespace qzgen::tablefile
