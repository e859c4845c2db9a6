// Damaged copies of the shipped table file: the render command names the
// damage before the libraries read the file (which would answer with their
// statuses alone, -108 or -138). Each copy has one fault put at a place
// found from the file's own header and directories; the message expected
// is worked out from that place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablefile/layout.h"
#include "tablefile/modedb.h"
#include "tools/render/refusals.h"
#include "tools/render/tablecheck.h"
#include "tools/render/tests/bmpbuild.h"
#include "tools/render/tests/runrender.h"

namespace render_tablecheck_test {

namespace L = tablefile::layout;
using rendertest::RenderRoot;

std::vector<uint8_t> Shipped() {
  std::ifstream in(std::string(QZ_BUILD_ROOT) + "/windows/system/QZPRINT.TBL", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Word(const std::vector<uint8_t>& f, size_t at) { return common::LoadLe32(common::First<4>(f, at)); }

// One directory entry of the file, found by walking the container.
struct Entry {
  size_t at;  // the entry's first byte
  uint32_t type;
  uint16_t id;
  uint32_t chunk;  // the chunk's size word
};
std::vector<Entry> Entries(const std::vector<uint8_t>& f, uint32_t type) {
  std::vector<Entry> entries;
  const uint32_t dir = Word(f, type);
  for (uint32_t i = 0; i < Word(f, dir); ++i) {
    const size_t at = dir + 4 + 12 * static_cast<size_t>(i);
    entries.push_back({at, Word(f, at), common::LoadLe16(common::First<2>(f, at + 4)), Word(f, at + 8)});
  }
  return entries;
}
Entry Find(const std::vector<uint8_t>& f, uint32_t type, uint32_t id) {
  for (const Entry& e : Entries(f, type)) {
    if (e.id == id) return e;
  }
  ADD_FAILURE() << "no chunk " << type << "/" << id;
  return {};
}

std::string S(uint64_t v) { return std::to_string(v); }

// The default print mode of the table-file pair.
render::PrintModeChoice TableFileMode() {
  render::PrintModeChoice c;
  c.tableFile = true;
  c.lineWidth = 360;
  return c;
}

class DamagedTableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    shipped_ = Shipped();
    ASSERT_GT(shipped_.size(), 1000u);
    rendertest::WriteFile(scratch_, shipped_);
    root_ = std::make_unique<RenderRoot>(std::map<std::string, std::string>{{"QZPRINT.TBL", scratch_}});
    path_ = std::filesystem::path(testsupportRoot()) / "windows" / "system" / "QZPRINT.TBL";
    // The record of the default mode, read from the sound file.
    ASSERT_EQ(tablefile::FindModeRecord(render::MakePrintMode(TableFileMode()), &record_), 0);
  }
  void TearDown() override {
    root_.reset();
    std::filesystem::remove(scratch_);
  }
  std::string testsupportRoot() const { return std::getenv("QZ_ROOT"); }

  const std::string scratch_ =
      (std::filesystem::temp_directory_path() / ("render-tablecheck-" + std::to_string(getpid()) + ".tbl")).string();
  std::vector<uint8_t> shipped_;
  std::unique_ptr<RenderRoot> root_;
  std::string path_;
  tablefile::ModeRecord record_{};
};

TEST_F(DamagedTableFile, EachDamageIsNamed) {
  const std::vector<uint8_t>& f = shipped_;
  const uint64_t size = f.size();
  const std::string end = "past the end of the file (" + S(size) + " bytes)";
  const uint32_t dir8 = Word(f, 8), dir16 = Word(f, 16), dir20 = Word(f, 20);
  const Entry db = Find(f, 8, 1000);
  const Entry ink = Find(f, 16, record_.inkTableId);
  const Entry curves = Find(f, 20, record_.halftoneDataId);
  const std::vector<Entry> colour = Entries(f, 16);
  // The chunk that ends last: a file cut inside it loses only that chunk's tail.
  Entry last = db;
  for (uint32_t type : {8u, 16u, 20u}) {
    for (const Entry& e : Entries(f, type)) {
      if (e.chunk + Word(f, e.chunk) > last.chunk + Word(f, last.chunk)) last = e;
    }
  }
  ASSERT_EQ(last.chunk + 4 + Word(f, last.chunk), size) << "the file ends with its last chunk";
  ASSERT_GT(Word(f, last.chunk), 100u) << "a cut of 100 bytes stays inside the last chunk";
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto put = [](size_t at, uint32_t v) {
    return Edit([=](std::vector<uint8_t>& b) { testsupport::PutLe32(b, at, v); });
  };
  // The colour-table marker's four bytes read as a number.
  const uint32_t marker = common::LoadLe32(std::span<const uint8_t, 4>(L::kTableMarker, 4));
  struct Case {
    const char* name;
    Edit edit;
    std::string says;
  };
  const Case cases[] = {
      {"directory count 0", put(dir8, 0), "the directory of chunk type 8 (at byte " + S(dir8) + ") holds 0 entries"},
      {"directory count -1", put(dir16, 0xFFFFFFFFu),
       "the directory of chunk type 16 (at byte " + S(dir16) + ") holds -1 entries"},
      {"header slot past the end", put(20, static_cast<uint32_t>(size)),
       "the header slot of chunk type 20 (byte 20) points at byte " + S(size) + ", " + end},
      {"colour-table marker as a directory count", put(dir20, marker),
       "the directory of chunk type 20 (at byte " + S(dir20) + ") lists " + S(marker) + " entries, which end at byte " +
           S(dir20 + 4 + 12ull * marker) + ", " + end},
      {"colour-table marker as an entry's type", put(db.at, marker),
       "the directory of chunk type 8 lists a chunk of type " + S(marker) + " (id 1000, entry 1)"},
      {"chunk past the end", put(colour[1].at + 8, static_cast<uint32_t>(size) - 2),
       "chunk 16/" + S(colour[1].id) + " (entry 2 of the directory of chunk type 16) lies at byte " + S(size - 2) +
           ", " + end},
      {"chunk size past the end", put(curves.chunk, static_cast<uint32_t>(size)),
       "chunk 20/" + S(curves.id) + " (at byte " + S(curves.chunk) + ") holds " + S(size) +
           " bytes, which end at byte " + S(curves.chunk + 4 + size) + ", " + end},
      {"truncated inside the header", [](std::vector<uint8_t>& b) { b.resize(16); },
       "the file has 16 bytes, fewer than its 24-byte header"},
      {"truncated inside its last chunk", [&](std::vector<uint8_t>& b) { b.resize(size - 100); },
       "chunk " + S(last.type) + "/" + S(last.id) + " (at byte " + S(last.chunk) + ") holds " + S(Word(f, last.chunk)) +
           " bytes, which end at byte " + S(size) + ", past the end of the file (" + S(size - 100) + " bytes)"},
      {"the mode database's format", put(db.chunk + 4, marker),
       "the mode database for media 0 (chunk 8/1000) does not read: its record format is above 1, or its record "
       "count or stride runs past the chunk"},
      {"a colour-table marker with another format",
       [&](std::vector<uint8_t>& b) {
         std::copy_n(L::kTableMarker, 4, b.begin() + static_cast<std::ptrdiff_t>(ink.chunk + 4));
         b[ink.chunk + 4 + L::kTableFormatAt] = L::kTableFormatGamma;
       },
       "the ink table (chunk 16/" + S(ink.id) +
           ") has the table marker with format 2, which an ink table is not "
           "read in (0 or 1)"},
      {"the ink table's id", put(ink.at + 4, 0xFF00),
       "the print mode's record names the ink table (chunk 16/" + S(ink.id) + "), which the file lacks"},
      {"the tone curves' id", put(curves.at + 4, 0xFF00),
       "the print mode's record names tone curves (chunk 20/" + S(curves.id) + "), which the file lacks"},
  };
  const std::string head = "the table file " + path_ + " is damaged: ";
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = shipped_;
    c.edit(damaged);
    rendertest::WriteFile(scratch_, damaged);
    EXPECT_EQ(render::CheckTableFile(TableFileMode()), head + c.says) << c.name;
  }
  // The sound file passes; a missing one is named.
  rendertest::WriteFile(scratch_, shipped_);
  EXPECT_EQ(render::CheckTableFile(TableFileMode()), "");
  std::filesystem::remove(scratch_);
  EXPECT_EQ(render::CheckTableFile(TableFileMode()), "the table file " + path_ + " cannot be opened");
}

