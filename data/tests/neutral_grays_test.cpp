// Grays through the shipped data, in this process, as the render command
// renders them: colour library, halftoning library and the preview of the
// dots on paper.
//
// - The shipped sample's gray strip, through every ordered-dither print mode
//   the shipped data offers at each medium and resolution (the table file:
//   halftone modes 0 and 2; the tintmatch pair: every model, medium and
//   resolution, halftone modes 0 and 2, and by name every row of the render
//   command's model), the table file's error diffusion, and every print mode
//   the manuals name (README.md, docs/render.md: dots, ink planes,
//   colour-matched RGB, black only): each patch comes out neutral in the
//   preview, and any two planes laid over each other dot the same pixels
//   about as often as independent placement would, or less.
// - A flat gray page through every error-diffusion mode the manuals name
//   prints its first rows as its middle ones.
// - dotscreen's configurations never give the K plane the dot order of the
//   C, M and Y planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "colour/api/outputs.h"
#include "colour/params/codes.h"
#include "data/gen/dotorder.h"
#include "data/gen/printmodes.h"
#include "halftone/dotscreen/manager/config.h"
#include "halftone/dotscreen/manager/dotconfig.h"
#include "halftone/dotscreen/manager/layout.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "platform/module.h"
#include "platform/resourceset.h"
#include "testsupport/root.h"
#include "tools/render/bmpfile.h"
#include "tools/render/libraries.h"
#include "tools/render/page.h"

QZ_DECLARE_RESOURCE_SET(dotscreen_config)

namespace {

namespace pm = qzgen::printmodes;
namespace dc = halftone::dotconfig;

constexpr const char* kLibraries[] = {"tintmatch.dll", "tintmatch4.dll", "dotscreen.dll", "dotscreen6.dll"};

// A system root whose system directory links the build's libraries and
// table file, made once for the program. The libraries stay loaded from
// here to the end, so that each print mode's load of them is only a count.
class System : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<testsupport::TempRoot>("neutral");
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(QZ_BUILD_ROOT) / "windows" / "system")) {
      fs::create_symlink(e.path(), fs::path(root_->SystemDirectory()) / e.path().filename());
    }
    for (const char* name : kLibraries) held_.push_back(platform::LoadLibraryA(name));
  }
  void TearDown() override {
    for (platform::HMODULE m : held_) {
      if (m != nullptr) platform::FreeLibrary(m);
    }
    held_.clear();
    root_.reset();
  }

 private:
  std::unique_ptr<testsupport::TempRoot> root_;
  std::vector<platform::HMODULE> held_;
};
[[maybe_unused]] const ::testing::Environment* const kSystem = ::testing::AddGlobalTestEnvironment(new System);

// Rows of B, G, R, 0 pixels, as dibfetch's 24-bit reader hands them on, with
// the line number of the first; and the patches to measure: runs of one
// colour along the rows, each without its first and last column (where
// the neighbour's dots spread in).
struct Page {
  int32_t width = 0;
  int32_t top = 0;
  int32_t rows = 0;
  std::vector<uint8_t> pixels;
  struct Patch {
    int32_t first, last;  // columns, inclusive
    uint8_t gray;
  };
  std::vector<Patch> patches;
  const uint8_t* Row(int32_t r) const { return pixels.data() + static_cast<size_t>(r) * width * 4; }
};

void FindPatches(Page* page) {
  const uint8_t* row = page->Row(0);
  for (int32_t x = 0; x < page->width;) {
    int32_t end = x;
    while (end + 1 < page->width && std::memcmp(row + 4 * (end + 1), row + 4 * x, 3) == 0) ++end;
    if (end - x >= 2) page->patches.push_back({x + 1, end - 1, row[4 * x]});
    x = end + 1;
  }
}

// The sample's gray strip: the rows at its foot whose every pixel is gray,
// laid `stack` times one under the other.
Page SampleStrip(int stack) {
  Page page;
  render::BmpReader bmp;
  std::string error;
  EXPECT_TRUE(bmp.Open(QZ_SAMPLE_BMP, &error)) << error;
  const render::BmpInfo& info = bmp.info();
  EXPECT_EQ(info.bitCount, 24);
  std::vector<uint8_t> stored(static_cast<size_t>(info.height) * info.rowBytes);
  EXPECT_TRUE(bmp.ReadRows(0, info.height, stored.data(), &error)) << error;
  auto gray = [&](int32_t y) {
    const uint8_t* p = stored.data() + static_cast<size_t>(y) * info.rowBytes;
    for (int32_t x = 0; x < info.width; ++x) {
      if (p[3 * x] != p[3 * x + 1] || p[3 * x] != p[3 * x + 2]) return false;
    }
    return true;
  };
  page.top = info.height;
  while (page.top > 0 && gray(page.top - 1)) --page.top;
  page.width = info.width;
  page.rows = (info.height - page.top) * stack;
  for (int copy = 0; copy < stack; ++copy) {
    for (int32_t y = page.top; y < info.height; ++y) {
      const uint8_t* p = stored.data() + static_cast<size_t>(y) * info.rowBytes;
      for (int32_t x = 0; x < info.width; ++x) {
        page.pixels.insert(page.pixels.end(), {p[3 * x], p[3 * x + 1], p[3 * x + 2], 0});
      }
    }
  }
  FindPatches(&page);
  return page;
}

