// Run-length, core-header and top-down bitmaps through the render command:
// small pictures made by hand, whose pixels are worked out by hand from the
// stream (digits are palette indexes, the picture's top row first), each
// rendered with --rgb and compared pixel for pixel with its expected
// picture: colour-matched RGB turns each colour on its own, so the expected
// picture's pixels are the colours the command gives the palette's entries
// stored plainly in 24 bits. Cut and malformed streams are refused with one
// line and leave no output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/module.h"
#include "tools/render/bmpfile.h"
#include "tools/render/tests/bmpbuild.h"
#include "tools/render/tests/runrender.h"

namespace render_reading_test {

using rendertest::BmpSpec;
using rendertest::BuildBmp;
using rendertest::RenderRoot;
using rendertest::RunRender;
using testsupport::ByteList;

// Palette entries 0x00RRGGBB; index 3 is the white the decoder gives the
// pixels a stream skips.
const std::vector<uint32_t> kPalette = {0x0A141E, 0xC82828, 0x28A03C, 0xFFFFFF, 0x283CC8};
// The same without a white entry: skipped pixels take index 0.
const std::vector<uint32_t> kNoWhite = {0x0A141E, 0xC82828, 0x28A03C, 0x808080, 0x283CC8};

std::vector<uint8_t> RunLength(uint16_t bits, int32_t width, int32_t height, const std::vector<uint8_t>& stream,
                               const std::vector<uint32_t>& palette = kPalette) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.compression = bits == 8 ? 1 : 2;
  s.table = palette;
  s.clrUsed = static_cast<uint32_t>(palette.size());
  s.stream = stream;
  return BuildBmp(s);
}

std::vector<uint8_t> Bgr(uint32_t colour) {
  return {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16)};
}

// What --rgb makes of each colour of both palettes: a plain 24-bit strip of
// them, rendered once.
std::map<uint32_t, std::vector<uint8_t>> RenderedColours(RenderRoot& root) {
  std::vector<uint32_t> colours = kPalette;
  colours.insert(colours.end(), kNoWhite.begin(), kNoWhite.end());
  BmpSpec s;
  s.width = static_cast<int32_t>(colours.size());
  s.height = 1;
  s.row = [&](int32_t) {
    std::vector<uint8_t> r;
    for (uint32_t c : colours) {
      const auto b = Bgr(c);
      r.insert(r.end(), b.begin(), b.end());
    }
    return r;
  };
  rendertest::WriteFile(root.Path("colours.bmp"), BuildBmp(s));
  const auto r = RunRender({"--rgb", "--input", root.Path("colours.bmp"), "--out", root.Path("colours")});
  EXPECT_EQ(r.code, 0) << r.Text();
  rendertest::Picture p;
  EXPECT_TRUE(rendertest::ReadPng(root.Path("colours/preview.png"), &p));
  std::map<uint32_t, std::vector<uint8_t>> rendered;
  for (int x = 0; x < p.width; ++x) {
    rendered[colours[static_cast<size_t>(x)]] = {p.At(x, 0, 0), p.At(x, 0, 1), p.At(x, 0, 2)};
  }
  return rendered;
}

// Renders `bytes` with --rgb (and `args`): its preview must be the expected
// rows (digits: palette indexes, top row first) in the rendered colours.
// The summary is returned.
std::string RendersAs(RenderRoot& root, const std::map<uint32_t, std::vector<uint8_t>>& colours,
                      const std::string& name, const std::vector<uint8_t>& bytes,
                      const std::vector<std::string>& expected, const std::vector<uint32_t>& palette,
                      const std::vector<std::string>& args = {}) {
  const std::string input = root.Path(name + ".bmp");
  const std::string out = root.Path(name + ".out");
  rendertest::WriteFile(input, bytes);
  std::vector<std::string> a = {"--rgb", "--input", input, "--out", out};
  a.insert(a.end(), args.begin(), args.end());
  const auto r = RunRender(a);
  EXPECT_EQ(r.code, 0) << name << "\n" << r.Text();
  rendertest::Picture got;
  EXPECT_TRUE(rendertest::ReadPng(out + "/preview.png", &got)) << name;
  std::vector<uint8_t> want;
  for (const std::string& row : expected) {
    for (char c : row) {
      const auto& rgb = colours.at(palette[static_cast<size_t>(c - '0')]);
      want.insert(want.end(), rgb.begin(), rgb.end());
    }
  }
  EXPECT_EQ(got.width, static_cast<int>(expected[0].size())) << name;
  EXPECT_EQ(got.height, static_cast<int>(expected.size())) << name;
  EXPECT_TRUE(got.pixels == want) << name << ": the pixels differ from the expected picture";
  return r.Text();
}

