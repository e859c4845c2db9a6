// The HS and dither answers and the guarded threshold copy, worked by hand
// on the reference tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/dotscreen/manager/answers.h"
#include "halftone/dotscreen/manager/config.h"
#include "halftone/dotscreen/manager/tests/mode_fixture.h"
#include "halftone/dotscreen/tables/builtin.h"
#include "halftone/dotscreen/tables/preparedmatrices.h"
#include "halftone/dotscreen/tables/tests/tables_fixture.h"
#include "platform/memory.h"
#include "testsupport/buffers.h"

namespace {

using namespace halftone;
using modetest::Mode;

// Unsigned little-endian word of a raw answer buffer.
uint16_t Word(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

class Answers : public dottest::ReferenceTablesTest {
 protected:
  void TearDown() override {
    // m_ stays null when a test only builds fields and never prepares.
    if (m_) ReleasePreparedMatrices(*m_);
    ReferenceTablesTest::TearDown();
  }
  // Selection and preparation as an initialisation does them.
  void Prepare(const Mode& mode) {
    m_ = modetest::Fields(mode);
    ASSERT_EQ(SelectConfig(*m_), 0);
    // Halftone mode 2 loads the scrambled large matrices, and the other modes prepare the built-in
    // ones.
    ASSERT_EQ(mode.p.halftoneMode == 2 ? LoadScrambledMatrices(*m_) : PrepareMatrices(*m_), 0);
  }
  std::unique_ptr<ManagerFields> m_;
};

TEST_F(Answers, HsAnswerOfModeHsHoldsThePlaneOfTheMatrix) {
  for (int16_t mono : {0, 1}) {
    Prepare(Mode().Model(73).Halftone(256).Res(300).Mono(mono));
    // 136 bytes is a 2-byte record count plus one 134-byte record. That record holds width, height
    // and record size (6 bytes), then 8 x 8 widened words (128 bytes).
    ASSERT_EQ(HsAnswerSize(*m_), 136);
    EXPECT_EQ(DitherAnswerSize(*m_), 0);
    testsupport::Guarded out(136);
    WriteHsAnswer(*m_, out.data());
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(Word(out.data(), 0), 1);
    EXPECT_EQ(Word(out.data(), 2), 8);
    EXPECT_EQ(Word(out.data(), 4), 8);
    EXPECT_EQ(Word(out.data(), 6), 134);
    // Identity linearisation in mode 256: matrix A as it is, widened.
    EXPECT_EQ(Word(out.data(), 8), 63);
    EXPECT_EQ(Word(out.data(), 8 + 2 * 9), 255);
    EXPECT_EQ(Word(out.data(), 8 + 2 * 63), 131);
    // Mono prepares plane 3's matrix, and colour prepares plane 0's.
    const void* prepared = m_->matrices[mono ? 3 : 0][0].pointer;
    EXPECT_NE(prepared, nullptr);
    // Released inside the loop so that the second Prepare starts from nothing prepared.
    ReleasePreparedMatrices(*m_);
  }
}

TEST_F(Answers, HsAnswerOfTheExportRowListsPlaneThreeFirst) {
  Prepare(Mode().Model(73).Export().Res(300));
  // 538 = 2 + 4 x 134: one record for each of the four planes.
  ASSERT_EQ(HsAnswerSize(*m_), 538);
  testsupport::Guarded out(538);
  WriteHsAnswer(*m_, out.data());
  EXPECT_TRUE(out.GuardsIntact());
  EXPECT_EQ(Word(out.data(), 0), 4);
  // Plane 3 (matrix A, plain rule): 63, then 191 becomes 190.
  EXPECT_EQ(Word(out.data(), 6), 134);
  EXPECT_EQ(Word(out.data(), 8), 63);
  EXPECT_EQ(Word(out.data(), 10), 190);
  // Plane 2 (matrix B): 192 becomes 191, 64 stays.
  EXPECT_EQ(Word(out.data(), 2 + 134 + 6), 191);
  EXPECT_EQ(Word(out.data(), 2 + 134 + 8), 64);
  // Records run plane 3, 2, 1, 0, so the fourth record starts at 2 + 3 x 134.
  EXPECT_EQ(Word(out.data(), 2 + 3 * 134 + 6), 191) << "plane 0 last";
}

TEST_F(Answers, NoRowGivesAnEmptyHsSetAndNothingWritten) {
  // Resolution 301 matches no row, so no matrices are prepared, and the answer is an HS set of
  // size 0.
  m_ = modetest::Fields(Mode().Model(73).Halftone(256).Res(301));
  EXPECT_EQ(SelectConfig(*m_), -128);
  EXPECT_EQ(HsAnswerSize(*m_), 0);
  testsupport::Guarded out(8);
  WriteHsAnswer(*m_, out.data());
  // Every byte still holding the buffer's fill shows that the writer touched nothing.
  EXPECT_EQ(out.Contents(), std::vector<uint8_t>(8, 0x5A));
}

TEST_F(Answers, DitherAnswerAndThresholdCopy) {
  Prepare(Mode().Model(70).Halftone(2).Export().Ink(1).Res(360));
  // Each record is 8 header bytes (width, height, record size, layer count) plus one layer
  // pointer.
  const size_t record = 8 + sizeof(void*);
  ASSERT_EQ(static_cast<size_t>(DitherAnswerSize(*m_)), 2 + 4 * record);
  EXPECT_EQ(HsAnswerSize(*m_), 0);
  testsupport::Guarded answer(2 + 4 * record, 0xEE);
  WriteDitherAnswer(*m_, answer.data());
  EXPECT_TRUE(answer.GuardsIntact());
  EXPECT_EQ(Word(answer.data(), 0), 4);
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t* r = answer.data() + 2 + i * record;
    EXPECT_EQ(Word(r, 0), 256);
    EXPECT_EQ(Word(r, 2), 256);
    EXPECT_EQ(Word(r, 4), record);
    EXPECT_EQ(Word(r, 6), 1);
    // The pointer slot comes back zeroed for the caller to fill.
    for (size_t b = 0; b < sizeof(void*); ++b) EXPECT_EQ(r[8 + b], 0);
  }
  // The caller fills in its buffers and asks for the thresholds.
  std::vector<std::vector<uint8_t>> layers(4, std::vector<uint8_t>(65536, 0xAB));
  for (size_t i = 0; i < 4; ++i) {
    uint8_t* p = layers[i].data();
    // The caller's buffer address goes into the pointer slot at offset 8 of each record.
    std::memcpy(answer.data() + 2 + i * record + 8, &p, sizeof p);
  }
  // A seed other than ScramblingSeed() must leave every layer as filled.
  CopyThresholdArray(*m_, answer.data(), ScramblingSeed() + 1u);
  for (const auto& l : layers) EXPECT_EQ(l[300], 0xAB) << "wrong guard: nothing copied";
  CopyThresholdArray(*m_, answer.data(), ScramblingSeed());
  // Record 0 is plane 3 (14996: threshold = row), the others 14997 (= column).
  EXPECT_EQ(layers[0][256 * 7 + 9], 7);
  EXPECT_EQ(layers[1][256 * 7 + 9], 9);
  // Row 200, column 100 of record 3 gives 100, the column rule of 14997.
  EXPECT_EQ(layers[3][256 * 200 + 100], 100);
}

TEST_F(Answers, ARecordOfAnotherShapeStaysUntouched) {
  Prepare(Mode().Model(70).Halftone(2).Export().Ink(1).Res(360));
  const size_t record = 8 + sizeof(void*);
  std::vector<uint8_t> answer(2 + 4 * record);
  WriteDitherAnswer(*m_, answer.data());
  std::vector<std::vector<uint8_t>> layers(4, std::vector<uint8_t>(65536, 0xAB));
  for (size_t i = 0; i < 4; ++i) {
    uint8_t* p = layers[i].data();
    std::memcpy(answer.data() + 2 + i * record + 8, &p, sizeof p);
  }
  // Only the low byte of record 1's width word is changed. The test then expects record 0 copied
  // and records 1 to 3 left as filled.
  answer[2 + record] = 128;  // record 1 claims a width of 128
  CopyThresholdArray(*m_, answer.data(), ScramblingSeed());
  EXPECT_EQ(layers[0][256 * 7 + 9], 7) << "record 0 matches and is copied";
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(layers[i][256 * 7 + 9], 0xAB) << i;
}

TEST_F(Answers, BlackOnlyDitherAnswerHoldsPlaneThreeAlone) {
  Prepare(Mode().Model(70).Halftone(2).Export().Ink(1).Res(360).Mono());
  const size_t record = 8 + sizeof(void*);
  // Black only gives a single record, for plane 3, so the answer is 2 + record bytes.
  ASSERT_EQ(static_cast<size_t>(DitherAnswerSize(*m_)), 2 + record);
  testsupport::Guarded answer(2 + record);
  WriteDitherAnswer(*m_, answer.data());
  // Intact guards show the writer stays within the size it reported.
  EXPECT_TRUE(answer.GuardsIntact()) << "no more than the size reported";
  EXPECT_EQ(Word(answer.data(), 0), 1);
  EXPECT_EQ(Word(answer.data(), 2), 256);
}

}  // namespace