uint16_t Word16(const std::vector<uint8_t>& f, size_t at) { return common::LoadLe16(common::First<2>(f, at)); }

// Damage in the contents the libraries read past the container: the node
// list and gamma list a colour table's use takes, the tone curves and the
// threshold matrices and halftoning settings of the planes. Each was named
// by a status alone, or as a missing halftoning row.
TEST_F(DamagedTableFile, ContentDamageIsNamed) {
  const std::vector<uint8_t>& f = shipped_;
  render::PrintModeChoice six = TableFileMode();
  six.inkSet = 6;
  tablefile::ModeRecord sixRecord{};
  ASSERT_EQ(tablefile::FindModeRecord(render::MakePrintMode(six), &sixRecord), 0);
  // The default mode's black plane: ordered dither on a matrix of one layer
  // fewer than its levels; its correction table holds gamma node lists.
  const tablefile::InkEntry& black = record_.ink[3];
  ASSERT_EQ(black.method, 0u);
  ASSERT_EQ(black.nibble, 0u);
  const Entry matrix = Find(f, 20, black.matrixId);
  const size_t m = matrix.chunk + 4;
  const uint32_t width = Word16(f, m + 2), height = Word16(f, m + 4), layers = Word16(f, m + 6);
  ASSERT_EQ(layers + 1, black.levels);
  const Entry correction = Find(f, 16, record_.colourTableId[0]);
  const size_t c = correction.chunk + 4;
  ASSERT_EQ(f[c + L::kTableFormatAt], L::kTableFormatGamma);
  const uint32_t nodes = f[c + L::kNodeCountAt];
  const size_t list3 = c + L::kGammaListsAt + 3 * nodes;  // gamma 1.8 takes list 3
  const Entry curves = Find(f, 20, record_.halftoneDataId);
  ASSERT_NE(Word16(f, curves.chunk + 4), 0xFFFF) << "the default mode's curves are of format 0";
  const Entry sixCurves = Find(f, 20, sixRecord.halftoneDataId);
  ASSERT_EQ(Word16(f, sixCurves.chunk + 4), 0xFFFF) << "the six-ink mode's curves are of format 1";
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto put16 = [](size_t at, uint16_t v) {
    return Edit([=](std::vector<uint8_t>& b) { testsupport::PutLe16(b, at, v); });
  };
  struct Case {
    const char* name;
    render::PrintModeChoice mode;
    Edit edit;
    std::string says;
  };
  const std::string matrixName = "the threshold matrix of plane 3 (chunk 20/" + S(black.matrixId) + ")";
  const Case cases[] = {
      {"a matrix one column wider than its chunk", TableFileMode(), put16(m + 2, static_cast<uint16_t>(width + 1)),
       matrixName + " is " + S(width + 1) + " x " + S(height) + " with " + S(layers) + " layers, which take " +
           S(8 + 2ull * (width + 1) * height * layers) + " bytes; the chunk holds " + S(Word(f, matrix.chunk))},
      {"a matrix of kind 4", TableFileMode(), put16(m, 4), matrixName + " is of kind 4, which is not read (0 to 3)"},
      {"a matrix of one layer less", TableFileMode(), put16(m + 6, static_cast<uint16_t>(layers - 1)),
       "the print mode's record gives plane 3 method 0 with " + S(black.bits) + " bits and " + S(black.levels) +
           " levels, and its threshold matrix has " + S(layers - 1) +
           " layers; ordered dither takes one layer "
           "fewer than the levels"},
      {"no gamma node lists", TableFileMode(), [&](std::vector<uint8_t>& b) { b[c + L::kGammaListCountAt] = 0; },
       "the correction table (chunk 16/" + S(correction.id) +
           ") holds 0 gamma node lists, and the print mode's "
           "gamma of 1.8 takes list 3 (counted from 0)"},
      {"a gamma node list that falls", TableFileMode(), [&](std::vector<uint8_t>& b) { b[list3 + 5] = b[list3 + 4]; },
       "the correction table (chunk 16/" + S(correction.id) +
           ") has a gamma node list 3 that does not rise: "
           "position 5 is " +
           S(f[list3 + 4]) + " after " + S(f[list3 + 4])},
      {"a curve value past 12 bits", TableFileMode(), put16(curves.chunk + 4 + 2 * (256 + 7), 5000),
       "the tone curves (chunk 20/" + S(curves.id) +
           ") give plane 1 (curve 0) the value 5000 at level 7, past the "
           "12-bit scale's 4095"},
      {"format-1 curves zeroed after their header", six,
       [&](std::vector<uint8_t>& b) {
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(sixCurves.chunk + 4 + 4),
                   b.begin() + static_cast<std::ptrdiff_t>(sixCurves.chunk + 4 + Word(f, sixCurves.chunk)), 0);
       },
       "the tone curves (chunk 20/" + S(sixCurves.id) + ") give plane 0 an empty curve list"},
  };
  const std::string head = "the table file " + path_ + " is damaged: ";
  for (const Case& k : cases) {
    std::vector<uint8_t> damaged = shipped_;
    k.edit(damaged);
    rendertest::WriteFile(scratch_, damaged);
    EXPECT_EQ(render::CheckTableFile(k.mode), head + k.says) << k.name;
  }
}

