// Tone curves and threshold matrices of the table file, and the threshold
// transforms.
#include "halftone/dotscreen6/halftonerecords.h"

#include <algorithm>
#include <cstring>

#include "common/scramble.h"
#include "halftone/engine/inverse.h"
#include "platform/log.h"
#include "tablefile/layout.h"

namespace dotscreen6 {

namespace {

namespace L = tablefile::layout;

// A curve is kCurveLevels 16-bit words, so its byte length is twice that.
constexpr uint32_t kCurveBytes = 2 * kCurveLevels;

// A host-order word of a loaded body; the caller has checked the bounds.
uint16_t Word(common::Bytes b, size_t at) { return tablefile::HostWord16(common::First<2>(b, at)); }

// Every Word read in this file is preceded by a Has check that covers its two bytes.
bool Has(common::Bytes b, size_t at, size_t count) { return common::Within(b.size(), at, count); }

// Copies `words` host-order words from the body into a new block.
bool CopyWords(common::Bytes b, size_t at, uint32_t words, libbase::MemBlock* block) {
  // The block is sized in bytes, two per word. When allocation fails, nothing is copied.
  if (libbase::MemBlockAlloc(2 * words, block) != 0) return false;
  std::memcpy(block->pointer, b.data() + at, 2 * static_cast<size_t>(words));
  return true;
}

// This walks every plane of the handle, not only those a record parses, so curves left from an
// earlier record on higher planes are dropped too.
void ReleaseAllCurves(HalftoneHandle* handle) {
  for (PlaneSetup& p : handle->planes) ReleasePlaneCurves(&p);
}

// One plane of a format-1 record at `at`: its list, then its curves. `at`
// moves past them.
int16_t ParseCurvePlane(common::Bytes b, size_t* at, PlaneSetup* plane) {
  if (!Has(b, *at, 2)) return kInvalid;
  const uint16_t length = Word(b, *at);
  *at += 2;
  // One check covers the list and the curve-count word after it. For example, length 3 needs 8
  // bytes from `at`.
  if (length == 0 || !Has(b, *at, 2ull * length + 2)) return kInvalid;
  const size_t listAt = *at;
  *at += 2ull * length;
  const uint16_t curves = Word(b, *at);
  *at += 2;
  // Every count, list entry and curve length is checked before anything is allocated. A curve
  // count of 0 fails in the entry loop below, since no entry can be below 0.
  if (curves > kMaxCurves) return kInvalid;
  // Every entry must name one of the plane's curves: a line picks its curve
  // by entry (line number mod length).
  for (uint16_t i = 0; i < length; ++i) {
    if (Word(b, listAt + 2ull * i) >= curves) return kInvalid;
  }
  // All the curves' bytes are checked before the list is copied, so a short body fails without
  // leaving partial copies.
  if (!Has(b, *at, static_cast<size_t>(kCurveBytes) * curves)) return kInvalid;
  // If allocation fails part-way, the blocks already copied stay in place. ParseToneCurves
  // releases the curves of every plane on any failure.
  if (!CopyWords(b, listAt, length, &plane->curveList)) return kNoMemory;
  plane->curveListLength = static_cast<int16_t>(length);
  for (uint16_t c = 0; c < curves; ++c) {
    if (!CopyWords(b, *at, kCurveLevels, &plane->curves[c])) return kNoMemory;
    *at += kCurveBytes;
  }
  return kOk;
}

// Stores the matrix thresholds (count host-order words at offset 8) as one
// block per layer, by width mode.
int16_t StoreLayers(const uint16_t* words, int16_t width, int16_t height, int16_t layers, PlaneSetup* plane) {
  // A nonzero width mode turns each input cell into two output words, doubling the stored width.
  const bool doubled = plane->widthMode != 0;
  const uint32_t cells = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const uint32_t outCells = doubled ? 2 * cells : cells;
  for (int l = 0; l < layers; ++l) {
    if (libbase::MemBlockAlloc(2 * outCells, &plane->layerMatrices[l]) != 0) {
      // The blocks of earlier layers are released as well, so a failure leaves no layer behind.
      for (libbase::MemBlock& m : plane->layerMatrices) libbase::MemBlockFree(&m);
      return kNoMemory;
    }
    auto* out = static_cast<uint16_t*>(plane->layerMatrices[l].pointer);
    const uint16_t* in = words + static_cast<size_t>(l) * cells;
    for (uint32_t i = 0; i < cells; ++i) {
      const uint16_t v = in[i];
      const uint16_t half = static_cast<uint16_t>(v / 2);
      // For example, v 1000 gives half 500 and upper 2548. Mode 1 writes 500 then 2548; mode 2
      // writes 2548 then 500.
      const uint16_t upper = static_cast<uint16_t>(half + 2048);
      // Width mode 1: v / 2, then v / 2 + 2048; mode 2 the other way round.
      switch (plane->widthMode) {
        case 0: out[i] = v; break;
        case 1: out[2 * i] = half, out[2 * i + 1] = upper; break;
        default: out[2 * i] = upper, out[2 * i + 1] = half; break;
      }
    }
  }
  // A width of 100 is stored as 200. ParsePlaneMatrix refuses widths above 0x3FFF in the doubled
  // modes, so 2 * width fits in int16.
  plane->matrixWidth = static_cast<int16_t>(doubled ? 2 * width : width);
  plane->matrixHeight = height;
  plane->layers = layers;
  return kOk;
}

}  // namespace

uint16_t ScramblingSeed() { return L::kMatrixScrambleSeed; }

// Examples: an answerPlanes of 2 reads 4 planes, 6 reads 6, and anything above kPlanes reads
// kPlanes.
int CurvePlanes(const HalftoneHandle& handle) { return std::clamp<int>(handle.answerPlanes, 4, kPlanes); }

void ReleasePlaneCurves(PlaneSetup* plane) {
  libbase::MemBlockFree(&plane->curveList);
  for (libbase::MemBlock& c : plane->curves) libbase::MemBlockFree(&c);
  // The list length is zeroed so the plane reads as holding no curves.
  plane->curveListLength = 0;
}

void ReleasePlaneMatrix(PlaneSetup* plane) {
  for (libbase::MemBlock& m : plane->layerMatrices) libbase::MemBlockFree(&m);
  libbase::MemBlockFree(&plane->tableA);
  libbase::MemBlockFree(&plane->tableB);
  plane->matrixWidth = plane->matrixHeight = plane->layers = 0;
}

int16_t ParseToneCurves(common::Bytes b, int planes, HalftoneHandle* handle) {
  // The clamp keeps indexing into handle->planes in range. A negative count parses no plane.
  planes = std::clamp(planes, 0, kPlanes);
  ReleaseAllCurves(handle);  // a record replaces whatever curves the planes held
  int16_t status = kOk;
  // A record is treated as format 1 only when its first word equals the format mark. Any other
  // first word means format 0, where that word is already curve data.
  if (Has(b, 0, 2) && Word(b, 0) == L::kCurveFormatMark) {
    // A header names the format; only format 1 has one (a header naming
    // format 0 is refused with the other formats).
    if (!Has(b, 2, 2) || Word(b, 2) != 1) {
      // The log shows -1 when the body is too short to hold a format word.
      QZ_LOG("dotscreen6", "tone curves: format %d refused", Has(b, 2, 2) ? Word(b, 2) : -1);
      return kInvalid;
    }
    size_t at = L::kCurveFormat1PlanesAt;
    // `at` carries from one plane to the next, so the planes lie back to back. The loop stops at
    // the first plane that fails.
    for (int p = 0; p < planes && status == kOk; ++p) status = ParseCurvePlane(b, &at, &handle->planes[p]);
  } else {
    // Format 0: one curve per plane from offset 0.
    if (!Has(b, 0, static_cast<size_t>(kCurveBytes) * planes)) return kInvalid;
    for (int p = 0; p < planes && status == kOk; ++p) {
      PlaneSetup& plane = handle->planes[p];
      if (libbase::MemBlockAlloc(2, &plane.curveList) != 0 ||
          !CopyWords(b, static_cast<size_t>(kCurveBytes) * p, kCurveLevels, &plane.curves[0])) {
        status = kNoMemory;
        break;
      }
      plane.curveListLength = 1;  // the one entry is 0 (zero-filled)
    }
  }
  // This also releases planes that parsed successfully before the failing one.
  if (status != kOk) ReleaseAllCurves(handle);
  return status;
}

int16_t LoadToneCurves(uint16_t id, tablefile::TableFile* file, HalftoneHandle* handle) {
  // Id 0 is reported as a missing chunk, not as an invalid record.
  if (id == 0) {
    QZ_LOG("dotscreen6", "the mode names no tone curves");
    return kMissingChunk;
  }
  tablefile::ChunkRequest request{};
  request.id = id;
  request.type = L::kChunkHalftone;
  request.swapUnit = 2;
  if (tablefile::LoadChunk(file, &request) != tablefile::kStatusOk) {
    QZ_LOG("dotscreen6", "tone curves %u cannot be loaded", static_cast<unsigned>(id));
    return kMissingChunk;
  }
  const int planes = CurvePlanes(*handle);
  const int16_t status = ParseToneCurves(common::Bytes(request.data, request.size), planes, handle);
  // The body is freed whatever the status. The parse has already copied everything it keeps into
  // blocks of its own.
  tablefile::FreeChunk(&request);
  QZ_LOG("dotscreen6", "tone curves %u for %d planes: %d", static_cast<unsigned>(id), planes, status);
  return status;
}

int16_t ParsePlaneMatrix(common::Bytes b, PlaneSetup* plane) {
  // The release happens first, so any failure below leaves the plane without a matrix instead of
  // with the previous one.
  ReleasePlaneMatrix(plane);  // a record replaces the plane's matrix
  // 1. The record's head, checked against its kind and its own length.
  if (!Has(b, 0, L::kMatrixThresholds)) return kInvalid;
  const uint16_t kind = Word(b, L::kMatrixKind);
  const auto width = static_cast<int16_t>(Word(b, L::kMatrixWidth));
  const auto height = static_cast<int16_t>(Word(b, L::kMatrixHeight));
  const auto layers = static_cast<int16_t>(Word(b, L::kMatrixLayers));
  if (kind > L::kMaxMatrixKind) return kInvalid;
  const bool tables = kind >= 2;
  // Table kinds must have exactly one layer; the other kinds allow up to kMaxLayers.
  if (tables ? layers != 1 : layers > kMaxLayers) return kInvalid;
  // The fields are read as int16, so a word above 0x7FFF becomes negative and is refused here.
  if (width <= 0 || height <= 0 || layers <= 0) return kInvalid;
  if (plane->widthMode < 0 || plane->widthMode > static_cast<int16_t>(L::kMaxWidthMode)) return kInvalid;
  if (plane->widthMode != 0 && width > 0x3FFF) return kInvalid;  // the doubled width is 16-bit
  const uint32_t cells = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  // The count is computed in 64 bits. For example, 64 x 64 cells with 4 layers is 16384 words,
  // putting the tables 32768 bytes after kMatrixThresholds.
  const uint64_t count = static_cast<uint64_t>(cells) * static_cast<uint64_t>(layers);
  const uint64_t tablesAt = L::kMatrixThresholds + 2 * count;
  // Table kinds also need room for tables A and B, kHistoryTableWords words each.
  if (!Has(b, 0, tablesAt + (tables ? 4 * L::kHistoryTableWords : 0))) return kInvalid;

  // 2. The thresholds in a buffer of their own, descrambled for kinds 1 and
  // 3: the stream runs over the words' little-endian bytes.
  auto* words = static_cast<uint16_t*>(libbase::AllocLocked(static_cast<uint32_t>(2 * count)));
  if (words == nullptr) return kNoMemory;
  // The thresholds are copied out of the body so that descrambling never writes into the chunk.
  for (uint64_t i = 0; i < count; ++i) words[i] = Word(b, L::kMatrixThresholds + 2 * i);
  if ((kind & L::kMatrixKindScrambled) != 0) {
    // Each word is laid out as its little-endian bytes, so the descrambling stream sees the same
    // byte order on any host.
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    for (uint64_t i = 0; i < count; ++i) {
      const uint16_t v = words[i];
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    common::DescrambleBytes(bytes, static_cast<uint32_t>(2 * count), ScramblingSeed());
    for (uint64_t i = 0; i < count; ++i) {
      // The descrambled bytes are put back together as little-endian words.
      words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
  }

  // 3. One block per layer, by width mode.
  int16_t status = StoreLayers(words, width, height, layers, plane);
  // The buffer is freed before the tables step, whatever StoreLayers returned.
  libbase::FreeLocked(words);

  // 4. Kinds 2 and 3: tables A and B after the thresholds, never scrambled.
  if (status == kOk && tables) {
    // Table B follows table A directly, starting from the end of the thresholds.
    if (!CopyWords(b, tablesAt, L::kHistoryTableWords, &plane->tableA) ||
        !CopyWords(b, tablesAt + 2 * L::kHistoryTableWords, L::kHistoryTableWords, &plane->tableB)) {
      status = kNoMemory;
    }
  }
  // Any failure, whether in the layers or the tables, releases the whole matrix.
  if (status != kOk) ReleasePlaneMatrix(plane);
  return status;
}

int16_t LoadPlaneMatrix(PlaneSetup* plane, tablefile::TableFile* file) {
  // With id 0 the plane is not touched, so any matrix it already holds stays.
  if (plane->matrixId == 0) return kOk;
  tablefile::ChunkRequest request{};
  // The id is narrowed to 16 bits for the request.
  request.id = static_cast<uint16_t>(plane->matrixId);
  request.type = L::kChunkHalftone;
  request.swapUnit = 2;
  if (tablefile::LoadChunk(file, &request) != tablefile::kStatusOk) {
    QZ_LOG("dotscreen6", "matrix %d cannot be loaded", plane->matrixId);
    return kMissingChunk;
  }
  const int16_t status = ParsePlaneMatrix(common::Bytes(request.data, request.size), plane);
  tablefile::FreeChunk(&request);
  QZ_LOG("dotscreen6", "matrix %d, width mode %d: %d x %d, %d layers (%d)", plane->matrixId, plane->widthMode,
         plane->matrixWidth, plane->matrixHeight, plane->layers, status);
  return status;
}

int16_t RemapThresholds(uint32_t count, const uint16_t* thresholds, uint16_t* destination, const uint16_t* curve,
                        bool invert) {
  auto* inverse = static_cast<uint8_t*>(libbase::AllocLocked(halftone::kInverseSize));
  if (inverse == nullptr) return kNoMemory;
  // The inverse table is freed on this path too. A curve the builder refuses gives kInvalid.
  if (!halftone::BuildInverseTable(curve, inverse)) {
    libbase::FreeLocked(inverse);
    return kInvalid;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = thresholds[i];
    // Examples: v 1000 reads index 1000, v 2048 reads 2032, and v 3000 reads 2984. Anything that
    // would land past the table reads its last entry.
    const uint32_t index = std::min<uint32_t>(v < 2048 ? v : v - 16, halftone::kInverseSize - 1);
    const uint8_t level = inverse[index];
    // With invert, a level of 10 is written as 245.
    destination[i] = static_cast<uint16_t>(invert ? 255 - level : level);
  }
  libbase::FreeLocked(inverse);
  return kOk;
}

int16_t BuildPlaneThresholdSet(const PlaneSetup& plane, bool reduce, PlaneThresholdSet* set) {
  *set = PlaneThresholdSet{};
  set->width = plane.matrixWidth;
  set->height = plane.matrixHeight;
  set->layerCount = plane.layers;
  // A negative width or height counts as 0, which gives empty copies.
  const uint32_t cells = static_cast<uint32_t>(std::max<int16_t>(plane.matrixWidth, 0)) *
                         static_cast<uint32_t>(std::max<int16_t>(plane.matrixHeight, 0));
  // The layer count is clamped so the loop stays within kMaxLayers layer slots.
  const int layers = std::clamp<int>(plane.layers, 0, kMaxLayers);
  for (int l = 0; l < layers; ++l) {
    auto* copy = static_cast<uint16_t*>(libbase::AllocLocked(2 * cells));
    if (copy == nullptr) {
      // Freeing the set releases the copies of earlier layers, so nothing is left on failure.
      FreePlaneThresholdSet(set);
      return kNoMemory;
    }
    const auto* from = static_cast<const uint16_t*>(plane.layerMatrices[l].pointer);
    // Reduction turns 2048 into 2032 and leaves 2047 as it is.
    for (uint32_t i = 0; i < cells; ++i) copy[i] = reduce ? ReducedThreshold(from[i]) : from[i];
    set->layers[l] = copy;
  }
  return kOk;
}

void FreePlaneThresholdSet(PlaneThresholdSet* set) {
  for (const uint16_t*& l : set->layers) {
    libbase::FreeLocked(const_cast<uint16_t*>(l));
    // Each slot is reset to null after its copy is released.
    l = nullptr;
  }
}

}  // namespace dotscreen6
