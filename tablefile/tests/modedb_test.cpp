// The mode database: the key, the two record formats, the search and its
// failures, on databases the builder writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/gen/tablefilewriter.h"
#include "platform/memory.h"
#include "tablefile/modedb.h"
#include "tablefile/tests/fixture.h"
#include "testsupport/params.h"

namespace {

using namespace tablefile;
using qzgen::tablefile::ByteOrder;
using qzgen::tablefile::InkPlane;
using qzgen::tablefile::ModeDbBody;
using qzgen::tablefile::ModeDbSpec;
using qzgen::tablefile::ModeRecordSpec;
using qzgen::tablefile::TableFileWriter;
using tablefile_test::RootTest;

// Builds params with only the four fields that feed the mode key set. Every other field comes from
// the blank block, so the key tests see nothing else.
colour::WC4Params KeyParams(int16_t halftone, int16_t mono, int16_t w94, int16_t w104) {
  colour::WC4Params p = testsupport::BlankWC4();
  p.halftoneMode = halftone;
  p.monoMode = mono;
  p.modeKey = w94;
  p.modeKey2 = w104;
  return p;
}

TEST(ModeKey, FieldsCombineAsWritten) {
  // Halftone 256 shifted left by 5 gives 0x2000. Adding mono 1 sets bit 14 (0x4000), which gives
  // 0x6000.
  EXPECT_EQ(MakeModeKey(KeyParams(256, 0, 0, 0)), 0x2000u);
  EXPECT_EQ(MakeModeKey(KeyParams(256, 1, 0, 0)), 0x6000u);
  EXPECT_EQ(MakeModeKey(KeyParams(2, 0, 3, 7)), 0x00070043u);  // 2 << 5, 7 << 16, 3
  // Only the low 5 and 8 bits of the print-mode words count.
  EXPECT_EQ(MakeModeKey(KeyParams(0, 0, 0x3F, 0x1FF)), 0x00FF001Fu);
  // Mono bits and halftone bits 9-10 share key bits 14-15; halftone bit 11
  // shares key bit 16 with word104 bit 0.
  EXPECT_EQ(MakeModeKey(KeyParams(0x600, 3, 0, 0)), 0xC000u);
  // Halftone 0x800 << 5 and word104 1 << 16 both land on 0x10000. The result equals either part
  // alone, so the parts are ORed, not added, as the 0xC000 case above also shows.
  EXPECT_EQ(MakeModeKey(KeyParams(0x800, 0, 0, 1)), 0x10000u);
  // The all-ones inputs are read as unsigned and masked. 0x1F comes from the first print-mode word
  // and 0xFF << 16 from the second, and halftone and mono fill bits 5 to 15, giving 24 set bits in
  // all.
  EXPECT_EQ(MakeModeKey(KeyParams(-1, -1, -1, -1)), 0x00FFFFFFu) << "words as unsigned";
}

TEST(InkEntries, BothPackingsDecode) {
  // Format 0, a = method 0x155, matrix 0xABC, bits 2, levels 17, plane code 5.
  InkEntry e = DecodeInkEntryV0(0xAAD5E28Du);
  EXPECT_EQ(e.planeCode, 5u);
  EXPECT_EQ(e.levels, 17u);
  EXPECT_EQ(e.bits, 2u);
  EXPECT_EQ(e.matrixId, 0xABCu);
  EXPECT_EQ(e.method, 0x155u);
  // Format 1, b = method 0x1FF, matrix 0x123, plane code 3; a = bits 0xAB,
  // levels 0x1234, with its top byte not read.
  e = DecodeInkEntryV1(0x00FF891Bu, 0xFFAB1234u);
  EXPECT_EQ(e.planeCode, 3u);
  EXPECT_EQ(e.matrixId, 0x123u);
  EXPECT_EQ(e.method, 0x1FFu);
  EXPECT_EQ(e.levels, 0x1234u);
  EXPECT_EQ(e.bits, 0xABu);
}

// A record with every field distinct, so that a field read from the wrong
// place shows.
ModeRecordSpec FullRecord(uint32_t key) {
  ModeRecordSpec r;
  r.key = key;
  r.reservedA = 0xA0A0A0A0;
  r.reservedB = 0xB0B0B0B0;
  r.modeClass = 3;
  r.modeSubclass = 8;
  for (uint32_t i = 0; i < 8; ++i) r.reservedWords[i] = 0x11110000u + i;
  for (uint32_t i = 0; i < r.reservedBlock.size(); ++i) r.reservedBlock[i] = static_cast<uint8_t>(i * 3);
  r.colourTableId = {101, 102, 103};
  r.inkTableId = 104;
  r.halftoneDataId = 105;
  for (uint32_t i = 0; i < 8; ++i) {
    // Plane i gets plane code i, levels 2 + i and matrix 200 + i. Only planes 0 to 5 get nonzero
    // bits, which is why ExpectRecord wants an ink count of 6, and only plane 0 uses method 7.
    r.ink[i] = InkPlane{i % 8, 2 + i, i < 6 ? 1 + i % 2 : 0, 200 + i, i == 0 ? 7u : 1u};
  }
  // Read from the top nibble down, 0x01201201 gives 0,1,2,0,1,2,0,1, the per-plane values
  // ExpectRecord checks.
  r.planeNibbles = 0x01201201;
  r.name1 = "Name one";
  r.name2 = "ABCDEFGHIJKLMNOPQRSTUVWX";  // all 24 bytes, no terminator
  r.searchSignature = 0x51525354;
  r.searchValues = 0x00480168;
  r.queryWord = 0xCAFEF00D;
  return r;
}

class ModeDb : public RootTest {
 protected:
  // Each database file also holds a type-16 chunk with id 1 beside the database chunk. The
  // database chunk's id is 1000 plus the media code, so the readers find it through the media code
  // of the params.
  void InstallDb(const ModeDbSpec& spec, int16_t media = 0, ByteOrder order = ByteOrder::kLittle) {
    TableFileWriter w(order);
    w.Add(16, 1, {0});
    w.Add(8, static_cast<uint16_t>(1000 + media), ModeDbBody(spec, order));
    Install("MODES.TBL", w.Write());
  }
  colour::WC4Params P(int16_t media = 0) { return Params("MODES.TBL", media); }
};

// Most expected values are spelled out rather than taken from r, so a wrong value in the spec is
// caught too. Format 0 keeps the eight reserved words and format 1 the 128-byte reserved block, so
// only the one the format holds is compared.
void ExpectRecord(const ModeRecord& m, const ModeRecordSpec& r, uint32_t format) {
  EXPECT_EQ(m.format, format);
  EXPECT_EQ(m.reservedA, r.reservedA);
  EXPECT_EQ(m.reservedB, r.reservedB);
  EXPECT_EQ(m.modeClass, 3u);
  EXPECT_EQ(m.modeSubclass, 8u);
  EXPECT_EQ(m.colourTableId[0], 101u);
  EXPECT_EQ(m.colourTableId[1], 102u);
  EXPECT_EQ(m.colourTableId[2], format == 0 ? 101u : 103u) << "format 0: mode 3 uses mode 0's table";
  EXPECT_EQ(m.inkTableId, 104u);
  EXPECT_EQ(m.halftoneDataId, 105u);
  const uint32_t nibbles[8] = {0, 1, 2, 0, 1, 2, 0, 1};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m.ink[i].planeCode, i) << i;
    EXPECT_EQ(m.ink[i].levels, 2 + i) << i;
    EXPECT_EQ(m.ink[i].bits, i < 6 ? 1 + i % 2 : 0) << i;
    EXPECT_EQ(m.ink[i].matrixId, 200 + i) << i;
    EXPECT_EQ(m.ink[i].method, i == 0 ? 7u : 1u) << i;
    EXPECT_EQ(m.ink[i].nibble, nibbles[i]) << i;
  }
  EXPECT_EQ(m.inkCount, 6u);
  // name1 is eight characters followed by a terminator. name2 fills all 24 bytes, so it can only
  // be compared with a fixed length.
  EXPECT_EQ(std::string(m.name1, 8), "Name one");
  EXPECT_EQ(m.name1[8], '\0');
  EXPECT_EQ(std::string(m.name2, 24), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(m.searchSignature, 0x51525354u);
  EXPECT_EQ(m.searchValues, 0x00480168u);
  EXPECT_EQ(m.queryWord, 0xCAFEF00Du);
  // The name checked is the one in the params; no table file name is written into the database.
  EXPECT_STREQ(m.tableFileName, "MODES.TBL");
  if (format == 0) {
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.reservedWords[i], 0x11110000u + i);
  } else {
    EXPECT_EQ(std::memcmp(m.reservedBlock, r.reservedBlock.data(), 128), 0);
  }
}

