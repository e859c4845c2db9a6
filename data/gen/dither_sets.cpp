// The built-in dither matrices and index images of tintmatch, set
// "tintmatch-dither".
//
// Matrices: resources of type "DITHER", id = matrix id, bytes = width (u16),
// height (u16), then width x height threshold bytes row by row. Each matrix is
// a recursive Bayer rank order (dispersed dot): the rank of a cell takes its
// top two bits from the cell's position in its 2 x 2 block, the next two from
// the block's position in its 4 x 4 block, and so on, so that the cells below
// half of the ranks form a checkerboard, those below a quarter one cell of
// every 2 x 2 block, and every prefix of the ranks is as evenly spread as the
// period allows. The 16 x 8 matrices are two 8 x 8 orders side by side, the
// right one moved down by four rows, with ranks interleaved (even ranks left,
// odd ranks right): each pair of ranks forms a quincunx on the 16 x 8 torus.
// Matrices of the same size are different symmetries of the same order
// (transposed, mirrored), which keep every property above. Ranks become
// thresholds by the value rule of the id:
//   id 1: 4r + 3          id 2: 4r (transposed)
//   id 11: 4r + 3 (mirrored)   id 12: 4r + 1 (mirrored, transposed)   (8 x 8)
//   id 3: 2r     id 15: 2r + 1 (mirrored)                             (16 x 8)
//   id 4: 1 + floor(255 r / 256)     id 5: the same, transposed       (16 x 16)
// so ids 4 and 5 hold every value 1-255 (1 twice). The remaining ids (0,
// 6-10, 13, 14) hold no matrix.
//
// Index images: resources of type "INDEXIMG", ids 0-3, 90 bytes each: the
// command bytes 27, 40, 102, the length 85 (u16), then the body: a 13-byte
// head, the same in all four, and eight 9-byte entries. Entry n (1-8) is the
// dot assignment of index level n: its number, then for C, M, Y and K the dot
// size (0 none, 1 small, 2 medium, 3 large) and then for C, M, Y and K the
// number of dots fired per 2 x 2 cell (0-4). The images differ in the ink
// limit of their media group, which scales every level's ink amount.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/tables/dithertables.h"
#include "data/gen/sets.h"