// A page of one gray, `rows` rows of `width` pixels from line 0, measured
// as one patch over the whole width.
Page FlatPage(uint8_t gray, int32_t width, int32_t rows) {
  Page page;
  page.width = width;
  page.rows = rows;
  page.pixels.assign(static_cast<size_t>(width) * rows * 4, gray);
  for (size_t i = 3; i < page.pixels.size(); i += 4) page.pixels[i] = 0;
  page.patches.push_back({0, width - 1, gray});
  return page;
}

// What a mode made of a page: per patch the preview's mean R, G, B, its
// pixel count, each plane's dotted pixels and each two planes' shared ones
// (halftoned modes only), and per row the preview's mean over its pixels
// and channels.
struct Rendered {
  std::vector<render::DotPlane> planes;
  std::vector<std::array<double, 3>> mean;
  std::vector<double> pixels;
  std::vector<std::vector<double>> dots;  // [plane][patch]
  std::vector<std::vector<double>> both;  // [pair index][patch]
  std::vector<double> rowMean;
  size_t Pair(size_t i, size_t j) const { return i * planes.size() + j; }
};

// Renders the page in the print mode as the render command does: converts
// each row (black only from gray rows, colour-matched RGB from x, R, G, B
// rows), then halftones every plane's line and lays the dots over white
// paper as the preview does; with `inkPlanes` lays the 8-bit inks instead;
// colour-matched RGB is the preview itself.
bool Render(const render::PrintModeChoice& choice, bool inkPlanes, const Page& page, Rendered* out,
            std::string* error) {
  render::PrintModeChoice c = choice;
  c.lineWidth = page.width;
  const colour::WC4Params params = render::MakePrintMode(c);
  render::ColourStage colour;
  int16_t kind = 0;
  if (!colour.Open(c.tableFile ? "tintmatch4.dll" : "tintmatch.dll",
                   c.tableFile ? render::ColourLibraryKind::kTintmatch4 : render::ColourLibraryKind::kTintmatch, params,
                   &kind, error)) {
    return false;
  }
  const colour::OutputLayout* layout = colour::FindOutputLayout(render::OutputTypeFor(kind));
  if (layout == nullptr) {
    *error = "no output type for output kind " + std::to_string(kind);
    return false;
  }
  const bool rgbOut = kind == colour::kOutputRgb, grayIn = kind == colour::kOutputBlack;
  const bool halftoned = !inkPlanes && !rgbOut;
  render::HalftoneStage halftone;
  if (halftoned &&
      !halftone.Open(c.tableFile ? "dotscreen6.dll" : "dotscreen.dll",
                     c.tableFile ? render::HalftoneLibraryKind::kDotscreen6 : render::HalftoneLibraryKind::kDotscreen,
                     params, layout->type, layout->ink, layout->bytes, error)) {
    return false;
  }
  if (halftoned) out->planes = halftone.planes();
  const size_t n = out->planes.size(), patches = page.patches.size();
  std::vector<render::DotLayer> layers;
  for (const render::DotPlane& p : out->planes) {
    // A code shows as its share of the plane's largest dot.
    uint8_t coverage[256];
    for (int code = 0; code < 256; ++code) {
      coverage[code] = static_cast<uint8_t>(std::min(code, p.topCode) * 255 / p.topCode);
    }
    layers.emplace_back(render::InkLayer(render::kInks[p.ink]), coverage, p.bits);
  }
  // Ink planes: one layer per ink byte of the converted pixel.
  std::vector<std::pair<size_t, render::InkLayer>> inkLayers;
  for (size_t b = 0; inkPlanes && b < layout->bytes; ++b) {
    if (layout->ink[b] >= 0) inkLayers.emplace_back(b, render::InkLayer(render::kInks[layout->ink[b]]));
  }
  out->mean.assign(patches, {0, 0, 0});
  out->pixels.assign(patches, 0);
  out->dots.assign(n, std::vector<double>(patches, 0));
  out->both.assign(n * n, std::vector<double>(patches, 0));
  out->rowMean.assign(static_cast<size_t>(page.rows), 0);
  const size_t width = static_cast<size_t>(page.width);
  const size_t dotLine = render::DotLineBytes(page.width, 8);
  std::vector<uint8_t> inks(width * layout->bytes), dots(n * dotLine), rgb(width * 3), scratch(width + 2),
      source(width * 4), coverage(width);
  std::vector<uint8_t> dotted(n);
  for (int32_t r = 0; r < page.rows; ++r) {
    const uint8_t* row = page.Row(r);
    int32_t inputType = colour::kPixelBgrx;
    if (grayIn) {
      inputType = render::ColourStage::kGrayInput;
      for (size_t x = 0; x < width; ++x) source[x] = row[4 * x + 1];
    } else if (rgbOut) {
      inputType = colour::kPixelXrgb;
      for (size_t x = 0; x < width; ++x) {
        const uint8_t px[4] = {0, row[4 * x + 2], row[4 * x + 1], row[4 * x]};
        std::copy(px, px + 4, source.begin() + static_cast<std::ptrdiff_t>(4 * x));
      }
    } else {
      std::copy(row, row + 4 * width, source.begin());
    }
    const int16_t converted = colour.Convert(inputType, layout->type, source.data(), inks.data(),
                                             static_cast<int16_t>(page.width));
    if (converted < 0) {
      *error = "conversion failed: status " + std::to_string(converted);
      return false;
    }
    std::fill(dots.begin(), dots.end(), 0);
    std::fill(rgb.begin(), rgb.end(), 255);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* line = dots.data() + i * dotLine;
      if (halftone.Binary(inks.data(), line, out->planes[i], page.width, static_cast<uint16_t>(page.top + r)) < 0) {
        *error = "halftoning refused line " + std::to_string(page.top + r);
        return false;
      }
      layers[i].Lay(line, page.width, rgb.data(), scratch.data());
    }
    for (const auto& [b, layer] : inkLayers) {
      for (size_t x = 0; x < width; ++x) coverage[x] = inks[x * layout->bytes + b];
      layer.Lay(coverage.data(), page.width, rgb.data());
    }
    if (rgbOut) {
      for (size_t x = 0; x < width; ++x) std::copy(&inks[4 * x + 1], &inks[4 * x + 4], &rgb[3 * x]);
    }
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    out->rowMean[static_cast<size_t>(r)] = sum / static_cast<double>(rgb.size());
    for (size_t p = 0; p < patches; ++p) {
      for (int32_t x = page.patches[p].first; x <= page.patches[p].last; ++x) {
        for (int ch = 0; ch < 3; ++ch) out->mean[p][static_cast<size_t>(ch)] += rgb[3 * static_cast<size_t>(x) + ch];
        out->pixels[p] += 1;
        for (size_t i = 0; i < n; ++i) {
          const int bits = out->planes[i].bits;
          const size_t bit = static_cast<size_t>(x) * bits;
          dotted[i] = ((dots[i * dotLine + bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)) != 0;
          out->dots[i][p] += dotted[i];
        }
        for (size_t i = 0; i < n; ++i) {
          for (size_t j = i + 1; j < n; ++j) out->both[out->Pair(i, j)][p] += dotted[i] && dotted[j];
        }
      }
    }
  }
  for (size_t p = 0; p < patches; ++p) {
    for (double& v : out->mean[p]) v /= out->pixels[p];
  }
  return true;
}

