// Configuration selection: the rows worked by hand, the dispatch by path,
// model and condition, one-key misses, and the generated tables against
// their validator.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/gen/dotconfigcheck.h"
#include "data/gen/dottablecheck.h"
#include "halftone/dotscreen/manager/answers.h"
#include "halftone/dotscreen/manager/config.h"
#include "halftone/dotscreen/manager/tests/mode_fixture.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "halftone/dotscreen/tables/tests/tables_fixture.h"

// Checks configuration selection against rows worked by hand: each test builds ManagerFields from
// a Mode through modetest::Fields, runs SelectConfig, and compares the fields it wrote, such as
// method, linearisation and tone ids, plane shapes, source matrices, matrix-set size and kind, and
// the result word. A status of 0 means a row was applied, and -128 means no table or row matched.
// The dispatch tests map model, halftone mode, export flag, ink and media keys to table ids from
// the generated dotconfig namespace through ConfigTableFor. The data tests copy the resource set
// declared here and run it through dc::Validate, first intact and then with one fault written into
// a fresh copy.
QZ_DECLARE_RESOURCE_SET(dotscreen_config)

namespace {

using namespace halftone;
using modetest::Mode;
namespace dc = qzgen::dotconfig;

// Pointer held at index i of the builtin matrix table; the tests compare sourceMatrices with these
// addresses to see which entry a row chose.
const uint8_t* Entry(int i) { return BuiltinMatrixTable()[i]; }

// Keeps the selection status together with the fields it filled, so a test can inspect them after
// SelectConfig has returned.
struct Selected {
  int16_t status;
  std::unique_ptr<ManagerFields> m;
};
// The fields must exist before SelectConfig can run on them, so the status is written in a second
// step.
Selected Select(const Mode& mode) {
  Selected s{0, modetest::Fields(mode)};
  s.status = SelectConfig(*s.m);
  return s;
}

// Model 73 in colour at 300 dpi selects a dither row: K (plane 3) takes entry 1, and C, M and Y
// take entry 2, all 8 × 8 with one bit and two levels per plane.
TEST(ConfigRows, DitherRowsOfModels73And74) {
  Selected s = Select(Mode().Model(73).Res(300));
  ASSERT_EQ(s.status, 0);
  const ManagerFields& m = *s.m;
  EXPECT_EQ(m.method, 0);
  EXPECT_EQ(m.linearisationId, 10416);
  EXPECT_EQ(m.planeCount, 4);
  // The expected words here fit bits per pixel × 256 + plane count: 1 × 256 + 4 = 260 in colour
  // and 1 × 256 + 1 = 257 for black only.
  EXPECT_EQ(m.resultWord, 260);
  EXPECT_EQ(m.shapes[3].width, 8);
  EXPECT_EQ(m.shapes[3].height, 8);
  EXPECT_EQ(m.sourceMatrices[3], Entry(1));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(m.shapes[p].width, 8);
    EXPECT_EQ(m.sourceMatrices[p], Entry(2));
  }
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(m.bitsPerPixel[p], 1);
    EXPECT_EQ(m.levels[p], 2);
    EXPECT_EQ(m.shapes[p].layers, 1);
    EXPECT_EQ(static_cast<size_t>(m.shapes[p].recordLength), DitherRecordBytes(1));
  }
  EXPECT_EQ(m.matrixSetPlanes, 4);
  // 50 on the 32-bit layout: 2 + 4 records of 8 bytes and one address.
  EXPECT_EQ(static_cast<size_t>(m.matrixSetSize), 2 + 4 * (8 + sizeof(void*)));
  EXPECT_EQ(m.matrixSetKind, kNoMatrixSet);

  // Model 74 black only selects its own linearisation set and fills only K, and that plane takes
  // entry 2 where the colour row's K took entry 1.
  Selected mono = Select(Mode().Model(74).Res(300).Mono());
  ASSERT_EQ(mono.status, 0);
  EXPECT_EQ(mono.m->linearisationId, 10410);
  EXPECT_EQ(mono.m->planeCount, 1);
  EXPECT_EQ(mono.m->resultWord, 257);
  EXPECT_EQ(mono.m->sourceMatrices[3], Entry(2));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(mono.m->shapes[p].width, 0) << "no matrix for C, M, Y";
}