TEST_F(ModeDb, BothFormatsDecodeEveryField) {
  // Each pass rewrites MODES.TBL, so the second format replaces the first.
  for (uint32_t format : {0u, 1u}) {
    ModeDbSpec spec;
    spec.format = format;
    spec.records = {FullRecord(0x2000)};
    InstallDb(spec);
    colour::WC4Params p = P();
    // Halftone 256 makes the key 0x2000, the key given to FullRecord.
    p.halftoneMode = 256;
    EXPECT_EQ(ReadModeDbFormat(p), static_cast<int16_t>(format));
    ModeRecord m;
    ASSERT_EQ(FindModeRecord(p, &m), kStatusOk) << format;
    ExpectRecord(m, spec.records[0], format);
    EXPECT_EQ(m.flags, 0u);
  }
}

TEST_F(ModeDb, FlagsKeepTheirPlaceAndTheHighBitsAreNotRead) {
  ModeDbSpec spec;
  spec.flags = 0x5A00;
  // Header bits above the flags are set to all ones. They must change neither the format read (1)
  // nor the flags kept (0x5A00).
  spec.headerHighBits = 0xFFFF;
  // Key 0 matches the blank params, so no key field needs setting.
  spec.records = {FullRecord(0)};
  InstallDb(spec);
  EXPECT_EQ(ReadModeDbFormat(P()), 1);
  ModeRecord m;
  ASSERT_EQ(FindModeRecord(P(), &m), kStatusOk);
  EXPECT_EQ(m.flags, 0x5A00u);
}

