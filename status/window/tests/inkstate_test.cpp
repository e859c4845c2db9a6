// The ink state of a port, as one table of cases worked by hand: (model,
// cartridge kinds, slots, mask, information flag, ink-page flag, ink names)
// to (tanks, captions, warning text, warning flags); and the ink-name list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/resourceset.h"
#include "status/shared/settings.h"
#include "status/window/inkstate.h"
#include "status/window/tests/statusroot.h"

QZ_DECLARE_RESOURCE_SET(inkwatch)

namespace {

using namespace platform;
using inkwatch::TheInkwatch;

// Every test starts from a reset inkwatch state and a linked build root. It gets a test module
// whose model names are loaded and a resource library in uiparts. TearDown frees that library and
// resets again, so no test sees state left by another.
class Ink : public ::testing::Test {
 protected:
  // Order matters here: the module must exist before LoadModelNames reads from it. A failed ASSERT
  // in SetUp stops the test before its body runs.
  void SetUp() override {
    inkwatch::ResetState();
    root_.LinkBuild();
    module_ = hooks::MakeTestModule("INKWATCH.EXE", qzdata::inkwatch_table, qzdata::inkwatch_count);
    inkwatch::LoadModelNames(module_);
    TheInkwatch().uiparts = qzstatus::LoadResourceLibrary();
    ASSERT_NE(TheInkwatch().uiparts, nullptr);
  }
  void TearDown() override {
    // uiparts can still be null here when the SetUp assertion failed, so the library is freed only
    // when it was loaded.
    if (TheInkwatch().uiparts != nullptr) FreeLibrary(TheInkwatch().uiparts);
    inkwatch::ResetState();
  }
  // The root is named for this test set, which keeps its files apart from the roots of the other
  // suites.
  statustest::StatusRoot root_{"inkwatch-ink"};
  HMODULE module_ = nullptr;
};

// From these cases, FindInkName returns 1 only when the string's name appears whole in the list. A
// name runs up to a comma, and the next name starts two characters after that comma.
TEST_F(Ink, NamesOfTheInkListAreFoundByTheirFraming) {
  using inkwatch::FindInkName;
  // 8200 "Black, ", 8203 "Cyan, ": the two trailing characters dropped.
  EXPECT_EQ(FindInkName("(Black, Cyan)", 8200), 1);
  EXPECT_EQ(FindInkName("(Black, Cyan)", 8203), 1);
  EXPECT_EQ(FindInkName("[Cyan]", 8203), 1) << "any framing character";
  EXPECT_EQ(FindInkName("(Black,Cyan)", 8200), 1);
  EXPECT_EQ(FindInkName("(Black,Cyan)", 8203), 0) << "without the blank the next name loses its first character";
  EXPECT_EQ(FindInkName("(Black,)", 8200), 1);
  EXPECT_EQ(FindInkName("(Black,)", 8203), 0) << "a comma at the end ends the list";
  EXPECT_EQ(FindInkName("(Black, Cyan,)", 8203), 1);
  EXPECT_EQ(FindInkName("", 8200), 0);
  EXPECT_EQ(FindInkName("()", 8200), 0);
  EXPECT_EQ(FindInkName(nullptr, 8200), 0);
  EXPECT_EQ(FindInkName("(Blackish)", 8200), 0) << "names compare whole";
  // ScanInkNameList ORs one bit per recognised name and counts the names. Here 0x1 | 0x100 | 0x80
  // gives 0x181, and three names give a count of 3.
  const inkwatch::InkOut out = inkwatch::ScanInkNameList("(Black, Gray, Photo Cyan)");
  EXPECT_EQ(out.flags, 0x1u | 0x100u | 0x80u);
  EXPECT_EQ(out.count, 3);
}

// Each case fills one MonitoredPort and states the ink state UpdateInkState should build from it.
struct InkCase {
  const char* what;
  // The model is resolved through CatalogueByNameId, and its display name becomes the port's
  // driver string.
  uint32_t model;  // name id
  int32_t k0, k1;
  // cartridges is copied to cartridgeSlots and tanks to tankSlots, and an empty {} leaves every
  // slot at zero.
  std::array<int32_t, 2> cartridges;
  std::array<int32_t, 6> tanks;
  int32_t mask;
  uint16_t info;
  // Most rows use -1. The rows for 30010 and 30023 show an unset flag (-1 or 0) yielding an empty
  // state, with no tanks, captions or warning.
  int32_t pageFlag;
  const char* names;
  // Expected.
  std::vector<std::pair<uint16_t, uint16_t>> list;  // {control, picture}
  const char* caption1;
  const char* caption2;
  const char* warning;
  // Across these rows, the value is 1 when some ink is out, 2 when some is low and 3 when both
  // hold. It is 0 otherwise, even when the warning text is non-empty.
  int flags;
};

TEST_F(Ink, TheHandlersAndTheirGates) {
  // Only one row uses kFine. Its .c_str() pointer stays valid because kFine outlives kCases.
  const std::string kFine = "All inks are fine.";
  const InkCase kCases[] = {
      {"two cartridges: the colour one in place of the hidden entry",
       30013,
       1,
       0,
       {},
       {},
       0,
       1,
       -1,
       "",
       {{1162, 1089}, {1163, 1095}, {1164, 1101}},
       "",
       "Colour",
       "All inks are fine.",
       0},
      {"two cartridges: an ink out by name and low in a tank counts as out",
       30013,
       1,
       3,
       {},
       {0x20, 0x10},
       0x30,
       1,
       -1,
       "(Cyan)",
       {{1147, 1074}, {1162, 1087}, {1163, 1094}, {1164, 1101}},
       "Black",
       "Colour",
       "These inks are out:\r\nCyan\r\n\r\nThese inks are low:\r\nMagenta\r\n",
       3},
      {"two cartridges: none fitted", 30013, 0, 4, {}, {}, 0, 1, -1, "", {}, "", "", "No cartridge is installed.", 0},
      {"two cartridges: the photo cartridge alone",
       30013,
       0,
       2,
       {},
       {0x80},
       0x80,
       1,
       -1,
       "",
       {{1153, 1077}, {1154, 1106}, {1155, 1113}},
       "Photo",
       "",
       "These inks are low:\r\nPhoto Cyan\r\n",
       2},
      {"gray and black: flag set",
       30010,
       1,
       3,
       {},
       {},
       0,
       1,
       1,
       "",
       {{1151, 1080}, {1152, 1074}, {1162, 1095}, {1163, 1089}, {1164, 1101}},
       "Black",
       "Colour",
       "All inks are fine.",
       0},
      {"gray and black: flag not set (-1)", 30010, 1, 3, {}, {}, 0, 1, -1, "", {}, "", "", "", 0},
      {"six tanks",
       30019,
       2,
       0,
       {},
       {0x80},
       0x80,
       1,
       -1,
       "",
       {{1156, 1077}, {1157, 1106}, {1158, 1113}, {1159, 1089}, {1160, 1095}, {1161, 1101}},
       "Photo",
       "",
       "These inks are low:\r\nPhoto Cyan\r\n",
       2},
      {"six tanks: other kinds show nothing", 30019, 1, 0, {}, {}, 0, 1, -1, "", {}, "", "", kFine.c_str(), 0},
      {"one cartridge: slot-0 kind 10 is none",
       30022,
       10,
       0,
       {},
       {},
       0,
       1,
       -1,
       "",
       {},
       "",
       "",
       "No cartridge is installed.",
       0},
      {"one cartridge: colour, black out",
       30022,
       1,
       0,
       {},
       {},
       0x1,
       1,
       -1,
       "(Black)",
       {{1147, 1072}, {1148, 1089}, {1149, 1095}, {1150, 1101}},
       "Colour",
       "",
       "These inks are out:\r\nBlack\r\n\r\n",
       1},
      {"cartridge levels: both low",
       30025,
       1,
       0,
       {1, 4},
       {},
       0x5,
       1,
       -1,
       "",
       {{1147, 1073}, {1148, 1088}, {1149, 1094}, {1150, 1100}},
       "Colour",
       "",
       "These inks are low:\r\nBlack\r\nColour cartridge\r\n",
       2},
      {"cartridge levels: no information at all",
       30025,
       1,
       0,
       {},
       {},
       -32768,
       0,
       -1,
       "",
       {{1147, 1126}, {1148, 1127}, {1149, 1127}, {1150, 1127}},
       "Colour",
       "",
       "",
       0},
      {"cartridge levels: mask absent but information flag set",
       30025,
       1,
       0,
       {},
       {},
       -32768,
       1,
       -1,
       "",
       {{1147, 1126}, {1148, 1127}, {1149, 1127}, {1150, 1127}},
       "Colour",
       "",
       "",
       0},
      {"cartridge levels: photo cartridge by bit 0x400",
       30025,
       2,
       0,
       {0x400, 0},
       {},
       0x400,
       1,
       -1,
       "",
       {{1147, 1074}, {1148, 1106}, {1149, 1112}, {1150, 1118}},
       "Photo",
       "",
       "These inks are low:\r\nPhoto colour cartridge\r\n",
       2},
      {"cartridge levels: black only, low",
       30025,
       3,
       0,
       {1, 0},
       {},
       0x1,
       1,
       -1,
       "",
       {{1146, 1073}},
       "Black",
       "",
       "These inks are low:\r\nBlack\r\n",
       2},
      {"by flag: not set shows nothing", 30023, 1, 0, {1, 0}, {}, 0x1, 1, 0, "", {}, "", "", "", 0},
      {"by flag: set",
       30023,
       1,
       0,
       {},
       {},
       0,
       1,
       1,
       "",
       {{1147, 1074}, {1148, 1089}, {1149, 1095}, {1150, 1101}},
       "Colour",
       "",
       "All inks are fine.",
       0},
  };
  // SCOPED_TRACE tags every failure with the row's description, so a failing case can be found in
  // the table.
  for (const InkCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // A null model fails only this case, and the loop carries on with the next row.
    const qzstatus::CatalogueModel* m = qzstatus::CatalogueByNameId(c.model);
    ASSERT_NE(m, nullptr);
    inkwatch::MonitoredPort r;
    std::strcpy(r.driver, m->displayName);
    r.cartridgeKinds = {c.k0, c.k1};
    r.cartridgeSlots = c.cartridges;
    r.tankSlots = c.tanks;
    r.inkMask = c.mask;
    r.inkInfoFlag = c.info;
    r.inkPageFlag = c.pageFlag;
    // The same names string is stored on the port and also scanned into the InkOut passed
    // alongside it, so both views agree.
    std::strcpy(r.inkNames, c.names);
    inkwatch::InkState st;
    // Every row here uses a model that has an ink layout, so UpdateInkState must return true.
    ASSERT_TRUE(inkwatch::UpdateInkState(r, inkwatch::ScanInkNameList(r.inkNames), &st));
    std::vector<std::pair<uint16_t, uint16_t>> list;
    for (const inkwatch::TankEntry& t : st.tanks) {
      // A picture of 0 ends the used part of the fixed tanks array, and entries after it are
      // ignored.
      if (t.picture == 0) break;
      list.emplace_back(t.control, t.picture);
    }
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(st.caption1, c.caption1);
    EXPECT_EQ(st.caption2, c.caption2);
    EXPECT_EQ(st.warning, c.warning);
    EXPECT_EQ(st.warningFlags, c.flags);
  }
}

// When the driver's model has no ink layout row, UpdateInkState returns false and leaves the state
// alone. The earlier warning "kept" survives, even with an empty InkOut.
TEST_F(Ink, AModelWithoutAnInkLayoutRowKeepsItsState) {
  inkwatch::MonitoredPort r;
  std::strcpy(r.driver, "Tolvar KB1");  // layout kind 1
  inkwatch::InkState st;
  st.warning = "kept";
  EXPECT_FALSE(inkwatch::UpdateInkState(r, {}, &st));
  EXPECT_EQ(st.warning, "kept");
}

}  // namespace