TEST(RunLengthBitmaps, EachRuleGivesTheHandWorkedPixels) {
  RenderRoot root;
  const auto colours = RenderedColours(root);
  struct Case {
    const char* name;
    uint16_t bits;
    std::vector<uint8_t> stream;        // bottom row first
    std::vector<std::string> expected;  // top row first
    std::vector<uint32_t> palette = kPalette;
  };
  const std::vector<uint8_t> runs = ByteList({5, 1, 0, 0,  // bottom row: five of 1, end of line (the rest white)
                                              8, 2, 0,
                                              0,     // a full row of 2, and the end of line right after it is its own
                                              0, 0,  // a row of nothing but an end of line: white
                                              3, 4, 5, 0,  // three of 4, five of 0
                                              0, 1});      // end of bitmap
  const Case cases[] = {
      {"encoded-runs-and-ends-of-line", 8, runs, {"44400000", "33333333", "22222222", "11111333"}},
      {"no-white-entry", 8, runs, {"44400000", "00000000", "22222222", "11111000"}, kNoWhite},
      {"absolute-runs-and-end-of-bitmap",
       8,
       ByteList({0, 3, 1, 2, 4, 0xEE,  // three values and their pad byte
                 5, 0,                 // five of 0: the row is full
                 0, 4, 4, 2, 1, 0,     // four values, no pad
                 2, 1, 0, 0,           // two of 1, end of line
                 2, 2, 0, 1}),         // two of 2, end of bitmap: the rest white, the top row white
       {"33333333", "22333333", "42101133", "12400000"}},
      {"deltas",
       8,
       ByteList({2, 1, 0, 2, 3, 0, 3, 2,  // two of 1, three pixels on, three of 2
                 1, 4, 0, 2, 2, 1,        // one of 4, then two pixels right and one row up
                 5, 0,                    // five of 0 from pixel 3 of that row
                 0, 0,                    // its end of line, taken as its own
                 8, 1, 0, 1}),
       {"11111111", "33300000", "43333333", "11333222"}},
      // Four bits, seven pixels: a row holds eight nibbles, the last one
      // outside the picture.
      {"four-bits",
       4,
       ByteList({5, 0x12,                          // 1 2 1 2 1
                 0, 3,    0x34, 0x10,              // 3 4 (1): three values in two bytes, no pad
                 0, 5,    0x40, 0x12, 0x30, 0xEE,  // 4 0 1 2 3: three bytes and a pad
                 0, 2,    1,    0,                 // one pixel on
                 1, 0x20,                          // one of 2
                 0, 0,    0,    1}),
       {"4012332", "1212134"}},
      // No end of bitmap: the stream ends once the last row's pixels came
      // (the row's last two pixels, past the picture's width, are its pad).
      {"ends-with-the-stream",
       8,
       ByteList({6, 1, 0, 0,  // six of 1, end of line
                 6, 2}),      // six of 2, and the stream ends
       {"222222", "111111"}},
  };
  for (const Case& c : cases) {
    const int32_t width = static_cast<int32_t>(c.expected[0].size());
    const int32_t height = static_cast<int32_t>(c.expected.size());
    const std::string summary = RendersAs(root, colours, c.name, RunLength(c.bits, width, height, c.stream, c.palette),
                                          c.expected, c.palette);
    EXPECT_NE(summary.find(std::string(c.bits == 8 ? "RLE8" : "RLE4") + " stream decoded band by band"),
              std::string::npos)
        << c.name << "\n"
        << summary;
  }
}

