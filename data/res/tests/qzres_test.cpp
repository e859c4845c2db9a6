// qzres round trip: the sample script, compiled at build time, read back
// through the layer's own calls (LoadString, the menu and dialog parsers,
// LoadBitmap, LoadIcon), in a program's own table and in a resource-only
// library loaded by file name; and the listing of a built library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/res/tests/picgen.h"
#include "platform/resourceset.h"
#include "platform/root.h"
#include "platform/styles.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/icon.h"
#include "platform/ui/menutemplate.h"
#include "platform/ui/resource.h"
#include "platform/ui/tests/environment.h"
#include "testsupport/process.h"

// Makes qzdata::sample_table and qzdata::sample_count, the sample script's compiled resources,
// visible to Sample() below.
QZ_DECLARE_RESOURCE_SET(sample)
UI_TEST_ENVIRONMENT()

namespace {

using namespace platform;
namespace fs = std::filesystem;

HMODULE Sample() {
  // The function-local static builds the test module on the first call only, so every test shares
  // one handle and none of them frees it.
  static HMODULE m = hooks::MakeTestModule("sample", qzdata::sample_table, qzdata::sample_count);
  return m;
}

std::string String(HMODULE m, uint32_t id) {
  char buf[256];
  // The returned count, not a terminator, sets the string's length, so an id with nothing loaded
  // (count 0) yields an empty string, which the checks for ids 2 and 1014 rely on.
  const int n = LoadStringA(m, id, buf, sizeof buf);
  return std::string(buf, static_cast<size_t>(n));
}

TEST(RoundTrip, Strings) {
  HMODULE m = Sample();
  EXPECT_EQ(String(m, 1), "USB Driver Deletion");
  EXPECT_EQ(String(m, 17), "Tab\t\"quoted\"\r\nand \"doubled\"");
  EXPECT_EQ(String(m, 1012), "Caf\xe9");  // UTF-8 in the script, code page 1252 here
  EXPECT_EQ(String(m, 1013), "Status");
  EXPECT_EQ(String(m, 2), "");
  EXPECT_EQ(String(m, 1014), "");
}

TEST(RoundTrip, Menu) {
  auto menu = ui::LoadMenuTemplate(Sample(), 1309);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items.size(), 2u);
  const auto& printer = menu->items[0];
  EXPECT_EQ(printer.text, "&Printer");
  ASSERT_EQ(printer.items.size(), 4u);
  EXPECT_EQ(printer.items[0].id, 100);
  EXPECT_TRUE(printer.items[1].separator());
  // EXPECT_EQ on the whole flags word also proves that no other MF_ bit was set alongside
  // MF_GRAYED.
  EXPECT_EQ(printer.items[2].flags, MF_GRAYED);
  ASSERT_TRUE(printer.items[3].popup());
  EXPECT_EQ(printer.items[3].items[0].flags, MF_CHECKED | MF_DISABLED);
  EXPECT_EQ(printer.items[3].items[0].id, 110);
  EXPECT_EQ(menu->items[1].flags, MF_POPUP | MF_HELP);
  EXPECT_EQ(menu->items[1].items[0].flags, MF_CHECKED);
}

