// Icons: choosing the image of a group, sharing, and drawing as
// (destination AND mask) XOR colour.
#include <gtest/gtest.h>

#include "platform/ui/dc.h"
#include "platform/ui/icon.h"
#include "platform/ui/tests/support.h"

namespace {

using namespace platform;
using platform::ui::Surface;

// An icon of `size`: colour `c` where the mask is clear, the left half
// opaque and the right half transparent (mask set, colour 0).
std::vector<uint8_t> HalfIcon(int size, uint32_t c) {
  std::vector<uint32_t> colours(static_cast<size_t>(size) * size);
  std::vector<uint8_t> mask(colours.size());
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool clear = x < size / 2;
      colours[static_cast<size_t>(y) * size + x] = clear ? c : 0;
      mask[static_cast<size_t>(y) * size + x] = clear ? 0 : 1;
    }
  }
  return uitest::MakeIconImage(size, colours, mask);
}

HMODULE IconModule() {
  static const std::vector<uint8_t> group = uitest::IconGroup({{16, 1}, {32, 2}});
  static const std::vector<uint8_t> small = HalfIcon(16, 0x0000FF);
  static const std::vector<uint8_t> large = HalfIcon(32, 0xFF0000);
  static const ResourceEntry table[] = {{"#14", 1059, group.data(), static_cast<uint32_t>(group.size())},
                                        {"#3", 1, small.data(), static_cast<uint32_t>(small.size())},
                                        {"#3", 2, large.data(), static_cast<uint32_t>(large.size())}};
  static HMODULE m = hooks::MakeTestModule("icons", table, 3);
  return m;
}

TEST(Icons, LoadIconIsThe32PixelImageAndShared) {
  HMODULE m = IconModule();
  HICON a = LoadIconA(m, 1059);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadIconA(m, 1059), a);
  EXPECT_TRUE(DestroyIcon(a));  // shared: still there
  ui::IconPixels px;
  ASSERT_TRUE(ui::GetIconPixels(a, &px));
  EXPECT_EQ(px.colour->width(), 32);
  EXPECT_EQ(px.colour->at(0, 0), 0xFF0000u);
  EXPECT_EQ(LoadIconA(m, 1060), nullptr);
}

TEST(Icons, LoadImagePicksTheSizeAndOwnsItsIcon) {
  HMODULE m = IconModule();
  auto small = static_cast<HICON>(LoadImageA(m, 1059, IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ASSERT_NE(small, nullptr);
  ui::IconPixels px;
  ASSERT_TRUE(ui::GetIconPixels(small, &px));
  EXPECT_EQ(px.colour->width(), 16);
  EXPECT_EQ(px.colour->at(0, 0), 0x0000FFu);
  // 24 pixels: 16 and 32 are equally near and equally deep, so the first
  // listed serves, scaled to 24.
  auto mid = static_cast<HICON>(LoadImageA(m, 1059, IMAGE_ICON, 24, 24, 0));
  ASSERT_TRUE(ui::GetIconPixels(mid, &px));
  EXPECT_EQ(px.colour->width(), 24);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_FALSE(ui::GetIconPixels(small, &px));
  EXPECT_FALSE(DestroyIcon(small));
  EXPECT_TRUE(DestroyIcon(mid));
}

TEST(Icons, DrawIconShowsTheDestinationThroughTheMask) {
  HMODULE m = IconModule();
  HICON icon = LoadIconA(m, 1059);
  Surface s(40, 40, 0x123456);
  HDC dc = ui::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
  std::vector<ui::DrawRecord> record;
  ui::SetDrawRecord(dc, &record);
  ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
  EXPECT_EQ(s.at(4, 4), 0xFF0000u);  // opaque: (d AND 0) XOR red
  EXPECT_EQ(s.at(19, 35), 0xFF0000u);
  EXPECT_EQ(s.at(20, 4), 0x123456u);  // transparent: (d AND ~0) XOR 0
  EXPECT_EQ(s.at(3, 4), 0x123456u);   // outside
  EXPECT_EQ(s.at(4, 36), 0x123456u);
  ASSERT_EQ(record.size(), 1u);
  EXPECT_TRUE(record[0].icon);
  EXPECT_EQ(record[0].resourceId, 1059);
  EXPECT_EQ(record[0].target.bottom, 36);
  // At half size, the left 8 columns.
  ASSERT_TRUE(ui::DrawIconSized(dc, 0, 0, icon, 16, 16));
  EXPECT_EQ(s.at(7, 0), 0xFF0000u);
  EXPECT_EQ(s.at(8, 0), 0x123456u);
  ui::ReleaseSurfaceDC(dc);
  EXPECT_FALSE(DrawIcon(dc, 0, 0, icon));
}

TEST(Icons, SystemIcons) {
  Surface s(32, 32, 0x00FF00);
  HDC dc = ui::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
  for (uint16_t id : {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION}) {
    HICON icon = LoadIconA(nullptr, id);
    ASSERT_NE(icon, nullptr) << id;
    EXPECT_EQ(LoadIconA(nullptr, id), icon);
    ASSERT_TRUE(DrawIcon(dc, 0, 0, icon));
    EXPECT_EQ(s.at(0, 0), 0x00FF00u) << id;  // the corners show through
  }
  // The warning triangle is yellow inside.
  s.Fill(s.bounds(), 0x00FF00);
  DrawIcon(dc, 0, 0, LoadIconA(nullptr, IDI_WARNING));
  EXPECT_EQ(s.at(16, 26), 0xFFFF00u);
  EXPECT_EQ(LoadIconA(nullptr, 1), nullptr);
  ui::ReleaseSurfaceDC(dc);
}

}  // namespace
