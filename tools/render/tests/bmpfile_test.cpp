// The render command's bitmap reading: which files are read, what each
// refusal says, the masks of every header form, and band reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "tools/render/bmpfile.h"
#include "tools/render/tests/bmpbuild.h"

namespace {

using rendertest::BmpSpec;
using rendertest::BuildBmp;

// Passes the vector's own length as the file size, so a case that cuts the vector makes the parser
// see a shorter file, not one with missing bytes past a larger stated size.
bool Parse(const std::vector<uint8_t>& file, render::BmpInfo* info, std::string* error) {
  return render::ParseBmp(file, file.size(), info, error);
}

// One malformed file and the piece of the refusal it must produce; `says` only has to appear
// somewhere inside the error, so a case can pin a whole sentence or just a key phrase.
struct Refusal {
  const char* what;
  std::function<std::vector<uint8_t>()> file;
  const char* says;
};

// Takes the bytes by value and truncates them, so a file built whole can be made to end
// mid-header, mid-table or mid-pixels at a chosen byte.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t size) {
  b.resize(size);
  return b;
}

// Starts from the BmpSpec defaults (4 by 2, 24 bits, 40-byte header, no table) and changes only
// what the case is about, so every other field stays valid.
BmpSpec With(std::function<void(BmpSpec&)> f) {
  BmpSpec s;
  f(s);
  return s;
}

// Entry i has red, green and blue all equal to i (i = 2 gives 0x020202); 256 entries of 4 bytes
// fill 1024 bytes, which is why the tables below end at byte 54 + 1024 = 1078.
std::vector<uint32_t> Gray256() {
  std::vector<uint32_t> t;
  for (uint32_t i = 0; i < 256; ++i) t.push_back(i * 0x010101);
  return t;
}

