/*
 * Creates and fills the six- and four-ink hue lattices. Creation allocates and presets an engine.
 * The build step reads the kind-18 entry and hands it to a fill, which unpacks the planes into
 * table nodes, runs the shared lattice build and marks the engine built.
 */
#include "colour/lattice/lattice46.h"

#include "colour/lattice/latticebuild.h"
#include "colour/params/codes.h"

namespace colour {

int16_t CreateSixInkEngine(SixInkEngine** where, libbase::MemBlock* block) {
  // With false, the memo key keeps the zero of the freshly filled block.
  return lattice_build::CreateEngine(where, block, false);
}

int16_t CreateFourInkEngine(FourInkEngine** where, libbase::MemBlock* block) {
  return lattice_build::CreateEngine(where, block, false);
}

int16_t FillSixInkNodes(SixInkEngine* engine, std::span<const uint8_t, kSixInkTableBytes> table) {
  libbase::MemBlock list = libbase::kEmptyMemBlock;
  if (libbase::MemBlockAlloc(kLatticeTableNodes * sizeof(HueNode<6>), &list) != 0) return kStatusNoMemory;
  auto* nodes = static_cast<HueNode<6>*>(list.pointer);
  // Plane 0 (C) goes to value 3 and plane 3 (K) to value 0. In a ring-1 column of 8 table nodes,
  // node j takes its C byte from b + j and its K byte from b + 24 + j.
  static constexpr int kPlaneToValue[6] = {3, 2, 1, 0, 5, 4};
  lattice_build::UnpackPlanes<6>(table, kPlaneToValue, nodes);
  BuildLattice<6>(engine, std::span<const HueNode<6>, kLatticeTableNodes>(nodes, kLatticeTableNodes));
  // This is set only after the lattice is filled, so the build step returns at once on any later
  // call.
  engine->built = 1;
  libbase::MemBlockFree(&list);
  return kStatusOk;
}

int16_t FillFourInkNodes(FourInkEngine* engine, std::span<const uint8_t, kFourInkTableBytes> table) {
  // Spare values that are all zero build to zero in every lattice node, because ExtendLine(0, 0)
  // and the parallelogram rule both give 0.
  HueNode<6> nodes[kLatticeTableNodes] = {};  // spare values stay 0
  static constexpr int kPlaneToValue[4] = {3, 2, 1, 0};
  lattice_build::UnpackPlanes<6>(table, kPlaneToValue, nodes);
  BuildLattice<6>(engine, std::span<const HueNode<6>, kLatticeTableNodes>(nodes, kLatticeTableNodes));
  engine->built = 1;
  return kStatusOk;
}

int16_t BuildSixInkEngine(SixInkEngine* engine, const DerivedParams& params, OwnTableReader read) {
  return lattice_build::BuildEngine<kSixInkTableBytes>(engine, params, read, FillSixInkNodes);
}

int16_t BuildFourInkEngine(FourInkEngine* engine, const DerivedParams& params, OwnTableReader read) {
  return lattice_build::BuildEngine<kFourInkTableBytes>(engine, params, read, FillFourInkNodes);
}

}  // namespace colour
