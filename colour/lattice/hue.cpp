#include "colour/lattice/hue.h"

#include "colour/lattice/latticebuild.h"
#include "colour/params/codes.h"

namespace colour {

namespace {

void FillSplit(SplitTable* s) {
  s->entries = 256;
  s->step = kLatticeStep;
  for (int v = 0; v < 256; ++v) {
    s->cell[v] = static_cast<uint8_t>(v / kLatticeStep);
    s->fraction[v] = static_cast<uint8_t>(v % kLatticeStep);
    s->remainder[v] = static_cast<uint8_t>(kLatticeStep - v % kLatticeStep);
  }
}

// First node of the column of ring q at offset t of sector f; positions wrap
// around the ring, and ring 0 is the gray column whatever the offset.
uint32_t SectorColumn(int f, int q, int t) {
  if (q == 0) return 0;
  return ColumnStart(q, (f * q + t) % (6 * q));
}

void FillTriangles(TriangleColumns (*tables)[8][8]) {
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        TriangleColumns& e = tables[f][i][j];
        if (i + j <= 7) {
          const int n = i + j;
          e = {SectorColumn(f, n, j), SectorColumn(f, n + 1, j), SectorColumn(f, n + 1, j + 1)};
        } else {
          const int r = 16 - i - j;
          const int p = 8 - j;
          e = {SectorColumn(f, r, p), SectorColumn(f, r - 1, p), SectorColumn(f, r - 1, p - 1)};
        }
      }
    }
  }
}

}  // namespace

template <int W>
void BuildLattice(HueLattice<W>* engine, std::span<const HueNode<W>, kLatticeTableNodes> tableNodes) {
  FillSplit(&engine->levelSplit);
  FillSplit(&engine->chromaSplit);
  FillTriangles(engine->sectorTriangles);

  HueNode<W>* nodes = engine->nodes;
  uint32_t next = 0;  // running table node index; exactly 729 are taken

  // Gray column: the table's nine nodes, the top one moved from 255 to 256.
  for (int i = 0; i < 9; ++i) {
    const HueNode<W>& t = tableNodes[next++];
    for (int v = 0; v < W; ++v) {
      nodes[i].value[v] = i <= 7 ? t.value[v] : ExtendLine(nodes[7].value[v], t.value[v]);
    }
  }

  for (int r = 1; r < kLatticeRings; ++r) {
    const int top = 9 - r;
    for (int k = 0; k < 6 * r; ++k) {
      const int f = k / r;
      const int g = k % r;
      HueNode<W>* col = nodes + ColumnStart(r, k);
      const HueNode<W>* inner = nodes + SectorColumn(f, r - 1, g);
      for (int i = 0; i < top; ++i) {
        const HueNode<W>& t = tableNodes[next++];
        for (int v = 0; v < W; ++v) {
          col[i].value[v] = (r == 8 && i == 0) ? ExtendLine(inner[0].value[v], t.value[v]) : t.value[v];
        }
      }
      // One node above the table by the parallelogram rule, 16-bit signed.
      for (int v = 0; v < W; ++v) {
        col[top].value[v] = static_cast<int16_t>(col[top - 1].value[v] + inner[top].value[v] - inner[top - 1].value[v]);
      }
    }
  }
}

template void BuildLattice<7>(HueLattice<7>*, std::span<const HueNode<7>, kLatticeTableNodes>);
template void BuildLattice<6>(HueLattice<6>*, std::span<const HueNode<6>, kLatticeTableNodes>);

int16_t CreateSevenInkEngine(HueEngine** where, libbase::MemBlock* block) {
  return lattice_build::CreateEngine(where, block, true);
}

void BuildHueLattice(HueEngine* engine, std::span<const HueNode<7>, kLatticeTableNodes> tableNodes) {
  BuildLattice<7>(engine, tableNodes);
}

int16_t FillSevenInkNodes(HueEngine* engine, std::span<const uint8_t, kSevenInkTableBytes> table) {
  libbase::MemBlock list = libbase::kEmptyMemBlock;
  if (libbase::MemBlockAlloc(kLatticeTableNodes * sizeof(HueNode<7>), &list) != 0) return kStatusNoMemory;
  auto* nodes = static_cast<HueNode<7>*>(list.pointer);
  // Planes C, M, Y, K, extra 1, 2, 3 into the node order K, Y, M, C,
  // extra 3, 2, 1.
  static constexpr int kPlaneToValue[7] = {3, 2, 1, 0, 6, 5, 4};
  lattice_build::UnpackPlanes<7>(table, kPlaneToValue, nodes);
  BuildHueLattice(engine, std::span<const HueNode<7>, kLatticeTableNodes>(nodes, kLatticeTableNodes));
  engine->built = 1;
  libbase::MemBlockFree(&list);
  return kStatusOk;
}

int16_t BuildSevenInkEngine(HueEngine* engine, const DerivedParams& params, OwnTableReader read) {
  return lattice_build::BuildEngine<kSevenInkTableBytes>(engine, params, read, FillSevenInkNodes);
}

void DestroyHueEngine(const void* /*engine*/, libbase::MemBlock* block) { libbase::MemBlockFree(block); }

}  // namespace colour
