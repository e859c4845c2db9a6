/*
 * Turns colour-table chunks, read through the working block's open table file, into the context's
 * two lookup slots. LoadCorrectionTable and LoadInkTable each fetch a chunk into the working
 * block's request with FetchColorTable. They find the node list and the planar node data from the
 * body's header format and pass them to LoadLutRow. They release the chunk whether or not the slot
 * was built. LoadLutRow interleaves the data, builds and fills the Lut3d and adds a result cache
 * preset to white; on any failure it frees the slot. The correction load also fixes the working
 * gamma and the input curve before it builds its slot.
 */
#include "colour4/tables/slots.h"

#include <cstring>

#include "colour/tables/lut3d.h"
#include "colour4/curves/curves.h"
#include "platform/log.h"

namespace colour4 {

namespace L = tablefile::layout;

namespace {

// Where the node list and the node data of a colour-table body lie.
struct TableShape {
  // Zero means no list was stored (or the stored one is dropped), and LoadLutRow then substitutes
  // the default node positions.
  uint8_t count = 0;  // 0: the default list
  // Points into the chunk body, so it is valid only until ReleaseColorTable frees the request.
  const uint8_t* nodes = nullptr;
  std::span<const uint8_t> data;
  // Stays 0xFF for a body without the marker; LoadCorrectionTable compares it with the gamma
  // format to decide whether the gamma becomes 14.
  uint8_t format = 0xFF;  // 0xFF: no header
};

// A body shorter than four bytes can never match the marker and is read as plain node data.
bool Marked(std::span<const uint8_t> b) { return b.size() >= 4 && std::memcmp(b.data(), L::kTableMarker, 4) == 0; }

// The node list of a format-1 head; -138 for a body shorter than its list,
// -128 for more than 32 positions.
int16_t ReadNodeHead(std::span<const uint8_t> b, TableShape* s) {
  // Without the list start there is no node-count byte either, since the count lies just before
  // the list.
  if (b.size() < L::kNodeListAt) return kStatusBadFile;
  s->count = b[L::kNodeCountAt];
  // The count is checked before the length, so a list of more than 32 positions gives -128 even
  // when the body is also short.
  if (s->count > kMaxSlotNodes) return kStatusBadArgument;
  // Example: a count of 3 needs a body of at least 9 bytes (list at 6); the node data may still be
  // empty here, and LoadLutRow measures it.
  if (b.size() < L::kNodeListAt + s->count) return kStatusBadFile;
  s->nodes = b.data() + L::kNodeListAt;
  s->data = b.subspan(L::kNodeListAt + s->count);
  return kStatusOk;
}

// The shape of a body without a header, of format 0 or of format 1.
int16_t ReadPlainOrNodes(std::span<const uint8_t> b, TableShape* s) {
  // No marker: the whole body is node data, and the count stays 0 for the default list.
  if (!Marked(b)) {
    s->data = b;
    return kStatusOk;
  }
  // A body that is only the four marker bytes has no format byte and is refused here.
  if (b.size() <= L::kTableFormatAt) return kStatusBadFile;
  s->format = b[L::kTableFormatAt];
  if (s->format == L::kTableFormatPlain) {
    s->data = b.subspan(L::kPlainDataAt);
    return kStatusOk;
  }
  // Format 2 and any unknown format end in -138 here; only LoadCorrectionTable checks for format 2
  // before calling this, so an ink table of format 2 is refused.
  if (s->format == L::kTableFormatNodes) return ReadNodeHead(b, s);
  return kStatusBadFile;
}

// The gamma-list index of format 2: gamma 10 list 1, 14 list 2, 18 list 3,
// 22 list 4, any other list 2; colour-matching mode 3 list 0.
uint8_t GammaListIndex(const WC4WorkParams& w) {
  // Mode 3 is tested before the gamma, so it selects list 0 whatever the gamma is.
  if (w.matchingMode == 3) return 0;
  switch (w.gamma) {
    case 10: return 1;
    case 18: return 3;
    case 22: return 4;
    // Covers gamma 14 and every unlisted value; a gamma of 12, for example, also selects list 2.
    default: return 2;
  }
}

// Entries start right after the ResultCache header and step 4 + resultBytes bytes, the same layout
// CacheBlockBytes sizes. Each entry gets the white key and resultBytes copies of the fill.
void PresetCache(colour::ResultCache* cache, uint32_t resultBytes, uint8_t resultFill) {
  cache->count = kCacheEntries;
  cache->current = 0;
  auto* e = reinterpret_cast<uint8_t*>(cache) + sizeof(colour::ResultCache);
  for (uint32_t i = 0; i < kCacheEntries; ++i, e += 4 + resultBytes) {
    std::memcpy(e, &kWhiteKey, 4);
    std::memset(e + 4, resultFill, resultBytes);
  }
}

}  // namespace

int16_t CacheLookup(uint32_t key, colour::ResultCache* cache, uint32_t resultBytes) {
  // Only 8 selects the 8-byte entry layout; any other width is looked up as 4-byte entries.
  return resultBytes == 8 ? colour::CacheLookupIn<8>(cache, key) : colour::CacheLookupIn<4>(cache, key);
}

const uint8_t* FetchColorTable(uint16_t id, WC4WorkParams* work) {
  tablefile::ChunkRequest& r = work->request;
  // The request is reused for every table, so the chunk a previous fetch left in it is freed
  // first.
  tablefile::FreeChunk(&r);
  // The whole tag is cleared so that the bytes after the four copied ones are zero.
  std::memset(r.tag, 0, sizeof r.tag);
  std::memcpy(r.tag, "QZWC", 4);
  r.type = L::kChunkColourTable;
  r.id = id;
  r.swapUnit = 1;
  const int16_t status = tablefile::LoadChunk(&work->file, &r);
  if (status != kStatusOk) {
    // Kept in the request because callers get only a null pointer and return this status
    // themselves.
    r.lastStatus = status;
    QZ_LOG("tintmatch4", "colour table %u: status %d", id, status);
    return nullptr;
  }
  // The body belongs to the request and stays valid until ReleaseColorTable or the next fetch.
  return r.data;
}

void ReleaseColorTable(WC4WorkParams* work) { tablefile::FreeChunk(&work->request); }

int16_t LoadLutRow(WC4Context* context, int slotIndex, uint8_t d, uint8_t n, const uint8_t* list,
                   std::span<const uint8_t> planar) {
  LookupSlot& slot = context->slot[slotIndex];
  // Emptying the slot first means a reload does not leak, and each early return below leaves an
  // empty slot.
  FreeSlot(&slot);
  // 1. The node list.
  if (n > kMaxSlotNodes) return kStatusBadArgument;
  if (n > 0) {
    std::memcpy(slot.nodes, list, n);
    slot.nodeCount = n;
  } else {
    std::memcpy(slot.nodes, colour::kDefaultNodes, colour::kDefaultNodeCount);
    slot.nodeCount = colour::kDefaultNodeCount;
  }
  slot.channels = d;
  const uint32_t c = slot.nodeCount;
  // Example: the default 17 nodes give 4913 node triples; a four-channel ink slot then needs 19652
  // bytes and the correction slot 14739. Bytes beyond that are ignored.
  const uint32_t cube = c * c * c;
  const uint32_t bytes = cube * d;
  if (planar.size() < bytes) {
    QZ_LOG("tintmatch4", "slot %d: %zu bytes of node data, %u needed", slotIndex, planar.size(), bytes);
    return kStatusBadFile;
  }
  // 2. The table.
  int16_t status = colour::CreateLut3d(d, slot.nodeCount, &slot.lut);
  // Any failure to create the table is reported as no memory, whatever status CreateLut3d gave.
  if (status != kStatusOk) return kStatusNoMemory;
  // 3. Planar to interleaved: byte i*d + j = planar byte j*c^3 + i. A table
  // of no channels has no node bytes and needs no block.
  libbase::MemBlock temp = libbase::kEmptyMemBlock;
  if (bytes > 0) {
    if (libbase::MemBlockAlloc(bytes, &temp) != 0) {
      // Frees the Lut3d just created, so the slot again holds nothing.
      FreeSlot(&slot);
      return kStatusNoMemory;
    }
    auto* out = static_cast<uint8_t*>(temp.pointer);
    for (uint32_t i = 0; i < cube; ++i) {
      // Example with c = 2 (8 nodes) and d = 4: output byte 9 (node 2, channel 1) takes planar
      // byte 1*8 + 2 = 10.
      for (uint32_t j = 0; j < d; ++j) out[i * d + j] = planar[j * cube + i];
    }
  }
  // 4. Fill it.
  static const uint8_t kNoBytes = 0;  // a valid address for an empty copy
  const auto* interleaved = bytes > 0 ? static_cast<const uint8_t*>(temp.pointer) : &kNoBytes;
  // FillLut3d checks the node list against the node data; a refused list (the -128 of the header)
  // is passed back unchanged.
  status = colour::FillLut3d(std::span<const uint8_t>(interleaved, bytes),
                             std::span<const uint8_t>(slot.nodes, slot.nodeCount), &slot.lut);
  // The interleaved copy is freed before the status is checked, so both paths release it.
  libbase::MemBlockFree(&temp);
  if (status != kStatusOk) {
    QZ_LOG("tintmatch4", "slot %d: node list refused", slotIndex);
    FreeSlot(&slot);
    return status;
  }
  // 5. The cache, preset to white: no ink for the ink slot, white for the
  // correction slot.
  const bool wide = slotIndex == kInkSlot && d >= 5;
  const uint32_t resultBytes = wide ? 8 : 4;
  libbase::MemBlock* cache = wide ? &slot.cache8 : &slot.cache4;
  // Example: with 4-byte results the block is the header plus 4096 * 8 bytes; with 8-byte results
  // it is the header plus 4096 * 12 bytes.
  if (libbase::MemBlockAlloc(CacheBlockBytes(resultBytes), cache) != 0) {
    FreeSlot(&slot);
    return kStatusNoMemory;
  }
  PresetCache(static_cast<colour::ResultCache*>(cache->pointer), resultBytes,
              slotIndex == kCorrectionSlot ? 0xFF : 0x00);
  QZ_LOG("tintmatch4", "slot %d: %u channels on %u nodes", slotIndex, d, c);
  return kStatusOk;
}

void FreeSlot(LookupSlot* slot) {
  libbase::MemBlockFree(&slot->lut);
  libbase::MemBlockFree(&slot->cache4);
  libbase::MemBlockFree(&slot->cache8);
}

int16_t LoadCorrectionTable(WC4Context* context, WC4WorkParams* work) {
  // 1. The chunk.
  const uint8_t* body = FetchColorTable(static_cast<uint16_t>(work->correctionTableId), work);
  if (body == nullptr) return static_cast<int16_t>(work->request.lastStatus);
  const std::span<const uint8_t> b(body, work->request.size);
  // 2. Its node list and data.
  TableShape s;
  int16_t status = kStatusOk;
  // Format 2 is recognised only here: the body needs the marker, a format byte, and that byte
  // equal to the gamma format.
  if (Marked(b) && b.size() > L::kTableFormatAt && b[L::kTableFormatAt] == L::kTableFormatGamma) {
    s.format = L::kTableFormatGamma;
    // The lists start at 8, so this one check covers both the node count at 5 and the list count
    // at 7.
    if (b.size() < L::kGammaListsAt) {
      status = kStatusBadFile;
    } else {
      const uint8_t n = b[L::kNodeCountAt];
      const uint8_t k = b[L::kGammaListCountAt];
      const uint8_t index = GammaListIndex(*work);
      if (n > kMaxSlotNodes) {
        status = kStatusBadArgument;
      } else if (index >= k || b.size() < L::kGammaListsAt + static_cast<size_t>(n) * k) {
        status = kStatusBadFile;
      } else {
        s.count = n;
        // List `index` is its own n bytes; the node data after all k lists serves whichever list
        // is chosen.
        s.nodes = b.data() + L::kGammaListsAt + static_cast<size_t>(n) * index;
        s.data = b.subspan(L::kGammaListsAt + static_cast<size_t>(n) * k);
        QZ_LOG("tintmatch4", "correction table %d: gamma list %u of %u", work->correctionTableId, index, k);
      }
    }
  } else {
    status = ReadPlainOrNodes(b, &s);
    // Colour-matching mode 3 drops a stored list; the data still follows it.
    if (status == kStatusOk && work->matchingMode == 3) s.count = 0;
  }
  if (status != kStatusOk) {
    // Releasing here too means a failed body never stays loaded in the request.
    ReleaseColorTable(work);
    return status;
  }
  // 3. and 4. The gamma of the input curve.
  if (s.format == L::kTableFormatGamma || work->matchingMode == 3) work->gamma = 14;
  SelectGammaCurve(context->inputCurve, *work);
  // 5. The slot.
  status = LoadLutRow(context, kCorrectionSlot, 3, s.count, s.nodes, s.data);
  // Released only after LoadLutRow, because s.nodes and s.data point into the chunk body.
  ReleaseColorTable(work);
  return status;
}

int16_t LoadInkTable(WC4Context* context, WC4WorkParams* work) {
  // The output kind and the output curve are set before any table is read, so a black-only context
  // has both without an ink slot.
  context->outputKind = work->inkCount;
  SelectOutputCurve(context->outputCurve, *work);
  // Black-only output loads no ink table and leaves the ink slot empty.
  if (context->outputKind == kOutputBlack) return kStatusOk;
  const uint8_t* body = FetchColorTable(static_cast<uint16_t>(work->inkTableId), work);
  if (body == nullptr) return static_cast<int16_t>(work->request.lastStatus);
  TableShape s;
  int16_t status = ReadPlainOrNodes(std::span<const uint8_t>(body, work->request.size), &s);
  if (status == kStatusOk) {
    const int16_t kind = context->outputKind;
    // RGB output is built as four channels, so its table needs 4 * c^3 node bytes.
    const uint8_t d = static_cast<uint8_t>(kind == kOutputRgb ? 4 : kind);
    status = LoadLutRow(context, kInkSlot, d, s.count, s.nodes, s.data);
  }
  ReleaseColorTable(work);
  return status;
}

}  // namespace colour4