// Every print mode of the shipped file passes the check: 6 media, 3
// resolutions, 4, 6 and 7 inks, halftone modes 0, 2 and 256, colour and
// black only.
TEST_F(DamagedTableFile, EveryShippedModePasses) {
  int modes = 0;
  for (int media : {0, 1, 2, 3, 5, 16}) {
    for (int dpi : {360, 720, 1440}) {
      for (int inks : {4, 6, 7}) {
        for (int halftone : {0, 2, 256}) {
          for (bool mono : {false, true}) {
            render::PrintModeChoice c = TableFileMode();
            c.media = media;
            c.resolution = dpi;
            c.inkSet = inks;
            c.halftone = halftone;
            c.mono = mono;
            tablefile::ModeRecord record{};
            ASSERT_EQ(tablefile::FindModeRecord(render::MakePrintMode(c), &record), 0) << render::PrintModeWords(c);
            EXPECT_EQ(render::CheckTableFile(c), "") << render::PrintModeWords(c) << " at " << dpi;
            ++modes;
          }
        }
      }
    }
  }
  EXPECT_EQ(modes, 324);
}

// As the user sees it: one line, status 1, before any picture (and where
// the libraries alone said "status -108").
TEST_F(DamagedTableFile, TheCommandSaysSoInOneLine) {
  std::vector<uint8_t> damaged = shipped_;
  testsupport::PutLe32(damaged, Word(damaged, 8), 0);
  rendertest::WriteFile(scratch_, damaged);
  const std::string out = root_->Path("out");
  const auto r = rendertest::RunRender({"--pair", "tintmatch4", "--out", out});
  EXPECT_EQ(r.code, 1) << r.Text();
  ASSERT_EQ(r.lines.size(), 1u) << r.Text();
  EXPECT_EQ(r.lines[0], "render: the table file " + path_ + " is damaged: the directory of chunk type 8 (at byte " +
                            S(Word(damaged, 8)) + ") holds 0 entries");
  EXPECT_FALSE(std::filesystem::exists(out));
  // A threshold matrix wider than its chunk: named, where dotscreen6's
  // refusal read as a missing halftoning row.
  damaged = shipped_;
  const Entry matrix = Find(damaged, 20, record_.ink[3].matrixId);
  testsupport::PutLe16(damaged, matrix.chunk + 4 + 2, static_cast<uint16_t>(Word16(damaged, matrix.chunk + 6) + 1));
  rendertest::WriteFile(scratch_, damaged);
  const auto wide = rendertest::RunRender({"--pair", "tintmatch4", "--out", out});
  EXPECT_EQ(wide.code, 1) << wide.Text();
  ASSERT_EQ(wide.lines.size(), 1u) << wide.Text();
  EXPECT_EQ(wide.lines[0].rfind("render: the table file " + path_ +
                                    " is damaged: the threshold matrix of plane 3 (chunk "
                                    "20/" +
                                    S(record_.ink[3].matrixId) + ") is ",
                                0),
            0u)
      << wide.lines[0];
}

// A tone curve at full strength at every level (on the 12-bit scale, so
// no damage the check names) puts a dot where the plane has no ink: the
// plane's bits are still found, and the page is that plane's full dots.
TEST_F(DamagedTableFile, APlaneThatDotsWhereThereIsNoInkStillRenders) {
  std::vector<uint8_t> full = shipped_;
  const Entry curves = Find(full, 20, record_.halftoneDataId);
  for (size_t level = 0; level < 256; ++level)
    testsupport::PutLe16(full, curves.chunk + 4 + 2 * (3 * 256 + level), 4095);
  rendertest::WriteFile(scratch_, full);
  const std::string out = root_->Path("full");
  const auto r = rendertest::RunRender({"--pair", "tintmatch4", "--out", out});
  ASSERT_EQ(r.code, 0) << r.Text();
  EXPECT_NE(r.Text().find("4 dot planes of " + S(record_.ink[3].bits) + " bits"), std::string::npos) << r.Text();
  rendertest::Picture black;
  ASSERT_TRUE(rendertest::ReadPng(out + "/dots-black.png", &black));
  for (uint8_t v : black.pixels) ASSERT_EQ(v, 0) << "a pixel of the black plane without its largest dot";
}

}  // namespace render_tablecheck_test