// A delta that carries a row's data into the row above: a band may not
// start there, so the picture is decoded whole once (and the summary says
// so, with the memory held); with bands that start elsewhere it is decoded
// band by band. The pixels are the same either way.
TEST(RunLengthBitmaps, ADeltaAcrossBandsIsDecodedWhole) {
  RenderRoot root;
  const auto colours = RenderedColours(root);
  const std::vector<uint8_t> stream = ByteList({8, 1,              // bottom row
                                                3, 2, 0, 2, 1, 1,  // three of 2, one pixel right and a row up
                                                4, 4,              // four of 4 from pixel 4
                                                8, 0, 0, 1});
  const std::vector<std::string> expected = {"00000000", "33334444", "22233333", "11111111"};
  const auto bytes = RunLength(8, 8, 4, stream);
  const std::string whole = RendersAs(root, colours, "whole", bytes, expected, kPalette, {"--band", "2"});
  EXPECT_NE(whole.find("RLE8 stream decoded whole, once (a band would start inside a delta): 44 bytes held"),
            std::string::npos)
      << whole;
  const std::string bands = RendersAs(root, colours, "bands", bytes, expected, kPalette,
                                      {"--band", "1", "--band", "3"});
  EXPECT_NE(bands.find("RLE8 stream decoded band by band"), std::string::npos) << bands;
}

