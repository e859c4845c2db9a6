// The resource parsers on templates built by hand from the layouts, and on
// broken ones: every cut of a template fails alone, and nothing is read
// outside the span (the sanitizers watch).
#include <gtest/gtest.h>

#include "platform/ui/codepage.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/dib.h"
#include "platform/ui/menutemplate.h"
#include "platform/ui/resource.h"
#include "platform/ui/tests/support.h"

namespace {

using namespace platform;
using testsupport::AppendLe16;
using testsupport::AppendLe32;
using uitest::kWsChild;
using uitest::kWsPopup;
using uitest::kWsVisible;
using uitest::MenuItem;
using uitest::PutText;
using uitest::SampleDialog;
using uitest::SampleMenu;
using uitest::StringBlock;

TEST(Strings, BlocksOfSixteenAndTruncation) {
  // Block 2 holds ids 16 to 31: id 19 is its entry 3.
  static const std::vector<uint8_t> block0 = StringBlock({u"", u"One"});
  static const std::vector<uint8_t> block1 = StringBlock({u"", u"", u"", u"Hello"});
  // The table gives string blocks as type "#6" with 1-based block numbers, block n holding ids
  // 16(n-1) to 16n-1. So id 1 is entry 1 of block 1 ("One"), and id 19 is in block 2.
  static const ResourceEntry table[] = {{"#6", 1, block0.data(), static_cast<uint32_t>(block0.size())},
                                        {"#6", 2, block1.data(), static_cast<uint32_t>(block1.size())}};
  HMODULE m = hooks::MakeTestModule("strings", table, 2);
  // The buffer starts full of 'x' so that a missing terminator or a stale byte would show in the
  // string checks.
  char buf[16] = "xxxxxxxxxxxxxxx";
  EXPECT_EQ(LoadStringA(m, 19, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "Hello");
  EXPECT_EQ(LoadStringA(m, 1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "One");
  EXPECT_EQ(LoadStringA(m, 19, buf, 4), 3);  // size - 1 bytes and the zero
  EXPECT_STREQ(buf, "Hel");
  // A size of 1 leaves room only for the terminating zero: no characters are copied and the result
  // is 0.
  EXPECT_EQ(LoadStringA(m, 19, buf, 1), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(LoadStringA(m, 19, buf, 0), 0);
  EXPECT_EQ(LoadStringA(m, 18, buf, sizeof buf), 0);  // empty entry: no string
  // Id 40 falls in block 3 (40 / 16 + 1), which the table lacks.
  EXPECT_EQ(LoadStringA(m, 40, buf, sizeof buf), 0);  // no block
  // A null module or a null buffer gives 0 rather than a crash.
  EXPECT_EQ(LoadStringA(nullptr, 19, buf, sizeof buf), 0);
  EXPECT_EQ(LoadStringA(m, 19, nullptr, 10), 0);
}

TEST(Strings, TruncationKeepsDoubleByteCharactersWhole) {
  static const std::vector<uint8_t> block = StringBlock({u"\u3042\u3044"});
  static const ResourceEntry table[] = {{"#6", 1, block.data(), static_cast<uint32_t>(block.size())}};
  HMODULE m = hooks::MakeTestModule("dbcs", table, 1);
  // Code page 932 makes each character two bytes; the test sets 0 again at its end so later tests
  // keep the default.
  hooks::SetAnsiCodePage(932);
  char buf[8];
  EXPECT_EQ(LoadStringA(m, 0, buf, 4), 2);  // 3 bytes of room: one character
  EXPECT_STREQ(buf, "\x82\xa0");
  // A size of 5 leaves 4 bytes of room, enough for both two-byte characters.
  EXPECT_EQ(LoadStringA(m, 0, buf, 5), 4);
  hooks::SetAnsiCodePage(0);
}

TEST(Strings, MalformedBlocks) {
  std::vector<uint8_t> b = StringBlock({u"ab", u"cd"});
  // Entry 1 ends at byte 12: two lengths and four units.
  for (size_t cut = 0; cut <= 12; ++cut) {
    // Only the full 12 bytes succeed; every shorter prefix, 0 included, must fail.
    auto s = ui::StringFromBlock(common::Bytes(b.data(), cut), 1);
    EXPECT_EQ(s.has_value(), cut == 12) << cut;
  }
  EXPECT_EQ(*ui::StringFromBlock(b, 1), u"cd");
  // A length past the end.
  std::vector<uint8_t> bad;
  // Entry 0 claims 0xFFFF units but only one unit follows.
  AppendLe16(bad, 0xFFFF);
  AppendLe16(bad, 'a');
  EXPECT_FALSE(ui::StringFromBlock(bad, 0));
  // A block has entries 0 to 15 only, so index 16 is refused.
  EXPECT_FALSE(ui::StringFromBlock(b, 16));
}

TEST(DialogTemplates, ParsesHeaderFontAndItems) {
  const auto bytes = SampleDialog();
  auto t = ui::ParseDialogTemplate(bytes);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->style, kWsPopup | DS_SETFONT);
  EXPECT_EQ(t->exStyle, 0x8u);
  EXPECT_EQ(t->x, 10);
  EXPECT_EQ(t->cx, 300);
  // The stored word 0xFFFB must come back signed as -5.
  EXPECT_EQ(t->cy, -5);
  EXPECT_TRUE(t->menu.isOrdinal);
  EXPECT_EQ(t->menu.ordinal, 7);
  EXPECT_EQ(t->windowClass.name, "MyClass");
  // The UTF-16 title "Café" comes back with é as the single byte 0xE9.
  EXPECT_EQ(t->title, "Caf\xe9");
  ASSERT_TRUE(t->hasFont);
  EXPECT_EQ(t->pointSize, 9);
  EXPECT_EQ(t->faceName, "MS Sans Serif");
  ASSERT_EQ(t->items.size(), 3u);
  EXPECT_EQ(t->items[0].className, "BUTTON");
  EXPECT_EQ(t->items[0].title.name, "OK");
  EXPECT_EQ(t->items[0].id, 1);
  EXPECT_EQ(t->items[0].style, kWsChild | kWsVisible | 1);
  EXPECT_EQ(t->items[1].className, "STATIC");
  EXPECT_TRUE(t->items[1].title.isOrdinal);
  EXPECT_EQ(t->items[1].title.ordinal, 1059);
  // The creation data are the two bytes after the length word 2, kept verbatim.
  EXPECT_EQ(t->items[1].creationData, (std::vector<uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(t->items[1].x, 60);
  EXPECT_EQ(t->items[2].className, "SysTabControl32");
  EXPECT_TRUE(t->items[2].title.empty());
  EXPECT_EQ(t->items[2].id, 1300);
}

TEST(DialogTemplates, EveryCutFails) {
  const auto bytes = SampleDialog();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // The full template parses (see above), so each failure here comes from the cut alone.
    EXPECT_FALSE(ui::ParseDialogTemplate(common::Bytes(bytes.data(), cut))) << cut;
  }
}

TEST(DialogTemplates, RefusesExtendedLayoutAndUnknownClasses) {
  auto bytes = SampleDialog();
  std::vector<uint8_t> ext = bytes;
  ext[0] = 1, ext[1] = 0, ext[2] = 0xFF, ext[3] = 0xFF;  // version 1, signature 0xFFFF
  EXPECT_FALSE(ui::ParseDialogTemplate(ext));
  // The first item's class ordinal 0x80 becomes 0x90.
  std::vector<uint8_t> bad = bytes;
  // The scan finds the first 0xFFFF 0x0080 pair, which is the button's class. The menu ordinal
  // before it is 0xFFFF 7 and does not match.
  for (size_t i = 0; i + 3 < bad.size(); ++i) {
    if (bad[i] == 0xFF && bad[i + 1] == 0xFF && bad[i + 2] == 0x80 && bad[i + 3] == 0) {
      bad[i + 2] = 0x90;
      break;
    }
  }
  EXPECT_FALSE(ui::ParseDialogTemplate(bad));
  // A template without DS_SETFONT has no font fields.
  std::vector<uint8_t> plain;
  // The minimal header holds the style without DS_SETFONT, exStyle 0, item count 0, x, y, cx and
  // cy of 1, an empty menu, an empty class and the title "T". The parser must end after the title.
  AppendLe32(plain, kWsPopup);
  AppendLe32(plain, 0);
  AppendLe16(plain, 0);
  for (int i = 0; i < 4; ++i) AppendLe16(plain, 1);
  AppendLe16(plain, 0);
  AppendLe16(plain, 0);
  PutText(plain, u"T");
  auto t = ui::ParseDialogTemplate(plain);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->hasFont);
  EXPECT_TRUE(t->menu.empty());
  EXPECT_TRUE(t->items.empty());
}

TEST(DialogTemplates, LoadedFromAModuleAMalformedOneFailsAlone) {
  static const std::vector<uint8_t> good = SampleDialog();
  // A 40-byte prefix cuts the sample dialog in its header strings.
  static const std::vector<uint8_t> broken(good.begin(), good.begin() + 40);
  static const ResourceEntry table[] = {{"#5", 1038, good.data(), static_cast<uint32_t>(good.size())},
                                        {"#5", 1039, broken.data(), static_cast<uint32_t>(broken.size())}};
  HMODULE m = hooks::MakeTestModule("dialogs", table, 2);
  EXPECT_TRUE(ui::LoadDialogTemplate(m, 1038));
  EXPECT_FALSE(ui::LoadDialogTemplate(m, 1039));
  // Id 1040 is not in the table at all.
  EXPECT_FALSE(ui::LoadDialogTemplate(m, 1040));
  // Loading 1038 again after two failures shows that a failed load leaves the module usable.
  EXPECT_TRUE(ui::LoadDialogTemplate(m, 1038));
}

TEST(MenuTemplates, ParsesPopupsItemsAndStates) {
  // The sample holds a "&File" popup (Open, a separator written as flags 0, id 0 and empty text,
  // then a grayed Exit with MF_END) and a "&Help" popup holding a checked About.
  auto t = ui::ParseMenuTemplate(SampleMenu());
  ASSERT_TRUE(t);
  ASSERT_EQ(t->items.size(), 2u);
  const auto& file = t->items[0];
  EXPECT_TRUE(file.popup());
  EXPECT_EQ(file.text, "&File");
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(file.items[0].id, 100);
  EXPECT_TRUE(file.items[1].separator());
  EXPECT_FALSE(file.items[0].separator());
  EXPECT_EQ(file.items[2].flags, MF_GRAYED);  // MF_END is not kept
  EXPECT_EQ(t->items[1].items[0].flags, MF_CHECKED);
  EXPECT_EQ(t->items[1].items[0].id, 200);
}

TEST(MenuTemplates, EveryCutAndAMissingEndFail) {
  const auto bytes = SampleMenu();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(ui::ParseMenuTemplate(common::Bytes(bytes.data(), cut))) << cut;
  }
  // The only item has no MF_END, so the item list runs off the end of the data.
  std::vector<uint8_t> noEnd;
  AppendLe16(noEnd, 0);
  AppendLe16(noEnd, 0);
  MenuItem(noEnd, 0, 1, u"a");
  EXPECT_FALSE(ui::ParseMenuTemplate(noEnd));
  std::vector<uint8_t> header = bytes;
  // A non-zero version word in the header is refused.
  header[0] = 1;
  EXPECT_FALSE(ui::ParseMenuTemplate(header));
}

TEST(MenuTemplates, NestingIsBounded) {
  // Each of the `depth` popups carries MF_END and holds only the next one. The innermost level has
  // a single normal item, so the template is exactly `depth` popups deep.
  auto nested = [](int depth) {
    std::vector<uint8_t> b;
    AppendLe16(b, 0);
    AppendLe16(b, 0);
    for (int i = 0; i < depth; ++i) MenuItem(b, MF_POPUP | MF_END, 0, u"p");
    MenuItem(b, MF_END, 1, u"x");
    return b;
  };
  EXPECT_TRUE(ui::ParseMenuTemplate(nested(ui::kMaxMenuDepth)));
  EXPECT_FALSE(ui::ParseMenuTemplate(nested(ui::kMaxMenuDepth + 1)));
}

TEST(Dibs, TopDownPaletteLimitsAndRefusals) {
  ui::Surface s;
  // Top-down 8-bit, two colours in the table; index 5 lies past it: black.
  auto top = uitest::MakeDib(2, 2, 8, {0x112233, 0x445566}, {0, 1, 5, 0}, -1);
  ASSERT_TRUE(ui::ParseDib(top, &s));
  EXPECT_EQ(s.at(0, 0), 0x112233u);
  EXPECT_EQ(s.at(1, 0), 0x445566u);
  EXPECT_EQ(s.at(0, 1), 0u);
  // The 3 x 2 24-bit picture has rows 1,2,3 over 4,5,6. Each row pads 9 bytes to 12, and the
  // bottom row is stored first, yet at(2, 1) must read 6.
  const auto good = uitest::MakeDib(3, 2, 24, {}, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(ui::ParseDib(good, &s));
  EXPECT_EQ(s.at(2, 1), 6u);
  // Every cut fails; so do a bad plane count, compression, depth and size.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(ui::ParseDib(common::Bytes(good.data(), cut), &s)) << cut;
  }
  // The lambda overwrites `width` bytes at header offset `at` with `value`, little-endian. Offset
  // 0 is the header size, 4 the width, 8 the height, 12 the planes, 14 the bits per pixel and 16
  // the compression.
  auto broken = [&](size_t at, uint32_t value, int width) {
    auto b = good;
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return ui::ParseDib(b, &s);
  };
  EXPECT_FALSE(broken(12, 2, 2));           // planes
  EXPECT_FALSE(broken(16, 1, 4));           // RLE compression
  EXPECT_FALSE(broken(14, 16, 2));          // 16 bits per pixel
  EXPECT_FALSE(broken(4, 0, 4));            // width 0
  EXPECT_FALSE(broken(8, 0, 4));            // height 0
  EXPECT_FALSE(broken(4, 20000, 4));        // too wide
  EXPECT_FALSE(broken(0, 12, 4));           // a short header
  // The header size claims far more bytes than the 64 present.
  EXPECT_FALSE(broken(0, 0xFFFFFFF0u, 4));  // a header past the end
  auto table = uitest::MakeDib(1, 1, 1, {0, 0xFFFFFF}, {1});
  // Byte 32 is the low byte of the colour-count field; a one-bit picture allows at most two
  // colours.
  table[32] = 3;  // three colours for a one-bit picture
  EXPECT_FALSE(ui::ParseDib(table, &s));
}

TEST(Icons, GroupAndImage) {
  // The group is a 6-byte header (reserved, type 1, count) followed by one 14-byte entry per
  // image, 34 bytes here. The width, height, planes, bit count and id are taken from each entry.
  const std::vector<uint8_t> g = uitest::IconGroup({{16, 5}, {32, 6}});
  std::vector<ui::IconGroupEntry> entries;
  ASSERT_TRUE(ui::ParseIconGroup(g, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].width, 32);
  EXPECT_EQ(entries[1].id, 6);
  EXPECT_EQ(entries[0].bitCount, 24);
  for (size_t cut = 0; cut < g.size(); ++cut) {
    EXPECT_FALSE(ui::ParseIconGroup(common::Bytes(g.data(), cut), &entries)) << cut;
  }
  // A 2 x 2 icon: the right column shows the destination.
  auto image = uitest::MakeIconImage(2, {0xFF0000, 0, 0x00FF00, 0}, {0, 1, 0, 1});
  ui::Surface colour;
  std::vector<uint8_t> mask;
  ASSERT_TRUE(ui::ParseIconImage(image, &colour, &mask));
  EXPECT_EQ(colour.at(0, 0), 0xFF0000u);
  EXPECT_EQ(colour.at(0, 1), 0x00FF00u);
  // The mask comes back top row first, one byte per pixel, not as packed bits.
  EXPECT_EQ(mask, (std::vector<uint8_t>{0, 1, 0, 1}));
  for (size_t cut = 0; cut < image.size(); ++cut) {
    EXPECT_FALSE(ui::ParseIconImage(common::Bytes(image.data(), cut), &colour, &mask)) << cut;
  }
}

}  // namespace