// Three class-table rows keyed by input x, output x and resolution; none of them sets a
// linearisation id, and their result words are 516 or 260.
TEST(ConfigRows, ClassTableRowsAndTheirResultWords) {
  // Zeroed 128-byte buffer that the fields take as their derived matrix; a row whose C index is 3
  // must point C at this buffer rather than at Entry(3).
  uint8_t derived[128] = {};
  struct Case {
    int16_t model;
    int16_t inX, outX, res;
    int16_t kIndex, cIndex, kw, kh, cw, ch, result;
  };
  // The first two rows double x (360 to 720 and 600 to 1200) and give C a 16 × 8 matrix, while the
  // third keeps 720 and uses 16 × 16 for both K and C.
  for (const Case c :
       {Case{12, 360, 720, 360, 1, 3, 8, 8, 16, 8, 516}, Case{37, 600, 1200, 600, 8, 3, 16, 8, 16, 8, 516},
        Case{12, 720, 720, 720, 4, 5, 16, 16, 16, 16, 260}}) {
    auto m = modetest::Fields(Mode().Model(c.model).Res(c.inX, c.res, c.outX, c.res));
    m->derivedHsMatrix = derived;
    ASSERT_EQ(SelectConfig(*m), 0) << c.model;
    EXPECT_EQ(m->linearisationId, 0) << "the class table linearises nothing";
    EXPECT_EQ(m->shapes[3].width, c.kw);
    EXPECT_EQ(m->shapes[3].height, c.kh);
    EXPECT_EQ(m->shapes[0].width, c.cw);
    EXPECT_EQ(m->shapes[0].height, c.ch);
    EXPECT_EQ(m->sourceMatrices[3], Entry(c.kIndex));
    EXPECT_EQ(m->sourceMatrices[0], c.cIndex == 3 ? derived : Entry(c.cIndex)) << "entry 3 is the handle's own";
    EXPECT_EQ(m->resultWord, c.result);
  }
}

// Halftone mode 256 fills one matrix plane and gives result word 0; the 8 × 8 record is 134 bytes,
// and the set is 136 = 2 + 134 for its single plane.
TEST(ConfigRows, HsRows) {
  for (int16_t mono : {0, 1}) {
    Selected s = Select(Mode().Model(73).Halftone(256).Res(300).Mono(mono));
    ASSERT_EQ(s.status, 0);
    const ManagerFields& m = *s.m;
    EXPECT_EQ(m.linearisationId, mono ? 10418 : 10417);
    // Colour rows fill plane 0 and black-only rows fill plane 3; the opposite plane keeps width 0.
    const int plane = mono ? 3 : 0;
    EXPECT_EQ(m.shapes[plane].width, 8);
    EXPECT_EQ(m.shapes[plane].recordLength, 134);
    EXPECT_EQ(m.sourceMatrices[plane], Entry(1));
    EXPECT_EQ(m.shapes[3 - plane].width, 0);
    EXPECT_EQ(m.matrixSetSize, 136);
    EXPECT_EQ(m.matrixSetPlanes, 1);
    EXPECT_EQ(m.planeCount, 4);
    EXPECT_EQ(m.resultWord, 0);
    EXPECT_EQ(m.matrixSetKind, kHsMatrixSet);
  }
  // Model 12 at 720 comes from the HS class table: one 16-wide plane on entry 4, and a set of 520
  // = 2 + 518 bytes.
  Selected c = Select(Mode().Model(12).Halftone(256).Res(720));
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.m->shapes[0].width, 16);
  EXPECT_EQ(c.m->sourceMatrices[0], Entry(4));
  EXPECT_EQ(c.m->matrixSetSize, 520);
}

// An export of model 73 at 300 fills all four planes, so the set is 538 = 2 + 4 × 134 bytes; it
// shares linearisation 10417 with the colour HS row and returns result word 0.
TEST(ConfigRows, ExportRow) {
  Selected s = Select(Mode().Model(73).Export().Res(300));
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.m->linearisationId, 10417);
  EXPECT_EQ(s.m->matrixSetSize, 538);
  EXPECT_EQ(s.m->matrixSetPlanes, 4);
  EXPECT_EQ(s.m->sourceMatrices[3], Entry(1));
  EXPECT_EQ(s.m->sourceMatrices[1], Entry(2));
  EXPECT_EQ(s.m->matrixSetKind, kHsMatrixSet);
  EXPECT_EQ(s.m->resultWord, 0);
}

