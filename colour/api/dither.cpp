// Dither matrices and index images of a legacy context: the print mode's
// matrix set (built-in matrices, thresholds optionally remapped through the
// inverse of the context's tone response) and the ready-made index image of
// its printer configuration.
//
// Every fetch writes at most what its size query reports, and nothing after a
// size of 0. A descriptor the library cannot serve (a mode other than 1, 3 or
// 4, a matrix id that holds no matrix, or a width and height that differ from
// the built-in matrix named) has size 0.
#include <cstdint>
#include <cstring>

#include "colour/api/tintmatch.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/dithertables.h"
#include "platform/qzapi.h"

using colour::WCContext;

namespace colour {
namespace {

constexpr uint16_t kNoIndexImage = 0xFFFF;  // -1 as the context keeps it

// The matrices of one set: the first record and the matrix of the records
// after it.
struct MatrixSet {
  uint16_t mode;
  int records;
  DitherMatrix first;
  DitherMatrix rest;  // records 2 onwards
};

// The built-in matrix id at the stated size, or false.
bool MatrixAt(uint16_t id, uint16_t width, uint16_t height, DitherMatrix* m) {
  return FindDitherMatrix(id, m) && m->width == width && m->height == height;
}

bool PlanSet(const DitherDescriptor& d, MatrixSet* set) {
  set->mode = d.matrixMode;
  switch (d.matrixMode) {
    case 1:
    case 3: {
      // Black-only output with the second matrix selected takes the second id
      // at the first matrix's size.
      const uint16_t id = d.matrixChannel == 1 ? d.matrix2Id : d.matrix1Id;
      if (!MatrixAt(id, d.matrix1Width, d.matrix1Height, &set->first)) return false;
      set->rest = set->first;
      set->records = d.matrixMode;
      return true;
    }
    case 4:
      if (!MatrixAt(d.matrix1Id, d.matrix1Width, d.matrix1Height, &set->first)) return false;
      if (!MatrixAt(d.matrix2Id, d.matrix2Width, d.matrix2Height, &set->rest)) return false;
      set->records = 4;
      return true;
    default: return false;
  }
}

// 2 + 2 x mode x (w1 h1 + 3) for modes 1 and 3, 2 + 2 x (w1 h1 + 3 w2 h2 + 12)
// for mode 4: the mode word and one record of 3 + w h words per matrix.
uint32_t SetBytes(const DitherDescriptor& d) {
  MatrixSet set;
  if (!PlanSet(d, &set)) return 0;
  const uint32_t first = uint32_t{d.matrix1Width} * d.matrix1Height;
  if (set.mode == 4) {
    const uint32_t second = uint32_t{d.matrix2Width} * d.matrix2Height;
    return 2 + 2 * (first + 3 * second + 12);
  }
  return 2 + 2 * set.mode * (first + 3);
}

// Inverse of the tone response R: the smallest i with R[i] >= t, 256 when no
// entry reaches t. R[i] = 255 - (K curve at (gray table at (first input curve
// at i))), or through the C curve and the first hue table for colour output.
void BuildRemap(const WCContext& c, uint16_t channel, uint16_t remap[256]) {
  const uint8_t* outputCurve = channel == 2 ? c.outputCurves[0] : c.outputCurves[3];
  const uint8_t* table = channel == 2 ? c.hueTables[0] : c.hueTables[3];
  // Running maximum of R: its first index at or above t is R's first one.
  uint8_t runningMax[256];
  int highest = 0;
  for (int i = 0; i < 256; ++i) {
    const int r = 255 - outputCurve[table[c.inputCurves[0][i]]];
    if (r > highest) highest = r;
    runningMax[i] = static_cast<uint8_t>(highest);
  }
  int i = 0;
  for (int t = 0; t < 256; ++t) {
    while (i < 256 && runningMax[i] < t) ++i;
    remap[t] = static_cast<uint16_t>(i);
  }
}

uint8_t* PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
  return p + 2;
}

uint8_t* PutRecord(uint8_t* p, const DitherMatrix& m, const uint16_t* remap) {
  const uint32_t cells = uint32_t{m.width} * m.height;
  p = PutWord(p, m.width);
  p = PutWord(p, m.height);
  p = PutWord(p, static_cast<uint16_t>(2 * cells + 6));
  for (uint32_t k = 0; k < cells; ++k) {
    const uint8_t t = m.thresholds[k];
    p = PutWord(p, remap != nullptr ? remap[t] : t);
  }
  return p;
}

// Index images by printer configuration: printerClass, resolutionCode,
// inkSet, mediaClass, size, image.
struct IndexImageKey {
  uint16_t printerClass;
  uint16_t resolutionCode;
  uint8_t inkSet;
  uint16_t mediaClass;
  uint16_t size;
  uint16_t image;
};

constexpr IndexImageKey kIndexImageKeys[] = {
    {kClass8, 10, 4, 0, kIndexImageBytes, 3},  {kClass8, 10, 4, 1, kIndexImageBytes, 0},
    {kClass8, 10, 4, 3, kIndexImageBytes, 1},  {kClass8, 10, 4, 4, kIndexImageBytes, 1},
    {kClass8, 10, 4, 5, kIndexImageBytes, 0},  {kClass8, 10, 4, 6, kIndexImageBytes, 0},
    {kClass8, 10, 4, 16, kIndexImageBytes, 2},
};

}  // namespace
}  // namespace colour