TEST(CoreHeaderBitmaps, EveryDepthReadsAsItsInformationHeaderForm) {
  RenderRoot root;
  const auto colours = RenderedColours(root);
  // Five pixels by three rows; 1, 4 and 8 bits through a palette of 3-byte
  // entries, 24 bits as they are.
  const std::vector<std::string> picture = {"01234", "43210", "11203"};
  auto indexRow = [&](const std::vector<std::string>& rows, uint16_t bits, int32_t y) {
    std::vector<uint8_t> r((5 * bits + 7) / 8, 0);
    for (int x = 0; x < 5; ++x) {
      const uint32_t v = static_cast<uint32_t>(rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0');
      const int bit = x * bits;
      r[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
    }
    return r;
  };
  // The 1-bit picture: indexes modulo 2, through the first two entries.
  std::vector<std::string> twoColours = picture;
  for (std::string& row : twoColours) {
    for (char& ch : row) ch = static_cast<char>('0' + (ch - '0') % 2);
  }
  struct Case {
    uint16_t bits;
    std::vector<std::string> expected;
  };
  const Case cases[] = {{1, twoColours}, {4, picture}, {8, picture}, {24, picture}};
  for (const Case& c : cases) {
    std::vector<uint32_t> table;
    if (c.bits <= 8) {
      table = kPalette;
      table.resize(size_t{1} << c.bits, 0x123456);
    }
    const auto bytes = rendertest::BuildCoreBmp(5, 3, c.bits, table, [&](int32_t y) {
      if (c.bits <= 8) return indexRow(c.expected, c.bits, y);
      std::vector<uint8_t> r;
      for (char ch : c.expected[static_cast<size_t>(y)]) {
        const auto b = Bgr(kPalette[static_cast<size_t>(ch - '0')]);
        r.insert(r.end(), b.begin(), b.end());
      }
      return r;
    });
    RendersAs(root, colours, "core" + std::to_string(c.bits), bytes, c.expected, kPalette);
  }
}

// Rows stored top row first (a negative height) and bottom row first give
// the same picture, at 8 bits through the palette and at 24 bits.
TEST(TopDownBitmaps, ReadAsTheirBottomUpForm) {
  RenderRoot root;
  const auto colours = RenderedColours(root);
  const std::vector<std::string> picture = {"0123", "4321", "2240"};
  for (const uint16_t bits : {8, 24}) {
    for (const int32_t sign : {-1, 1}) {
      BmpSpec s;
      s.width = 4;
      s.height = 3 * sign;
      s.bits = bits;
      if (bits == 8) {
        s.table = kPalette;
        s.clrUsed = static_cast<uint32_t>(kPalette.size());
      }
      s.row = [&](int32_t y) {
        std::vector<uint8_t> r;
        for (char ch : picture[static_cast<size_t>(y)]) {
          const size_t index = static_cast<size_t>(ch - '0');
          if (bits == 8) {
            r.push_back(static_cast<uint8_t>(index));
          } else {
            const auto b = Bgr(kPalette[index]);
            r.insert(r.end(), b.begin(), b.end());
          }
        }
        return r;
      };
      RendersAs(root, colours, (sign < 0 ? "top-down" : "bottom-up") + std::to_string(bits), BuildBmp(s), picture,
                kPalette);
    }
  }
}

std::string Hex(const std::vector<uint8_t>& b) {
  std::string t;
  char h[4];
  for (uint8_t v : b) {
    std::snprintf(h, sizeof h, "%02X ", v);
    t += h;
  }
  return t;
}

// Random streams of every rule, decoded by the command band by band (or
// whole, where a delta crosses into a band's first row), against one
// decoding of the whole stream by dibfetch's decoder with the rows it does
// not write taken as white.
TEST(RunLengthBitmaps, BandsDecodeAsTheWholeStreamDoes) {
  RenderRoot root;
  struct Loaded {
    platform::HMODULE module = platform::LoadLibraryA("dibfetch.dll");
    ~Loaded() {
      if (module != nullptr) platform::FreeLibrary(module);
    }
  } dibfetch;
  platform::HMODULE dib = dibfetch.module;
  ASSERT_NE(dib, nullptr);
  std::mt19937 rng(6401);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  int whole = 0, bands = 0;
  for (int iteration = 0; iteration < 300; ++iteration) {
    const uint16_t bits = iteration % 2 == 0 ? 8 : 4;
    const int32_t width = 1 + static_cast<int32_t>(pick(24));
    const int32_t height = 1 + static_cast<int32_t>(pick(12));
    const uint32_t rowBytes = rendertest::RowBytes(width, bits);
    const uint32_t rowPixels = bits == 8 ? rowBytes : rowBytes * 2;
    // The stream, valid by construction: no row passes its width, a delta
    // stays inside the picture, and a row that ends short of the decoder's
    // row ends with an end of line.
    std::vector<uint8_t> st;
    bool ended = false;
    bool selfEnded = false;  // the row below ended by itself: an end of line right now is its own
    for (int32_t y = 0; y < height && !ended;) {
      uint32_t x = 0;
      bool next = false;
      while (!next && !ended) {
        const uint32_t room = static_cast<uint32_t>(width) - x;
        const uint32_t choice = pick(room == 0 ? 2 : 7);
        const bool first = x == 0 && selfEnded;
        selfEnded = false;
        if (room == 0 || choice == 0) {  // end of line, or a row that ends by itself
          if (room != 0 || rowPixels != static_cast<uint32_t>(width) || pick(2) == 0) {
            if (first) st.insert(st.end(), {0, 0});
            st.insert(st.end(), {0, 0});
          } else {
            selfEnded = true;
          }
          next = true;
        } else if (choice == 1 && pick(6) == 0) {  // end of bitmap
          st.insert(st.end(), {0, 1});
          ended = true;
        } else if (choice == 2 && room >= 3) {  // an absolute run and its pad
          const uint32_t v = 3 + pick(std::min<uint32_t>(room, 255) - 2);
          st.insert(st.end(), {0, static_cast<uint8_t>(v)});
          const uint32_t bytes = bits == 8 ? v : (v + 1) / 2;
          for (uint32_t i = 0; i < bytes + (bytes & 1); ++i) st.push_back(static_cast<uint8_t>(rng()));
          x += v;
        } else if (choice == 3) {  // a delta along the row
          const uint32_t dx = 1 + pick(room);
          st.insert(st.end(), {0, 2, static_cast<uint8_t>(dx), 0});
          x += dx;
        } else if (choice == 4 && y + 1 < height) {  // a delta up some rows
          const uint32_t dy = 1 + pick(static_cast<uint32_t>(height - y - 1));
          const uint32_t dx = pick(room + 1);
          st.insert(st.end(), {0, 2, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)});
          y += static_cast<int32_t>(dy);
          x += dx;
        } else {  // an encoded run
          const uint32_t n = 1 + pick(std::min<uint32_t>(room, 255));
          st.insert(st.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(rng())});
          x += n;
        }
      }
      if (next) ++y;
    }
    if (!ended && pick(2) == 0) st.insert(st.end(), {0, 1});
    std::vector<uint32_t> palette(size_t{1} << bits);
    for (uint32_t& e : palette) e = rng() & 0xFFFFFF;
    palette[pick(static_cast<uint32_t>(palette.size()))] = 0xFFFFFF;
    const auto file = RunLength(bits, width, height, st, palette);
    const std::string path = root.Path("random.bmp");
    rendertest::WriteFile(path, file);

    // The whole stream at once, into rows filled two ways: the rows left
    // alone are those the stream does not write, white in the command's
    // picture.
    const size_t headerAt = 14;
    std::vector<uint8_t> header(file.begin() + headerAt,
                                file.begin() + static_cast<std::ptrdiff_t>(headerAt + 40 + 4 * palette.size()));
    std::vector<uint8_t> zero(static_cast<size_t>(height) * rowBytes, 0x00), ones(zero.size(), 0xFF);
    const auto decode = reinterpret_cast<render::RleDecodeFn>(
        platform::GetProcAddress(dib, bits == 8 ? "DecodeRLE8DIB" : "DecodeRLE4DIB"));
    const size_t streamAt = common::LoadLe32(common::First<4>(file, 10));
    decode(file.data() + streamAt, zero.data(), header.data(), rowBytes);
    decode(file.data() + streamAt, ones.data(), header.data(), rowBytes);
    uint32_t white = 0;
    while (palette[white] != 0xFFFFFF) ++white;
    const uint8_t whiteByte = static_cast<uint8_t>(bits == 8 ? white : white * 17);
    std::vector<uint8_t> want = zero;
    for (int32_t r = 0; r < height; ++r) {
      const size_t at = static_cast<size_t>(r) * rowBytes;
      if (std::equal(zero.begin() + at, zero.begin() + at + rowBytes, ones.begin() + at)) continue;
      std::fill_n(want.begin() + at, rowBytes, whiteByte);
    }
    // The command's reader, band after band, rows top first.
    for (const int32_t bandRows : {1, 2, 5, 64}) {
      render::BmpReader reader;
      std::string error;
      ASSERT_TRUE(reader.Open(path, &error)) << iteration << ": " << error << "\n"
                                             << Hex(st) << " width " << width << " height " << height;
      ASSERT_TRUE(reader.PrepareDecoding(decode, bandRows, &error)) << error;
      (reader.DecodingNote().find("whole") != std::string::npos ? whole : bands) += 1;
      std::vector<uint8_t> got(want.size());
      for (int32_t top = 0; top < height; top += bandRows) {
        const int32_t rows = std::min(bandRows, height - top);
        ASSERT_TRUE(reader.ReadRows(top, rows, got.data() + static_cast<size_t>(top) * rowBytes, &error)) << error;
      }
      for (int32_t r = 0; r < height; ++r) {
        const size_t mine = static_cast<size_t>(r) * rowBytes;
        const size_t theirs = static_cast<size_t>(height - 1 - r) * rowBytes;
        // The pixels of the picture, not the row's pad.
        for (int32_t px = 0; px < width; ++px) {
          auto pixel = [&](const std::vector<uint8_t>& rows, size_t at) {
            return bits == 8 ? rows[at + px] : (rows[at + px / 2] >> (px % 2 == 0 ? 4 : 0)) & 0xF;
          };
          ASSERT_EQ(pixel(got, mine), pixel(want, theirs))
              << "iteration " << iteration << ", bands of " << bandRows << ", row " << r << ", pixel " << px;
        }
      }
    }
  }
  // Both ways were taken.
  EXPECT_GT(whole, 0);
  EXPECT_GT(bands, 0);
}