TEST(RoundTrip, Dialog) {
  auto d = ui::LoadDialogTemplate(Sample(), 1037);
  ASSERT_TRUE(d);
  // STYLE replaces the default dialog style, so WS_BORDER is absent; WS_CAPTION and DS_SETFONT are
  // the bits that CAPTION and FONT add on top of the listed style.
  EXPECT_EQ(d->style, WS_POPUP | WS_SYSMENU | DS_MODALFRAME | WS_CAPTION | DS_SETFONT);
  EXPECT_EQ(d->exStyle, WS_EX_TOPMOST);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, 20);
  EXPECT_EQ(d->cx, 320);
  EXPECT_EQ(d->cy, 120);
  EXPECT_EQ(d->title, "Cancel printing");
  EXPECT_EQ(d->pointSize, 9);
  EXPECT_EQ(d->faceName, "MS Sans Serif");
  ASSERT_EQ(d->items.size(), 8u);
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  struct Want {
    const char* cls;
    uint16_t id;
    uint32_t style;
  };
  // Class, id and style of each control in order. Keyword controls carry script.h's default styles
  // plus the bits the script adds, and an id written as -1 reads 0xFFFF once held in 16 bits.
  const Want want[8] = {{"STATIC", 0xFFFF, child | SS_ICON},
                        {"STATIC", 1001, child | SS_LEFT | WS_GROUP},
                        {"BUTTON", 1, child | BS_DEFPUSHBUTTON | WS_TABSTOP},
                        {"BUTTON", 2, child | BS_PUSHBUTTON},
                        {"BUTTON", 1165, child | BS_AUTOCHECKBOX | WS_TABSTOP},
                        {"BUTTON", 1128, child | BS_GROUPBOX},
                        {"EDIT", 1181, child | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_READONLY},
                        {"SysTabControl32", 1300, child | WS_TABSTOP | 0x4}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d->items[i].className, want[i].cls) << i;
    EXPECT_EQ(d->items[i].id, want[i].id) << i;
    // The index streamed after each check names the control that failed.
    EXPECT_EQ(d->items[i].style, want[i].style) << i;
  }
  // An ICON control's title is not text but the icon's resource id as an ordinal.
  EXPECT_TRUE(d->items[0].title.isOrdinal);
  EXPECT_EQ(d->items[0].title.ordinal, 1233);
  EXPECT_EQ(d->items[0].x, 10);
  EXPECT_EQ(d->items[1].title.name, "Cancel the job?");
  EXPECT_EQ(d->items[6].cy, 14);
  EXPECT_EQ(d->items[7].exStyle, WS_EX_CLIENTEDGE);
  // Without STYLE: the default popup style, no font.
  auto plain = ui::LoadDialogTemplate(Sample(), 1038);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->style, WS_POPUP | WS_BORDER | WS_SYSMENU);
  EXPECT_FALSE(plain->hasFont);
  // A CTEXT control's default style is SS_CENTER with WS_GROUP.
  EXPECT_EQ(plain->items[0].style, child | SS_CENTER | WS_GROUP);
}

// Each pixel of a loaded bitmap against the generator's rule.
void ExpectPicture(uint16_t id, int w, int h, int bits) {
  HBITMAP b = LoadBitmapA(Sample(), id);
  ASSERT_NE(b, nullptr) << id;
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, w);
  EXPECT_EQ(bm.bmHeight, h);
  const ui::Surface* s = ui::BitmapSurface(b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Palettised pictures are checked through their palette, sized 1 << bits as picgen writes
      // it. For example, in the 8-bit picture, pixel (2, 1) has index (2 + 2) % 256 = 4, and
      // PaletteColour(4) is 0x94D304.
      const uint32_t want = bits == 24 ? picgen::TrueColour(x, y)
                                       : picgen::PaletteColour(picgen::Index(x, y, 1u << bits));
      EXPECT_EQ(s->at(x, y), want) << id << " " << x << "," << y;
    }
  }
  // Deleting each bitmap after the check keeps one test's handles from piling up across the four
  // calls.
  EXPECT_TRUE(DeleteObject(b));
}

TEST(RoundTrip, BitmapsFromAFileAndFromAProgram) {
  // One picture for each depth picgen writes: 24, 8, 1 and 4 bits.
  ExpectPicture(1052, 6, 4, 24);
  ExpectPicture(1053, 3, 2, 8);
  ExpectPicture(1054, 9, 3, 1);
  ExpectPicture(1055, 5, 2, 4);
}