// Each expected message carries its own worked numbers: the core case's 16 entries of 3 bytes from
// byte 26 end at 26 + 48 = 74, and the default 24-bit picture's 2 rows of 12 bytes from byte 54
// end at 78.
TEST(BmpFile, RefusesWhatItDoesNotReadAndSaysWhat) {
  const Refusal cases[] = {
      {"not a bitmap", [] { return testsupport::TextBytes("XXhello, this is text"); }, "not a bitmap file"},
      {"cut in the file header", [] { return Cut(BuildBmp({}), 9); }, "inside its file header"},
      {"cut in the information header", [] { return Cut(BuildBmp({}), 30); }, "inside its information header"},
      {"OS/2 2.x header", [] { return BuildBmp(With([](BmpSpec& s) { s.headerSize = 16; })); },
       "header of 16 bytes is not read (12, 40, 52, 56, 108 or 124 are)"},
      {"core header of 16 bits", [] { return rendertest::BuildCoreBmp(4, 2, 16, {}, nullptr); },
       "16 bits per pixel are not read with the 12-byte core header (1, 4, 8 or 24 are)"},
      {"core header cut short", [] { return Cut(rendertest::BuildCoreBmp(4, 2, 24, {}, nullptr), 20); },
       "inside its core header"},
      {"core palette cut short",
       [] { return Cut(rendertest::BuildCoreBmp(4, 2, 4, std::vector<uint32_t>(16, 0), nullptr), 60); },
       "inside its colour table (60 bytes, 16 entries from byte 26 end at byte 74)"},
      {"huge header size",
       [] {
         // Byte 14 holds the information header's size; 0x7FFFFFF0 is 2147483632, the number the
         // refusal must print.
         auto b = BuildBmp({});
         testsupport::PutLe32(b, 14, 0x7FFFFFF0u);
         return b;
       },
       "header of 2147483632 bytes is not read"},
      {"zero width", [] { return BuildBmp(With([](BmpSpec& s) { s.width = 0; })); }, "out of range"},
      {"zero height", [] { return BuildBmp(With([](BmpSpec& s) { s.height = 0; })); }, "out of range"},
      {"negative width", [] { return BuildBmp(With([](BmpSpec& s) { s.width = -4; })); }, "out of range"},
      {"huge width",
       [] {
         // The file is cut to 200 bytes, yet the expected message is the range refusal, not a
         // short-data one.
         return Cut(BuildBmp(With([](BmpSpec& s) {
                      s.width = 32768;
                      s.height = 1;
                    })),
                    200);
       },
       "out of range"},
      {"huge height",
       [] {
         // As above, with the height past range and the file cut to 200 bytes.
         return Cut(BuildBmp(With([](BmpSpec& s) {
                      s.height = 40000;
                      s.width = 1;
                    })),
                    200);
       },
       "out of range"},
      {"2 bits per pixel", [] { return BuildBmp(With([](BmpSpec& s) { s.bits = 2; })); },
       "2 bits per pixel are not read"},
      {"0 bits per pixel", [] { return BuildBmp(With([](BmpSpec& s) { s.bits = 0; })); },
       "0 bits per pixel are not read"},
      {"RLE8 of 4 bits",
       [] {
         // The two stream bytes 0, 1 are the run-length end-of-bitmap escape, so only the pairing
         // of compression 1 with 4-bit pixels is at fault.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 4;
           s.compression = 1;
           s.stream = {0, 1};
         }));
       },
       "RLE8 compression (compression 1) is for 8-bit pixels, not 4"},
      {"RLE4 of 8 bits",
       [] {
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 8;
           s.compression = 2;
           s.stream = {0, 1};
         }));
       },
       "RLE4 compression (compression 2) is for 4-bit pixels, not 8"},
      {"top-down RLE8",
       [] {
         // Height -2 marks a top-down picture; the refusal quotes that height.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 8;
           s.height = -2;
           s.compression = 1;
           s.stream = {0, 1};
         }));
       },
       "RLE8 bitmaps are stored bottom-up: a top-down one (height -2) is not read"},
      {"RLE8 stream longer than the file",
       [] {
         // The pixel offset is 54 + 1024 = 1078 and the file holds the 2 real stream bytes, ending
         // at 1080, but sizeImage claims 10, which would end at 1088.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 8;
           s.compression = 1;
           s.table = Gray256();
           s.stream = {0, 1};
           s.sizeImage = 10;
         }));
       },
       "pixel data cut short (the 10-byte RLE8 stream from byte 1078 ends at byte 1088, the file has 1080)"},
      {"JPEG", [] { return BuildBmp(With([](BmpSpec& s) { s.compression = 4; })); },
       "JPEG compressed bitmaps (compression 4) are not read by this command"},
      {"bit fields on 24 bits",
       [] {
         // Compression 3 with 24-bit pixels; bit fields are refused at this depth whatever the
         // masks.
         return BuildBmp(With([](BmpSpec& s) {
           s.compression = 3;
           s.masks = {0xFF, 0xFF00, 0xFF0000};
         }));
       },
       "bit-field rows of 24 bits"},
      {"bit fields without masks",
       [] {
         // With no masks written, the pixel offset falls right after the 40-byte header, with no
         // three masks between.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 16;
           s.compression = 3;
         }));
       },
       "without its colour masks"},
      {"cut in the masks",
       [] {
         // The masks sit at bytes 54 to 66; a cut at 60 ends the file partway through the second
         // mask.
         return Cut(BuildBmp(With([](BmpSpec& s) {
                      s.bits = 16;
                      s.compression = 3;
                      s.masks = {0xF800, 0x07E0, 0x001F};
                    })),
                    60);
       },
       "inside its colour masks"},
      {"empty mask",
       [] {
         // An all-zero red mask has no run of bits at all.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 16;
           s.compression = 3;
           s.masks = {0, 0x07E0, 0x001F};
         }));
       },
       "the red mask 0x00000000 is not one run"},
      {"mask with a gap",
       [] {
         // Green 0x07E1 has bit 0 apart from bits 5 to 10; blue 0x001E leaves bit 0 free, so the
         // gap is the only fault.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 16;
           s.compression = 3;
           s.masks = {0xF800, 0x07E1, 0x001E};
         }));
       },
       "the green mask 0x000007E1"},
      {"mask past a 16-bit pixel",
       [] {
         // Red covers bits 16 to 20, past the 16 bits a pixel has.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 16;
           s.compression = 3;
           s.masks = {0x1F0000, 0x07E0, 0x001F};
         }));
       },
       "the red mask 0x001F0000"},
      {"overlapping masks",
       [] {
         // Red 0xFFFF00 shares bits 8 to 15 with green 0xFF00.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 32;
           s.compression = 3;
           s.masks = {0xFFFF00, 0xFF00, 0xFF};
         }));
       },
       "overlap"},
      {"cut in the colour table",
       [] {
         return Cut(BuildBmp(With([](BmpSpec& s) {
                      s.bits = 8;
                      s.table = Gray256();
                    })),
                    54 + 100);
       },
       "inside its colour table (154 bytes, 256 entries from byte 54 end at byte 1078)"},
      {"pixel offset inside the headers", [] { return BuildBmp(With([](BmpSpec& s) { s.offset = 20; })); },
       "pixel offset 20 points inside the headers, which end at byte 54"},
      {"pixel offset inside the colour table",
       [] {
         // Two 4-byte entries make the headers and table end at 54 + 8 = 62; offset 58 lands
         // inside the table.
         return BuildBmp(With([](BmpSpec& s) {
           s.bits = 1;
           s.table = {0, 0xFFFFFF};
           s.offset = 58;
         }));
       },
       "pixel offset 58 points inside the headers and colour table, which end at byte 62"},
      {"pixel data one byte short",
       [] {
         auto b = BuildBmp({});
         return Cut(b, b.size() - 1);
       },
       "pixel data cut short (2 rows of 12 bytes from byte 54 end at byte 78, the file has 77)"},
      {"a picture of one row one byte short",
       [] {
         // With one row the message uses the singular "row" and "ends".
         auto b = BuildBmp(With([](BmpSpec& s) { s.height = 1; }));
         return Cut(b, b.size() - 1);
       },
       "pixel data cut short (1 row of 12 bytes from byte 54 ends at byte 66, the file has 65)"},
      {"cut in a colour table of one entry",
       [] {
         // A single 4-byte entry runs from 54 to 58; the cut at 56 splits it, and the message is
         // singular again.
         return Cut(BuildBmp(With([](BmpSpec& s) {
                      s.bits = 1;
                      s.table = {0};
                      s.clrUsed = 1;
                    })),
                    54 + 2);
       },
       "inside its colour table (56 bytes, 1 entry from byte 54 ends at byte 58)"},
      {"height lying",
       [] {
         // Byte 22 is the height field (14 + 4 for the header size + 4 for the width); 100 rows of
         // 12 bytes need far more than the 2 rows written.
         auto b = BuildBmp({});
         testsupport::PutLe32(b, 22, 100);
         return b;
       },
       "pixel data cut short (100 rows"},
      {"offset past the end",
       [] {
         // Byte 10 is the pixel offset; 0xFFFFFFF0 plus even 24 bytes of pixels exceeds 32 bits,
         // and the expected refusal is still short data.
         auto b = BuildBmp({});
         testsupport::PutLe32(b, 10, 0xFFFFFFF0u);
         return b;
       },
       "pixel data cut short"},
  };
  // Each case builds its file afresh by calling c.file().
  for (const Refusal& c : cases) {
    render::BmpInfo info;
    std::string error;
    EXPECT_FALSE(Parse(c.file(), &info, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  // The most negative height is refused, not negated.
  auto b = BuildBmp({});
  // Read as int32 this height is INT_MIN, whose negation has no int32 value.
  testsupport::PutLe32(b, 22, 0x80000000u);
  render::BmpInfo info;
  std::string error;
  EXPECT_FALSE(Parse(b, &info, &error));
  EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

TEST(BmpFile, ReadsPlainDepthsWithTheirTables) {
  render::BmpInfo info;
  std::string error;
  // 8 bits with two entries in use: those two copied, the rest black.
  ASSERT_TRUE(Parse(BuildBmp(With([](BmpSpec& s) {
                      s.bits = 8;
                      s.clrUsed = 2;
                      s.table = {0x112233, 0x445566};
                      s.height = -3;
                    })),
                    &info, &error))
      << error;
  // The -3 height gives a top-down picture whose height reads back as 3; 4 pixels of 8 bits make a
  // 4-byte row.
  EXPECT_TRUE(info.topDown);
  EXPECT_EQ(info.height, 3);
  EXPECT_EQ(info.rowBytes, 4u);
  // Only the two written entries follow the header, so pixels start at 54 + 2 * 4 = 62.
  EXPECT_EQ(info.pixelOffset, 62u);
  // The table always comes back as 256 entries of 4 bytes, blue first: entry 0 (0x112233) gives
  // byte 0 = 0x33 and byte 2 = 0x11, entry 1 gives byte 6 = 0x44, and entry 2 is black.
  ASSERT_EQ(info.colourTable.size(), 1024u);
  EXPECT_EQ(info.colourTable[0], 0x33);
  EXPECT_EQ(info.colourTable[2], 0x11);
  EXPECT_EQ(info.colourTable[6], 0x44);
  EXPECT_EQ(info.colourTable[8], 0);
  EXPECT_FALSE(info.expandMasks);
  // 16 bits without masks: the 5-5-5 layout of the 16-bit readers.
  ASSERT_TRUE(Parse(BuildBmp(With([](BmpSpec& s) { s.bits = 16; })), &info, &error)) << error;
  // 0x7C00 is the 5-5-5 red mask, and 7 is the right shift taking it to 0xF8, its five bits at the
  // top of a byte.
  EXPECT_EQ(info.layout16[0], 0x7C00);
  EXPECT_EQ(info.layout16[3], 7);
  EXPECT_FALSE(info.expandMasks);
  EXPECT_EQ(info.ReaderBits(), 16);
}

TEST(BmpFile, AppliesTheMasksOfEveryHeaderForm) {
  struct Case {
    uint32_t headerSize;
    uint16_t bits;
    std::vector<uint32_t> masks;
    bool expand;
    uint16_t redShift1;  // of the 16-bit layout when not expanded
  } cases[] = {
      {40, 16, {0xF800, 0x07E0, 0x001F}, false, 8},   // 5-6-5 after the header
      {52, 16, {0xF800, 0x07E0, 0x001F}, false, 8},   // inside a 52-byte header
      {108, 16, {0x7C00, 0x03E0, 0x001F}, false, 7},  // 5-5-5 inside a V4 header
      {124, 16, {0xF800, 0x07E0, 0x001F}, false, 8},  // V5
      {124, 16, {0x001F, 0x07E0, 0xF800}, true, 0},   // blue on top: expanded
      {108, 16, {0x0F00, 0x00F0, 0x000F}, true, 0},   // 4-4-4
      {40, 32, {0xFF0000, 0xFF00, 0xFF}, false, 0},   // the plain 32-bit order
      {124, 32, {0xFF0000, 0xFF00, 0xFF}, false, 0},
      {108, 32, {0xFF, 0xFF00, 0xFF0000}, true, 0},     // red in the low byte
      {56, 32, {0x3FF00000, 0xFFC00, 0x3FF}, true, 0},  // 10-10-10
  };
  for (const Case& c : cases) {
    render::BmpInfo info;
    std::string error;
    const auto file = BuildBmp(With([&](BmpSpec& s) {
      s.headerSize = c.headerSize;
      s.bits = c.bits;
      s.compression = 3;
      s.masks = c.masks;
    }));
    ASSERT_TRUE(Parse(file, &info, &error)) << c.headerSize << " " << error;
    EXPECT_EQ(info.expandMasks, c.expand) << c.headerSize << " " << c.masks[0];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(info.masks[i], c.masks[i]);
    // The 16-bit layout is checked only when unexpanded: 0xF800 needs a shift of 8 and 0x7C00 one
    // of 7 to reach the top of a byte.
    if (c.bits == 16 && !c.expand) {
      EXPECT_EQ(info.layout16[0], c.masks[0]);
      EXPECT_EQ(info.layout16[3], c.redShift1);
    }
    // Expanded pixels are read as 24-bit blue, green, red; the rest keep the file's depth.
    EXPECT_EQ(info.ReaderBits(), c.expand ? 24 : c.bits);
    // A 40-byte header is followed by three 4-byte masks (14 + 40 + 12 = 66); larger headers hold
    // the masks, so 108 gives 14 + 108 = 122.
    EXPECT_EQ(info.pixelOffset, 14u + c.headerSize + (c.headerSize == 40 ? 12 : 0));
  }
}

TEST(BmpFile, ExpandsBitFieldsByRepeatingEachFieldsBits) {
  // 16 bits, blue on top (5), green (6), red at the bottom (5).
  const uint32_t m16[3] = {0x001F, 0x07E0, 0xF800};
  const uint8_t p16[] = {0x1F, 0x00, 0x10, 0x80, 0x20, 0x04};  // 0x001F, 0x8010, 0x0420
  uint8_t bgr[9];
  // Three 16-bit pixels in, three blue-green-red triples out; masks are given in red, green, blue
  // order.
  render::ExpandBitFields(p16, 3, 16, m16, bgr);
  // 0x001F: red 31 -> 255. 0x8010: blue 16 and red 16 -> 16 << 3 | 16 >> 2 = 132.
  // 0x0420: green 33 -> 33 << 2 | 33 >> 4 = 134.
  const uint8_t want16[9] = {0, 0, 255, 132, 0, 132, 0, 134, 0};
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 9), std::vector<uint8_t>(want16, want16 + 9));
  // 32 bits, 10-10-10: the top 8 bits of each field.
  const uint32_t m32[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
  // Red 0x3FF, green 0x200, blue 0x001, written little-endian below; keeping the top 8 of 10 bits
  // gives 255, 128 and 0.
  const uint32_t v = (0x3FFu << 20) | (0x200u << 10) | 0x001u;
  const uint8_t p32[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  render::ExpandBitFields(p32, 1, 32, m32, bgr);
  EXPECT_EQ(bgr[0], 0);
  EXPECT_EQ(bgr[1], 128);
  EXPECT_EQ(bgr[2], 255);
  // A 2-bit field: 2 -> 10101010.
  const uint32_t m2[3] = {0x3, 0xC, 0x30};
  // Red field 2, green 1, blue 3 in one byte (0x36); repeating the bits gives green 01 -> 0x55 and
  // blue 11 -> 0xFF.
  const uint8_t p2[2] = {0x02 | (0x1 << 2) | (0x3 << 4), 0};
  render::ExpandBitFields(p2, 1, 16, m2, bgr);
  EXPECT_EQ(bgr[2], 0xAA);
  EXPECT_EQ(bgr[1], 0x55);
  EXPECT_EQ(bgr[0], 0xFF);
}

TEST(BmpFile, ReadsBandsTopRowFirstInBothRowOrders) {
  char dir[] = "/tmp/render-bmp-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Sign 1 writes a bottom-up file, -1 a top-down one; the same reads must give the same rows.
  for (int32_t sign : {1, -1}) {
    const std::string path = std::string(dir) + "/rows.bmp";
    rendertest::WriteFile(path, BuildBmp(With([&](BmpSpec& s) {
                            s.width = 2;
                            s.height = 5 * sign;
                            // Every byte of picture row y is 10 + y, so a band's first byte names
                            // the row it came from.
                            s.row = [](int32_t y) { return std::vector<uint8_t>(6, uint8_t(10 + y)); };
                          })));
    render::BmpReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, &error)) << error;
    // Three rows at a stride of 8, the padded size of 2 pixels of 24 bits (6 bytes rounded up to
    // 4-byte words).
    std::vector<uint8_t> band(3 * 8, 0);
    // Rows 1 to 3 counted from the top, stored top row first, so band row r starts with 11 + r in
    // either file order.
    ASSERT_TRUE(reader.ReadRows(1, 3, band.data(), &error)) << error;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(band[r * 8], 11 + r) << sign;
    ASSERT_TRUE(reader.ReadRows(4, 1, band.data(), &error)) << error;
    EXPECT_EQ(band[0], 14);
    std::remove(path.c_str());
  }
  rmdir(dir);
}

TEST(BmpFile, RefusesFoldersAndDevices) {
  render::BmpReader reader;
  std::string error;
  // A fresh reader for each refusal; only the error string is reused, and each check looks for its
  // own phrase.
  EXPECT_FALSE(reader.Open("/tmp", &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  render::BmpReader device;
  // /dev/zero is a character device, so it fails as not a regular file rather than as a folder.
  EXPECT_FALSE(device.Open("/dev/zero", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  render::BmpReader missing;
  EXPECT_FALSE(missing.Open("/nonexistent/x.bmp", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
