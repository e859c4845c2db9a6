#include "colour4/tests/plainmodel.h"

namespace plainmodel {

namespace {

// The lower node index and the 16.16 fraction of v on a node list.
void Locate(const std::vector<uint8_t>& nodes, uint8_t v, int* index, int32_t* fraction) {
  const int c = static_cast<int>(nodes.size());
  int j = 0;
  for (int k = 0; k < c; ++k) {
    if (nodes[k] <= v) j = k;
  }
  *index = j;
  if (j == c - 1) {
    *fraction = 0;
    return;
  }
  const int32_t w = nodes[j + 1] - nodes[j];
  *fraction = ((v - nodes[j]) * 65536 + w / 2) / w;
}

}  // namespace

Values Interpolate(const Table& t, uint8_t x, uint8_t y, uint8_t z) {
  const int c = static_cast<int>(t.nodes.size());
  int ix, iy, iz;
  int32_t fx, fy, fz;
  Locate(t.nodes, x, &ix, &fx);
  Locate(t.nodes, y, &iy, &fy);
  Locate(t.nodes, z, &iz, &fz);
  // The path of the tetrahedron, tested in this order: fY with fZ, then fX
  // with fZ, then fX with fY. Each step is one axis (0 x, 1 y, 2 z).
  int first, second;  // the third is the remaining axis
  int32_t w[4];
  if (fy > fz) {
    if (fx > fz) {
      if (fx > fy) {
        first = 0, second = 1;
        w[0] = 65536 - fx, w[1] = fx - fy, w[2] = fy - fz, w[3] = fz;
      } else {
        first = 1, second = 0;
        w[0] = 65536 - fy, w[1] = fy - fx, w[2] = fx - fz, w[3] = fz;
      }
    } else {
      first = 1, second = 2;
      w[0] = 65536 - fy, w[1] = fy - fz, w[2] = fz - fx, w[3] = fx;
    }
  } else if (fx > fz) {
    first = 0, second = 2;
    w[0] = 65536 - fx, w[1] = fx - fz, w[2] = fz - fy, w[3] = fy;
  } else if (fx > fy) {
    first = 2, second = 0;
    w[0] = 65536 - fz, w[1] = fz - fx, w[2] = fx - fy, w[3] = fy;
  } else {
    first = 2, second = 1;
    w[0] = 65536 - fz, w[1] = fz - fy, w[2] = fy - fx, w[3] = fx;
  }
  int step[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
  step[1][first] = 1;
  step[2][first] = 1;
  step[2][second] = 1;
  const size_t cube = static_cast<size_t>(c) * c * c;
  Values out{};
  for (int ch = 0; ch < t.channels; ++ch) {
    int32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (w[k] == 0) continue;  // a zero weight may name a node past the last
      const size_t node = static_cast<size_t>(ix + step[k][0]) * c * c + static_cast<size_t>(iy + step[k][1]) * c +
                          static_cast<size_t>(iz + step[k][2]);
      v += w[k] * t.planar[ch * cube + node];
    }
    out[ch] = static_cast<uint8_t>((v + 32768) >> 16);
  }
  return out;
}

std::array<uint8_t, 3> InkCoords(const Curves& c, uint8_t r, uint8_t g, uint8_t b) {
  const int x[3] = {c.out[r], c.out[g], c.out[b]};
  int m = x[0];
  if (x[1] < m) m = x[1];
  if (x[2] < m) m = x[2];
  std::array<uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const int s = c.bal[i][x[i] - m] + c.bal[3][m];
    out[i] = static_cast<uint8_t>(s > 255 ? 0 : 255 - s);
  }
  return out;
}

}  // namespace plainmodel