TEST(RoundTrip, IconOfTwoSizes) {
  // LoadIconA returns the 32-pixel image here, as the width check shows.
  HICON large = LoadIconA(Sample(), 1233);
  ui::IconPixels px;
  ASSERT_TRUE(ui::GetIconPixels(large, &px));
  EXPECT_EQ(px.colour->width(), 32);
  // Column 0 lies in the left, opaque half, so its pixel carries the 32-pixel icon's colour.
  EXPECT_EQ(px.colour->at(0, 31), picgen::IconColour(32));
  EXPECT_EQ(px.mask[31], 1);  // right half transparent
  EXPECT_EQ(px.mask[0], 0);
  // Asking for 16 by 16 selects the icon's smaller image from the same resource.
  auto small = static_cast<HICON>(LoadImageA(Sample(), 1233, IMAGE_ICON, 16, 16, 0));
  ASSERT_TRUE(ui::GetIconPixels(small, &px));
  EXPECT_EQ(px.colour->width(), 16);
  EXPECT_EQ(px.colour->at(7, 15), picgen::IconColour(16));
  DestroyIcon(small);
}

// The library in the test program's root, as the build installs one.
class Library : public ::testing::Test {
 protected:
  // Overwriting replaces any copy a previous run left behind.
  void Install(const char* from) { fs::copy_file(from, installed_, fs::copy_options::overwrite_existing); }
  // Removing the copy lets the next test install its own library under the same name.
  void TearDown() override { fs::remove(installed_); }
  const fs::path installed_ = fs::path(SystemDirectory()) / "RESTEST.DLL";
};

TEST_F(Library, ResourceOnlyLibraryLoadedByFileName) {
  Install(QZRES_TESTLIB);
  // The file is installed under an upper-case name and loaded by a lower-case one; the test
  // expects it to be found anyway.
  HMODULE m = LoadLibraryA("restest.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(String(m, 1), "USB Driver Deletion");
  EXPECT_EQ(String(m, 1013), "Status");
  EXPECT_TRUE(ui::LoadDialogTemplate(m, 1037));
  EXPECT_TRUE(ui::LoadMenuTemplate(m, 1309));
  HBITMAP b = LoadBitmapA(m, 1053);
  EXPECT_NE(b, nullptr);
  DeleteObject(b);
  EXPECT_EQ(GetProcAddress(m, "sample_table"), nullptr);  // no exports
  EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Library, IdsVariantNamesEveryString) {
  Install(QZRES_TESTLIB_IDS);
  HMODULE m = LoadLibraryA("RESTEST.DLL");
  ASSERT_NE(m, nullptr);
  // In the ids variant every string reads as S followed by its id.
  EXPECT_EQ(String(m, 1), "S1");
  EXPECT_EQ(String(m, 1012), "S1012");
  // Id 2 stays empty here too, although every string the script lists becomes S and its id.
  EXPECT_EQ(String(m, 2), "");
  EXPECT_TRUE(ui::LoadDialogTemplate(m, 1037));  // everything else as it is
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Listing, BuiltLibrary) {
  const std::string command = std::string(QZRES_PATH) + " list " + QZRES_TESTLIB;
  int status = -1;
  // CommandOutput fills status with the listing command's exit status.
  const std::string out = testsupport::CommandOutput(command, &status);
  EXPECT_EQ(status, 0);
  // Each expected line need only appear somewhere in the output, in any order. Strings come back
  // as UTF-8 in script syntax, and a doubled quote is listed as an escaped quote.
  for (const char* line :
       {"STRING 1 \"USB Driver Deletion\"\n", "STRING 1012 \"Caf\xc3\xa9\"\n",
        "STRING 17 \"Tab\\t\\\"quoted\\\"\\r\\nand \\\"doubled\\\"\"\n", "MENU 1309 8 items\n",
        "DIALOG 1037 320x120 8 controls \"Cancel printing\"\n", "BITMAP 1052 6x4\n", "ICON 1233 16x16 32x32\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  }
}

}  // namespace
