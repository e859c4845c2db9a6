// The table-file validator: a small valid file passes, and each broken rule
// is named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/gen/tablefilecheck.h"
#include "data/gen/tablefilewriter.h"

namespace {

using namespace qzgen::tablefile;

// What a one-record four-ink database needs, with hooks to break each part.
struct Parts {
  // Pieces of one valid table file, built by the constructor. Each test case changes one piece
  // before Write.
  std::vector<uint8_t> correction, ink;
  ModeDbSpec db;
  MatrixSpec matrix;
  std::vector<ToneCurve> curves;
  // When true, Write lists chunk 20/20 a second time.
  bool duplicate = false;

  Parts() {
    // Two nodes per axis: 0 and 255.
    const std::vector<uint8_t> two = {0, 255};
    // The correction table: three output planes, each returning the first node value, so white
    // stays 255.
    correction = ColourTableNodes(two, PlanarNodes(two, 3, [](int, uint8_t a, uint8_t, uint8_t) { return a; }));
    // The ink table: four planes of 255 minus the node value, so white gives no ink.
    ink = ColourTableNodes(
        two, PlanarNodes(two, 4, [](int, uint8_t a, uint8_t, uint8_t) { return static_cast<uint8_t>(255 - a); }));
    ModeRecordSpec r;
    // Colour tables point at chunk 16/1, the ink table at 16/2, and the halftone data at the
    // curves in 20/10.
    r.colourTableId = {1, 1, 1};
    r.inkTableId = 2;
    r.halftoneDataId = 10;
    // Plane code 0, 2 levels, 1 bit, matrix chunk 20 and method 0, in InkEntry order, for four
    // planes.
    for (int p = 0; p < 4; ++p) r.ink[p] = InkPlane{0, 2, 1, 20, 0};
    db.records = {r};
    matrix.width = matrix.height = 2;
    // Four thresholds of a 2x2 matrix, evenly spaced and all below 4096.
    matrix.thresholds = {0, 1024, 2048, 3072};
    ToneCurve c{};
    // 16 times v: 0 at level 0, rising strictly to 4080 at 255; one such curve per plane.
    for (int v = 0; v < 256; ++v) c[v] = static_cast<uint16_t>(16 * v);
    curves.assign(4, c);
  }
  std::vector<uint8_t> Write() const {
    TableFileWriter w;
    // Chunk type 8 with id 1000 is the mode database for media code 0.
    w.Add(8, 1000, ModeDbBody(db));
    w.Add(16, 1, correction);
    w.Add(16, 2, ink);
    w.Add(20, 10, ToneCurvesV0(curves));
    w.Add(20, 20, ThresholdMatrix(matrix));
    if (duplicate) w.Add(20, 20, ThresholdMatrix(matrix));
    return w.Write();
  }
};

// An empty string means the checker found no problem.
TEST(TableFileCheck, ASmallValidFilePasses) { EXPECT_EQ(CheckTableFile(Parts().Write()), ""); }

TEST(TableFileCheck, ScrambledAndHistoryMatricesPassWhenSound) {
  Parts scrambled;
  scrambled.matrix.kind = 1;
  // Kind 1 expects thresholds stored in scrambled form.
  scrambled.matrix.thresholds = ScrambledThresholds(scrambled.matrix.thresholds);
  EXPECT_EQ(CheckTableFile(scrambled.Write()), "");
  Parts history;
  // Method 5 on all planes together with matrix kind 3.
  for (int q = 0; q < 4; ++q) history.db.records[0].ink[q].method = 5;
  history.matrix.kind = 3;
  history.matrix.thresholds = ScrambledThresholds({0, 10, 20, 30});
  // -128 stored as a 16-bit value in all 512 entries of table A.
  history.matrix.tableA.assign(512, static_cast<uint16_t>(-128));
  history.matrix.tableB.assign(512, 0);
  history.matrix.tableA[7] = 98;  // 98 + 30 = 128
  EXPECT_EQ(CheckTableFile(history.Write()), "");
}

// Each case changes one piece of a fresh Parts, and the checker's message must contain the
// expected text.
TEST(TableFileCheck, EachBrokenRuleIsNamed) {
  const struct {
    const char* expect;
    std::function<void(Parts&)> breakIt;
  } cases[] = {
      {"listed twice", [](Parts& p) { p.duplicate = true; }},
      {"white gives ink", [](Parts& p) { p.ink.back() = 1; }},
      {"white does not stay white", [](Parts& p) { p.correction.back() = 254; }},
      {"must run from 0 to 255", [](Parts& p) { p.ink[7] = 0; }},  // list 0, 0
      {"does not rise strictly",
       [](Parts& p) {
         // The node list repeats 128, so it does not rise strictly.
         p.ink = ColourTableNodes({0, 128, 128, 255}, std::vector<uint8_t>(4 * 64, 0));
       }},
      {"node data cut short", [](Parts& p) { p.ink.pop_back(); }},
      {"colour table 3 missing", [](Parts& p) { p.db.records[0].inkTableId = 3; }},
      {"curve decreases", [](Parts& p) { p.curves[2][100] = 0; }},
      {"gives ink at level 0", [](Parts& p) { p.curves[0][0] = 1; }},
      {"fewer curves than planes", [](Parts& p) { p.curves.pop_back(); }},
      {"layer count does not fit",
       [](Parts& p) {
         // Only plane 1 is changed: 3 levels in 2 bits.
         p.db.records[0].ink[1].levels = 3;
         p.db.records[0].ink[1].bits = 2;
       }},
      {"layers do not rise",
       [](Parts& p) {
         for (int q = 0; q < 4; ++q) p.db.records[0].ink[q] = InkPlane{0, 3, 2, 20, 0};
         // Two layers of four thresholds: {0,1,2,3} and {4,1,5,6}. Position 1 holds 1 in both
         // layers, so the layers do not rise.
         p.matrix.layers = 2;
         p.matrix.thresholds = {0, 1, 2, 3, 4, 1, 5, 6};
       }},
      {"levels do not fit the bits", [](Parts& p) { p.db.records[0].ink[0].levels = 3; }},
      {"no threshold matrix", [](Parts& p) { p.db.records[0].ink[2].matrixId = 0; }},
      {"no such method", [](Parts& p) { p.db.records[0].ink[3].method = 2; }},
      {"ink count 5",
       [](Parts& p) {
         // A fifth present plane makes the ink count 5.
         p.db.records[0].ink[4] = InkPlane{0, 2, 1, 20, 0};
       }},
      {"records run past", [](Parts& p) { p.db.count = 2; }},
      {"stride shorter", [](Parts& p) { p.db.strideWords = 50; }},
      {"width mode above 2", [](Parts& p) { p.db.records[0].planeNibbles = 0x30000000; }},
      {"no row routine for 3 bits", [](Parts& p) { p.db.records[0].ink[1].bits = 3; }},
      // Four inks on planes 0, 1, 2 and 5: curves are read for planes 0-3.
      {"no tone curve for the plane",
       [](Parts& p) {
         p.db.records[0].ink[5] = p.db.records[0].ink[3];
         p.db.records[0].ink[3] = InkPlane{};
       }},
      // A scrambled kind is read unscrambled: words stored as they stand
      // come out as other values (here one above 4095).
      {"threshold above 4095",
       [](Parts& p) {
         p.matrix.kind = 1;
         p.matrix.thresholds = ScrambledThresholds({0, 1024, 2048, 4096});
       }},
      {"history offsets push the quantiser",
       [](Parts& p) {
         for (int q = 0; q < 4; ++q) p.db.records[0].ink[q].method = 5;
         p.matrix.kind = 2;
         // Kind 2 with the thresholds stored as they stand.
         p.matrix.thresholds = {0, 10, 20, 30};
         p.matrix.tableA.assign(512, 0);
         p.matrix.tableB.assign(512, 0);
         p.matrix.tableA[300] = 100;  // 100 + 30 above 128
       }},
  };
  // Each case starts from a fresh Parts, so only one rule is broken at a time.
  for (const auto& c : cases) {
    Parts p;
    c.breakIt(p);
    const std::string problem = CheckTableFile(p.Write());
    EXPECT_NE(problem.find(c.expect), std::string::npos) << c.expect << " / got: " << problem;
  }
}

}  // namespace