// Halftone modes 1 and 512 reach method rows that supply the method, tone curve, plane count, bits
// and levels; the result words fit bits × 256 + planes, e.g. 4 × 256 + 6 = 1030.
TEST(ConfigRows, MethodRows) {
  struct Case {
    Mode mode;
    int16_t method, tone, planes, bits, levels, result;
  };
  // Every key must match: ink set, mode flags and quality for model 73, and the second media value
  // 27 for model 75.
  const std::vector<Case> cases = {
      {Mode().Model(73).Halftone(1).Ink(4).Flags(0x90).Quality(4).Res(600), 5, 10403, 6, 4, 5, 1030},
      {Mode().Model(75).Halftone(1).Media(0, 27).Ink(10).Flags(0x80).Res(360), 9, 10525, 4, 2, 4, 516},
      {Mode().Model(54).Halftone(512).Res(300), 1, 0, 4, 2, 4, 516},
  };
  for (const Case& c : cases) {
    Selected s = Select(c.mode);
    ASSERT_EQ(s.status, 0) << c.method;
    EXPECT_EQ(s.m->method, c.method);
    EXPECT_EQ(s.m->toneCurveId, c.tone);
    EXPECT_EQ(s.m->planeCount, c.planes);
    for (int p = 0; p < c.planes; ++p) {
      EXPECT_EQ(s.m->bitsPerPixel[p], c.bits);
      EXPECT_EQ(s.m->levels[p], c.levels);
    }
    EXPECT_EQ(s.m->resultWord, c.result);
  }
}

// Halftone mode 2 names each plane's 256-wide, one-layer matrix by a large-matrix id: 14996 for K
// and 14997 for C, M and Y.
TEST(ConfigRows, LargeMatrixRows) {
  Selected s = Select(Mode().Model(70).Halftone(2).Ink(1).Res(360));
  ASSERT_EQ(s.status, 0);
  const ManagerFields& m = *s.m;
  EXPECT_EQ(m.resultWord, 260);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(m.shapes[p].width, 256);
    EXPECT_EQ(m.shapes[p].layers, 1);
    EXPECT_EQ(m.largeMatrixIds[p][0], p == 3 ? 14996 : 14997);
  }
  EXPECT_EQ(static_cast<size_t>(m.matrixSetSize), 2 + 4 * (8 + sizeof(void*)));
  // In black only, the colour planes stay fully empty: no width, no layers and a large id of 0.
  Selected mono = Select(Mode().Model(70).Halftone(2).Ink(1).Res(360).Mono());
  ASSERT_EQ(mono.status, 0);
  EXPECT_EQ(mono.m->resultWord, 257);
  EXPECT_EQ(mono.m->shapes[0].width, 0);
  EXPECT_EQ(mono.m->shapes[0].layers, 0);
  EXPECT_EQ(mono.m->largeMatrixIds[0][0], 0);
  EXPECT_EQ(mono.m->largeMatrixIds[3][0], 14996);

  // A large-matrix export marks a dither matrix set of one record per plane, and it returns result
  // word 0 instead of a bits-and-planes word.
  Selected e = Select(Mode().Model(70).Halftone(2).Export().Ink(1).Res(360));
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(e.m->matrixSetKind, kDitherMatrixSet);
  EXPECT_EQ(static_cast<size_t>(e.m->matrixSetSize), 2 + 4 * (8 + sizeof(void*)));  // 50 on 32 bits
  EXPECT_EQ(e.m->resultWord, 0);
  Selected em = Select(Mode().Model(70).Halftone(2).Export().Ink(1).Res(360).Mono());
  ASSERT_EQ(em.status, 0);
  EXPECT_EQ(em.m->matrixSetPlanes, 1);
  EXPECT_EQ(static_cast<size_t>(em.m->matrixSetSize), 2 + 8 + sizeof(void*));  // 14 on 32 bits
}