// --- the sample's gray strip: ordered dither and error diffusion -------------

// Error diffusion's noise on a patch of a few hundred pixels hides its
// balance: its modes are measured on the strip stacked this many times.
constexpr int kDiffusionStack = 8;

struct Mode {
  std::string name;
  render::PrintModeChoice choice;
  bool diffusion = false;  // error diffusion
  bool inkPlanes = false;  // the 8-bit ink planes, not halftoned
  double tolerance = 0;    // the patches' largest spread; 0: by the rule below
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

// The table file: halftone mode 0 on every medium with every ink set
// (ordered dither, or error diffusion on the error-diffusion media);
// halftone mode 2 (the large matrices) on every medium, with four inks (six
// and seven inks lay the same matrix set, moved on, over the extra planes).
std::vector<Mode> TableFileModes() {
  std::vector<Mode> modes;
  for (const pm::Medium& medium : pm::kMedia) {
    for (const pm::Resolution& res : pm::kResolutions) {
      for (int16_t inks : pm::kInkSets) {
        for (int halftone : {0, 2}) {
          if (halftone == 2 && inks != 4) continue;
          Mode m;
          m.diffusion = halftone == 0 && medium.errorDiffusion;
          m.name = "tintmatch4_media" + std::to_string(medium.code) + "_" + std::to_string(res.dpiX) + "dpi_" +
                   std::to_string(inks) + "inks_halftone" + std::to_string(halftone);
          m.choice.tableFile = true;
          m.choice.media = medium.code;
          m.choice.resolution = res.dpiX;
          m.choice.inkSet = inks;
          m.choice.halftone = halftone;
          modes.push_back(m);
        }
      }
      // Black only, on the four-ink tables.
      Mode m;
      m.diffusion = medium.errorDiffusion;
      m.name = "tintmatch4_media" + std::to_string(medium.code) + "_" + std::to_string(res.dpiX) + "dpi_mono";
      m.choice.tableFile = true;
      m.choice.media = medium.code;
      m.choice.resolution = res.dpiX;
      m.choice.mono = true;
      modes.push_back(m);
    }
  }
  return modes;
}

// dotscreen's rows for the render command's model, 70: its dither rows and
// the large-matrix rows, in colour, at the square resolutions a print-mode
// block of the command holds (input and output alike); the large-matrix
// rows, which no media code keys, with each medium of the dither rows.
const platform::ResourceEntry* ConfigTable(dc::TableId id) {
  for (size_t i = 0; i < qzdata::dotscreen_config_count; ++i) {
    const platform::ResourceEntry& e = qzdata::dotscreen_config_table[i];
    if (std::strcmp(e.type, dc::kType) == 0 && e.id == id) return &e;
  }
  return nullptr;
}

template <class F>
void ForEachRow(dc::TableId id, F f) {
  const platform::ResourceEntry* e = ConfigTable(id);
  const dc::TableShape* s = dc::ShapeOf(id);
  if (e == nullptr || s == nullptr) return;
  const size_t words = static_cast<size_t>(s->Columns());
  for (size_t at = 0; at + 2 * words <= e->size; at += 2 * words) {
    std::vector<int16_t> row(words);
    for (size_t w = 0; w < words; ++w) {
      row[w] = static_cast<int16_t>(e->data[at + 2 * w] | (e->data[at + 2 * w + 1] << 8));
    }
    f(*s, row);
  }
}

int16_t KeyOf(const dc::TableShape& s, const std::vector<int16_t>& row, dc::Key key) {
  for (int i = 0; i < s.keyCount; ++i) {
    if (s.keys[i] == key) return row[static_cast<size_t>(i)];
  }
  return -1;
}

bool SquareColour(const dc::TableShape& s, const std::vector<int16_t>& row) {
  return KeyOf(s, row, dc::kMono) == 0 && KeyOf(s, row, dc::kInX) == KeyOf(s, row, dc::kOutX) &&
         KeyOf(s, row, dc::kInY) == KeyOf(s, row, dc::kOutY) && KeyOf(s, row, dc::kInX) == KeyOf(s, row, dc::kInY);
}

std::vector<Mode> DotscreenModes() {
  std::vector<Mode> modes;
  std::vector<int> media;
  ForEachRow(dc::kDither59, [&](const dc::TableShape& s, const std::vector<int16_t>& row) {
    if (!SquareColour(s, row)) return;
    Mode m;
    m.choice.media = KeyOf(s, row, dc::kMedia);
    m.choice.media2 = KeyOf(s, row, dc::kSecondMedia);
    m.choice.media3 = KeyOf(s, row, dc::kThirdMedia);
    m.choice.resolution = KeyOf(s, row, dc::kInX);
    m.name = "tintmatch_media" + std::to_string(m.choice.media) + "_" + std::to_string(m.choice.media2) + "_" +
             std::to_string(m.choice.media3) + "_" + std::to_string(m.choice.resolution) + "dpi_halftone0";
    modes.push_back(m);
    if (std::find(media.begin(), media.end(), m.choice.media) == media.end()) media.push_back(m.choice.media);
  });
  ForEachRow(dc::kLarge, [&](const dc::TableShape& s, const std::vector<int16_t>& row) {
    if (!SquareColour(s, row) || KeyOf(s, row, dc::kModelGroup) != 1 || KeyOf(s, row, dc::kInkSet) != 1) return;
    for (int medium : media) {
      Mode m;
      m.choice.media = medium;
      m.choice.resolution = KeyOf(s, row, dc::kInX);
      m.choice.halftone = 2;
      m.name = "tintmatch_media" + std::to_string(medium) + "_" + std::to_string(m.choice.resolution) + "dpi_halftone2";
      modes.push_back(m);
    }
  });
  return modes;
}

// The strip once, or stacked for error diffusion.
const Page& Strip(bool stacked) {
  static const Page once = SampleStrip(1);
  static const Page eight = SampleStrip(kDiffusionStack);
  return stacked ? eight : once;
}

// Renders the strip in the mode and checks that its grays come out neutral
// and its planes placed apart.
void ExpectNeutralWithPlanesPlacedApart(const Mode& mode) {
  const Page& strip = Strip(mode.diffusion);
  ASSERT_GE(Strip(false).rows, 16);
  ASSERT_GE(strip.patches.size(), 12u);
  Rendered r;
  std::string error;
  ASSERT_TRUE(Render(mode.choice, mode.inkPlanes, strip, &r, &error)) << error;
  if (!mode.inkPlanes && !mode.choice.rgb && mode.choice.halftone != 256) {
    ASSERT_GE(r.planes.size(), mode.choice.mono ? 1u : 4u);
  }

  // Neutral: each patch's mean R, G and B within a few levels of each other.
  // One-bit dots carry more noise on a patch of a few hundred pixels: the
  // pixels two planes share there vary by some percent from patch to patch,
  // and the one-bit modes at 360 dpi (the large matrices) reach 11 levels;
  // modes of 2 bits or more stay within 7.5. Planes that share their dot
  // order made the dark grays 20 to 30 levels green; C, M and Y on one
  // matrix (dotscreen's dither and large-matrix rows) with a gray balance
  // drawn for planes placed apart, up to 20 levels cyan. Error diffusion is
  // measured on the strip stacked eight times, where its noise is small,
  // against what its 360 and 720 dpi modes keep (4 to 6.3 levels); the
  // one-bit modes at 1440 x 720 dpi stay within 3 (7 to 8.2 while their
  // curves took back the gain of dots that merge with the ink tables' gray
  // balance).
  const bool oneBit = std::all_of(r.planes.begin(), r.planes.end(), [](const auto& p) { return p.bits == 1; });
  const double tolerance = mode.tolerance > 0 ? mode.tolerance : mode.diffusion ? 6.5 : oneBit ? 12.0 : 8.0;
  for (size_t p = 0; p < strip.patches.size(); ++p) {
    const auto& m = r.mean[p];
    const double spread = *std::max_element(m.begin(), m.end()) - *std::min_element(m.begin(), m.end());
    EXPECT_LE(spread, tolerance) << "gray " << int{strip.patches[p].gray} << " comes out as (" << m[0] << ", " << m[1]
                                 << ", " << m[2] << ")";
  }

  // Placed apart: over the strip, the pixels two planes both dot stay
  // within 1.4 times what independent placement gives patch by patch (the
  // sum of a b / n), give or take a few pixels. Planes that share their dot
  // order reach twice that; the large matrices' yellow and magenta, moved
  // copies of one matrix, reach 1.35 on this strip (at 360 dpi as at the
  // others), the other modes 1.1. dotscreen's configurations give the C, M
  // and Y planes one matrix between them by their layout; only their pairs
  // with K are checked there.
  const size_t n = r.planes.size();
  double pixels = 0;
  for (double v : r.pixels) pixels += v;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (!mode.choice.tableFile && r.planes[i].ink < 3 && r.planes[j].ink < 3) continue;
      double both = 0, independent = 0;
      for (size_t p = 0; p < strip.patches.size(); ++p) {
        both += r.both[r.Pair(i, j)][p];
        independent += r.dots[i][p] * r.dots[j][p] / r.pixels[p];
      }
      EXPECT_LE(both, 1.4 * independent + 0.002 * pixels)
          << render::kInks[r.planes[i].ink].name << " and " << render::kInks[r.planes[j].ink].name << " share "
          << both / pixels << " of the strip's pixels, independent placement " << independent / pixels;
    }
  }
}