TEST_F(ModeDb, TheFirstOfTwoEqualKeysWinsAndLongerStridesStillStep) {
  ModeDbSpec spec;
  spec.strideWords = 90;  // longer than a format-1 record
  spec.records = {FullRecord(5), FullRecord(7), FullRecord(7)};
  spec.records[1].inkTableId = 111;
  spec.records[2].inkTableId = 222;
  InstallDb(spec);
  colour::WC4Params p = P();
  // modeKey 7 gives key 7. Of the two records keyed 7, the earlier one (ink table 111) comes back.
  // Reaching it at all shows that the 90-word stride was used to step past the record keyed 5.
  p.modeKey = 7;
  ModeRecord m;
  ASSERT_EQ(FindModeRecord(p, &m), kStatusOk);
  EXPECT_EQ(m.inkTableId, 111u);
}

TEST_F(ModeDb, AMissingRecordIsNoRecord) {
  ModeDbSpec spec;
  spec.records = {FullRecord(5)};
  InstallDb(spec);
  ModeRecord m;
  // The blank params make key 0, and no record has that key. A missed key gives
  // kStatusBadArgument, not a bad file. A count of 0 or -5 searches no record and gives the same
  // status.
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadArgument);
  for (int32_t count : {0, -5}) {
    spec.count = count;
    InstallDb(spec);
    EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadArgument) << count;
  }
}

TEST_F(ModeDb, FormatsAboveOneAreABadFile) {
  ModeDbSpec spec;
  spec.format = 2;
  spec.records = {FullRecord(0)};
  InstallDb(spec);
  EXPECT_EQ(ReadModeDbFormat(P()), 2) << "the format is passed back as read";
  ModeRecord m;
  // FindModeRecord refuses format 2, although ReadModeDbFormat returns it.
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadFile);
}

TEST_F(ModeDb, RecordsThatRunPastTheChunkAreABadFile) {
  ModeDbSpec spec;
  spec.records = {FullRecord(1), FullRecord(0)};
  ModeRecord m;
  spec.count = 3;  // one more than the chunk holds
  InstallDb(spec);
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadFile);
  // A count of 0x7FFFFFFF, far beyond the chunk, is refused with a bad file as well.
  spec.count = 0x7FFFFFFF;
  InstallDb(spec);
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadFile);
  // reset lets the builder write the true count of 2 again before the stride cases.
  spec.count.reset();
  spec.strideWords = 73;  // shorter than a format-1 record
  InstallDb(spec);
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadFile);
  spec.strideWords = 0;
  // 4 x 0x40000001 = 0x100000004, of which 32 bits keep only 4. The expected bad file shows that
  // the reader does not step by the wrapped value.
  spec.strideWord = 0x40000001;  // 4 x stride wraps a 32-bit product
  InstallDb(spec);
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadFile);
}

TEST_F(ModeDb, ShortChunksAreABadFile) {
  TableFileWriter w;
  // Media 0's chunk holds 3 bytes, too few for ReadModeDbFormat. Media 1's chunk of 11 bytes
  // yields format 1 to ReadModeDbFormat, yet it is too short for FindModeRecord.
  w.Add(8, 1000, {1, 0, 0});
  w.Add(8, 1001, {1, 0, 0, 0, 1, 0, 0, 0, 74, 0, 0});
  Install("MODES.TBL", w.Write());
  ModeRecord m;
  EXPECT_EQ(ReadModeDbFormat(P(0)), kStatusBadFile);
  EXPECT_EQ(ReadModeDbFormat(P(1)), 1);
  EXPECT_EQ(FindModeRecord(P(1), &m), kStatusBadFile);
}

TEST_F(ModeDb, MissingFileOrDatabaseIsABadFile) {
  ModeRecord m;
  // No MODES.TBL is installed yet, so both readers report a bad file.
  EXPECT_EQ(ReadModeDbFormat(P()), kStatusBadFile);
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusBadFile);
  ModeDbSpec spec;
  spec.records = {FullRecord(0)};
  // The database is written for media code 3 only.
  InstallDb(spec, 3);
  EXPECT_EQ(ReadModeDbFormat(P(2)), kStatusBadFile) << "no database for media code 2";
  EXPECT_EQ(FindModeRecord(P(3), &m), kStatusOk);
}

