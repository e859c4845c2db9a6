// Pixel probes of the drawing calls, each worked out by hand from the
// drawing rules (end points and right/bottom edges excluded, raster
// operations as bit operations on 0x00RRGGBB pixels).
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tests/support.h"

namespace {

using namespace platform;
using platform::ui::Surface;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr uint32_t kFace = 0xC0C0C0;  // COLOR_BTNFACE, 192 192 192

// A surface with a context over all of it.
struct Canvas {
  explicit Canvas(int w, int h, uint32_t fill = kWhite) : surface(w, h, fill) {
    dc = ui::CreateSurfaceDC(&surface, POINT{0, 0}, surface.bounds());
  }
  ~Canvas() { ui::ReleaseSurfaceDC(dc); }
  uint32_t at(int x, int y) const { return surface.at(x, y); }
  Surface surface;
  HDC dc;
};

// A memory context holding a bitmap of the given pixels (row-major).
struct Picture {
  Picture(int w, int h, const std::vector<uint32_t>& pixels) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s.row(y)[x] = pixels[static_cast<size_t>(y) * w + x];
    }
    bitmap = ui::CreateBitmapFromSurface(std::move(s), nullptr, -1);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Picture() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
};

TEST(Lines, LineToLeavesItsEndPointAndMovesThere) {
  Canvas c(10, 10);
  POINT previous{-1, -1};
  ASSERT_TRUE(MoveToEx(c.dc, 1, 1, &previous));
  EXPECT_EQ(previous.x, 0);
  ASSERT_TRUE(LineTo(c.dc, 5, 1));
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(c.at(x, 1), kBlack) << x;
  EXPECT_EQ(c.at(5, 1), kWhite);
  EXPECT_EQ(c.at(0, 1), kWhite);
  // From (5, 1) down to (5, 4): rows 1, 2, 3.
  ASSERT_TRUE(LineTo(c.dc, 5, 4));
  EXPECT_EQ(c.at(5, 1), kBlack);
  EXPECT_EQ(c.at(5, 3), kBlack);
  EXPECT_EQ(c.at(5, 4), kWhite);
  MoveToEx(c.dc, 0, 0, &previous);
  EXPECT_EQ(previous.x, 5);
  EXPECT_EQ(previous.y, 4);
  // A diagonal: (0,0), (1,1), (2,2), not (3,3).
  LineTo(c.dc, 3, 3);
  EXPECT_EQ(c.at(2, 2), kBlack);
  EXPECT_EQ(c.at(3, 3), kWhite);
  // Leftwards: (8,8) to (6,8) draws 8 and 7.
  MoveToEx(c.dc, 8, 8, nullptr);
  LineTo(c.dc, 6, 8);
  EXPECT_EQ(c.at(8, 8), kBlack);
  EXPECT_EQ(c.at(7, 8), kBlack);
  EXPECT_EQ(c.at(6, 8), kWhite);
}

TEST(Lines, PenColourAndNullPen) {
  Canvas c(6, 3);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, red);
  EXPECT_EQ(old, GetStockObject(BLACK_PEN));
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 3, 0);
  EXPECT_EQ(c.at(2, 0), kRed);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 3, 1);
  EXPECT_EQ(c.at(1, 1), kWhite);
  SelectObject(c.dc, old);
  EXPECT_TRUE(DeleteObject(red));
}