class GrayStrip : public ::testing::TestWithParam<Mode> {};

// How far a flat page's first rows may lie from its middle (FlatGrayPage):
// each of the first four rows, and the mean of each four of the first
// sixteen. A row of one-bit dots at 1440 x 720 dpi lies up to 37 levels
// from the middle in the table file's modes (a row of 360 pixels holds few
// dots of a light gray), four rows together within 6.5.
constexpr double kFirstRowTolerance = 40;
constexpr double kFirstRowsTolerance = 8;

TEST_P(GrayStrip, ComesOutNeutralWithPlanesPlacedApart) { ExpectNeutralWithPlanesPlacedApart(GetParam()); }

// A print mode as the render command's options give it (--pair, --model,
// --media, --media2, --media3, --inkset, --halftone, --resolution, --mono,
// --rgb, --ink-planes).
Mode ModeOf(const std::string& name, const std::vector<std::string>& args) {
  Mode m;
  m.name = name;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&] { return std::stoi(args.at(++i)); };
    if (a == "--pair") m.choice.tableFile = args.at(++i) == "tintmatch4";
    else if (a == "--model") m.choice.model = next();
    else if (a == "--media") m.choice.media = next();
    else if (a == "--media2") m.choice.media2 = next();
    else if (a == "--media3") m.choice.media3 = next();
    else if (a == "--inkset") m.choice.inkSet = next();
    else if (a == "--halftone") m.choice.halftone = next();
    else if (a == "--resolution") m.choice.resolution = next();
    else if (a == "--mono") m.choice.mono = true;
    else if (a == "--rgb") m.choice.rgb = true;
    else if (a == "--ink-planes") m.inkPlanes = true;
    else ADD_FAILURE() << name << ": unknown option " << a;
  }
  m.diffusion = !m.choice.tableFile && m.choice.halftone != 0 && m.choice.halftone != 2 && m.choice.halftone != 256 &&
                !m.inkPlanes && !m.choice.rgb;
  return m;
}

