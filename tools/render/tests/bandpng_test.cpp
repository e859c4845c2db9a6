// Pictures written band by band, the bands put in any order: any PNG
// reader (libpng here) reads back the pixels they were given, at every
// depth and form the render command writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "testsupport/root.h"
#include "tools/render/bandpng.h"
#include "tools/render/tests/runrender.h"

namespace {

// Packs one value per pixel into rows of `bits`, most significant first.
std::vector<uint8_t> Pack(const std::vector<int>& values, int width, int bits) {
  const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
  const size_t height = values.size() / width;
  std::vector<uint8_t> out(rowBytes * height, 0);
  for (size_t y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t bit = static_cast<size_t>(x) * bits;
      out[y * rowBytes + bit / 8] |= static_cast<uint8_t>(values[y * width + x] << (8 - bits - bit % 8));
    }
  }
  return out;
}

// A new file for writing (-1 when it cannot be made).
int Create(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// Writes `rows` (packed, rowBytes each) as bands of `band` rows, putting
// them in reverse order; returns false on any failure.
bool WriteBands(const std::string& path, int width, int height, const render::PngForm& form,
                const std::vector<uint8_t>& rows, size_t rowBytes, int band) {
  render::BandPng png;
  std::string error;
  if (!png.Open(Create(path), path, width, height, form, &error)) return false;
  render::BandEncoder encoder;
  std::vector<render::PngSegment> segments;
  for (int top = 0; top < height; top += band) {
    encoder.Begin(form, rowBytes);
    for (int r = top; r < std::min(height, top + band); ++r) encoder.Row(rows.data() + r * rowBytes);
    encoder.End(&segments.emplace_back());
  }
  for (int i = static_cast<int>(segments.size()) - 1; i >= 0; --i) {
    if (!png.Put(i, std::move(segments[i]), &error)) return false;
  }
  return png.Finish(static_cast<int>(segments.size()), &error);
}

TEST(BandPng, ReadsBackAtEachDepthAndForm) {
  testsupport::TempRoot root("bandpng");
  const int width = 37, height = 23;  // rows ending mid-byte; a short last band
  struct Case {
    const char* name;
    int bits;
    int colourType;
    int filter;
    bool palette;  // a palette of grays 255 - 100 x code, clamped
  };
  const Case cases[] = {
      {"gray1", 1, 0, 0, false},    {"gray2", 2, 0, 0, false},   {"gray4", 4, 0, 0, false},
      {"gray8sub", 8, 0, 1, false}, {"palette2", 2, 3, 0, true}, {"rgbsub", 8, 2, 1, false},
      {"rgbnone", 8, 2, 0, false},
  };
  for (const Case& c : cases) {
    const int channels = c.colourType == 2 ? 3 : 1;
    const int top = (1 << c.bits) - 1;
    std::vector<int> values(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>((i * 7 + i / 5) % (top + 1));
    render::PngForm form;
    form.bitDepth = c.bits;
    form.colourType = c.colourType;
    form.filter = c.filter;
    std::vector<uint8_t> want;  // the 8-bit values a reader gives
    for (int v : values) want.push_back(static_cast<uint8_t>(v * 255 / top));
    if (c.palette) {
      want.clear();
      for (int code = 0; code <= top; ++code) {
        const uint8_t g = static_cast<uint8_t>(std::max(0, 255 - 100 * code));
        form.palette.insert(form.palette.end(), {g, g, g});
      }
      for (int v : values) want.push_back(static_cast<uint8_t>(std::max(0, 255 - 100 * v)));
    }
    const std::vector<uint8_t> rows = Pack(values, width * channels, c.bits);
    const size_t rowBytes = rows.size() / height;
    const std::string path = root.path() + "/" + c.name + ".png";
    ASSERT_TRUE(WriteBands(path, width, height, form, rows, rowBytes, 5)) << c.name;
    rendertest::Picture got;
    ASSERT_TRUE(rendertest::ReadPng(path, &got)) << c.name;
    EXPECT_EQ(got.width, width);
    EXPECT_EQ(got.height, height);
    EXPECT_EQ(got.bitDepth, c.bits) << c.name;
    // A palette reads back as R, G, B; every channel the gray.
    std::vector<uint8_t> seen;
    for (size_t i = 0; i < got.pixels.size(); i += (c.palette ? 3 : 1)) seen.push_back(got.pixels[i]);
    EXPECT_EQ(seen, want) << c.name;
  }
}

TEST(BandPng, RefusesAnIncompletePicture) {
  testsupport::TempRoot root("bandpng");
  render::PngForm form;
  render::BandPng png;
  std::string error;
  ASSERT_TRUE(png.Open(Create(root.path() + "/cut.png"), root.path() + "/cut.png", 4, 4, form, &error));
  render::BandEncoder encoder;
  encoder.Begin(form, 4);
  const uint8_t row[4] = {1, 2, 3, 4};
  encoder.Row(row);
  render::PngSegment s;
  encoder.End(&s);
  ASSERT_TRUE(png.Put(1, std::move(s), &error));  // band 0 never comes
  EXPECT_FALSE(png.Finish(2, &error));
  EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
  render::BandPng bad;
  EXPECT_FALSE(bad.Open(Create(root.path() + "/empty.png"), root.path() + "/empty.png", 0, 4, form, &error));
  EXPECT_NE(error.find("bad picture size"), std::string::npos) << error;
}

}  // namespace
