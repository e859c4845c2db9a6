/*
 * Finds the mode record that matches a print-mode block in the mode-database chunk of the block's
 * table file, and decodes it into a ModeRecord. OpenAndLoad opens the named file and loads the
 * chunk with unit 1, so the chunk keeps its stored bytes. ReadModeDbFormat reads only the header's
 * low byte. FindModeRecord checks the header, count and stride, then scans for a record whose
 * leading word equals the mode key. It copies that record's body, reverses the numeric words when
 * the host needs it, and passes the body to the format 0 or format 1 decoder. Both decoders share
 * DecodeCommon through a table of per-format offsets, and every path frees the chunk and closes
 * the file before it returns.
 */
#include "tablefile/modedb.h"

#include <cstring>

#include "common/bytes.h"
#include "platform/log.h"
#include "tablefile/tablefile.h"

namespace tablefile {

namespace {

using common::First;

// Reads the body word at byte offset `at` as memory holds it; callers must already have put the
// numeric words in host order.
uint32_t Word(common::Bytes body, uint32_t at) { return HostWord32(First<4>(body, at)); }

// Reverses the four bytes, e.g. 0x11223344 becomes 0x44332211.
uint32_t Reversed(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The database chunk of the block's media code, loaded with the file open.
// On failure the file is closed again and nothing stays loaded.
int16_t OpenAndLoad(const colour::WC4Params& params, TableFile* file, ChunkRequest* request) {
  *file = TableFile{};
  // The copy is always terminated, even when the block's 20-byte name field is full.
  CopyTableFileName(params, file->name, sizeof file->name);
  file->directory = params.tableDirectory;
  // TableFileOpen leaves the handle invalid on failure, so nothing needs closing here.
  if (TableFileOpen(file, kOpenRead) != kStatusOk) return kStatusBadFile;
  *request = ChunkRequest{};
  // The tag only appears in LoadChunk's log line; the copy of 5 bytes includes the terminator.
  std::memcpy(request->tag, "QZDB", 5);
  request->type = layout::kChunkModeDatabase;
  // The sum is cut to 16 bits. For example, media code 3 with a base of 1000 gives id 1003.
  request->id = static_cast<uint16_t>(static_cast<uint16_t>(params.mediaCode) + layout::kModeDatabaseIdBase);
  // SwapBytes ignores unit 1, so the body keeps the file's bytes. FindModeRecord reverses only the
  // numeric words, because the names and the query word must stay as stored.
  request->swapUnit = 1;
  // On failure LoadChunk leaves the request without a body, so closing the file is the only
  // cleanup left.
  const int16_t status = LoadChunk(file, request);
  if (status != kStatusOk) {
    TableFileClose(file);
    return status;
  }
  return kStatusOk;
}

// The body is freed first and the file closed after; FreeChunk does not use the file.
void Release(TableFile* file, ChunkRequest* request) {
  FreeChunk(request);
  TableFileClose(file);
}

// Counts the entries whose bit count is nonzero. Exactly four entries whose first uses the RGB
// plane method count as 3, e.g. four 1-bit planes with method kRgbPlaneMethod give inkCount 3. The
// methods must be decoded before this runs.
uint32_t CountInks(const ModeRecord& r) {
  uint32_t n = 0;
  for (const InkEntry& e : r.ink) n += e.bits != 0 ? 1 : 0;
  return n == 4 && r.ink[0].method == layout::kRgbPlaneMethod ? 3 : n;
}

// Copies exactly kNameBytes and adds no terminator.
void CopyName(char (&to)[layout::kNameBytes], common::Bytes body, uint32_t at) {
  std::memcpy(to, body.data() + at, layout::kNameBytes);
}

}  // namespace

// Example: mono 1, halftone 5, modeKey 3, modeKey2 2 gives ((0x200|5)<<5) = 0x40A0, plus 0x20000,
// plus 3, which is 0x000240A3. Halftone bits 9–10 share positions with the mono bits, and halftone
// bit 11 lands on bit 16, the lowest bit of the modeKey2 byte.
uint32_t MakeModeKey(const colour::WC4Params& params) {
  // Each value passes through uint16_t before the masks, so -1 becomes 0xFFFF.
  const uint32_t mono = static_cast<uint16_t>(params.monoMode);
  const uint32_t halftone = static_cast<uint16_t>(params.halftoneMode);
  const uint32_t word94 = static_cast<uint16_t>(params.modeKey);
  const uint32_t word104 = static_cast<uint16_t>(params.modeKey2);
  return ((((mono & 3) << 9) | (halftone & 0xFFF)) << 5) | ((word104 & 0xFF) << 16) | (word94 & 0x1F);
}

// A size of 0 writes nothing. The length is bounded by the source field, so an unterminated name
// is read safely within it. A 20-character name copied into a 13-byte field keeps 12 characters
// and one zero byte, and the rest of the field is zero-filled.
void CopyTableFileName(const colour::WC4Params& params, char* destination, size_t size) {
  if (size == 0) return;
  size_t n = strnlen(params.tableFileName, sizeof params.tableFileName);
  if (n > size - 1) n = size - 1;
  std::memcpy(destination, params.tableFileName, n);
  std::memset(destination + n, 0, size - n);
}

// The bit layout comes from layout::ink0. The nibble is left 0 here and set later by DecodeCommon.
InkEntry DecodeInkEntryV0(uint32_t a) {
  return InkEntry{layout::ink0::PlaneCode(a), layout::ink0::Levels(a), layout::ink0::Bits(a),
                  layout::ink0::MatrixId(a),  layout::ink0::Method(a), 0};
}

// In format 1 the record's first word `b` gives plane code, matrix and method, and the second word
// `a` gives levels and bits.
InkEntry DecodeInkEntryV1(uint32_t b, uint32_t a) {
  return InkEntry{layout::ink1::PlaneCode(b), layout::ink1::Levels(a), layout::ink1::Bits(a),
                  layout::ink1::MatrixId(b),  layout::ink1::Method(b), 0};
}

namespace {

// Where one format keeps the fields both formats have.
struct CommonFields {
  // Byte offsets within a record body, one set per format, so that DecodeCommon reads either
  // format with the same code.
  uint32_t reservedA, reservedB, modeClass, modeSubclass, inkTable, halftoneData, planeNibbles;
  uint32_t name1, name2, searchSignature, searchValues, queryWord;
};
constexpr CommonFields kFields0{layout::v0::kReservedA,       layout::v0::kReservedB,    layout::v0::kModeClass,
                                layout::v0::kModeSubclass,    layout::v0::kInkTable,     layout::v0::kHalftoneData,
                                layout::v0::kPlaneNibbles,    layout::v0::kName1,        layout::v0::kName2,
                                layout::v0::kSearchSignature, layout::v0::kSearchValues, layout::v0::kQueryWord};
constexpr CommonFields kFields1{layout::v1::kReservedA,       layout::v1::kReservedB,    layout::v1::kModeClass,
                                layout::v1::kModeSubclass,    layout::v1::kInkTable,     layout::v1::kHalftoneData,
                                layout::v1::kPlaneNibbles,    layout::v1::kName1,        layout::v1::kName2,
                                layout::v1::kSearchSignature, layout::v1::kSearchValues, layout::v1::kQueryWord};

// Everything but the colour-table ids, the ink entries' words and the
// reserved area, which the format's decoder fills before.
void DecodeCommon(common::Bytes body, const CommonFields& f, ModeRecord* r, const colour::WC4Params& params,
                  uint32_t flags) {
  r->reservedA = Word(body, f.reservedA);
  r->reservedB = Word(body, f.reservedB);
  r->modeClass = Word(body, f.modeClass);
  r->modeSubclass = Word(body, f.modeSubclass);
  r->inkTableId = Word(body, f.inkTable);
  r->halftoneDataId = Word(body, f.halftoneData);
  const uint32_t nibbles = Word(body, f.planeNibbles);
  // Each ink takes its 4 bits of the nibbles word, as layout::PlaneNibble extracts them.
  for (uint32_t i = 0; i < layout::kInkEntries; ++i) r->ink[i].nibble = layout::PlaneNibble(nibbles, i);
  // This must follow the ink decode, because CountInks reads bits and the first ink's method.
  r->inkCount = CountInks(*r);
  CopyName(r->name1, body, f.name1);
  CopyName(r->name2, body, f.name2);
  r->searchSignature = Word(body, f.searchSignature);
  r->searchValues = Word(body, f.searchValues);
  // These bytes are never reversed, so a little-endian load gives the same value on every host.
  r->queryWord = common::LoadLe32(First<4>(body, f.queryWord));  // never swapped
  r->flags = flags;
  // The record carries its table-file name with it.
  CopyTableFileName(params, r->tableFileName, sizeof r->tableFileName);
}

}  // namespace

void DecodeModeRecordV0(std::span<const uint8_t> body, ModeRecord* r, const colour::WC4Params& params, uint32_t flags) {
  namespace f = layout::v0;
  *r = ModeRecord{};
  r->format = 0;
  // Eight consecutive words, 4 bytes apart.
  for (uint32_t i = 0; i < 8; ++i) r->reservedWords[i] = Word(body, f::kReservedWords + 4 * i);
  // Format 0 has one table for colour-matching modes 0 and 3.
  r->colourTableId[0] = Word(body, f::kColourTableMode0);
  r->colourTableId[1] = Word(body, f::kColourTableMode2);
  r->colourTableId[2] = r->colourTableId[0];
  for (uint32_t i = 0; i < layout::kInkEntries; ++i) {
    r->ink[i] = DecodeInkEntryV0(Word(body, f::kInkEntryWords + 4 * i));
  }
  // DecodeCommon comes last, because the ink count depends on the ink entries decoded just above.
  DecodeCommon(body, kFields0, r, params, flags);
}

void DecodeModeRecordV1(std::span<const uint8_t> body, ModeRecord* r, const colour::WC4Params& params, uint32_t flags) {
  namespace f = layout::v1;
  *r = ModeRecord{};
  r->format = 1;
  r->colourTableId[0] = Word(body, f::kColourTableMode0);
  r->colourTableId[1] = Word(body, f::kColourTableMode2);
  r->colourTableId[2] = Word(body, f::kColourTableMode3);
  for (uint32_t i = 0; i < layout::kInkEntries; ++i) {
    // In format 1 each ink entry is a pair of words, 8 bytes long.
    const uint32_t at = f::kInkEntryPairs + 8 * i;
    r->ink[i] = DecodeInkEntryV1(Word(body, at), Word(body, at + 4));
  }
  // Copied raw; FindModeRecord never reverses these bytes.
  std::memcpy(r->reservedBlock, body.data() + f::kReservedBlock, f::kReservedBlockBytes);
  DecodeCommon(body, kFields1, r, params, flags);
}

int16_t ReadModeDbFormat(const colour::WC4Params& params) {
  TableFile file;
  ChunkRequest request;
  const int16_t status = OpenAndLoad(params, &file, &request);
  if (status != kStatusOk) return status;
  // The chunk must hold at least the 4-byte header word.
  if (request.size < 4) {
    Release(&file, &request);
    return kStatusBadFile;
  }
  // The body was loaded with unit 1, so FileWord32 performs the only reversal.
  const uint32_t header = FileWord32(First<4>(common::Bytes(request.data, request.size), 0));
  // The chunk is released before returning, since only the local header value is needed.
  Release(&file, &request);
  // Any low byte is returned, including formats that FindModeRecord refuses.
  const int16_t format = static_cast<int16_t>(header & 0xFF);
  QZ_LOG("tablefile", "mode database %d: record format %d", params.mediaCode + 1000, format);
  return format;
}

int16_t FindModeRecord(const colour::WC4Params& params, ModeRecord* record) {
  TableFile file;
  ChunkRequest request;
  int16_t status = OpenAndLoad(params, &file, &request);
  if (status != kStatusOk) return status;
  // This view is valid only until Release.
  const common::Bytes chunk(request.data, request.size);
  // The three header words must lie inside the chunk before any of them is read.
  if (chunk.size() < layout::kDbHeaderBytes) {
    Release(&file, &request);
    return kStatusBadFile;
  }
  // The header words are numbers of the file, reversed like every other when
  // the file's byte order is not the host's.
  const uint32_t header = FileWord32(First<4>(chunk, layout::kDbHeaderWord));
  const uint32_t format = header & 0xFF;
  const uint32_t flags = header & layout::kDbFlagsMask;
  // Read as signed, so a word such as 0xFFFFFFFF becomes -1 and is refused by the count check
  // below.
  const int32_t count = static_cast<int32_t>(FileWord32(First<4>(chunk, layout::kDbRecordCount)));
  const uint32_t stride = FileWord32(First<4>(chunk, layout::kDbRecordStride));
  // Checked before the key and stride, since both the stride minimum and the body size depend on
  // the format.
  if (format > 1) {
    Release(&file, &request);
    return kStatusBadFile;
  }
  const uint32_t key = MakeModeKey(params);
  // The key is put in the form that a host-order read of the stored key word gives, so records are
  // compared without reversing them.
  const uint32_t fileKey = NeedsByteSwap() ? Reversed(key) : key;
  // An empty database returns the same -128 as a key with no match.
  if (count <= 0) {
    QZ_LOG("tablefile", "mode database holds no record (count %d)", count);
    Release(&file, &request);
    return kStatusBadArgument;
  }
  // Every record must lie inside the chunk and hold its format's body.
  const uint32_t minStride = format == 0 ? layout::v0::kMinStrideWords : layout::v1::kMinStrideWords;
  // 64-bit arithmetic keeps stride times count from wrapping. For example, stride 0x40000000 with
  // count 4 gives a 2^34-byte end, which is refused.
  const uint64_t recordsEnd = layout::kDbHeaderBytes + 4ull * stride * static_cast<uint64_t>(count);
  if (stride < minStride || recordsEnd > chunk.size()) {
    QZ_LOG("tablefile", "mode database malformed: %d records of %u words in %zu bytes", count, stride, chunk.size());
    Release(&file, &request);
    return kStatusBadFile;
  }
  const uint32_t bodyBytes = format == 0 ? layout::v0::kBodyBytes : layout::v1::kBodyBytes;
  for (int32_t i = 0; i < count; ++i) {
    // Record i starts after the header at i times the stride in words times 4.
    const size_t at = layout::kDbHeaderBytes + 4ull * stride * static_cast<uint64_t>(i);
    // The first record with the key wins; later duplicates are never read.
    if (HostWord32(First<4>(chunk, at)) != fileKey) continue;
    // The buffer is sized for a format 1 body; only bodyBytes of it are filled.
    uint8_t body[layout::v1::kBodyBytes];
    // The body is copied past the key, so the reversal below works on this copy and not on the
    // loaded chunk.
    std::memcpy(body, chunk.data() + at + layout::kRecordKeyBytes, bodyBytes);
    if (NeedsByteSwap()) {
      // The words before the names and the two search words are numbers of
      // the file; the names, the query word and the reserved block are not.
      const uint32_t swapped = format == 0 ? layout::v0::kSwappedBytes : layout::v1::kSwappedBytes;
      const uint32_t search = format == 0 ? layout::v0::kSearchSignature : layout::v1::kSearchSignature;
      // Reverses, in 4-byte units, the numeric words from the start of the body up to the names.
      SwapBytes(body, swapped, 4);
      // 8 bytes: the search signature and search values words, which follow the names.
      SwapBytes(body + search, 8, 4);
    }
    if (format == 0) {
      DecodeModeRecordV0(common::Bytes(body, bodyBytes), record, params, flags);
    } else {
      DecodeModeRecordV1(common::Bytes(body, bodyBytes), record, params, flags);
    }
    QZ_LOG("tablefile", "mode key 0x%08X: record %d of %d (format %u, %u inks)", key, i, count, format,
           record->inkCount);
    Release(&file, &request);
    return kStatusOk;
  }
  // No record had the key: -128.
  QZ_LOG("tablefile", "mode key 0x%08X: no record among %d", key, count);
  Release(&file, &request);
  return kStatusBadArgument;
}

}  // namespace tablefile