// The print modes the manuals name for the render command (README.md,
// docs/render.md), beside the table file's modes above: the defaults of
// both pairs, black only, colour-matched RGB, the ink planes, the large
// matrices, the driver's own halftoning (colour-matched RGB with tintmatch),
// the error diffusion at two bits, the six- and seven-ink modes with their
// four-ink print modes of the same models, and the legacy seven-ink ink
// planes. Error diffusion at one bit (dotscreen's plain-paper rows) keeps
// the stand-in colour tables' gray balance, which leaves the mid grays
// about five levels green (magenta a little strong) through four, six and
// seven inks alike: within 7.5. The ink planes show the colour tables' gray
// balance without dot noise: the legacy seven-ink tables leave the light
// grays up to eight levels blue.
std::vector<Mode> NamedModes() {
  using V = std::vector<std::string>;
  std::vector<Mode> modes = {
      ModeOf("tintmatch_default", {}),
      ModeOf("tintmatch_mono", {"--mono"}),
      ModeOf("tintmatch_rgb", {"--rgb"}),
      ModeOf("tintmatch_ink_planes", {"--ink-planes"}),
      ModeOf("tintmatch_large_matrices", {"--halftone", "2"}),
      ModeOf("tintmatch_driver_halftoning", {"--halftone", "256"}),
      ModeOf("tintmatch_diffusion_2bit", V{"--model", "66", "--media", "2", "--resolution", "720", "--halftone", "1"}),
      ModeOf("tintmatch_diffusion", {"--model", "70", "--halftone", "1"}),
      ModeOf("tintmatch_six_inks",
             {"--model", "70", "--inkset", "4", "--media2", "23", "--media3", "24", "--halftone", "1"}),
      ModeOf("tintmatch_model64_diffusion", {"--model", "64", "--halftone", "1"}),
      ModeOf("tintmatch_seven_inks", {"--model", "64", "--inkset", "4", "--media3", "15", "--halftone", "1"}),
      ModeOf("tintmatch_legacy_seven_inks",
             V{"--model", "34", "--inkset", "4", "--halftone", "1", "--resolution", "600", "--ink-planes"}),
      ModeOf("tintmatch4_default", {"--pair", "tintmatch4"}),
      ModeOf("tintmatch4_mono", {"--pair", "tintmatch4", "--mono"}),
      ModeOf("tintmatch4_rgb", {"--pair", "tintmatch4", "--rgb"}),
      ModeOf("tintmatch4_ink_planes", {"--pair", "tintmatch4", "--ink-planes"}),
  };
  for (Mode& m : modes) {
    const bool oneBitDiffusion = m.diffusion && m.choice.resolution == 360;
    if (oneBitDiffusion) m.tolerance = 7.5;
    if (m.inkPlanes) m.tolerance = 9.0;
  }
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Named, GrayStrip, ::testing::ValuesIn(NamedModes()),
                         [](const ::testing::TestParamInfo<Mode>& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(TableFile, GrayStrip, ::testing::ValuesIn(TableFileModes()),
                         [](const ::testing::TestParamInfo<Mode>& i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(Dotscreen, GrayStrip, ::testing::ValuesIn(DotscreenModes()),
                         [](const ::testing::TestParamInfo<Mode>& i) { return i.param.name; });

// --- a flat page's first rows ---------------------------------------------------

// Error diffusion starts a page with its error rows at zero: a plane's first
// dots come once its row has gathered enough error. Every error-diffusion
// mode the manuals name (dotscreen's named rows and the table file's error
// diffusion in colour and black only) prints a flat gray page's first rows
// as its middle ones: each of the first four rows, and each group of four
// of the first sixteen, lies within a few levels of the mean of rows 32 to
// 63. (The one-bit rows of dotscreen's plain paper by the shares 129, 70,
// 37 and 20 of 256 printed a 50% gray's first row white and swung by 30 to
// 110 levels from row to row for a dozen rows.)
std::vector<Mode> DiffusionModes() {
  std::vector<Mode> modes;
  for (const Mode& m : NamedModes()) {
    if (m.diffusion) modes.push_back(m);
  }
  for (const Mode& m : TableFileModes()) {
    if (m.diffusion) modes.push_back(m);
  }
  return modes;
}

class FlatGrayPage : public ::testing::TestWithParam<Mode> {};

TEST_P(FlatGrayPage, FirstRowsPrintAsTheMiddle) {
  for (uint8_t gray : {uint8_t{64}, uint8_t{128}, uint8_t{192}}) {
    SCOPED_TRACE("gray " + std::to_string(gray));
    const Page page = FlatPage(gray, 360, 64);
    Rendered r;
    std::string error;
    ASSERT_TRUE(Render(GetParam().choice, false, page, &r, &error)) << error;
    double middle = 0;
    for (size_t y = 32; y < 64; ++y) middle += r.rowMean[y] / 32;
    auto mean = [&](size_t from, size_t count) {
      double sum = 0;
      for (size_t y = from; y < from + count; ++y) sum += r.rowMean[y];
      return sum / static_cast<double>(count);
    };
    for (size_t y = 0; y < 4; ++y) {
      EXPECT_NEAR(r.rowMean[y], middle, kFirstRowTolerance) << "row " << y;
    }
    for (size_t y = 0; y < 16; y += 4) {
      EXPECT_NEAR(mean(y, 4), middle, kFirstRowsTolerance) << "rows " << y << " to " << y + 3;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Diffusion, FlatGrayPage, ::testing::ValuesIn(DiffusionModes()),
                         [](const ::testing::TestParamInfo<Mode>& i) { return i.param.name; });

// --- every ordered-dither mode of the tintmatch pair --------------------------

// The configuration row dotscreen's own search finds for a print mode: the
// table and the row's index (-1 for none).
struct ConfigRow {
  uint16_t table = 0;
  int row = -1;
};
ConfigRow SelectedRow(const colour::WC4Params& params) {
  halftone::PrintModeFields fields{};
  halftone::CopyHalftoneParams({reinterpret_cast<const uint8_t*>(&params), sizeof params}, fields);
  ConfigRow r;
  r.table = halftone::ConfigTableFor(fields);
  r.row = halftone::FindRowIndex(halftone::FindConfigTable(r.table), fields);
  return r;
}

// The pixels of the strip's first row in the mode's colour output (its rows
// are all alike): what the colour side makes of the strip. Empty when the
// colour library refuses the mode or it prints black only.
std::vector<uint8_t> ColourOfStrip(const render::PrintModeChoice& choice, const Page& strip) {
  render::PrintModeChoice c = choice;
  c.lineWidth = strip.width;
  render::ColourStage colour;
  int16_t kind = 0;
  std::string error;
  if (!colour.Open("tintmatch.dll", render::ColourLibraryKind::kTintmatch, render::MakePrintMode(c), &kind, &error) ||
      kind == colour::kOutputBlack) {
    return {};
  }
  const colour::OutputLayout* layout = colour::FindOutputLayout(render::OutputTypeFor(kind));
  if (layout == nullptr) return {};
  std::vector<uint8_t> out(static_cast<size_t>(strip.width) * layout->bytes + 1);
  out.back() = static_cast<uint8_t>(kind);
  const int16_t width = static_cast<int16_t>(strip.width);
  if (colour.Convert(colour::kPixelBgrx, layout->type, strip.Row(0), out.data(), width) < 0) return {};
  return out;
}

// Every print mode the tintmatch pair renders with ordered dither (halftone
// modes 0 and 2) in colour at the render command's resolutions (the square
// ones of dotscreen's dither and large-matrix rows): every model number up
// to 91 (one past every model list), every media code the colour library
// takes and every one those rows key on, and the second and third media
// codes of the rows of the tables that key on them. Modes that give the
// same colour output of the strip and find the same configuration row
// render the same dots: each such group is rendered once, named by its
// first mode; `grouped` counts the modes of all groups.
std::vector<Mode> TintmatchOrderedDitherModes(const Page& strip, size_t* grouped) {
  std::set<int> resolutions, media = {128};
  for (int code = 0; code <= 25; ++code) media.insert(code);
  for (const dc::TableShape& table : dc::kTables) {
    if (table.kind != dc::RowKind::kDither && table.kind != dc::RowKind::kLarge) continue;
    ForEachRow(table.id, [&](const dc::TableShape& s, const std::vector<int16_t>& row) {
      if (!SquareColour(s, row)) return;
      resolutions.insert(KeyOf(s, row, dc::kInX));
      if (KeyOf(s, row, dc::kMedia) >= 0) media.insert(KeyOf(s, row, dc::kMedia));
    });
  }
  auto subMediaOf = [](uint16_t table) {
    std::set<std::pair<int16_t, int16_t>> pairs = {{0, 0}};
    ForEachRow(static_cast<dc::TableId>(table), [&](const dc::TableShape& s, const std::vector<int16_t>& row) {
      const int16_t second = KeyOf(s, row, dc::kSecondMedia), third = KeyOf(s, row, dc::kThirdMedia);
      if (second >= 0 || third >= 0) pairs.insert({std::max<int16_t>(second, 0), std::max<int16_t>(third, 0)});
    });
    return pairs;
  };
  std::set<std::string> seen;
  std::vector<Mode> modes;
  *grouped = 0;
  for (int model = 1; model <= 91; ++model) {
    for (int halftone : {0, 2}) {
      for (int resolution : resolutions) {
        for (int code : media) {
          render::PrintModeChoice c;
          c.model = model;
          c.media = code;
          c.halftone = halftone;
          c.resolution = resolution;
          const ConfigRow first = SelectedRow(render::MakePrintMode(c));
          if (first.row < 0) continue;
          for (const auto& [second, third] : subMediaOf(first.table)) {
            c.media2 = second;
            c.media3 = third;
            const ConfigRow found = SelectedRow(render::MakePrintMode(c));
            if (found.row < 0) continue;
            const std::vector<uint8_t> colourOut = ColourOfStrip(c, strip);
            if (colourOut.empty()) continue;
            ++*grouped;
            // The group's key: the colour output's bytes and the row, as a
            // string.
            std::string key(colourOut.begin(), colourOut.end());
            for (const int v : {int{found.table}, found.row}) {
              key.push_back(static_cast<char>(v & 0xFF));
              key.push_back(static_cast<char>((v >> 8) & 0xFF));
            }
            if (!seen.insert(std::move(key)).second) continue;
            Mode m;
            m.choice = c;
            m.name = "model " + std::to_string(model) + ", media " + std::to_string(code) + "/" +
                     std::to_string(second) + "/" + std::to_string(third) + ", " + std::to_string(resolution) +
                     " dpi, halftone mode " + std::to_string(halftone);
            modes.push_back(m);
          }
        }
      }
    }
  }
  return modes;
}

TEST(GrayStripOfTheTintmatchPair, ComesOutNeutralThroughEveryOrderedDitherMode) {
  size_t grouped = 0;
  const std::vector<Mode> modes = TintmatchOrderedDitherModes(Strip(false), &grouped);
  // Thousands of print modes (the class table's models take every medium),
  // in a few hundred groups.
  EXPECT_GT(grouped, 3000u);
  EXPECT_GT(modes.size(), 100u);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    ExpectNeutralWithPlanesPlacedApart(m);
  }
}

// --- dotscreen's configurations -----------------------------------------------

// Every dither and export row gives K a matrix other than the one it gives
// C, M and Y, and K's dots meet theirs about as often as independent
// placement would: the pairs of one resolution (matrices A and B, 4 and 5,
// 6 and 7) avoid each other; the rows doubled in x lay K's 8 x 8 matrix A
// (or the 16 x 8 entry 8) over the doubled 16 x 8 matrix, whose dots start
// in the left pixel of every cell, and reach 0.043 of the cells above
// independent placement (K at 11/16 over C, M and Y at 7/16). One shared
// order would give up to 0.25.
TEST(DotscreenConfigurations, NeverGiveKTheDotOrderOfCMY) {
  // The built-in matrices as a configuration row names them (entry 3 is
  // derived from matrix B at every initialisation).
  std::array<uint8_t, halftone::kDerivedHsBytes> derived{};
  halftone::DeriveHsMatrix16x8(derived.data());
  auto matrix = [&](int16_t index) {
    const dc::MatrixShapeOf shape = dc::kBuiltinShapes[index];
    const uint8_t* bytes = index == halftone::kDerivedHsEntry ? derived.data() : halftone::BuiltinMatrixTable()[index];
    return qzgen::dotorder::Matrix{shape.width, shape.height,
                                   std::vector<uint16_t>(bytes, bytes + shape.width * shape.height)};
  };
  int rows = 0;
  for (const dc::TableShape& table : dc::kTables) {
    if (table.kind != dc::RowKind::kDither && table.kind != dc::RowKind::kExport) continue;
    ForEachRow(table.id, [&](const dc::TableShape& s, const std::vector<int16_t>& row) {
      // Result columns: [linearisation], K width, K height, C/M/Y width,
      // C/M/Y height, K index, C/M/Y index, plane count.
      const size_t at = static_cast<size_t>(s.keyCount) + (s.linearisation ? 1 : 0);
      const int16_t k = row[at + 4], cmy = row[at + 5];
      if (k <= 0 || cmy <= 0) return;  // black only
      ++rows;
      ASSERT_NE(k, cmy) << "table " << s.id;
      const qzgen::dotorder::Overlap o = qzgen::dotorder::WorstOverlap(matrix(k), matrix(cmy), 256);
      EXPECT_LE(o.excess, 0.05) << "table " << s.id << ": matrices " << k << " and " << cmy << " both dot " << o.both
                                << " at levels " << o.levelP << "/16 and " << o.levelQ << "/16, independent placement "
                                << o.independent;
    });
  }
  EXPECT_GT(rows, 100);
}

}  // namespace
