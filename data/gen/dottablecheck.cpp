/*
 * Checks a set of dotscreen "QZTABLE" resources and returns the first problem found as text, or an
 * empty string when there is none. Validate checks the count, the type and that each id is unique,
 * then handles each id in turn. The two large matrices go to CheckLargeMatrix, which descrambles
 * them and tests either the reference pattern or the threshold histogram and MeasureSpread. Every
 * other table is checked for size and then by CheckCurveSet, which reads each plane through
 * CurveOf. For shipped sets a last pass descrambles both large matrices and compares their dot
 * order with dotorder::WorstOverlap.
 */
#include "data/gen/dottablecheck.h"

#include <algorithm>
#include <map>

#include "common/scramble.h"
#include "data/gen/dotorder.h"
#include "halftone/dotscreen/tables/dottables.h"

namespace qzgen::dottables {

namespace {

std::string Id(uint16_t id) { return "resource " + std::to_string(id); }

// The reference tables' rules (dotscreen_sets.cpp).
uint16_t ReferenceLevel(uint16_t id, int plane, int level) {
  // 10010 and 10016 return before the falling-set test; 10016 levels outside 9 to 13 fall through
  // to the plain identity.
  if (id == 10010) return static_cast<uint16_t>(8 * level);
  if (id == 10016) {
    switch (level) {
      case 9: return 150;
      case 10:
      case 11:
      case 12: return 200;
      case 13: return 220;
      default: break;
    }
  }
  // Level 150 gets 16 x 148 = 2368, below the 2384 of level 149, so the plane falls once and then
  // climbs again.
  if (id == kFallingSet && plane == kFallingPlane && level == kFallingLevel + 1) {
    return static_cast<uint16_t>(16 * (kFallingLevel - 1));
  }
  return static_cast<uint16_t>(16 * level);
}

std::string CheckCurveSet(const Resource& r, int planes, SetKind kind) {
  for (int p = 0; p < planes; ++p) {
    const std::vector<uint16_t> q = CurveOf(r.bytes, p);
    const std::string where = Id(r.id) + " plane " + std::to_string(p);
    // The start and the 4080 ceiling are checked before monotonicity, so a curve that is both too
    // high and falling reports the height.
    if (q[0] != 0) return where + " does not start at 0";
    int falls = 0;
    for (int i = 0; i < kLevels; ++i) {
      if (q[i] > kFull) return where + " goes above 4080 at level " + std::to_string(i);
      // Only one drop is exempt: set kFallingSet, plane kFallingPlane, at level kFallingLevel + 1.
      // Any other drop returns at once, so falls can only be 0 or 1.
      if (i > 0 && q[i] < q[i - 1]) {
        if (r.id != kFallingSet || p != kFallingPlane || i != kFallingLevel + 1) {
          return where + " decreases at level " + std::to_string(i);
        }
        ++falls;
      }
    }
    // This catches the falling plane when it never drops.
    if (r.id == kFallingSet && p == kFallingPlane && falls != 1) {
      return where + " must fall once, after level 149";
    }
    // The identity test applies to both kinds, not only the shipped one.
    const bool identity = r.id == kIdentity4 || r.id == kIdentity6 || r.id == kIdentity7;
    for (int i = 0; i < kLevels; ++i) {
      if (identity && q[i] != 16 * i) return where + " is not the identity";
      if (kind == SetKind::kReference && q[i] != ReferenceLevel(r.id, p, i)) {
        return where + " differs from the reference rule at level " + std::to_string(i);
      }
    }
    // Only the six start values and the points at 128 and 255 of the slow black are pinned; the
    // Hermite pieces between them are bounded only by the monotone and 4080 tests above.
    if (kind == SetKind::kShipped && r.id == 10001) {
      if (p != 3) {
        for (int i = 0; i < kLevels; ++i) {
          if (q[i] != 16 * i) return where + " is not the identity";
        }
      } else {
        static constexpr uint16_t kStart[6] = {0, 14, 27, 40, 53, 66};
        for (int i = 0; i < 6; ++i) {
          if (q[i] != kStart[i]) return where + " does not start 0, 14, 27, 40, 53, 66";
        }
        if (q[128] != 1536 || q[255] != kFull) return where + " misses 1536 at 128 or 4080 at 255";
      }
    }
    if (kind == SetKind::kShipped && r.id == kFallingSet && p == kFallingPlane &&
        (q[kFallingLevel] != 1920 || q[kFallingLevel + 1] != 1904)) {
      return where + " must fall from 1920 to 1904";
    }
  }
  return "";
}

std::string CheckLargeMatrix(const Resource& r, SetKind kind) {
  // The check works on a copy, so the resource stays scrambled.
  std::vector<uint8_t> m = r.bytes;
  common::DescrambleBytes(m.data(), static_cast<uint32_t>(m.size()), kScrambleSeed);
  if (kind == SetKind::kReference) {
    for (int y = 0; y < kLargeSide; ++y) {
      for (int x = 0; x < kLargeSide; ++x) {
        const int want = r.id == kLargeMatrixCmy ? x : y;
        if (m[static_cast<size_t>(y * kLargeSide + x)] != want) {
          return Id(r.id) + " differs from the reference rule at (" + std::to_string(x) + ", " + std::to_string(y) +
                 ")";
        }
      }
    }
    return "";
  }
  // Validate has already required 65536 bytes, which is 256 values times 256 cells, so each count
  // must be exactly 256.
  int count[256] = {};
  for (uint8_t v : m) ++count[v];
  for (int v = 0; v < 256; ++v) {
    if (count[v] != 256) return Id(r.id) + ": threshold " + std::to_string(v) + " not on 256 cells";
  }
  // 256 cells of threshold 0 spread evenly would lie 16 apart; white noise
  // would put some side by side. Blue noise keeps them at least 9 apart,
  // and every 16 x 16 tile within 10 cells of half full at mid gray.
  const Spread s = MeasureSpread(m);
  // 81 is 9 squared; the distance stays squared to avoid a square root.
  if (s.minDistanceSquared < 81) return Id(r.id) + ": cells of threshold 0 lie closer than 9";
  // A 16 x 16 tile has 256 cells, so half full is 128, and 118 to 138 is 128 plus or minus 10.
  if (s.minHalfTile < 118 || s.maxHalfTile > 138) return Id(r.id) + ": uneven at mid gray";
  return "";
}

}  // namespace

std::vector<uint16_t> CurveOf(const std::vector<uint8_t>& bytes, int plane) {
  std::vector<uint16_t> q(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    // Plane p begins at byte 2 x p x kLevels. Each level is little-endian, low byte first.
    const size_t at = 2u * static_cast<size_t>(plane * kLevels + i);
    q[static_cast<size_t>(i)] = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  return q;
}

Spread MeasureSpread(const std::vector<uint8_t>& m) {
  // The large sentinels let the first real value replace them. With fewer than two zero cells,
  // minDistanceSquared keeps 1 << 30.
  Spread s{1 << 30, 1 << 30, 0};
  std::vector<std::pair<int, int>> zeros;
  for (int y = 0; y < kLargeSide; ++y) {
    for (int x = 0; x < kLargeSide; ++x) {
      if (m[static_cast<size_t>(y * kLargeSide + x)] == 0) zeros.emplace_back(x, y);
    }
  }
  for (size_t i = 0; i < zeros.size(); ++i) {
    for (size_t j = i + 1; j < zeros.size(); ++j) {
      int dx = std::abs(zeros[i].first - zeros[j].first);
      int dy = std::abs(zeros[i].second - zeros[j].second);
      // The distance wraps around the torus. For example, x = 3 and x = 250 give dx = 247, which
      // becomes 256 - 247 = 9.
      dx = std::min(dx, kLargeSide - dx);
      dy = std::min(dy, kLargeSide - dy);
      s.minDistanceSquared = std::min(s.minDistanceSquared, dx * dx + dy * dy);
    }
  }
  for (int ty = 0; ty < kLargeSide; ty += 16) {
    for (int tx = 0; tx < kLargeSide; tx += 16) {
      int n = 0;
      for (int y = ty; y < ty + 16; ++y) {
        for (int x = tx; x < tx + 16; ++x) n += m[static_cast<size_t>(y * kLargeSide + x)] < 128;
      }
      s.minHalfTile = std::min(s.minHalfTile, n);
      s.maxHalfTile = std::max(s.maxHalfTile, n);
    }
  }
  return s;
}

std::string Validate(const std::vector<Resource>& set, SetKind kind) {
  if (set.size() != static_cast<size_t>(ResourceCount())) {
    return "expected " + std::to_string(ResourceCount()) + " resources, found " + std::to_string(set.size());
  }
  // The map gives ordered traversal by id and rejects a second resource with the same id.
  std::map<uint16_t, const Resource*> byId;
  for (const Resource& r : set) {
    if (r.type != kType) return Id(r.id) + " is not of type QZTABLE";
    if (!byId.emplace(r.id, &r).second) return Id(r.id) + " appears twice";
  }
  for (const auto& [id, r] : byId) {
    const int planes = PlanesOf(id);
    if (id == kLargeMatrixK || id == kLargeMatrixCmy) {
      // The size is checked before CheckLargeMatrix, which indexes every cell of the 256 x 256
      // matrix.
      if (r->bytes.size() != kLargeBytes) return Id(id) + " is not 65536 bytes";
      std::string problem = CheckLargeMatrix(*r, kind);
      if (!problem.empty()) return problem;
      continue;
    }
    if (planes == 0) return Id(id) + " is not one of dotscreen's tables";
    // The size is checked first so that CurveOf's reads stay inside the bytes.
    if (r->bytes.size() != CurveSetBytes(planes)) {
      return Id(id) + " is " + std::to_string(r->bytes.size()) + " bytes, not " + std::to_string(CurveSetBytes(planes));
    }
    std::string problem = CheckCurveSet(*r, planes, kind);
    if (!problem.empty()) return problem;
  }
  if (kind == SetKind::kShipped) {
    // The large-matrix rows lay the C, M and Y planes' matrix and the K
    // plane's over each other: they must not share their dot order.
    dotorder::Matrix m[2];
    for (int i = 0; i < 2; ++i) {
      const auto it = byId.find(i == 0 ? kLargeMatrixK : kLargeMatrixCmy);
      if (it == byId.end()) return Id(i == 0 ? kLargeMatrixK : kLargeMatrixCmy) + " missing";
      std::vector<uint8_t> bytes = it->second->bytes;
      common::DescrambleBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), kScrambleSeed);
      // Bytes widen to 16-bit thresholds. With top 256 in the next call, the compared values are
      // 16 x i.
      m[i] = {kLargeSide, kLargeSide, std::vector<uint16_t>(bytes.begin(), bytes.end())};
    }
    const dotorder::Overlap o = dotorder::WorstOverlap(m[0], m[1], 256);
    if (o.excess > dotorder::kTolerance) return "the large matrices share their dot order";
  }
  return "";
}

}  // namespace qzgen::dottables
