// The shipped table file from dotscreen6's side: for every print mode of
// the catalogue, its tone curves and every plane's matrix load and every
// halftoned plane's method takes its setting.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "colour4/tablefile/modedb.h"
#include "colour4/tablefile/tests/fixture.h"
#include "data/gen/printmodes.h"
#include "halftone/dotscreen6/halftonerecords.h"
#include "halftone/dotscreen6/methods.h"

namespace {

namespace pm = qzgen::printmodes;
using namespace dotscreen6;

class Shipped : public tablefile_test::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    std::ifstream in(QZ_TABLE_FILE, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    Install(pm::kTableFileName, bytes);
  }
};

TEST_F(Shipped, EveryPrintModesRecordsLoadAndItsMethodsTakeThem) {
  std::set<int> methods, kinds;
  std::set<int> widthModes;
  int modes = 0;
  pm::ForEachPrintMode([&](const pm::Medium& medium, const pm::Resolution& res, int16_t inks,
                           int16_t halftone, int16_t mono) {
    colour::WC4Params p = Params(pm::kTableFileName, medium.code);
    p.tableDirectory = pm::kTableDirectory;
    p.lineWidth = 64;
    p.halftoneMode = halftone;
    p.monoMode = mono;
    p.modeKey = res.code;
    p.modeKey2 = inks;
    tablefile::ModeRecord m;
    ASSERT_EQ(tablefile::FindModeRecord(p, &m), 0);
    ++modes;
    tablefile::TableFile file = FileRecord(pm::kTableFileName, pm::kTableDirectory);
    ASSERT_EQ(tablefile::TableFileOpen(&file, tablefile::kOpenRead), 0);
    auto h = std::make_unique<HalftoneHandle>();
    h->answerPlanes = static_cast<int16_t>(halftone == 256 ? 1 : m.inkCount);
    ASSERT_EQ(LoadToneCurves(static_cast<uint16_t>(m.halftoneDataId), &file, h.get()), kOk);
    for (int q = 0; q < kPlanes; ++q) {
      const tablefile::InkEntry& e = m.ink[q];
      if (e.bits == 0) continue;
      PlaneSetup& plane = h->planes[q];
      plane.matrixId = static_cast<int16_t>(e.matrixId);
      plane.widthMode = static_cast<int16_t>(e.nibble);
      ASSERT_EQ(LoadPlaneMatrix(&plane, &file), kOk) << e.matrixId;
      widthModes.insert(plane.widthMode);
      if (e.matrixId != 0) {
        tablefile::ChunkRequest r{};
        r.id = static_cast<uint16_t>(e.matrixId);
        r.type = 20;
        r.swapUnit = 2;
        ASSERT_EQ(tablefile::LoadChunk(&file, &r), 0);
        kinds.insert(r.data[0]);
        tablefile::FreeChunk(&r);
      }
      if (halftone == 256) continue;  // answered, not halftoned
      ASSERT_GT(plane.curveListLength, 0) << "plane " << q;
      methods.insert(static_cast<int>(e.method));
      PlaneThresholdSet set{};
      MethodParams mp{};
      mp.method = static_cast<int16_t>(e.method);
      mp.bits = static_cast<int16_t>(e.bits);
      mp.levels = static_cast<int16_t>(e.levels);
      mp.lineWidth = p.lineWidth;
      mp.patternLength = 4;
      static const uint16_t kPattern[4] = {0, 0, 1, 1};
      mp.pattern = kPattern;
      if (plane.matrixWidth != 0) {
        ASSERT_EQ(BuildPlaneThresholdSet(plane, e.method != 5, &set), kOk);
        mp.thresholds = &set;
      }
      mp.tableA = static_cast<const uint16_t*>(plane.tableA.pointer);
      mp.tableB = static_cast<const uint16_t*>(plane.tableB.pointer);
      const MethodEntry* method = FindMethod(mp.method);
      ASSERT_NE(method, nullptr);
      common::MemBlock state = common::kEmptyMemBlock;
      EXPECT_EQ(method->init(mp, &state), kOk) << medium.name << " " << res.dpiX << " plane " << q;
      if (state.pointer != nullptr) {
        method->close(state.pointer);
        common::MemBlockFree(&state);
      }
      FreePlaneThresholdSet(&set);
    }
    for (PlaneSetup& plane : h->planes) {
      ReleasePlaneCurves(&plane);
      ReleasePlaneMatrix(&plane);
    }
    tablefile::TableFileClose(&file);
  });
  EXPECT_EQ(modes, 324);
  EXPECT_EQ(methods, (std::set<int>{0, 1, 3, 5}));
  EXPECT_EQ(widthModes, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3}));
}

}  // namespace