namespace qzgen {

namespace {

// --- matrices ----------------------------------------------------------------

// Symmetry applied to the base order of a size.
enum class Symmetry { kNone, kTransposed, kMirrored, kMirroredTransposed };

struct MatrixSpec {
  uint16_t id;
  uint16_t width;
  uint16_t height;
  Symmetry symmetry;
  // Threshold of rank r.
  uint8_t (*value)(int r);
};

uint8_t Value4r3(int r) { return static_cast<uint8_t>(4 * r + 3); }
uint8_t Value4r(int r) { return static_cast<uint8_t>(4 * r); }
uint8_t Value4r1(int r) { return static_cast<uint8_t>(4 * r + 1); }
uint8_t Value2r(int r) { return static_cast<uint8_t>(2 * r); }
uint8_t Value2r1(int r) { return static_cast<uint8_t>(2 * r + 1); }
uint8_t Value1to255(int r) { return static_cast<uint8_t>(1 + (255 * r) / 256); }

constexpr MatrixSpec kMatrices[] = {
    {1, 8, 8, Symmetry::kNone, Value4r3},
    {2, 8, 8, Symmetry::kTransposed, Value4r},
    {3, 16, 8, Symmetry::kNone, Value2r},
    {4, 16, 16, Symmetry::kNone, Value1to255},
    {5, 16, 16, Symmetry::kTransposed, Value1to255},
    {11, 8, 8, Symmetry::kMirrored, Value4r3},
    {12, 8, 8, Symmetry::kMirroredTransposed, Value4r1},
    {15, 16, 8, Symmetry::kMirrored, Value2r1},
};

// Bayer rank of (x, y) in a square of side 2^levels: two bits per level, the
// finest level giving the most significant bits, from the 2 x 2 order
// 0 2 / 3 1.
int BayerRank(int x, int y, int levels) {
  static constexpr int kTwoByTwo[2][2] = {{0, 2}, {3, 1}};  // [y][x]
  int rank = 0;
  for (int level = 0; level < levels; ++level) {
    rank = rank * 4 + kTwoByTwo[(y >> level) & 1][(x >> level) & 1];
  }
  return rank;
}

int Log2(int n) {
  int l = 0;
  while ((1 << l) < n) ++l;
  return l;
}

// Base rank order of a square (side a power of two) or of a rectangle twice
// as wide as high: two squares side by side, the right one moved down by half
// its side, even ranks on the left.
int BaseRank(int x, int y, int width, int height) {
  const int levels = Log2(height);
  if (width == height) return BayerRank(x, y, levels);
  const int half = x / height;  // 0 left, 1 right
  const int yy = (y + half * (height / 2)) % height;
  return 2 * BayerRank(x % height, yy, levels) + half;
}

std::vector<int> Ranks(const MatrixSpec& spec) {
  const int w = spec.width;
  const int h = spec.height;
  std::vector<int> rank(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int bx = x;
      int by = y;
      if (spec.symmetry == Symmetry::kMirrored || spec.symmetry == Symmetry::kMirroredTransposed) {
        bx = w - 1 - x;
      }
      if (spec.symmetry == Symmetry::kTransposed || spec.symmetry == Symmetry::kMirroredTransposed) {
        // Only squares are transposed.
        const int t = bx;
        bx = by;
        by = t;
      }
      rank[static_cast<size_t>(y * w + x)] = BaseRank(bx, by, w, h);
    }
  }
  return rank;
}

Resource BuildMatrix(const MatrixSpec& spec) {
  Resource r{colour::kDitherMatrixType, spec.id, {}};
  PutU16(r.bytes, spec.width);
  PutU16(r.bytes, spec.height);
  for (int v : Ranks(spec)) r.bytes.push_back(spec.value(v));
  return r;
}

// --- index images --------------------------------------------------------------

constexpr int kImageBytes = colour::kIndexImageBytes;
constexpr int kBodyBytes = colour::kIndexImageBodyBytes;
constexpr int kHeadBytes = 13;
constexpr int kEntryBytes = 9;
constexpr int kEntries = 8;

// The head: tag, format 1, entry count, entry length, four inks, three dot
// sizes, four reserved bytes.
constexpr uint8_t kHead[kHeadBytes] = {'Q', 'Z', 'I', 'X', 1, kEntries, kEntryBytes, 4, 3, 0, 0, 0, 0};

// Ink limit of each image in percent of full coverage, by image id.
constexpr int kInkLimit[4] = {70, 85, 55, 100};

// Per-ink weight in percent: the colour inks reach the limit, K a little less.
constexpr int kInkWeight[4] = {100, 100, 100, 90};

Resource BuildIndexImage(uint16_t id) {
  Resource r{colour::kIndexImageType, id, {27, 40, 102}};
  PutU16(r.bytes, kBodyBytes);
  r.bytes.insert(r.bytes.end(), kHead, kHead + kHeadBytes);
  for (int n = 1; n <= kEntries; ++n) {
    r.bytes.push_back(static_cast<uint8_t>(n));
    uint8_t size[4];
    uint8_t count[4];
    for (int ink = 0; ink < 4; ++ink) {
      // Ink amount of level n in units of one small dot per cell position:
      // 4 positions x 3 dot volumes = 12 at full coverage.
      const int amount = (12 * n * kInkLimit[id] * kInkWeight[ink] + 8 * 100 * 100 / 2) / (8 * 100 * 100);
      // Smallest dot size that places the amount in at most four dots.
      uint8_t s = 0;
      uint8_t c = 0;
      if (amount > 0) {
        s = static_cast<uint8_t>((amount + 3) / 4);
        c = static_cast<uint8_t>((amount + s - 1) / s);
      }
      size[ink] = s;
      count[ink] = c;
    }
    r.bytes.insert(r.bytes.end(), size, size + 4);
    r.bytes.insert(r.bytes.end(), count, count + 4);
  }
  return r;
}

// --- the set ---------------------------------------------------------------------

std::vector<Resource> BuildDitherSet() {
  std::vector<Resource> set;
  for (const MatrixSpec& spec : kMatrices) set.push_back(BuildMatrix(spec));
  for (uint16_t id = 0; id < 4; ++id) set.push_back(BuildIndexImage(id));
  return set;
}

int Torus2(int a, int b, int w, int h) {
  int dx = a % w - b % w;
  int dy = a / w - b / w;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  if (w - dx < dx) dx = w - dx;
  if (h - dy < dy) dy = h - dy;
  return dx * dx + dy * dy;
}

std::string ValidateMatrix(const MatrixSpec& spec, const Resource& r) {
  const std::string name = "matrix " + std::to_string(spec.id);
  const int n = spec.width * spec.height;
  if (r.bytes.size() != static_cast<size_t>(4 + n)) return name + ": wrong size";
  if (r.bytes[0] != spec.width || r.bytes[1] != 0 || r.bytes[2] != spec.height || r.bytes[3] != 0) {
    return name + ": wrong dimensions";
  }
  // Every value of the id's rule exactly as often as the rule gives it.
  std::array<int, 256> want{};
  std::array<int, 256> have{};
  for (int k = 0; k < n; ++k) {
    ++want[spec.value(k)];
    ++have[r.bytes[4 + k]];
  }
  if (want != have) return name + ": thresholds are not the values of its id";
  // Spread, on the torus, for the cells below every threshold value: up to
  // half of the cells no two touch side by side, up to a quarter no two touch
  // at all (corners included), and from half on no two of the cells left
  // over touch side by side.
  for (int t = 0; t < 256; ++t) {
    std::vector<int> below;
    std::vector<int> rest;
    for (int k = 0; k < n; ++k) (r.bytes[4 + k] < t ? below : rest).push_back(k);
    const int count = static_cast<int>(below.size());
    auto closest = [&](const std::vector<int>& cells) {
      int best = 1 << 20;
      for (size_t i = 0; i < cells.size(); ++i) {
        for (size_t j = i + 1; j < cells.size(); ++j) {
          const int d = Torus2(cells[i], cells[j], spec.width, spec.height);
          if (d < best) best = d;
        }
      }
      return best;
    };
    if (4 * count <= n && closest(below) < 4) return name + ": clumps below " + std::to_string(t);
    if (2 * count <= n && closest(below) < 2) return name + ": clumps below " + std::to_string(t);
    if (2 * count >= n && closest(rest) < 2) return name + ": clumps above " + std::to_string(t);
  }
  return {};
}

std::string ValidateIndexImage(const Resource& r, const Resource& first) {
  const std::string name = "index image " + std::to_string(r.id);
  if (r.bytes.size() != static_cast<size_t>(kImageBytes)) return name + ": wrong size";
  if (r.bytes[0] != 27 || r.bytes[1] != 40 || r.bytes[2] != 102) return name + ": command";
  if (r.bytes[3] != kBodyBytes || r.bytes[4] != 0) return name + ": length";
  for (int i = 0; i < kHeadBytes; ++i) {
    if (r.bytes[5 + i] != first.bytes[5 + i]) return name + ": head differs";
  }
  for (int e = 0; e < kEntries; ++e) {
    if (r.bytes[5 + kHeadBytes + e * kEntryBytes] != e + 1) return name + ": entry number";
  }
  return {};
}

std::string ValidateDitherSet(const std::vector<Resource>& set) {
  constexpr size_t kMatrixCount = sizeof kMatrices / sizeof kMatrices[0];
  if (set.size() != kMatrixCount + colour::kIndexImageCount) return "wrong resource count";
  for (size_t i = 0; i < kMatrixCount; ++i) {
    if (set[i].type != colour::kDitherMatrixType || set[i].id != kMatrices[i].id) return "matrix order";
    std::string problem = ValidateMatrix(kMatrices[i], set[i]);
    if (!problem.empty()) return problem;
  }
  for (size_t i = 0; i < colour::kIndexImageCount; ++i) {
    const Resource& r = set[kMatrixCount + i];
    if (r.type != colour::kIndexImageType || r.id != i) return "index image order";
    std::string problem = ValidateIndexImage(r, set[kMatrixCount]);
    if (!problem.empty()) return problem;
    for (size_t j = 0; j < i; ++j) {
      if (set[kMatrixCount + j].bytes == r.bytes) return "index images not distinct";
    }
  }
  // Two matrices of the same size and values in the same arrangement would
  // make one of them pointless.
  for (size_t i = 0; i < kMatrixCount; ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (set[i].bytes == set[j].bytes) return "matrices not distinct";
    }
  }
  return {};
}

}  // namespace

QZGEN_REGISTER_SET(tintmatch_dither, "tintmatch-dither", BuildDitherSet, ValidateDitherSet);

}  // namespace qzgen