using namespace colour;

// Size in bytes of the matrix set WC2GetDitherMatrix writes; 0 for a null
// handle or a print mode without matrices.
QZ_EXPORT int32_t QZ_API WC2GetDitherMatrixSize(WCContext* context) {
  if (context == nullptr) return 0;
  return static_cast<int32_t>(SetBytes(context->ditherDescriptor));
}

// Writes the matrix set as 16-bit little-endian words: the mode word, then per
// matrix width, height, record size and the thresholds row by row. Writes
// nothing where the size query gives 0.
QZ_EXPORT void QZ_API WC2GetDitherMatrix(uint16_t* destination, WCContext* context) {
  if (destination == nullptr || context == nullptr) return;
  const DitherDescriptor& d = context->ditherDescriptor;
  MatrixSet set;
  if (!PlanSet(d, &set)) return;
  uint16_t remap[256];
  const bool remapped = d.matrixRemap == 1;
  if (remapped) BuildRemap(*context, d.matrixChannel, remap);
  uint8_t* p = reinterpret_cast<uint8_t*>(destination);
  p = PutWord(p, set.mode);
  p = PutRecord(p, set.first, remapped ? remap : nullptr);
  for (int r = 1; r < set.records; ++r) p = PutRecord(p, set.rest, remapped ? remap : nullptr);
}

// Size in bytes of the index image of the context's printer configuration, 0
// when it has none (and for a null handle); remembers the image for
// WC2GetIndexImage.
QZ_EXPORT int32_t QZ_API WC2GetIndexImageSize(WCContext* context) {
  if (context == nullptr) return 0;
  const DerivedParams& d = context->derivedParams;
  context->indexImageSize = 0;
  context->indexImageId = kNoIndexImage;
  for (const IndexImageKey& key : kIndexImageKeys) {
    if (key.printerClass == d.printerClass && key.resolutionCode == d.resolutionCode && key.inkSet == d.inkSet &&
        key.mediaClass == d.mediaClass) {
      context->indexImageSize = key.size;
      context->indexImageId = key.image;
      break;
    }
  }
  return context->indexImageSize;
}

// Copies the image the last size query chose; nothing when it found none or
// none was made.
QZ_EXPORT void QZ_API WC2GetIndexImage(void* destination, WCContext* context) {
  if (destination == nullptr || context == nullptr) return;
  if (context->indexImageSize == 0 || context->indexImageId == kNoIndexImage) return;
  const uint8_t* image = FindIndexImage(context->indexImageId);
  // The size is the size query's; a context whose fields say more than the
  // image holds copies nothing.
  if (image == nullptr || context->indexImageSize > kIndexImageBytes) return;
  std::memcpy(destination, image, context->indexImageSize);
}