// Each mode differs from a held row in only one key (output y, quality, media or resolution), and
// selection refuses it with -128.
TEST(ConfigRows, AModeOneKeyAwayFindsNoRow) {
  EXPECT_EQ(Select(Mode().Model(12).Res(720, 720, 720, 360)).status, -128) << "720 x 720 where 720 x 360 is held";
  EXPECT_EQ(Select(Mode().Model(73).Halftone(1).Ink(4).Flags(0x90).Quality(3).Res(600)).status, -128);
  EXPECT_EQ(Select(Mode().Model(73).Res(300).Media(999)).status, -128);
  // HS and export misses still mark an HS set, of size 0.
  Selected hs = Select(Mode().Model(73).Halftone(256).Res(301));
  EXPECT_EQ(hs.status, -128);
  EXPECT_EQ(hs.m->matrixSetKind, kHsMatrixSet);
  EXPECT_EQ(hs.m->matrixSetSize, 0);
  Selected ex = Select(Mode().Model(73).Export().Res(301));
  EXPECT_EQ(ex.status, -128);
  EXPECT_EQ(ex.m->matrixSetKind, kHsMatrixSet);
  // A missed dither selection leaves the kind at kNoMatrixSet, unlike the HS and export misses
  // above.
  Selected dither = Select(Mode().Model(73).Res(301));
  EXPECT_EQ(dither.m->matrixSetKind, kNoMatrixSet);
}

// ModelClass, MediaClass and ModelGroup collapse raw keys before lookup, and these points sample
// each bucket; for example, media 4 alone gives 22, and every model sampled outside 1–3, 36–37 and
// 46–49 gives 3.
TEST(ConfigDispatch, DerivedKeys) {
  for (int16_t n : {1, 2, 3}) EXPECT_EQ(ModelClass(n), 0);
  for (int16_t n : {46, 47, 49}) EXPECT_EQ(ModelClass(n), 1);
  for (int16_t n : {36, 37}) EXPECT_EQ(ModelClass(n), 2);
  for (int16_t n : {0, 4, 12, 35, 38, 45, 50, 300}) EXPECT_EQ(ModelClass(n), 3);
  for (int16_t media : {0, 7, 8, 20, 128}) EXPECT_EQ(MediaClass(media), 11);
  EXPECT_EQ(MediaClass(4), 22);
  for (int16_t media : {1, 2, 3, 5, 127, 129}) EXPECT_EQ(MediaClass(media), 33);
  EXPECT_EQ(ModelGroup(54), 0);
  EXPECT_EQ(ModelGroup(55), 0);
  EXPECT_EQ(ModelGroup(56), 1);
}

TEST(ConfigDispatch, TablesByPathModelAndCondition) {
  // Builds fields only to read back the mode key they carry, then asks ConfigTableFor which table
  // id a selection would search.
  auto table = [](Mode m) {
    auto f = modetest::Fields(m);
    return ConfigTableFor(f->mode);
  };
  // Mode 0: model 63 in the class table, 1, 47, 37 and 12 too.
  for (int16_t n : {1, 12, 37, 47, 61, 62, 63, 83, 84, 58, 91, 0, 300}) {
    EXPECT_EQ(table(Mode().Model(n)), dc::kDitherClass) << n;
  }
  for (int16_t n : {66, 67, 71, 79, 80, 85, 89}) EXPECT_EQ(table(Mode().Model(n)), dc::kDither66) << n;
  for (int16_t n : {59, 60, 70, 77, 78, 81, 82}) EXPECT_EQ(table(Mode().Model(n)), dc::kDither59) << n;
  EXPECT_EQ(table(Mode().Model(90)), dc::kDither68);
  EXPECT_EQ(table(Mode().Model(65).Halftone(256)), dc::kHs6465);
  EXPECT_EQ(table(Mode().Model(76).Export()), dc::kExport7576);
  EXPECT_EQ(table(Mode().Model(1).Halftone(256).Export()), dc::kHsClass) << "mode 256 ignores the flag";
  // Other modes: model 63 with the fixed-method tables; 1 and 512 alike.
  for (int16_t mode : {1, 512, 3, -1}) {
    EXPECT_EQ(table(Mode().Model(63).Halftone(mode)), dc::kMethod22) << mode;
    // With ink 8, bit 3 is set, and the Bit3 variant is chosen for every mode value tried,
    // including -1.
    EXPECT_EQ(table(Mode().Model(63).Halftone(mode).Ink(8)), dc::kMethod22Bit3);
  }
  // Only the low bits of the ink code pick the variant: both 2 and 10 reach Low2, while 3 reaches
  // the plain kMethod66.
  EXPECT_EQ(table(Mode().Model(67).Halftone(1).Ink(2)), dc::kMethod66Low2);
  EXPECT_EQ(table(Mode().Model(67).Halftone(1).Ink(10)), dc::kMethod66Low2) << "low bits of 10 are 2";
  EXPECT_EQ(table(Mode().Model(67).Halftone(1).Ink(3)), dc::kMethod66);
  // For models 75 and 76 the second media value picks the variant, and 23 matches none, so the id
  // is 0.
  EXPECT_EQ(table(Mode().Model(75).Halftone(1).Media(0, 26)), dc::kMethod7576Media26);
  EXPECT_EQ(table(Mode().Model(76).Halftone(1).Media(0, 22)), dc::kMethod7576Media22);
  EXPECT_EQ(table(Mode().Model(76).Halftone(1).Media(0, 23)), 0u) << "no table: -128";
  // For model 77 the third media value also counts: 24 picks Media2324, while 25 falls back to
  // kMethod59.
  EXPECT_EQ(table(Mode().Model(77).Halftone(1).Media(0, 23, 24)), dc::kMethod59Media2324);
  EXPECT_EQ(table(Mode().Model(77).Halftone(1).Media(0, 23, 25)), dc::kMethod59);
  EXPECT_EQ(table(Mode().Model(64).Halftone(1).Media(0, 0, 15)), dc::kMethod6465Third15);
  // In mode 1, models outside the named families, including 0 and 91, fall to kMethod24.
  for (int16_t n : {24, 25, 28, 46, 49, 56, 61, 62, 83, 84, 21, 91, 0}) {
    EXPECT_EQ(table(Mode().Model(n).Halftone(1)), dc::kMethod24) << n;
  }
  for (int16_t n : {30, 31, 40, 41, 57}) EXPECT_EQ(table(Mode().Model(n).Halftone(1)), dc::kMethod30);
  EXPECT_EQ(table(Mode().Model(54).Halftone(2)), dc::kLarge);
  EXPECT_EQ(table(Mode().Model(54).Halftone(2).Export()), dc::kLargeExport);
  // A table id of 0 is not searched, so selection returns -128 for this media.
  EXPECT_EQ(Select(Mode().Model(76).Halftone(1).Media(0, 23).Res(360)).status, -128);
}

