// Steps shared by the seven-, six- and four-ink engine builds.
#pragma once

#include <cstdint>
#include <span>

#include "colour/lattice/hue.h"
#include "colour/params/codes.h"

namespace colour::lattice_build {

// Stores null through where, allocates a zero-filled engine into block and
// presets its counts; the memo key too when asked.
template <typename Engine>
int16_t CreateEngine(Engine** where, libbase::MemBlock* block, bool presetKey) {
  *where = nullptr;
  if (libbase::MemBlockAlloc(sizeof(Engine), block) != 0) return kStatusNoMemory;
  auto* e = static_cast<Engine*>(block->pointer);
  e->nodeCount = kLatticeNodes;
  e->tableNodeCount = kLatticeTableNodes;
  e->built = 0;
  if (presetKey) {
    for (int16_t& w : e->prismKey) w = kPrismKeyUnset;
  }
  *where = e;
  return kStatusOk;
}

// Unpacks a kind-18 entry into table nodes in column order. Each column of h
// table nodes holds one plane of h bytes per ink; plane p goes to node value
// planeToValue[p], widened to 16 bits. Values no plane names keep what out
// holds.
template <int W, size_t Planes>
void UnpackPlanes(std::span<const uint8_t, kLatticeTableNodes * Planes> table, const int (&planeToValue)[Planes],
                  HueNode<W>* out) {
  uint32_t b = 0;
  uint32_t n = 0;
  for (int r = 0; r < kLatticeRings; ++r) {
    const uint32_t h = TableColumnHeight(r);
    const int columns = r == 0 ? 1 : 6 * r;
    for (int c = 0; c < columns; ++c) {
      for (uint32_t j = 0; j < h; ++j, ++n) {
        for (size_t p = 0; p < Planes; ++p) out[n].value[planeToValue[p]] = table[b + p * h + j];
      }
      b += static_cast<uint32_t>(Planes) * h;
    }
  }
}

// The build step: 0 at once when built; else reads kind 18 (at most Bytes,
// a shorter entry leaving the rest zero) into a zero-filled scratch block and
// fills the engine from it. The scratch block is freed on every path.
template <uint32_t Bytes, typename Engine, typename Fill>
int16_t BuildEngine(Engine* engine, const DerivedParams& params, OwnTableReader read, Fill fill) {
  if (engine->built == 1) return kStatusOk;
  libbase::MemBlock scratch = libbase::kEmptyMemBlock;
  if (libbase::MemBlockAlloc(Bytes, &scratch) != 0) {
    libbase::MemBlockFree(&scratch);
    return kStatusNoMemory;
  }
  auto* bytes = static_cast<uint8_t*>(scratch.pointer);
  uint32_t length = Bytes;
  int16_t status = read(kLatticeTableKind, params, bytes, &length);
  if (status >= 0) status = fill(engine, std::span<const uint8_t, Bytes>(bytes, Bytes));
  libbase::MemBlockFree(&scratch);
  return status;
}

}  // namespace colour::lattice_build
