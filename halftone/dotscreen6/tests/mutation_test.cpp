// Malformed type-20 chunks, by a fixed-seed mutation of good ones (bytes
// changed, words set to edge values, bodies cut or grown), under the
// sanitizers: the parsers answer only 0 or -128 with nothing left
// allocated, and the loads from a table file only 0, -128 or -1.
#include <gtest/gtest.h>

#include <vector>

#include "data/gen/tablefilewriter.h"
#include "halftone/dotscreen6/halftonerecords.h"
#include "halftone/dotscreen6/tests/exercise.h"
#include "tablefile/tests/fixture.h"
#include "testsupport/random.h"

namespace {

namespace gen = qzgen::tablefile;

// Seeds builds the good chunks the mutations start from, two tone-curve chunks (forms V0 and V1)
// and then four matrix chunks of kinds 0 to 3, so indices 0 and 1 are curves and 2 to 5 matrices,
// an order both tests rely on; the curve is 16 times the input, so 255 maps to 4080, within the
// 12-bit scale.
std::vector<std::vector<uint8_t>> Seeds() {
  gen::ToneCurve c{};
  for (int v = 0; v < 256; ++v) c[static_cast<size_t>(v)] = static_cast<uint16_t>(16 * v);
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(gen::ToneCurvesV0(std::vector<gen::ToneCurve>(4, c)));
  seeds.push_back(gen::ToneCurvesV1(std::vector<gen::PlaneCurves>(6, gen::PlaneCurves{{0, 1, 0}, {c, c}})));
  for (uint16_t kind = 0; kind <= 3; ++kind) {
    gen::MatrixSpec s;
    s.kind = kind;
    s.width = 3;
    s.height = 2;
    // Kinds 2 and 3 get one layer and kinds 0 and 1 two, so the thresholds hold 3*2*2 = 12 or
    // 3*2*1 = 6 entries.
    s.layers = kind >= 2 ? 1 : 2;
    s.thresholds.assign(static_cast<size_t>(s.width * s.height * s.layers), 1000);
    s.tableA.assign(512, 3);
    s.tableB.assign(512, 0);
    seeds.push_back(gen::ThresholdMatrix(s));
  }
  return seeds;
}

// The body comes by value, so the seed stays as it was; each of the 1 to 4 changes sets a random
// byte, writes an edge word, cuts the body or grows it by up to 63 copies of one random byte.
std::vector<uint8_t> Mutated(std::vector<uint8_t> b, testsupport::Rng& rng) {
  static const uint16_t kEdges[] = {0, 1, 2, 3, 4, 8, 9, 36, 37, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  const int changes = 1 + static_cast<int>(rng.Below(4));
  for (int k = 0; k < changes; ++k) {
    switch (rng.Below(4)) {
      case 0:
        if (!b.empty()) b[rng.Below(static_cast<uint32_t>(b.size()))] = rng.Byte();
        break;
      case 1:
        if (b.size() >= 2) {
          // Mostly the head words, where the shapes are.
          const size_t at = 2 * (rng.Below(2) ? rng.Below(8) : rng.Below(static_cast<uint32_t>(b.size() / 2)));
          // The offset is always even; a word that would not fit is skipped, as with a 10-byte
          // body and word index 7, which gives offset 14.
          if (at + 1 < b.size()) {
            const uint16_t v = kEdges[rng.Below(std::size(kEdges))];
            b[at] = static_cast<uint8_t>(v);
            b[at + 1] = static_cast<uint8_t>(v >> 8);
          }
        }
        break;
      // Below(size + 1) picks any length from 0 to the current size, so the body can be emptied.
      case 2: b.resize(rng.Below(static_cast<uint32_t>(b.size() + 1))); break;
      default: b.resize(b.size() + rng.Below(64), rng.Byte()); break;
    }
  }
  return b;
}

class Mutation : public tablefile_test::RootTest {};

TEST_F(Mutation, ParsersAnswerOnlyZeroOrRefuseCleanly) {
  testsupport::Rng rng(0x20C4);
  const std::vector<std::vector<uint8_t>> seeds = Seeds();
  int refused = 0;
  // The six seeds take turns, so each is mutated 500 times.
  for (int run = 0; run < 3000; ++run) {
    const std::vector<uint8_t>& seed = seeds[run % seeds.size()];
    std::vector<uint8_t> input = Mutated(seed, rng);
    // The choice byte: the parser of the seed's kind mostly, either at times.
    const bool curves = run % seeds.size() < 2;
    // The low bit follows the seed's kind, 0 for curves and 1 for a matrix; one run in eight flips
    // it to feed the other parser.
    uint8_t choice = static_cast<uint8_t>((rng.Byte() & 0xFE) | (curves ? 0 : 1));
    if (rng.Below(8) == 0) choice ^= 1;
    input.insert(input.begin(), choice);
    ASSERT_TRUE(dotscreen6_test::ExerciseRecord(input.data(), input.size())) << "run " << run;
    // Count the refusals to see the mutations reach them.
    auto h = std::make_unique<dotscreen6::HalftoneHandle>();
    // The body skips the choice byte and goes straight to the parser of the seed's kind, whatever
    // the flipped bit chose.
    const common::Bytes body(input.data() + 1, input.size() - 1);
    const int16_t s = curves ? dotscreen6::ParseToneCurves(body, 4, h.get())
                             : dotscreen6::ParsePlaneMatrix(body, &h->planes[0]);
    refused += s == dotscreen6::kInvalid ? 1 : 0;
    // Every plane is released after each run, so the sanitizers find nothing left allocated.
    for (dotscreen6::PlaneSetup& p : h->planes) {
      dotscreen6::ReleasePlaneCurves(&p);
      dotscreen6::ReleasePlaneMatrix(&p);
    }
  }
  EXPECT_GT(refused, 500);
}

TEST_F(Mutation, LoadsFromAFileAnswerZeroRefusalOrMissing) {
  testsupport::Rng rng(0x20F1);
  const std::vector<std::vector<uint8_t>> seeds = Seeds();
  for (int run = 0; run < 60; ++run) {
    gen::TableFileWriter w;
    // run % 2 picks a curve seed and 2 + run % 4 a matrix seed, stored as type-20 chunks 7 and 8,
    // the ids the loads below ask for.
    std::vector<uint8_t> curves = Mutated(seeds[static_cast<size_t>(run) % 2], rng);
    std::vector<uint8_t> matrix = Mutated(seeds[2 + static_cast<size_t>(run) % 4], rng);
    w.Add(20, 7, curves);
    w.Add(20, 8, matrix);
    std::vector<uint8_t> file = w.Write();
    // Every fifth run cuts up to the matrix chunk's length off the file's end, leaving that chunk
    // short or gone.
    if (run % 5 == 4) file.resize(file.size() - rng.Below(static_cast<uint32_t>(matrix.size() + 1)));
    Install("MUT.TBL", file);
    tablefile::TableFile f = FileRecord("MUT.TBL");
    ASSERT_EQ(tablefile::TableFileOpen(&f, tablefile::kOpenRead), 0);
    auto h = std::make_unique<dotscreen6::HalftoneHandle>();
    // Planes answered run from 1 to 8 and width modes from 0 to 2 as the runs go on.
    h->answerPlanes = static_cast<int16_t>(run % 8 + 1);
    const int16_t a = dotscreen6::LoadToneCurves(7, &f, h.get());
    h->planes[0].matrixId = 8;
    h->planes[0].widthMode = static_cast<int16_t>(run % 3);
    const int16_t b = dotscreen6::LoadPlaneMatrix(&h->planes[0], &f);
    for (int16_t s : {a, b}) {
      EXPECT_TRUE(s == 0 || s == dotscreen6::kInvalid || s == dotscreen6::kMissingChunk) << run << ": " << s;
    }
    for (dotscreen6::PlaneSetup& p : h->planes) {
      dotscreen6::ReleasePlaneCurves(&p);
      dotscreen6::ReleasePlaneMatrix(&p);
    }
    // The file is closed each run, before the next Install writes MUT.TBL again.
    tablefile::TableFileClose(&f);
  }
}

}  // namespace