TEST(ConfigDispatch, KeysAreComparedAsMaskedFields) {
  // Ink-set code 0x34: ink set 4 (AND 0x0F); mode flags 0x1F0 read as 0x90.
  Selected s = Select(Mode().Model(73).Halftone(1).Ink(0x34).Flags(0x1F0).Quality(4).Res(600));
  ASSERT_EQ(s.status, 0);
  // Tone curve 10403 shows that the masked keys reached the same row as the first MethodRows case.
  EXPECT_EQ(s.m->toneCurveId, 10403);
  // The quality key is unmasked: 0x104 is not 4.
  EXPECT_EQ(Select(Mode().Model(73).Halftone(1).Ink(4).Flags(0x90).Quality(0x104).Res(600)).status, -128);
}

TEST(ConfigDispatch, EveryModelPathAndMonoYieldsAConfigurationOrRefusal) {
  // Every model from 0 to 300 on every path, in colour and black only, at a
  // common print mode: selection ends in 0 or -128 and an applied row is
  // one the matrix routines can serve.
  std::map<uint16_t, int> tables;
  // Gives rows that use entry 3 a derived matrix to point at.
  uint8_t derived[128] = {};
  for (int16_t n = 0; n <= 300; ++n) {
    for (int16_t mode : {0, 256, 2, 1, 512}) {
      for (int16_t exportFlag : {0, 1}) {
        for (int16_t mono : {0, 1}) {
          Mode mo = Mode().Model(n).Halftone(mode).Res(360).Mono(mono).Ink(1);
          if (exportFlag) mo.Export();
          auto m = modetest::Fields(mo);
          m->derivedHsMatrix = derived;
          const int16_t status = SelectConfig(*m);
          ASSERT_TRUE(status == 0 || status == -128) << n;
          ++tables[ConfigTableFor(m->mode)];
          // A refused selection has no applied row to check.
          if (status != 0) continue;
          // For each of the 8 planes that takes its matrix from a source pointer rather than a
          // large id, width × height must fit the bytes available at that source.
          for (int p = 0; p < 8; ++p) {
            const uint32_t cells = static_cast<uint32_t>(m->shapes[p].width) *
                                   static_cast<uint32_t>(m->shapes[p].height);
            if (m->largeMatrixIds[p][0] == 0 && cells != 0) {
              ASSERT_LE(cells, m->sourceBytes[p]) << n;
            }
          }
        }
      }
    }
  }
  for (const auto& [id, count] : tables) {
    // Id 0 stands for "no table" and has no shape.
    if (id != 0) {
      EXPECT_NE(dc::ShapeOf(id), nullptr) << id;
    }
  }
}