// A stream the decoder would read past its end, or that says more than its
// picture holds: one line naming it, status 1, no output folder.
TEST(RunLengthBitmaps, CutAndMalformedStreamsAreRefusedWithOneLine) {
  RenderRoot root;
  // Eight by two, the stream from byte 14 + 40 + 5 x 4 = 74.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* says;
  };
  BmpSpec topDown;
  topDown.width = 8;
  topDown.height = -2;
  topDown.bits = 8;
  topDown.compression = 1;
  topDown.table = kPalette;
  topDown.clrUsed = 5;
  topDown.stream = ByteList({8, 1, 8, 2, 0, 1});
  const Case cases[] = {
      {"inside-a-unit", RunLength(8, 8, 2, ByteList({8, 1, 0, 0, 8})),
       "the RLE8 stream is cut short: its 5 bytes from byte 74 end inside a unit, in row 2 of 2 counted from "
       "the bottom, before an end of bitmap"},
      {"inside-an-absolute-run", RunLength(8, 8, 2, ByteList({8, 1, 0, 4, 1, 2})),
       "the RLE8 stream is cut short: its 6 bytes from byte 74 end inside an absolute run, in row 2 of 2"},
      {"inside-a-delta", RunLength(4, 8, 2, ByteList({4, 0x11, 0, 2, 1})),
       "the RLE4 stream is cut short: its 5 bytes from byte 74 end inside a delta, in row 1 of 2"},
      {"rows-missing", RunLength(8, 8, 2, ByteList({8, 1, 0, 0})),
       "the RLE8 stream is cut short: its 4 bytes from byte 74 end in row 2 of 2 counted from the bottom, "
       "before an end of bitmap"},
      {"run-past-the-row", RunLength(8, 8, 2, ByteList({6, 1, 3, 2, 0, 1})),
       "the RLE8 stream is malformed: a run of 3 pixels from pixel 6 passes the row's end (8 pixels) at byte 76 "
       "of the file, in row 1 of 2"},
      {"absolute-run-past-the-row", RunLength(4, 7, 2, ByteList({0, 9, 1, 2, 3, 4, 5, 0, 0, 1})),
       "the RLE4 stream is malformed: an absolute run of 9 pixels from pixel 0 passes the row's end (7 pixels)"},
      {"delta-past-the-row", RunLength(8, 8, 2, ByteList({4, 1, 0, 2, 5, 0, 0, 1})),
       "the RLE8 stream is malformed: a delta of 5 pixels from pixel 4 passes the row's end (8 pixels)"},
      {"delta-past-the-picture", RunLength(8, 8, 2, ByteList({4, 1, 0, 2, 0, 2, 0, 1})),
       "the RLE8 stream is malformed: a delta of 2 rows passes the picture's last row at byte 76"},
      {"data-past-the-picture", RunLength(8, 8, 1, ByteList({8, 1, 0, 0, 2, 2, 0, 1})),
       "the RLE8 stream is malformed: it goes on past the picture's last row at byte 78 of the file"},
      {"top-down", BuildBmp(topDown), "RLE8 bitmaps are stored bottom-up: a top-down one (height -2) is not read"},
      // Counts of one with their nouns and verbs in the singular.
      {"one-byte", RunLength(8, 8, 2, ByteList({8})),
       "the RLE8 stream is cut short: its 1 byte from byte 74 ends inside a unit, in row 1 of 2"},
      {"one-pixel-row", RunLength(8, 1, 2, ByteList({0, 2, 2, 0})),
       "the RLE8 stream is malformed: a delta of 2 pixels from pixel 0 passes the row's end (1 pixel)"},
      {"delta-one-row-past", RunLength(8, 8, 1, ByteList({4, 1, 0, 2, 0, 1})),
       "the RLE8 stream is malformed: a delta of 1 row passes the picture's last row"},
  };
  // Each read as the command reads it; the first, fifth and ninth (cut,
  // malformed, data past the picture) also through the command, as a user
  // runs it.
  int n = 0;
  for (const Case& c : cases) {
    const std::string input = root.Path(std::string(c.name) + ".bmp");
    rendertest::WriteFile(input, c.file);
    render::BmpReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(input, &error)) << c.name;
    EXPECT_EQ(error.rfind(input + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << "\n" << error;
    if (n++ % 4 != 0) continue;
    const std::string out = root.Path(std::string(c.name) + ".out");
    const auto r = RunRender({"--input", input, "--out", out});
    EXPECT_EQ(r.code, 1) << c.name << "\n" << r.Text();
    ASSERT_EQ(r.lines.size(), 1u) << c.name << "\n" << r.Text();
    EXPECT_EQ(r.lines[0], "render: " + error);
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

}  // namespace render_reading_test
