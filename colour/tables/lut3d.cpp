/*
 * Builds the lookup table in three steps. CreateLut3d allocates the block and writes the header
 * and strides. FillLut3d builds the per-value index, writes the tetrahedron offsets, copies the
 * node data and sets the fill mark. DestroyLut3d frees the block. Fill and Destroy both require
 * the magic that Create writes, so they refuse a block that was not created here.
 */
#include "colour/tables/lut3d.h"

#include <cstring>

#include "colour/params/codes.h"
#include "colour/params/context.h"

namespace colour {

const uint8_t kDefaultNodes[kDefaultNodeCount] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                                  144, 160, 176, 192, 208, 224, 240, 255};

bool ValidNodeList(std::span<const uint8_t> nodes) {
  if (nodes.size() < 2 || nodes.size() > static_cast<size_t>(kMaxLutNodes)) return false;
  if (nodes.front() != 0 || nodes.back() != 255) return false;
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i] <= nodes[i - 1]) return false;
  }
  return true;
}

int16_t CreateLut3d(uint8_t d, uint8_t c, libbase::MemBlock* block) {
  if (d > kLut3dMaxChannels) return kStatusNoMemory;
  if (libbase::MemBlockAlloc(Lut3dBlockBytes(d, c), block) != 0) return kStatusNoMemory;
  auto* lut = static_cast<Lut3d*>(block->pointer);
  // The count is widened before multiplying. For c = 17 and d = 4 the values are nodeBytes 19652
  // and strides 1156, 68 and 4.
  const uint32_t cc = c;
  lut->channels = d;
  lut->nodesPerAxis = c;
  lut->nodeBytes = cc * cc * cc * d;
  lut->stride[0] = cc * cc * d;
  lut->stride[1] = cc * d;
  lut->stride[2] = d;
  lut->magic = kLut3dMagic;
  return kStatusOk;
}

int16_t FillLut3d(std::span<const uint8_t> data, std::span<const uint8_t> nodes, libbase::MemBlock* block) {
  if (block == nullptr || block->pointer == nullptr) return kStatusBadArgument;
  auto* lut = static_cast<Lut3d*>(block->pointer);
  if (lut->magic != kLut3dMagic) return kStatusBadArgument;
  const uint32_t c = lut->nodesPerAxis;
  // Node checks use the object's own count c.
  if (c < 2 || nodes.size() < c) return kStatusBadArgument;
  if (nodes[0] != 0 || nodes[c - 1] != 255) return kStatusBadArgument;
  for (uint32_t i = 1; i < c; ++i) {
    if (nodes[i] <= nodes[i - 1]) return kStatusBadArgument;
  }
  const uint32_t nodeBytes = lut->nodeBytes;
  // Longer data is accepted; only nodeBytes bytes are copied.
  if (data.size() < nodeBytes) return kStatusBadArgument;

  const uint32_t s0 = lut->stride[0], s1 = lut->stride[1], s2 = lut->stride[2];
  for (uint32_t v = 0; v < 256; ++v) {
    // The search goes down from the top to find the last node not above v. With the default nodes,
    // v = 40 gives j = 2 (node 32, width 16). The fraction is then (8*65536 + 8)/16 = 32768.
    uint32_t j = c - 1;
    while (nodes[j] > v) --j;  // nodes[0] is 0, so this stops
    Lut3dIndexEntry& e = lut->index[v];
    e.offset[0] = j * s0;
    e.offset[1] = j * s1;
    e.offset[2] = j * s2;
    // Only v = 255 reaches the last node, because the list ends at 255. With fraction 0 the far
    // vertices get zero weight. Their reads land in the block's spare bytes.
    if (j == c - 1) {
      e.fraction = 0;  // the last node (v = 255)
    } else {
      const int32_t lo = nodes[j], width = nodes[j + 1] - nodes[j];
      // The fraction is rounded to nearest: v = 250 between 240 and 255 gives (10*65536 + 7)/15 =
      // 43691.
      e.fraction = ((static_cast<int32_t>(v) - lo) * 65536 + width / 2) / width;
    }
  }
  const int32_t e0 = static_cast<int32_t>(s0), e1 = static_cast<int32_t>(s1), e2 = static_cast<int32_t>(s2);
  // Each triple steps from the base node one axis at a time, largest fraction first, and ends at
  // the far corner e0+e1+e2. The entries follow the order used by kTetraOfOrder.
  const Lut3dTetra tetra[6] = {
      {{e2, e1 + e2, e0 + e1 + e2}},  // f2 >= f1 >= f0
      {{e2, e0 + e2, e0 + e1 + e2}},  // f2 >= f0 > f1
      {{e0, e0 + e2, e0 + e1 + e2}},  // f0 > f2 >= f1
      {{e1, e1 + e2, e0 + e1 + e2}},  // f1 > f2 >= f0
      {{e1, e0 + e1, e0 + e1 + e2}},  // f1 >= f0 > f2
      {{e0, e0 + e1, e0 + e1 + e2}},  // f0 > f1 > f2
  };
  std::memcpy(lut->tetra, tetra, sizeof tetra);
  std::memcpy(Lut3dNodes(lut), data.data(), nodeBytes);
  // The mark is set only after every check and copy has passed, so a refused fill leaves the table
  // as created.
  lut->fillMark = kLut3dFillMark;
  return kStatusOk;
}

int16_t DestroyLut3d(libbase::MemBlock* block) {
  if (block == nullptr || block->pointer == nullptr) return kStatusBadArgument;
  // Only the magic is checked, so a table that was created but never filled can still be
  // destroyed.
  if (static_cast<const Lut3d*>(block->pointer)->magic != kLut3dMagic) return kStatusBadArgument;
  libbase::MemBlockFree(block);
  return kStatusOk;
}

}  // namespace colour