// --- the generated tables ------------------------------------------------

std::vector<qzgen::Resource> Config() {
  // Copies each generated config entry into owned Resources, so a test can change the bytes
  // without touching the static table.
  std::vector<qzgen::Resource> out;
  for (size_t i = 0; i < qzdata::dotscreen_config_count; ++i) {
    const auto& e = qzdata::dotscreen_config_table[i];
    out.push_back({e.type, e.id, {e.data, e.data + e.size}});
  }
  return out;
}
// Makes the same kind of copy of the shipped curve resources, which Validate consults for the
// curve and linearisation set ids that rows name.
std::vector<qzgen::Resource> Curves() {
  std::vector<qzgen::Resource> out;
  for (size_t i = 0; i < qzdata::dotscreen_shipped_count; ++i) {
    const auto& e = qzdata::dotscreen_shipped_table[i];
    out.push_back({e.type, e.id, {e.data, e.data + e.size}});
  }
  return out;
}

TEST(ConfigData, TheGeneratedTablesPassTheValidatorWithThePartsRowCounts) {
  // An empty message from Validate means it found no fault.
  EXPECT_EQ(dc::Validate(Config(), Curves()), "");
  for (const dc::TableShape& s : dc::kTables) {
    // The row count that FindConfigTable reads for each table must match the validator's shape
    // list.
    EXPECT_EQ(FindConfigTable(s.id).Rows(), s.rows) << s.id;
  }
  EXPECT_EQ(dc::ShapeOf(dc::kMethod66)->rows, 154);
  EXPECT_EQ(dc::ShapeOf(dc::kDither66)->rows, 126);
}

TEST(ConfigData, TheValidatorCatchesFaults) {
  using Resources = std::vector<qzgen::Resource>;
  // Returns the bytes of the resource with the given id; if no resource has that id, it returns
  // the first resource's bytes.
  auto table = [](Resources& r, uint16_t id) -> std::vector<uint8_t>& {
    for (auto& x : r) {
      if (x.id == id) return x.bytes;
    }
    return r[0].bytes;
  };
  // Word `col` of row `row` of a table.
  auto put = [&](Resources& r, uint16_t id, int row, int col, int16_t v) {
    const int columns = dc::ShapeOf(id)->Columns();
    // Rows are stored as little-endian 16-bit words, so word (row, col) starts at byte 2 × (row ×
    // columns + col); for example, row 1, column 0 starts at byte 2 × columns.
    testsupport::PutLe16(table(r, id), 2u * static_cast<size_t>(row * columns + col), static_cast<uint16_t>(v));
  };
  struct Fault {
    const char* name;
    std::function<void(Resources&)> apply;
  };
  // Each fault changes one thing: it drops the last table, removes the last 10 bytes of kHs68, or
  // writes one word into row 0 (row 1 for the duplicate key) of a table.
  const std::vector<Fault> faults = {
      {"a table missing", [](Resources& r) { r.pop_back(); }},
      {"a row missing", [&](Resources& r) { table(r, dc::kHs68).resize(table(r, dc::kHs68).size() - 2 * 5); }},
      {"two rows with one key", [&](Resources& r) { put(r, dc::kHs68, 1, 0, 0); }},
      {"a matrix index outside the table", [&](Resources& r) { put(r, dc::kDither7374, 0, 11, 9); }},
      {"a matrix of another shape", [&](Resources& r) { put(r, dc::kDither7374, 0, 11, 4); }},
      {"a missing curve set", [&](Resources& r) { put(r, dc::kDither7374, 0, 6, 10404); }},
      {"a curve set of too few planes", [&](Resources& r) { put(r, dc::kMethod7374, 0, 10, 10003); }},
      {"a falling linearisation set", [&](Resources& r) { put(r, dc::kDither7374, 0, 6, 10213); }},
      {"a large-matrix kind that does not exist", [&](Resources& r) { put(r, dc::kLarge, 0, 11, 3); }},
      {"a layer without a matrix", [&](Resources& r) { put(r, dc::kLarge, 0, 10, 4); }},
      {"an unknown method", [&](Resources& r) { put(r, dc::kMethod7374, 0, 9, 2); }},
      {"levels the bits cannot hold", [&](Resources& r) { put(r, dc::kMethod7374, 0, 12, 2); }},
      {"output y other than input y", [&](Resources& r) { put(r, dc::kDither7374, 0, 5, 600); }},
      {"a wrong stored answer size", [&](Resources& r) { put(r, dc::kHs7374, 0, 10, 130); }},
  };
  // A fresh copy is made for each fault so faults never stack, and every altered copy must draw a
  // non-empty message.
  for (const Fault& f : faults) {
    Resources r = Config();
    f.apply(r);
    EXPECT_NE(dc::Validate(r, Curves()), "") << f.name;
  }
}

}  // namespace

