// Test files for tintmatch4: a system root per test and a small table file
// written by the builder, with a mode database, a correction table and ink
// tables whose contents each test can replace.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "colour/params/wc4params.h"
#include "colour4/params/context.h"
#include "data/gen/tablefilewriter.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/root.h"
#include "tablefile/tablefile.h"
#include "tablefile/tests/fixture.h"
#include "testsupport/params.h"
#include "testsupport/root.h"

namespace colour4_test {

using namespace qzgen::tablefile;

inline constexpr const char* kFileName = "T4.TBL";

// Reference tables whose node values can be told apart: the correction
// table keeps each channel (identity), the ink table holds C = 255 - x,
// M = 255 - y, Y = 255 - z, K = 0 and extra inks 10, 20, 30 at every node.
inline std::vector<uint8_t> IdentityCorrection(const std::vector<uint8_t>& nodes) {
  return PlanarNodes(nodes, 3, [](int ch, uint8_t x, uint8_t y, uint8_t z) { return ch == 0 ? x : ch == 1 ? y : z; });
}
inline std::vector<uint8_t> LinearInks(const std::vector<uint8_t>& nodes, int channels) {
  return PlanarNodes(nodes, channels, [](int ch, uint8_t x, uint8_t y, uint8_t z) -> uint8_t {
    switch (ch) {
      case 0: return static_cast<uint8_t>(255 - x);
      case 1: return static_cast<uint8_t>(255 - y);
      case 2: return static_cast<uint8_t>(255 - z);
      case 3: return 0;
      default: return static_cast<uint8_t>(10 * (ch - 3));
    }
  });
}

// Ids of the default file: correction tables 11 (mode 0), 12 (mode 2), 13
// (mode 3); ink tables 24, 26, 27 for 4, 6 and 7 inks.
inline constexpr uint16_t kCorrection0 = 11, kCorrection2 = 12, kCorrection3 = 13;
inline constexpr uint16_t InkTableFor(int inks) { return static_cast<uint16_t>(20 + inks); }

// One mode record for a number of inks (1: black only, plane 3).
inline ModeRecordSpec Record(uint32_t key, int inks, uint32_t inkTable = 0) {
  ModeRecordSpec r;
  r.key = key;
  r.colourTableId = {kCorrection0, kCorrection2, kCorrection3};
  r.inkTableId = inkTable != 0 ? inkTable : InkTableFor(inks == 1 || inks == 3 ? 4 : inks);
  r.halftoneDataId = 1;
  for (int p = 0; p < 8; ++p) {
    const bool present = inks == 1 ? p == 3 : p < (inks == 3 ? 4 : inks);
    if (present) r.ink[p] = InkPlane{0, 2, 1, 0, 0};
  }
  if (inks == 3) r.ink[0].method = 256;
  r.name1 = "first name";
  r.name2 = "Profile Two";
  r.searchSignature = 0x51523456;
  r.searchValues = 0x02D00004;
  r.queryWord = 0x0A0B0C0D;
  return r;
}

// The pieces of a test file, each replaceable before Install().
struct World {
  ModeDbSpec db;
  std::map<uint16_t, std::vector<uint8_t>> tables;  // type-16 chunks by id
  int16_t media = 0;

  World() {
    const std::vector<uint8_t> nodes = DefaultNodes();
    tables[kCorrection0] = ColourTableWithFormat(0, IdentityCorrection(nodes));
    tables[kCorrection2] = ColourTableBare(IdentityCorrection(nodes));
    tables[kCorrection3] = ColourTableNodes(nodes, IdentityCorrection(nodes));
    for (int inks : {4, 6, 7}) tables[InkTableFor(inks)] = ColourTableWithFormat(0, LinearInks(nodes, inks));
    // Records: key 0 four inks, key 1 six, key 2 seven, key 3 black only,
    // key 4 three (an RGB first plane).
    db.records = {Record(0, 4), Record(1, 6), Record(2, 7), Record(3, 1), Record(4, 3)};
  }
  std::vector<uint8_t> Write() const {
    TableFileWriter w;
    w.Add(8, static_cast<uint16_t>(1000 + media), ModeDbBody(db));
    for (const auto& [id, body] : tables) w.Add(16, id, body);
    return w.Write();
  }
};

// The reader's fixture: a root of the test's own, and no block or file left
// behind at the end.
class Tm4Test : public tablefile_test::RootTest {
 protected:
  void Install(const World& world, const char* name = kFileName) { InstallBytes(world.Write(), name); }
  void InstallBytes(const std::vector<uint8_t>& bytes, const char* name = kFileName) { RootTest::Install(name, bytes); }
  // A block that names the test file: mode key = print-mode word 94, colour
  // adjustment on, gamma 1.4, colour-matching mode 0.
  static colour::WC4Params Params(int16_t key = 0, int16_t adjust = 1, const char* name = kFileName) {
    colour::WC4Params p = testsupport::BlankWC4();
    std::memcpy(p.tableFileName, name, std::strlen(name));
    p.tableDirectory = "C:\\WINDOWS\\SYSTEM";
    p.modeKey = key;
    p.colourAdjust = adjust;
    p.gamma = 14;
    return p;
  }
};

}  // namespace colour4_test