TEST(Rectangles, OutlineInsideBrushAndExcludedEdges) {
  // Rectangle(1, 1, 5, 4): outline columns 1 and 4, rows 1 and 3; inside
  // (2..3, 2); column 5 and row 4 untouched.
  Canvas c(7, 6);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(c.dc, pen);
  HGDIOBJ oldBrush = SelectObject(c.dc, brush);
  ASSERT_TRUE(Rectangle(c.dc, 1, 1, 5, 4));
  const char* expect[6] = {".......", ".RRRR..", ".RBBR..", ".RRRR..", ".......", "......."};
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 7; ++x) {
      const uint32_t want = expect[y][x] == 'R' ? kRed : expect[y][x] == 'B' ? kBlue : kWhite;
      EXPECT_EQ(c.at(x, y), want) << x << "," << y;
    }
  }
  // The null pen: the brush covers [1, 4) x [1, 3).
  Canvas n(7, 6);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  SelectObject(n.dc, brush);
  Rectangle(n.dc, 1, 1, 5, 4);
  EXPECT_EQ(n.at(1, 1), kBlue);
  EXPECT_EQ(n.at(3, 2), kBlue);
  EXPECT_EQ(n.at(4, 1), kWhite);
  EXPECT_EQ(n.at(1, 3), kWhite);
  // The null brush: outline only.
  Canvas h(7, 6);
  SelectObject(h.dc, GetStockObject(NULL_BRUSH));
  Rectangle(h.dc, 1, 1, 5, 4);
  EXPECT_EQ(h.at(1, 1), kBlack);
  EXPECT_EQ(h.at(2, 2), kWhite);
  SelectObject(c.dc, oldPen);
  SelectObject(c.dc, oldBrush);
  SelectObject(n.dc, oldBrush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(Rectangles, FillRectThroughOriginAndClip) {
  // A window-like context: client origin (2, 3), visible part x 2..5, y 3..6.
  Surface s(10, 10, kWhite);
  HDC dc = ui::CreateSurfaceDC(&s, POINT{2, 3}, RECT{2, 3, 6, 7});
  RECT all{-5, -5, 20, 20};
  EXPECT_EQ(FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE)), 1);
  int filled = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      EXPECT_EQ(s.at(x, y), inside ? kFace : kWhite) << x << "," << y;
      filled += inside;
    }
  }
  EXPECT_EQ(filled, 16);
  // Logical (0, 0)-(1, 1) is surface pixel (2, 3) alone; a colour index + 1
  // stands for its brush.
  RECT one{0, 0, 1, 1};
  FillRect(dc, &one, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(s.at(2, 3), 0x000080u);
  EXPECT_EQ(s.at(3, 3), kFace);
  ui::ReleaseSurfaceDC(dc);
}

