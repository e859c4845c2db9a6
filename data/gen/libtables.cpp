// Table sets of the colour-table libraries: for each library a shipped set,
// made from a small ink model, and a reference set with hand-workable
// contents (identity corrections, linear conversions, identity curves) and a
// group of malformed tables for the readers' failure paths.
//
// A set holds its distinct table contents as "TINTRES" resources numbered
// from 1 and one "TINTMAP" resource (id 1): pairs of 16-bit words (resource
// id, content number), so ids with equal contents share one copy. The
// library looks a requested id up in the map.
//
// Ink model of the shipped tables (inputs and outputs on 0..1):
// - correction, variant v = id % 4: saturation around the gray of the pixel
//   raised by 6% per step, then a tone exponent of 1.00, 0.96, 1.04 or 0.92;
//   variant 0 is the identity;
// - conversion, variant v = id % 3 (six and seven inks: counted from the
//   first id of the range): densities c, m, y = 1 - r, g, b; black
//   K = g * k0^2 with k0 = min(c, m, y) and g = 0.85 + 0.05 v; under-colour
//   removal c - 0.8 K (never negative, K <= k0); an ink limit of 1.00, 0.92
//   or 0.85. With light inks an amount t is split into a full and a light
//   ink of a third of its strength as a light-ink printer prints it
//   (ink::SplitLightInk: the light ink alone in the highlights, giving way
//   to the full ink as t rises): light cyan and magenta for six inks, light
//   black too for seven;
// - output curves, stored C, M, Y, then the extra inks (the table path reads
//   K from the C curve): the curve of ink i is x^(1 + 0.03 (j + 1) + 0.02
//   (id % 2)), j the ink whose curve i's full ink prints with: C, M or Y
//   itself, C for black, so that a light ink takes its full ink's curve
//   (light black the C curve, as black does).
// Everything is smooth and monotone in each input, 0 at paper white for the
// inks; values are rounded to the nearest byte.
#include "data/gen/libtables.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <map>
#include <string>

#include "colour/tables/lut3d.h"
#include "common/bytes.h"
#include "data/gen/inkmodel.h"
#include "data/gen/sets.h"

