#include "colour/tables/dithertables.h"

#include <cstring>

#include "data/resources.h"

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

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool FindDitherMatrix(uint16_t id, DitherMatrix* matrix) {
  // A matrix record: width (u16), height (u16), then the thresholds.
  const platform::ResourceEntry* e = Find("DITHER", id);
  if (e == nullptr || e->size < 4) return false;
  const uint16_t width = LoadU16(e->data);
  const uint16_t height = LoadU16(e->data + 2);
  if (width == 0 || height == 0 || e->size - 4 != uint32_t{width} * height) return false;
  matrix->width = width;
  matrix->height = height;
  matrix->thresholds = e->data + 4;
  return true;
}

const uint8_t* FindIndexImage(uint16_t id) {
  const platform::ResourceEntry* e = Find("INDEXIMG", id);
  if (e == nullptr || e->size != kIndexImageBytes) return nullptr;
  return e->data;
}

}  // namespace colour