TEST_F(ModeDb, InkCountsThreeForAnRgbFirstPlane) {
  ModeDbSpec spec;
  ModeRecordSpec r = FullRecord(0);
  for (uint32_t i = 0; i < 8; ++i) r.ink[i] = InkPlane{0, 2, i < 4 ? 1u : 0u, 0, 0};
  // With four planes carrying bits, method 256 on plane 0 counts 3 inks. Method 255 keeps 4, and a
  // fifth plane keeps 5 even with 256.
  r.ink[0].method = 256;
  spec.records = {r};
  InstallDb(spec);
  ModeRecord m;
  ASSERT_EQ(FindModeRecord(P(), &m), kStatusOk);
  EXPECT_EQ(m.inkCount, 3u);
  spec.records[0].ink[0].method = 255;
  InstallDb(spec);
  ASSERT_EQ(FindModeRecord(P(), &m), kStatusOk);
  EXPECT_EQ(m.inkCount, 4u);
  spec.records[0].ink[5].bits = 1;  // five planes: no RGB rule
  spec.records[0].ink[0].method = 256;
  InstallDb(spec);
  ASSERT_EQ(FindModeRecord(P(), &m), kStatusOk);
  EXPECT_EQ(m.inkCount, 5u);
}

TEST_F(ModeDb, TheTableFileNameIsCopiedWithABound) {
  ModeDbSpec spec;
  spec.records = {FullRecord(0)};
  TableFileWriter w;
  w.Add(8, 1000, ModeDbBody(spec));
  Install("ABCDEFGHIJKLMNOPQRST", w.Write());  // fills all 20 bytes of the field
  colour::WC4Params p = Params("ABCDEFGHIJKLMNOPQRST");
  // A nonzero model number next to the name field would show in the copy if it read outside the
  // field. The result must be exactly the 20 name characters followed by a terminator.
  p.modelNumber = 0x5A5A;  // the byte before the field, not part of the name
  ModeRecord m;
  ASSERT_EQ(FindModeRecord(p, &m), kStatusOk);
  EXPECT_STREQ(m.tableFileName, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(ModeDb, EachAllocationFailureIsNoMemory) {
  ModeDbSpec spec;
  spec.records = {FullRecord(0)};
  InstallDb(spec);
  ModeRecord m;
  for (long n = 1; n <= 2; ++n) {  // directory, chunk
    // The failure is armed again before each reader, so both readers meet it at the same
    // allocation.
    platform::hooks::FailAllocationAt(n);
    EXPECT_EQ(ReadModeDbFormat(P()), kStatusNoMemory) << n;
    platform::hooks::FailAllocationAt(n);
    EXPECT_EQ(FindModeRecord(P(), &m), kStatusNoMemory) << n;
  }
  // Once disarmed, the same lookup succeeds, so the failures above came from the hook.
  platform::hooks::FailAllocationAt(0);
  EXPECT_EQ(FindModeRecord(P(), &m), kStatusOk);
}

TEST_F(ModeDb, TheSwappedPathReadsADatabaseOfTheOtherByteOrder) {
  for (uint32_t format : {0u, 1u}) {
    ModeDbSpec spec;
    spec.format = format;
    spec.flags = 0x0100;
    // Halftone 2 gives 2 << 5 = 0x40 and modeKey2 6 gives 6 << 16. The key 0x00060040 therefore
    // picks the second record, not the first (0x00050040).
    spec.records = {FullRecord(0x00050040), FullRecord(0x00060040)};
    spec.records[1].inkTableId = 999;
    InstallDb(spec, 0, ByteOrder::kSwapped);
    // The switch is on only for the two reads and off before the checks.
    tablefile::hooks::SetByteSwapForTests(true);
    colour::WC4Params p = P();
    p.halftoneMode = 2;
    p.modeKey2 = 6;
    EXPECT_EQ(ReadModeDbFormat(p), static_cast<int16_t>(format));
    ModeRecord m;
    ASSERT_EQ(FindModeRecord(p, &m), kStatusOk) << format;
    tablefile::hooks::SetByteSwapForTests(false);
    ModeRecordSpec expect = spec.records[1];
    EXPECT_EQ(m.inkTableId, 999u);
    // ExpectRecord wants ink table 104. Setting both the spec and the record to 104 lets it check
    // every other field once 999 has been checked here.
    expect.inkTableId = 104;
    m.inkTableId = 104;
    ExpectRecord(m, expect, format);
    EXPECT_EQ(m.flags, 0x0100u);
  }
}

}  // namespace
