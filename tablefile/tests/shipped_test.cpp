// The shipped table file: it passes the validator, and every print mode of
// the catalogue is found by the reader with the inks it names and every
// table it names loads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "data/gen/printmodes.h"
#include "data/gen/tablefilecheck.h"
#include "tablefile/modedb.h"
#include "tablefile/tests/fixture.h"

namespace {

using namespace tablefile;
namespace pm = qzgen::printmodes;

// QZ_TABLE_FILE names the shipped file. A file that cannot be read gives empty bytes, which SetUp
// rejects.
std::vector<uint8_t> ShippedBytes() {
  std::ifstream in(QZ_TABLE_FILE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Shipped : public tablefile_test::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    bytes_ = ShippedBytes();
    ASSERT_FALSE(bytes_.empty()) << QZ_TABLE_FILE;
    // The file is installed under the catalogue's name in the system directory, where Params and
    // FileRecord look for it.
    Install(pm::kTableFileName, bytes_);
  }
  std::vector<uint8_t> bytes_;
};

// An empty string from the validator means it found nothing to report.
TEST_F(Shipped, PassesTheValidator) { EXPECT_EQ(qzgen::tablefile::CheckTableFile(bytes_), ""); }

TEST_F(Shipped, EveryPrintModeIsFoundAndItsTablesLoad) {
  TableFile file = FileRecord(pm::kTableFileName, pm::kTableDirectory);
  ASSERT_EQ(TableFileOpen(&file, kOpenRead), kStatusOk);
  // Loads one chunk and frees it at once, so the many loads leave nothing held; only the status is
  // kept.
  auto loads = [&](uint32_t type, uint32_t id, uint32_t unit) {
    ChunkRequest r{};
    r.type = type;
    r.id = static_cast<uint16_t>(id);
    r.swapUnit = unit;
    const int16_t s = LoadChunk(&file, &r);
    FreeChunk(&r);
    return s == kStatusOk;
  };
  int records = 0;
  for (const pm::Medium& medium : pm::kMedia) {
    // There is one params block per medium. The inner loops overwrite the four key fields on every
    // pass.
    colour::WC4Params p = Params(pm::kTableFileName, medium.code);
    EXPECT_EQ(ReadModeDbFormat(p), medium.recordFormat) << medium.name;
    for (const pm::Resolution& res : pm::kResolutions) {
      for (int16_t inks : pm::kInkSets) {
        for (int16_t halftone : pm::kHalftoneModes) {
          for (int16_t mono : {0, 1}) {
            p.halftoneMode = halftone;
            p.monoMode = mono;
            p.modeKey = res.code;
            p.modeKey2 = inks;
            ModeRecord m;
            ASSERT_EQ(FindModeRecord(p, &m), kStatusOk) << medium.name << " " << res.dpiX << " " << inks;
            ++records;
            // A mono mode has one ink; otherwise the ink count equals the ink-set value.
            EXPECT_EQ(m.inkCount, mono ? 1u : static_cast<uint32_t>(inks));
            EXPECT_EQ(m.flags, medium.dbFlags);
            EXPECT_NE(std::memchr(m.name2, 0, sizeof m.name2), nullptr) << "profile names are terminated";
            for (uint32_t id : m.colourTableId) {
              EXPECT_TRUE(loads(16, id, 1)) << id;
            }
            // Mono modes are not expected to have a loadable ink table.
            if (!mono) {
              EXPECT_TRUE(loads(16, m.inkTableId, 1)) << m.inkTableId;
            }
            EXPECT_TRUE(loads(20, m.halftoneDataId, 2)) << m.halftoneDataId;
            for (const InkEntry& e : m.ink) {
              // A matrix id of 0 marks a plane without a matrix.
              if (e.matrixId != 0) {
                EXPECT_TRUE(loads(20, e.matrixId, 2)) << e.matrixId;
              }
            }
          }
        }
      }
    }
  }
  TableFileClose(&file);
  // The expected total of 324 fixes the product of the catalogue's list sizes, with mono giving
  // the factor 2. A list that grows or shrinks therefore changes the count.
  EXPECT_EQ(records, 6 * 3 * 3 * 3 * 2);
}

}  // namespace
