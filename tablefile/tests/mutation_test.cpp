// Mutated table files under the sanitizers: whatever a file holds, the
// reader answers with one of its statuses and leaves nothing allocated or
// open. A fixed seed keeps the run the same every time.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "data/gen/tablefilewriter.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "tablefile/tests/exercise.h"
#include "tablefile/tests/fixture.h"

namespace {

using namespace qzgen::tablefile;

// The seed holds every chunk ExerciseReaders asks for except type 12 id 0. Record a (key 0) and
// record b (key 0x40 = 2 << 5) are the ones that halftone 0 and halftone 2 look up.
std::vector<uint8_t> Seed() {
  ModeDbSpec db;
  ModeRecordSpec a, b;
  a.key = 0;
  a.ink[3] = InkPlane{0, 2, 1, 1, 0};
  b.key = 0x40;
  b.name2 = "seed";
  db.records = {a, b};
  TableFileWriter w;
  w.Add(8, 1000, ModeDbBody(db));
  w.Add(16, 1, ColourTableNodes({0, 255}, std::vector<uint8_t>(8 * 4, 9)));
  w.Add(16, 2, ColourTableBare(std::vector<uint8_t>(100, 1)));
  MatrixSpec m;
  m.width = 2;
  m.height = 2;
  m.thresholds = {1, 2, 3, 4};
  w.Add(20, 1, ThresholdMatrix(m));
  w.Add(20, 2, ToneCurvesV0({ToneCurve{}}));
  return w.Write();
}

class Mutation : public tablefile_test::RootTest {};

TEST_F(Mutation, OnlyTheReadersStatusesComeBack) {
  const std::vector<uint8_t> seed = Seed();
  // A missing file must also give only allowed statuses, before any mutation.
  ASSERT_TRUE(tablefile_test::ExerciseReaders("NONE.TBL")) << "missing file";
  Install("SEED.TBL", seed);
  ASSERT_TRUE(tablefile_test::ExerciseReaders("SEED.TBL"));

  // The fixed seed makes the same 1500 files on each run, so a failing iteration number can be
  // replayed.
  std::mt19937 rng(20240615u);
  // These values are written into file words. They cover zero, small sizes, the signed and
  // unsigned extremes, and the file's own length and length less 4, so that offsets land at or
  // just before the end.
  const uint32_t boundary[] = {0,
                               1,
                               4,
                               12,
                               0x7FFFFFFF,
                               0x80000000u,
                               0xFFFFFFFFu,
                               static_cast<uint32_t>(seed.size()),
                               static_cast<uint32_t>(seed.size() - 4)};
  for (int iteration = 0; iteration < 1500; ++iteration) {
    std::vector<uint8_t> f = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // The loop stops once a truncation empties the file, since rng() % f.size() would then divide
    // by zero.
    for (int e = 0; e < edits && !f.empty(); ++e) {
      const size_t at = rng() % f.size();
      switch (rng() % 4) {
        case 0: f[at] = static_cast<uint8_t>(rng()); break;
        case 1: {
          const uint32_t v = boundary[rng() % std::size(boundary)];
          // Rounds down to a 4-byte boundary and writes v low byte first, cutting the word short
          // at the end of the file.
          const size_t w = at & ~size_t{3};
          for (size_t i = 0; i < 4 && w + i < f.size(); ++i) f[w + i] = static_cast<uint8_t>(v >> (8 * i));
          break;
        }
        case 2: f.resize(at); break;
        default: f[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      }
    }
    Install("SEED.TBL", f);
    // The counts are taken per iteration, so a leak shows at the file that caused it.
    const long live = platform::hooks::LiveBlocks();
    const long open = platform::hooks::OpenFiles();
    ASSERT_TRUE(tablefile_test::ExerciseReaders("SEED.TBL")) << "iteration " << iteration;
    ASSERT_EQ(platform::hooks::LiveBlocks(), live) << "iteration " << iteration;
    ASSERT_EQ(platform::hooks::OpenFiles(), open) << "iteration " << iteration;
  }
}

}  // namespace
