/*
 * Looks up the compiled-in dither set by type string and id. The first entry with matching id and
 * type and non-null data wins, so a duplicate id is hidden by the earlier entry. FindDitherMatrix
 * reads the four-byte width/height head. It accepts the record only when exactly width x height
 * bytes follow. It returns a matrix that points into the stored bytes without copying them.
 * FindIndexImage returns the stored bytes only when their size is exactly kIndexImageBytes.
 */
#include "colour/tables/dithertables.h"

#include <cstring>

#include "common/bytes.h"
#include "platform/resourceset.h"

QZ_DECLARE_RESOURCE_SET(tintmatch_dither)

namespace colour {
namespace {

const platform::ResourceEntry* Find(const char* type, uint16_t id) {
  for (size_t i = 0; i < qzdata::tintmatch_dither_count; ++i) {
    const platform::ResourceEntry& e = qzdata::tintmatch_dither_table[i];
    if (e.id == id && e.data != nullptr && std::strcmp(e.type, type) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

bool FindDitherMatrix(uint16_t id, DitherMatrix* matrix) {
  const platform::ResourceEntry* e = Find(kDitherMatrixType, id);
  if (e == nullptr) return false;
  common::ByteCursor record(common::Bytes(e->data, e->size));
  const uint16_t width = record.U16();
  const uint16_t height = record.U16();
  if (!record.ok()) return false;
  // Exact size is required, so trailing bytes are rejected too: an 8 x 8 matrix needs 64 bytes
  // after the head.
  if (width == 0 || height == 0 || record.remaining() != uint32_t{width} * height) return false;
  matrix->width = width;
  matrix->height = height;
  // The thresholds stay valid as long as the compiled set does.
  matrix->thresholds = e->data + kDitherMatrixHeadBytes;
  return true;
}

const uint8_t* FindIndexImage(uint16_t id) {
  const platform::ResourceEntry* e = Find(kIndexImageType, id);
  if (e == nullptr || e->size != kIndexImageBytes) return nullptr;
  return e->data;
}

}  // namespace colour