namespace qzgen {

namespace {

using namespace libtables;

std::span<const uint8_t> NodesOf(uint16_t listId) {
  switch (listId) {
    case 5430: return kNodes9;
    case 5431: return kNodes13;
    default: return kNodes17;
  }
}

uint8_t ToByte(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return static_cast<uint8_t>(std::lround(v * 255.0));
}

void PutHead(std::vector<uint8_t>& b, Head head, std::span<const uint8_t> nodes) {
  if (head == Head::Bare) return;
  b.insert(b.end(), std::begin(colour::kLutTableMarker), std::end(colour::kLutTableMarker));
  if (head == Head::Kind0) {
    b.push_back(colour::kLutHeadPlain);
    return;
  }
  b.push_back(colour::kLutHeadWithNodes);
  b.push_back(static_cast<uint8_t>(nodes.size()));
  b.insert(b.end(), nodes.begin(), nodes.end());
}

// Planar table of `planes` channels on the node list, value(channel, x0, x1,
// x2) given positions on 0..255.
template <typename F>
void PutPlanar(std::vector<uint8_t>& b, std::span<const uint8_t> nodes, int planes, F value) {
  const size_t c = nodes.size();
  for (int j = 0; j < planes; ++j) {
    for (size_t i0 = 0; i0 < c; ++i0)
      for (size_t i1 = 0; i1 < c; ++i1)
        for (size_t i2 = 0; i2 < c; ++i2) b.push_back(value(j, nodes[i0], nodes[i1], nodes[i2]));
  }
}

uint8_t ModelCorrection(int channel, uint8_t p0, uint8_t p1, uint8_t p2, int variant) {
  static const double kGamma[4] = {1.00, 0.96, 1.04, 0.92};
  const double x[3] = {p0 / 255.0, p1 / 255.0, p2 / 255.0};
  const double gray = (x[0] + x[1] + x[2]) / 3.0;
  double y = gray + (1.0 + 0.06 * variant) * (x[channel] - gray);
  y = std::pow(std::clamp(y, 0.0, 1.0), kGamma[variant]);
  return ToByte(y);
}

uint8_t ModelConversion(int channel, uint8_t p0, uint8_t p1, uint8_t p2, int inks, int variant) {
  static const double kLimit[3] = {1.00, 0.92, 0.85};
  const double c = 1.0 - p0 / 255.0, m = 1.0 - p1 / 255.0, y = 1.0 - p2 / 255.0;
  const double k0 = std::min({c, m, y});
  const double k = (0.85 + 0.05 * variant) * k0 * k0;
  const double limit = kLimit[variant];
  const double d[3] = {(c - 0.8 * k) * limit, (m - 0.8 * k) * limit, (y - 0.8 * k) * limit};
  const double kk = k * limit;
  switch (channel) {
    case 0: return ToByte(inks >= 6 ? ink::SplitLightInk(d[0]).full : d[0]);
    case 1: return ToByte(inks >= 6 ? ink::SplitLightInk(d[1]).full : d[1]);
    case 2: return ToByte(d[2]);
    case 3: return ToByte(inks >= 7 ? ink::SplitLightInk(kk).full : kk);
    case 4: return inks >= 6 ? ToByte(ink::SplitLightInk(d[0]).light) : 0;
    case 5: return inks >= 6 ? ToByte(ink::SplitLightInk(d[1]).light) : 0;
    case 6: return inks >= 7 ? ToByte(ink::SplitLightInk(kk).light) : 0;
    default: return 0;
  }
}

// The variant of a conversion table: id % 3 for four inks. The light-ink
// tables count from the first id of their range, so that the first six- or
// seven-ink table of a library prints with the limit and black of the first
// four-ink one (their print modes differ in the inks only).
int ConversionVariant(const IdRange& r, uint16_t id) { return r.inks >= 6 ? (id - r.first) % 3 : id % 3; }

std::vector<uint8_t> BuildTable(const LibraryManifest& lib, const IdRange& r, uint16_t id, bool reference) {
  std::vector<uint8_t> b;
  switch (r.role) {
    case Role::Correction:
    case Role::Conversion: {
      const bool correction = r.role == Role::Correction;
      const Head head = correction ? lib.correctionHead : lib.conversionHead;
      std::span<const uint8_t> nodes = NodesOf(r.nodeList);
      PutHead(b, head, nodes);
      const int planes = correction ? 3 : lib.planes;
      if (reference) {
        PutPlanar(b, nodes, planes,
                  [&](int j, uint8_t a, uint8_t g, uint8_t c) { return ReferenceValue(j, a, g, c, correction); });
      } else if (correction) {
        PutPlanar(b, nodes, planes,
                  [&](int j, uint8_t a, uint8_t g, uint8_t c) { return ModelCorrection(j, a, g, c, id % 4); });
      } else {
        PutPlanar(b, nodes, planes, [&](int j, uint8_t a, uint8_t g, uint8_t c) {
          return ModelConversion(j, a, g, c, r.inks, ConversionVariant(r, id));
        });
      }
      break;
    }
    case Role::OutputCurves:
      for (int stored = 0; stored < r.inks; ++stored) {
        // Stored curves 0-2 are C, M and Y, the ones after them the extra
        // inks 1-3 (inks 4-6); no curve of K's own is stored.
        const int ink = stored < 3 ? stored : stored + 1;
        const int full = ink::FullInkOf(ink);
        const int j = full == 3 ? 0 : full;
        const double e = 1.0 + 0.03 * (j + 1) + 0.02 * (id % 2);
        for (int x = 0; x < 256; ++x) {
          b.push_back(reference ? static_cast<uint8_t>(x) : ToByte(std::pow(x / 255.0, e)));
        }
      }
      break;
    case Role::NodeList: {
      std::span<const uint8_t> nodes = NodesOf(r.nodeList);
      b.push_back(static_cast<uint8_t>(nodes.size()));
      b.insert(b.end(), nodes.begin(), nodes.end());
      break;
    }
  }
  return b;
}

// The malformed and small tables of the reference sets.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> BadTables() {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  const uint8_t two[] = {0, 255};
  auto kind1 = [](std::initializer_list<uint8_t> nodes, size_t dataBytes) {
    std::vector<uint8_t> b = {0xFF, 0x00, 0xFF, 0x00, 1, static_cast<uint8_t>(nodes.size())};
    b.insert(b.end(), nodes);
    for (size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
  };
  out.push_back({kBadKind1Count0, {0xFF, 0x00, 0xFF, 0x00, 1, 0, 1, 2, 3}});
  {
    std::vector<uint8_t> nodes;
    for (int i = 0; i < 23; ++i) nodes.push_back(static_cast<uint8_t>(i * 11));
    nodes.push_back(255);
    // Sized whole first, then filled (growing a vector made from a list
    // here trips a false array-bounds warning of the optimising compiler).
    const uint8_t head[6] = {0xFF, 0x00, 0xFF, 0x00, 1, 24};
    std::vector<uint8_t> b(sizeof head + nodes.size() + 24 * 24 * 24 * 7, 0);
    std::copy(std::begin(head), std::end(head), b.begin());
    std::copy(nodes.begin(), nodes.end(), b.begin() + sizeof head);
    out.push_back({kBadKind1Count24, b});
  }
  out.push_back({kBadKind1Repeated, kind1({0, 128, 128, 255}, 64 * 7)});
  out.push_back({kBadKind1NoZero, kind1({1, 255}, 8 * 7)});
  out.push_back({kBadKind1No255, kind1({0, 254}, 8 * 7)});
  out.push_back({kBadShortData, kind1({0, 255}, 8 * 7 - 1)});
  out.push_back({kBadMarkerOnly, {0xFF, 0x00, 0xFF, 0x00}});
  out.push_back({kBadKind1ShortList, {0xFF, 0x00, 0xFF, 0x00, 1, 5, 0, 100, 255}});
  out.push_back({kBadListCount0, {0}});
  {
    std::vector<uint8_t> b = {24};
    for (int i = 0; i < 23; ++i) b.push_back(static_cast<uint8_t>(i * 11));
    b.push_back(255);
    out.push_back({kBadListCount24, b});
  }
  out.push_back({kBadListShort, {3, 0, 255}});
  out.push_back({kBadCurvesShort, std::vector<uint8_t>(100, 7)});
  out.push_back({kBadListRepeated, {4, 0, 128, 128, 255}});
  {
    std::vector<uint8_t> b;
    PutHead(b, Head::Kind1, two);
    PutPlanar(b, two, 7, [](int j, uint8_t a, uint8_t g, uint8_t c) { return ReferenceValue(j, a, g, c, false); });
    out.push_back({kSmallTable, b});
  }
  {
    std::vector<uint8_t> b = {0xFF, 0x00, 0xFF, 0x00, 2};
    for (size_t i = b.size(); i < 17u * 17 * 17 * 7; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    out.push_back({kUnknownKindTable, b});
  }
  out.push_back({kListTwoNodes, {2, 0, 255}});
  return out;
}

std::vector<Resource> BuildLibrarySet(const LibraryManifest& lib, bool reference) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tables;
  for (const IdRange& r : lib.ids) {
    for (uint32_t id = r.first; id <= r.last; ++id) {
      tables.push_back({static_cast<uint16_t>(id), BuildTable(lib, r, static_cast<uint16_t>(id), reference)});
    }
  }
  if (reference) {
    for (auto& t : BadTables()) tables.push_back(std::move(t));
  }
  std::vector<Resource> out;
  // Keyed by the contents as a string (compares the bytes the same way).
  std::map<std::string, uint16_t> numbers;
  Resource map{kMapType, kMapId, {}};
  for (auto& [id, bytes] : tables) {
    const std::string key(bytes.begin(), bytes.end());
    auto it = numbers.find(key);
    if (it == numbers.end()) {
      const uint16_t n = static_cast<uint16_t>(numbers.size() + 1);
      it = numbers.emplace(key, n).first;
      out.push_back({kContentType, n, bytes});
    }
    PutU16(map.bytes, id);
    PutU16(map.bytes, it->second);
  }
  out.push_back(std::move(map));
  return out;
}

// Checks that the map names every manifest id once, each with a content of
// the size and shape its role needs.
std::string ValidateLibrarySet(const LibraryManifest& lib, const std::vector<Resource>& set, bool reference) {
  const Resource* map = nullptr;
  std::map<uint16_t, const Resource*> contents;
  for (const Resource& r : set) {
    if (r.type == kMapType && r.id == kMapId) map = &r;
    if (r.type == kContentType) contents[r.id] = &r;
  }
  if (map == nullptr || map->bytes.size() % kMapEntryBytes != 0) return "no valid TINTMAP";
  std::map<uint16_t, const Resource*> byId;
  for (common::ByteCursor entry(map->bytes); entry.remaining() != 0;) {
    const uint16_t id = entry.U16(), n = entry.U16();
    if (contents.count(n) == 0) return "map names a missing content";
    if (!byId.emplace(id, contents[n]).second) return "id " + std::to_string(id) + " mapped twice";
  }
  size_t expected = reference ? kLastBadId - kFirstBadId + 1 : 0;
  for (const IdRange& r : lib.ids) {
    for (uint32_t id = r.first; id <= r.last; ++id) {
      ++expected;
      auto it = byId.find(static_cast<uint16_t>(id));
      if (it == byId.end()) return "id " + std::to_string(id) + " missing";
      const std::vector<uint8_t>& b = it->second->bytes;
      const size_t c = NodesOf(r.nodeList).size();
      size_t want = 0;
      switch (r.role) {
        case Role::Correction:
        case Role::Conversion: {
          const Head head = r.role == Role::Correction ? lib.correctionHead : lib.conversionHead;
          const size_t planes = r.role == Role::Correction ? 3 : lib.planes;
          want = (head == Head::Bare ? 0 : head == Head::Kind0 ? 5 : 6 + c) + planes * c * c * c;
          if (r.role == Role::Conversion && r.inks > lib.planes) return "too many inks";
          break;
        }
        case Role::OutputCurves: want = 256u * r.inks; break;
        case Role::NodeList: want = 1 + c; break;
      }
      if (b.size() != want) return "id " + std::to_string(id) + " has the wrong size";
    }
  }
  if (byId.size() != expected) return "map holds ids outside the manifest";
  return {};
}

struct Registrar {
  Registrar() {
    for (const LibraryManifest& lib : kLibraries) {
      for (bool reference : {false, true}) {
        static std::deque<std::string> names;  // set names live as long as the program
        names.push_back(std::string(lib.name) + (reference ? "_ref" : ""));
        const LibraryManifest* l = &lib;
        AllSets().push_back(ResourceSet{
            names.back().c_str(), [l, reference] { return BuildLibrarySet(*l, reference); },
            [l, reference](const std::vector<Resource>& s) { return ValidateLibrarySet(*l, s, reference); }});
      }
    }
  }
};

}  // namespace

// Registers the twelve library sets ("tintres059x", "tintres059x_ref", ...).
static const Registrar g_libtablesRegistrar;

}  // namespace qzgen
