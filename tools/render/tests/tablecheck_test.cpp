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

  const std::string scratch_ = (std::filesystem::temp_directory_path() /
                                ("render-tablecheck-" + std::to_string(getpid()) + ".tbl")).string();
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
  auto put = [](size_t at, uint32_t v) { return Edit([=](std::vector<uint8_t>& b) { testsupport::PutLe32(b, at, v); }); };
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
       "chunk " + S(last.type) + "/" + S(last.id) + " (at byte " + S(last.chunk) + ") holds " +
           S(Word(f, last.chunk)) + " bytes, which end at byte " + S(size) + ", past the end of the file (" +
           S(size - 100) + " bytes)"},
      {"the mode database's format", put(db.chunk + 4, marker),
       "the mode database for media 0 (chunk 8/1000) does not read: its record format is above 1, or its record "
       "count or stride runs past the chunk"},
      {"a colour-table marker with another format", [&](std::vector<uint8_t>& b) {
         std::copy_n(L::kTableMarker, 4, b.begin() + static_cast<std::ptrdiff_t>(ink.chunk + 4));
         b[ink.chunk + 4 + L::kTableFormatAt] = L::kTableFormatGamma;
       },
       "the ink table (chunk 16/" + S(ink.id) + ") has the table marker with format 2, which an ink table is not "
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
}

}  // namespace render_tablecheck_test