// The masked picture of the status programs: a 4 x 4 picture whose shape
// (the middle 2 x 2, red) has a black surround, and its mask (shape black,
// surround white), drawn over a button-face brush.
TEST(RasterOperations, MaskAndPictureOverButtonFace) {
  std::vector<uint32_t> picture(16, kBlack), mask(16, kWhite);
  for (int y = 1; y <= 2; ++y) {
    for (int x = 1; x <= 2; ++x) picture[y * 4 + x] = kRed, mask[y * 4 + x] = kBlack;
  }
  Picture pic(4, 4, picture), msk(4, 4, mask);
  Canvas c(6, 6, 0x00FF00);  // a green window
  SelectObject(c.dc, GetSysColorBrush(COLOR_BTNFACE));

  // MERGECOPY: brush AND mask. Surround: 0xC0C0C0 & 0xFFFFFF; shape: & 0.
  ASSERT_TRUE(BitBlt(c.dc, 1, 1, 4, 4, msk.dc, 0, 0, MERGECOPY));
  EXPECT_EQ(c.at(1, 1), kFace);
  EXPECT_EQ(c.at(2, 2), kBlack);
  EXPECT_EQ(c.at(0, 0), 0x00FF00u);  // outside the target
  // SRCPAINT: picture OR destination. Surround: 0 | 0xC0C0C0; shape: red | 0.
  ASSERT_TRUE(BitBlt(c.dc, 1, 1, 4, 4, pic.dc, 0, 0, SRCPAINT));
  for (int y = 1; y <= 4; ++y) {
    for (int x = 1; x <= 4; ++x) {
      const bool shape = x >= 2 && x <= 3 && y >= 2 && y <= 3;
      EXPECT_EQ(c.at(x, y), shape ? kRed : kFace) << x << "," << y;
    }
  }
  EXPECT_EQ(c.at(5, 5), 0x00FF00u);
  // SRCCOPY replaces: the picture itself, black surround and all.
  ASSERT_TRUE(BitBlt(c.dc, 1, 1, 4, 4, pic.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(c.at(1, 1), kBlack);
  EXPECT_EQ(c.at(2, 2), kRed);
  // Any other operation draws nothing.
  EXPECT_FALSE(BitBlt(c.dc, 1, 1, 4, 4, pic.dc, 0, 0, 0x00660046));
}

TEST(RasterOperations, StretchBltDoublesEachPixel) {
  // 2 x 2 (A B / C D) onto 4 x 4: each source pixel becomes a 2 x 2 block.
  const uint32_t A = 0x111111, B = 0x222222, C = 0x333333, D = 0x444444;
  Picture pic(2, 2, {A, B, C, D});
  Canvas c(5, 5);
  ASSERT_TRUE(StretchBlt(c.dc, 0, 0, 4, 4, pic.dc, 0, 0, 2, 2, SRCCOPY));
  const uint32_t want[4][4] = {{A, A, B, B}, {A, A, B, B}, {C, C, D, D}, {C, C, D, D}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.at(x, y), want[y][x]) << x << "," << y;
  }
  EXPECT_EQ(c.at(4, 4), kWhite);
  // Halving takes the pixel nearest each target centre: of A B / C D at
  // 2 x 2 -> 1 x 1 the centre (1, 1) of the source is D.
  Canvas h(1, 1);
  ASSERT_TRUE(StretchBlt(h.dc, 0, 0, 1, 1, pic.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(h.at(0, 0), D);
  EXPECT_FALSE(StretchBlt(c.dc, 0, 0, 0, 4, pic.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_FALSE(StretchBlt(c.dc, 0, 0, 4, 4, pic.dc, 0, 0, -2, 2, SRCCOPY));
}

TEST(RasterOperations, SourceOffTheBitmapLeavesTheDestination) {
  Picture pic(2, 2, {kRed, kRed, kRed, kRed});
  Canvas c(4, 4);
  // Source x 1..3 of a 2-wide bitmap: only source column 1 exists.
  ASSERT_TRUE(BitBlt(c.dc, 0, 0, 3, 1, pic.dc, 1, 0, SRCCOPY));
  EXPECT_EQ(c.at(0, 0), kRed);
  EXPECT_EQ(c.at(1, 0), kWhite);
  EXPECT_EQ(c.at(2, 0), kWhite);
}

TEST(RasterOperations, OverlappingCopyOnOneSurface) {
  // Row 0: 1 2 3 4 0 0; copying x 0..3 to x 2..5 gives 1 2 1 2 3 4.
  Canvas c(6, 1);
  for (int x = 0; x < 4; ++x) c.surface.row(0)[x] = static_cast<uint32_t>(x + 1);
  c.surface.row(0)[4] = c.surface.row(0)[5] = 0;
  ASSERT_TRUE(BitBlt(c.dc, 2, 0, 4, 1, c.dc, 0, 0, SRCCOPY));
  const uint32_t want[6] = {1, 2, 1, 2, 3, 4};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(c.at(x, 0), want[x]) << x;
}

TEST(Objects, MemoryContextBitmapSelectionRules) {
  HBITMAP bitmap = ui::CreateBitmapFromSurface(Surface(3, 2, kRed), nullptr, -1);
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(a);
  ASSERT_NE(a, nullptr);
  HGDIOBJ stock = SelectObject(a, bitmap);
  ASSERT_NE(stock, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  // One context at a time; a selected bitmap is not deleted.
  EXPECT_EQ(SelectObject(b, bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(bitmap));
  ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(GetObjectA(bitmap, 4, &bm), 0);
  EXPECT_EQ(SelectObject(a, stock), bitmap);
  EXPECT_NE(SelectObject(b, bitmap), nullptr);
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_TRUE(DeleteObject(bitmap));
  // A dead handle does nothing.
  EXPECT_EQ(SelectObject(a, bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), 0);
  // A bitmap goes only into memory contexts; window contexts are released,
  // not deleted.
  Canvas c(2, 2);
  HBITMAP other = ui::CreateBitmapFromSurface(Surface(1, 1), nullptr, -1);
  EXPECT_EQ(SelectObject(c.dc, other), nullptr);
  EXPECT_FALSE(DeleteDC(c.dc));
  EXPECT_FALSE(ui::ReleaseSurfaceDC(a));
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_FALSE(DeleteDC(a));
  EXPECT_FALSE(MoveToEx(a, 0, 0, nullptr));
  EXPECT_TRUE(DeleteObject(other));
}

TEST(Objects, StockObjectsSurviveDeletionAndPensWait) {
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_BTNFACE)));
  Canvas c(2, 2, kBlack);
  RECT r{0, 0, 2, 2};
  EXPECT_EQ(FillRect(c.dc, &r, static_cast<HBRUSH>(white)), 1);
  EXPECT_EQ(c.at(1, 1), kWhite);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  SelectObject(c.dc, pen);
  EXPECT_FALSE(DeleteObject(pen));  // still selected
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetStockObject(99), nullptr);
  EXPECT_EQ(FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
}

TEST(SystemColours, ClassicPalette) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_MENU), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RGB(128, 128, 128));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_CAPTIONTEXT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(40), 0u);
  EXPECT_EQ(GetSysColorBrush(40), nullptr);
  // COLORREF is 0x00BBGGRR; surfaces are 0x00RRGGBB.
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(ui::PixelFromColorRef(RGB(1, 2, 3)), 0x010203u);
}

