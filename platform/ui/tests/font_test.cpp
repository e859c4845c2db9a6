// Fonts: the fixed-metrics font worked by hand, and the system font's
// properties (sizes, measuring consistent with drawing), with its static
// data released at exit so the leak checker sees none.
#include <gtest/gtest.h>

#include "platform/ui/codepage.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"

namespace {

using namespace platform;
using platform::ui::Surface;

class FixedFont : public ::testing::Test {
 protected:
  void SetUp() override { hooks::UseFixedFont(true); }
};

TEST_F(FixedFont, MetricsAtAnyHeight) {
  Surface s(4, 4);
  HDC dc = ui::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
  HFONT big = CreateFontA(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  ASSERT_NE(big, nullptr);
  for (HGDIOBJ font : {static_cast<HGDIOBJ>(big), GetStockObject(SYSTEM_FONT)}) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmAscent, 10);
    EXPECT_EQ(tm.tmDescent, 3);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    SelectObject(dc, old);
  }
  EXPECT_EQ(ui::TextWidth(ui::FaceOf(big), "Hello"), 30);
  EXPECT_EQ(ui::TextWidth(ui::FaceOf(big), ""), 0);
  EXPECT_TRUE(DeleteObject(big));
  TEXTMETRICA tm{};
  EXPECT_FALSE(GetTextMetricsA(dc, nullptr));
  ui::ReleaseSurfaceDC(dc);
  EXPECT_FALSE(GetTextMetricsA(dc, &tm));
}

TEST_F(FixedFont, DrawsABoxPerVisibleCharacter) {
  // "a b" at (1, 0): cells x 1..6, 7..12 (blank), 13..18. The first box's
  // outline: columns 2 and 5, rows 2 and 9.
  Surface s(20, 13, 0xFFFFFF);
  HDC dc = ui::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
  ASSERT_TRUE(ui::DrawTextAt(dc, 1, 0, "a b", RGB(0, 0, 0)));
  EXPECT_EQ(s.at(2, 2), 0u);
  EXPECT_EQ(s.at(5, 9), 0u);
  EXPECT_EQ(s.at(3, 5), 0xFFFFFFu);   // inside the box
  EXPECT_EQ(s.at(6, 2), 0xFFFFFFu);   // the cell's right column
  EXPECT_EQ(s.at(2, 10), 0xFFFFFFu);  // below the ascent
  EXPECT_EQ(s.at(9, 2), 0xFFFFFFu);   // the blank
  EXPECT_EQ(s.at(14, 2), 0u);
  ui::ReleaseSurfaceDC(dc);
}

TEST_F(FixedFont, DoubleByteCharacterTakesTwoCells) {
  hooks::SetAnsiCodePage(932);
  EXPECT_EQ(ui::TextWidth(ui::FaceOf(nullptr), "\x82\xa0x"), 18);
  hooks::SetAnsiCodePage(0);
  EXPECT_EQ(ui::TextWidth(ui::FaceOf(nullptr), "\x82\xa0x"), 18);  // three single bytes
}

class SystemFont : public ::testing::Test {
 protected:
  void SetUp() override { hooks::UseFixedFont(false); }
  void TearDown() override { hooks::UseFixedFont(true); }
};

TEST_F(SystemFont, PixelHeightsAndMeasuring) {
  Surface s(200, 40, 0xFFFFFF);
  HDC dc = ui::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
  TEXTMETRICA def{};
  ASSERT_TRUE(GetTextMetricsA(dc, &def));
  if (def.tmAveCharWidth == 6 && def.tmHeight == 13) GTEST_SKIP() << "DejaVu Sans is not installed";
  // The default is 11 pixels of character height: the cell is taller.
  EXPECT_GE(def.tmHeight, 11);
  EXPECT_EQ(def.tmHeight, def.tmAscent + def.tmDescent);
  EXPECT_EQ(def.tmInternalLeading, def.tmHeight - 11);
  HFONT f20 = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  HFONT cell = CreateFontA(def.tmHeight, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "X");
  SelectObject(dc, f20);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  EXPECT_GT(tm.tmHeight, def.tmHeight);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
  // A positive height is the cell height.
  SelectObject(dc, cell);
  GetTextMetricsA(dc, &tm);
  EXPECT_NEAR(tm.tmHeight, def.tmHeight, 1);
  // Widths add up character by character; proportional: "i" is narrower
  // than "W".
  const ui::TextFace& face = ui::FaceOf(f20);
  EXPECT_FALSE(face.fixed());
  EXPECT_EQ(ui::TextWidth(face, "iW"), face.Advance("i") + face.Advance("W"));
  EXPECT_LT(face.Advance("i"), face.Advance("W"));
  // Drawing marks pixels only inside the measured box and the clip.
  SelectObject(dc, f20);
  GetTextMetricsA(dc, &tm);
  const int w = ui::TextWidth(face, "Hello");
  ASSERT_TRUE(ui::DrawTextAt(dc, 5, 5, "Hello", RGB(0, 0, 0)));
  int marked = 0, outside = 0;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      if (s.at(x, y) == 0xFFFFFFu) continue;
      ++marked;
      if (x < 4 || x > 5 + w + 1 || y < 5 || y >= 5 + tm.tmHeight + 1) ++outside;
      EXPECT_EQ(s.at(x, y) >> 24, 0u);
    }
  }
  EXPECT_GT(marked, 20);
  EXPECT_EQ(outside, 0);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  EXPECT_TRUE(DeleteObject(f20));
  EXPECT_TRUE(DeleteObject(cell));
  ui::ReleaseSurfaceDC(dc);
}

TEST_F(SystemFont, BoldIsWider) {
  HFONT normal = CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Any");
  HFONT bold = CreateFontA(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Any");
  const ui::TextFace& n = ui::FaceOf(normal);
  const ui::TextFace& b = ui::FaceOf(bold);
  if (n.fixed()) GTEST_SKIP() << "DejaVu Sans is not installed";
  EXPECT_GT(ui::TextWidth(b, "mmmm"), ui::TextWidth(n, "mmmm"));
  EXPECT_EQ(b.Metrics().tmWeight, FW_BOLD);
  DeleteObject(normal);
  DeleteObject(bold);
}

}  // namespace