namespace {

// Model ranges by path, as the configuration tables list them.
struct Range {
  // Inclusive model range and the table id expected for it.
  int16_t first, last;
  uint16_t table;
};

// The first range that contains the model wins, and a model in none of them gets the table passed
// as otherwise.
uint16_t Expected(const std::vector<Range>& ranges, uint16_t otherwise, int16_t model) {
  for (const Range& r : ranges) {
    if (model >= r.first && model <= r.last) return r.table;
  }
  return otherwise;
}

// Only family tables are listed; the class table at first + 1 is the fallback that callers pass to
// Expected.
std::vector<Range> Families(uint16_t first) {
  // 7374, class, 66, 7576, 68, 59, 6465 follow each other from `first`.
  const uint16_t f7374 = first, f66 = first + 2, f7576 = first + 3, f68 = first + 4, f59 = first + 5, f6465 = first + 6;
  return {{73, 74, f7374}, {66, 67, f66}, {71, 71, f66}, {79, 80, f66},  {85, 89, f66},
          {75, 76, f7576}, {68, 69, f68}, {72, 72, f68}, {90, 90, f68},  {59, 60, f59},
          {70, 70, f59},   {77, 78, f59}, {81, 82, f59}, {64, 65, f6465}};
}

TEST(ConfigDispatch, EveryModelLandsInItsTable) {
  // Method rows with ink set 1 (low bits 1, bit 3 clear), second media 27,
  // third media 0.
  const std::vector<Range> method = {
      {73, 74, dc::kMethod7374}, {66, 67, dc::kMethod66},          {71, 71, dc::kMethod66},   {79, 80, dc::kMethod66},
      {85, 89, dc::kMethod66},   {75, 76, dc::kMethod7576Media27}, {54, 55, dc::kMethod5455}, {34, 35, dc::kMethod3435},
      {36, 37, dc::kMethod3637}, {22, 23, dc::kMethod22},          {26, 27, dc::kMethod22},   {29, 29, dc::kMethod22},
      {32, 33, dc::kMethod22},   {38, 39, dc::kMethod22},          {42, 45, dc::kMethod22},   {50, 53, dc::kMethod22},
      {58, 58, dc::kMethod22},   {63, 63, dc::kMethod22},          {30, 31, dc::kMethod30},   {40, 41, dc::kMethod30},
      {57, 57, dc::kMethod30},   {68, 69, dc::kMethod68},          {72, 72, dc::kMethod68},   {90, 90, dc::kMethod68},
      {59, 60, dc::kMethod59},   {70, 70, dc::kMethod59},          {77, 78, dc::kMethod59},   {81, 82, dc::kMethod59},
      {64, 65, dc::kMethod6465},
  };
  for (int16_t n = 0; n <= 300; ++n) {
    // Every mode gets ink 1 and media (0, 27) so that method dispatch lands on the plain variants.
    auto table = [&](Mode m) { return ConfigTableFor(modetest::Fields(m.Model(n).Ink(1).Media(0, 27))->mode); };
    EXPECT_EQ(table(Mode()), Expected(Families(dc::kDither7374), dc::kDitherClass, n)) << n;
    EXPECT_EQ(table(Mode().Halftone(256)), Expected(Families(dc::kHs7374), dc::kHsClass, n)) << n;
    EXPECT_EQ(table(Mode().Export()), Expected(Families(dc::kExport7374), dc::kExportClass, n)) << n;
    EXPECT_EQ(table(Mode().Halftone(1)), Expected(method, dc::kMethod24, n)) << n;
    // Mode 2 gives kLarge for every model from 0 to 300.
    EXPECT_EQ(table(Mode().Halftone(2)), dc::kLarge);
  }
}

}  // namespace