TEST(Contexts, DeviceCapsAndMapping) {
  Canvas c(1, 1);
  EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSX), 96);
  POINT p[2] = {{3, 4}, {-1, 7}};
  EXPECT_TRUE(DPtoLP(c.dc, p, 2));
  EXPECT_EQ(p[0].x, 3);
  EXPECT_EQ(p[1].y, 7);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0);
}

TEST(Bitmaps, LoadBitmapOfEachDepthAndTheDrawRecord) {
  // 2 x 2 pictures, top row first: (A B / C D) in each depth.
  const uint32_t A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0;
  static std::vector<uint8_t> dibs[4];
  dibs[0] = uitest::MakeDib(2, 2, 1, {0x000000, 0xFFFFFF}, {1, 0, 0, 1});
  dibs[1] = uitest::MakeDib(2, 2, 4, {A, B, C, D}, {0, 1, 2, 3});
  dibs[2] = uitest::MakeDib(2, 2, 8, {A, B, C, D}, {0, 1, 2, 3});
  dibs[3] = uitest::MakeDib(2, 2, 24, {}, {A, B, C, D});
  static const ResourceEntry table[] = {
      {"#2", 1, dibs[0].data(), static_cast<uint32_t>(dibs[0].size())},
      {"#2", 4, dibs[1].data(), static_cast<uint32_t>(dibs[1].size())},
      {"#2", 8, dibs[2].data(), static_cast<uint32_t>(dibs[2].size())},
      {"#2", 24, dibs[3].data(), static_cast<uint32_t>(dibs[3].size())},
  };
  HMODULE m = hooks::MakeTestModule("pictures", table, 4);
  const uint32_t want1[4] = {kWhite, kBlack, kBlack, kWhite};
  const uint32_t wantC[4] = {A, B, C, D};
  Canvas c(2, 2);
  std::vector<ui::DrawRecord> record;
  ui::SetDrawRecord(c.dc, &record);
  for (uint16_t id : {1, 4, 8, 24}) {
    HBITMAP b = LoadBitmapA(m, id);
    ASSERT_NE(b, nullptr) << id;
    HDC mem = CreateCompatibleDC(c.dc);
    HGDIOBJ old = SelectObject(mem, b);
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 2, 2, mem, 0, 0, SRCCOPY));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(c.at(i % 2, i / 2), id == 1 ? want1[i] : wantC[i]) << id << " " << i;
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(b));
  }
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[1].module, "pictures");
  EXPECT_EQ(record[1].resourceId, 4);
  EXPECT_EQ(record[1].rop, SRCCOPY);
  EXPECT_EQ(record[1].target.right, 2);
  EXPECT_EQ(LoadBitmapA(m, 2), nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, 1), nullptr);
}

TEST(Surfaces, ResizeKeepsTheTopLeft) {
  Surface s(2, 2, 7);
  s.row(1)[1] = 9;
  s.Resize(3, 1, 5);
  EXPECT_EQ(s.at(0, 0), 7u);
  EXPECT_EQ(s.at(2, 0), 5u);
  s.Resize(3, 3, 5);
  EXPECT_EQ(s.at(1, 1), 5u);
}

TEST(Surfaces, WrittenAsPngAndReadBack) {
  Surface s(3, 2, kWhite);
  s.row(0)[0] = 0x102030;
  s.row(1)[2] = kRed;
  char dir[] = "/tmp/qzpngXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/s.png";
  std::string error;
  ASSERT_TRUE(ui::WriteSurfacePng(s, path, &error)) << error;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(rgb[0], 0x10);
  EXPECT_EQ(rgb[1], 0x20);
  EXPECT_EQ(rgb[2], 0x30);
  EXPECT_EQ(rgb[3], 0xFF);
  EXPECT_EQ(rgb[15], 0xFF);  // (2, 1) red
  EXPECT_EQ(rgb[16], 0x00);
  unlink(path.c_str());
  rmdir(dir);
  EXPECT_FALSE(ui::WriteSurfacePng(s, "/nonexistent/dir/s.png", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
