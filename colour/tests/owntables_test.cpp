/*
 * Exercises the library's table reader (ReadTable, GetTableSize, OwnTableResource and
 * FindTableEntry) over the shipped and reference sets, installed as a test module. Reads go
 * through a buffer framed by guard bytes. It checks that nothing is written past the reported
 * length, and nothing at all on failure. The fixture's plain reader supplies the expected bytes
 * for every row. Stamping each entry's first byte with its index + 1 exposes reads of the wrong
 * entry. Further tests pin resource choice, missing rows and resources, size queries, the shared
 * slot of 918 and reads of damaged resources.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "colour/context/derive.h"
#include "colour/params/codes.h"
#include "colour/tables/owntables.h"
#include "colour/tests/owntable_fixture.h"
#include "testsupport/params.h"

namespace {

using namespace colour;
using owntest::OwnedSet;

// The resources read row by row; 900 is left out.
constexpr uint16_t kKeyedIds[] = {901, 902, 903, 904, 905, 906, 907, 908, 910,
                                  911, 912, 913, 914, 915, 917, 918, 919, 920};

struct Read {
  int16_t status;
  uint32_t length;
  std::vector<uint8_t> bytes;
};

// Reads into a buffer of `room` bytes framed by guard bytes; checks that the
// guards are untouched and that nothing is copied on failure.
Read ReadFramed(uint16_t kind, const DerivedParams& d, uint32_t room) {
  constexpr uint8_t kGuard = 0xA5;
  // 16 guard bytes sit on each side of the room the reader may fill.
  std::vector<uint8_t> buffer(room + 32, kGuard);
  Read r;
  r.length = room;
  r.status = ReadTable(kind, d, buffer.data() + 16, &r.length);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(buffer[i], kGuard) << "guard before";
    EXPECT_EQ(buffer[buffer.size() - 1 - i], kGuard) << "guard after";
  }
  // On success, every byte between the reported length and the room must still hold the guard.
  if (r.status == kStatusOk) {
    EXPECT_LE(r.length, room);
    for (uint32_t i = r.length; i < room; ++i) EXPECT_EQ(buffer[16 + i], kGuard);
    r.bytes.assign(buffer.begin() + 16, buffer.begin() + 16 + std::min(r.length, room));
  } else {
    // On failure the length stays at room, and the first changed byte is reported once.
    EXPECT_EQ(r.length, room) << "length unchanged on failure";
    for (uint32_t i = 0; i < room; ++i) {
      if (buffer[16 + i] != kGuard) {
        ADD_FAILURE() << "copied on failure";
        break;
      }
    }
  }
  return r;
}

// Gives every entry of every keyed, tone and input block a first byte that
// names it (entry index + 1), so that a read of the wrong entry shows.
void StampEntries(OwnedSet& set) {
  for (size_t i = 0; i < set.ids.size(); ++i) {
    std::vector<uint8_t>& b = *set.bytes[i];
    const uint16_t id = set.ids[i];
    for (uint16_t kind : owntest::Kinds(b)) {
      // Kinds 0 and 2 are skipped.
      if (kind == 0 || kind == 2) continue;
      const size_t block = owntest::Word(b, kind);
      if (owntest::Word(b, block) != kind) continue;  // 918's kind-20 slot
      size_t header;
      int entries;
      // Tone (100) and input (102) blocks have fixed headers of 4 and 5 six-byte rows, with one
      // entry per row.
      if (kind == 100 || kind == 102) {
        header = kind == 100 ? 24 : 30;
        entries = kind == 100 ? 4 : 5;
      } else {
        // A keyed block holds as many entries as its highest row entry index + 1.
        header = 10 * owntest::RowsOf(id);
        entries = 0;
        for (const owntest::Row& row : owntest::KeyedRows(b, id, kind)) {
          entries = std::max(entries, row.entry + 1);
        }
      }
      for (int e = 0; e < entries; ++e) {
        const size_t entry = block + owntest::Word(b, block + header + 2 * e);
        // The first data byte follows the entry's two-byte length. at() throws if an offset points
        // past the resource.
        b.at(entry + 2) = static_cast<uint8_t>(e + 1);
      }
    }
  }
}

// Every row of every kind of every keyed resource, through the library's
// reader, against the plain reader of the test.
void ExpectEveryRowReadsItsEntry(OwnedSet set, bool stamped) {
  // The set arrives as a copy, so stamping never reaches the caller's set.
  if (stamped) StampEntries(set);
  set.Install();
  int reads = 0;
  for (uint16_t id : kKeyedIds) {
    const std::vector<uint8_t>& b = set.Resource(id);
    for (uint16_t kind : owntest::Kinds(b)) {
      // Kinds 0 and 2 have no rows: the only entry's offset word sits at the block start, and any
      // selecting params read it.
      if (kind == 0 || kind == 2) {
        DerivedParams d = owntest::Selecting(id);
        Read r = ReadFramed(kind, d, 256);
        ASSERT_EQ(r.status, kStatusOk) << id << " kind " << kind;
        EXPECT_EQ(r.bytes, owntest::EntryBytes(b, kind, 0, 0)) << id << " kind " << kind;
        continue;
      }
      // A slot whose block names another kind, as in 918's slot 20, is walked with the kind-18
      // rows. The read must fail, because no row carries the requested kind.
      const bool aliased = owntest::Word(b, owntest::Word(b, kind)) != kind;
      for (const owntest::Row& row : owntest::KeyedRows(b, id, aliased ? 18 : kind)) {
        const DerivedParams d = owntest::AtRow(id, row);
        Read r = ReadFramed(kind, d, 8192);
        if (aliased) {  // a block of another kind: no row
          EXPECT_EQ(r.status, kStatusNoLibrary) << id << " kind " << kind;
          continue;
        }
        ASSERT_EQ(r.status, kStatusOk) << id << " kind " << kind;
        const std::vector<uint8_t> expected = owntest::KeyedEntry(b, id, kind, row.entry);
        EXPECT_EQ(r.length, expected.size());
        EXPECT_EQ(r.bytes, expected) << id << " kind " << kind << " entry " << row.entry;
        if (stamped) {
          // The stamp confirms that the bytes came from the row's own entry and not from an
          // identical one.
          EXPECT_EQ(r.bytes.at(0), row.entry + 1);
        }
        ++reads;
      }
    }
  }
  // Requires a large number of reads, so a loop that reads nothing cannot pass.
  EXPECT_GT(reads, 2000);
}

TEST(ReadTable, EveryRowOfTheShippedSetReadsItsEntry) {
  ExpectEveryRowReadsItsEntry(owntest::Shipped(), false);
  ExpectEveryRowReadsItsEntry(owntest::Shipped(), true);
}

TEST(ReadTable, EveryRowOfTheReferenceSetReadsItsEntry) {
  ExpectEveryRowReadsItsEntry(owntest::Reference(), false);
  ExpectEveryRowReadsItsEntry(owntest::Reference(), true);
}

TEST(ReadTable, ChoosesTheResourceByClassAndInkSet) {
  struct Choice {
    uint16_t printerClass;
    uint8_t inkSet, variant;
    uint16_t resolutionCode, id;
  };
  // Id 0 means no resource. For class 1792, ink set 4 picks 912 whatever the variant, ink set 1
  // with variant 128 picks 911, and ink set 2 with variant 128 picks 910.
  const Choice cases[] = {
      {0, 1, 0, 1, 901},       {256, 1, 0, 1, 902},     {512, 4, 0, 1, 903},   {768, 1, 0, 1, 904},
      {1024, 1, 0, 1, 905},    {1280, 2, 0, 1, 906},    {1536, 1, 0, 1, 907},  {2560, 1, 0, 1, 915},
      {1792, 1, 128, 10, 911}, {1792, 4, 128, 10, 912}, {1792, 4, 0, 10, 912}, {1792, 1, 0, 10, 910},
      {1792, 2, 128, 10, 910}, {2048, 4, 0, 10, 917},   {2048, 4, 0, 12, 917}, {2048, 4, 0, 11, 918},
      {2048, 1, 0, 11, 908},   {2304, 9, 0, 1, 913},    {2304, 10, 0, 1, 914}, {2304, 4, 0, 1, 0},
      {2304, 1, 0, 1, 0},      {2816, 9, 128, 10, 919}, {2816, 1, 0, 10, 920}, {3072, 1, 0, 1, 0},
      {1, 1, 0, 1, 0},
  };
  for (const Choice& c : cases) {
    DerivedParams d;
    std::memset(&d, 0, sizeof d);
    d.printerClass = c.printerClass;
    d.inkSet = c.inkSet;
    d.inkSetVariant = c.variant;
    d.resolutionCode = c.resolutionCode;
    EXPECT_EQ(OwnTableResource(kTableMatrix, d), c.id) << c.printerClass << "/" << int(c.inkSet);
    // Tone and input curves come from 900 in every case, even when the class has no resource.
    EXPECT_EQ(OwnTableResource(kTableToneByGamma, d), 900);
    EXPECT_EQ(OwnTableResource(kTableInputCurve, d), 900);
  }
}

TEST(ReadTable, NoOwnResourceIsOutOfMemory) {
  OwnedSet set = owntest::Reference();
  set.Install();
  DerivedParams d = owntest::Selecting(913);
  d.inkSet = 4;  // class 2304 with ink set 4: no resource
  d.classVariant = 2339;
  d.resolutionCode = 1;
  // Having no resource gives kStatusNoMemory rather than kStatusNoLibrary.
  EXPECT_EQ(ReadFramed(kTableNotice, d, 256).status, kStatusNoMemory);
  d.printerClass = 3072;
  EXPECT_EQ(ReadFramed(kTableNotice, d, 256).status, kStatusNoMemory);
  // The tone and input curves come from 900 whatever the class.
  d.adjustMode = 0;
  EXPECT_EQ(ReadFramed(kTableInputCurve, d, 256).status, kStatusOk);

  // A module without the resource.
  platform::HMODULE empty = platform::hooks::MakeTestModule("none", nullptr, 0);
  // Attaches the library to a module with no resources. After that, even the tone curves from 900
  // give kStatusNoMemory.
  libbase::DllMain(empty, platform::kDllProcessAttach, nullptr);
  EXPECT_EQ(ReadFramed(kTableNotice, owntest::Selecting(901), 256).status, kStatusNoMemory);
  EXPECT_EQ(ReadFramed(kTableToneByGamma, owntest::Selecting(901), 256).status, kStatusNoMemory);
}

TEST(ReadTable, ToneAndInputCurvesByKey) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  const std::vector<uint8_t>& b = set.Resource(900);
  DerivedParams d = owntest::Selecting(903);
  for (uint16_t g = 0; g < 4; ++g) {  // gamma code g is row g, entry g
    d.params.gammaCode = g;
    Read r = ReadFramed(kTableToneByGamma, d, 256);
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, owntest::EntryBytes(b, 100, 24, g));
  }
  d.params.gammaCode = 4;
  // Gamma code 4 has no row in 900's tone block.
  EXPECT_EQ(ReadFramed(kTableToneByGamma, d, 256).status, kStatusNoLibrary);

  d.adjustMode = 1;
  for (uint16_t key = 0; key < 4; ++key) {
    d.inputCurveKey = key;
    Read r = ReadFramed(kTableInputCurve, d, 256);
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, owntest::EntryBytes(b, 102, 30, key));
  }
  d.inputCurveKey = 5;  // keys are 0-3 in 900
  EXPECT_EQ(ReadFramed(kTableInputCurve, d, 256).status, kStatusNoLibrary);
  // Without adjustment the default row, whatever the key.
  for (uint16_t mode : {0, 2}) {
    d.adjustMode = mode;
    Read r = ReadFramed(kTableInputCurve, d, 256);
    ASSERT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, owntest::EntryBytes(b, 102, 30, 4));
  }
}

TEST(ReadTable, BlackOnlyClassHasOnlyItsKCurve) {
  OwnedSet set = owntest::Reference();
  set.Install();
  DerivedParams d = owntest::Selecting(904);
  d.classVariant = 803;
  d.mediaClass = 5;
  d.resolutionCode = 1;
  Read r = ReadFramed(kTableBlackCurve, d, 256);
  ASSERT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.length, 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(r.bytes[i], i);
  EXPECT_EQ(ReadFramed(kTableMatrix, d, 15).status, kStatusNoLibrary);          // slot 0
  EXPECT_EQ(ReadFramed(kTableColourCurves, d, 1536).status, kStatusNoLibrary);  // end slot
  EXPECT_EQ(ReadFramed(kTableNotice, d, 256).status, kStatusOk);
}

TEST(ReadTable, VariantThirtyFiveOnlyClassesHaveNoVariantZeroRows) {
  OwnedSet set = owntest::Reference();
  set.Install();
  for (uint16_t id : {906, 907, 913}) {
    DerivedParams d = owntest::Selecting(id);
    d.resolutionCode = 1;
    d.classVariant = d.printerClass;
    // A class variant equal to the class has no row in 906, 907 or 913; class | 35 has one.
    EXPECT_EQ(ReadFramed(kTableMatrix, d, 15).status, kStatusNoLibrary) << id;
    d.classVariant = d.printerClass | 35;
    EXPECT_EQ(ReadFramed(kTableMatrix, d, 15).status, kStatusOk) << id;
    d.resolutionCode = 0;  // 720 x 360 with even dpi: no row
    EXPECT_EQ(ReadFramed(kTableMatrix, d, 15).status, kStatusNoLibrary) << id;
  }
}

TEST(ReadTable, MediaClass128RowsExistButAreNeverDerived) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  int rows128 = 0;
  for (uint16_t id : kKeyedIds) {
    for (const owntest::Row& row : owntest::KeyedRows(set.Resource(id), id, 8)) {
      if (row.mediaClass == 128) ++rows128;
    }
  }
  // 45 stored kind-8 rows carry media class 128 across the 18 resources.
  EXPECT_EQ(rows128, 2 + 2 + 4 + 2 + 2 + 1 + 1 + 6 + 6 + 2 + 2 + 1 + 1 + 4 + 1 + 1 + 1 + 6);
  WC3Params p = testsupport::PlainWC3(0, 0);
  p.mediaCode = 128;
  ASSERT_EQ(ValidateParams(p), kStatusOk);
  DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.params = p;
  // Deriving media code 128 gives media class 0, so those rows cannot be reached from derived
  // params.
  DeriveParams(&d);
  EXPECT_EQ(d.mediaClass, 0);
}

TEST(ReadTable, Class1792WithFlagAndAnotherInkSetSearchesAll54RowsOf910) {
  OwnedSet set = owntest::Shipped();
  StampEntries(set);
  set.Install();
  const std::vector<uint8_t>& b = set.Resource(910);
  const std::vector<owntest::Row> rows = owntest::KeyedRows(b, 910, 4);
  ASSERT_EQ(rows.size(), 54u);
  const owntest::Row& last = rows[52];  // the last row a derivation can give
  ASSERT_EQ(last.mediaClass, 16);
  DerivedParams d = owntest::AtRow(910, last);
  // On class 1792, ink set 2 with variant 128 selects 910. Reaching row 52 then means scanning
  // almost all 54 rows.
  d.inkSet = 2;
  d.inkSetVariant = 128;
  ASSERT_EQ(OwnTableResource(kTableMatrix, d), 910);
  Read r = ReadFramed(kTableMatrix, d, 15);
  ASSERT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.bytes, owntest::KeyedEntry(b, 910, 4, last.entry));
  // Byte 0 is the stamp, entry + 1.
  EXPECT_EQ(r.bytes[0], last.entry + 1);
}

TEST(ReadTable, SizeQueryReportsTheLengthAndCopiesNothing) {
  OwnedSet set = owntest::Shipped();
  set.Install();
  DerivedParams d = owntest::AtRow(906, {20, 1315, 6, 1, 0});
  constexpr uint8_t kGuard = 0x3C;
  std::array<uint8_t, 16> buffer;
  buffer.fill(kGuard);
  // A length of 0 acts as a size query: the call reports 7 and leaves the buffer untouched.
  uint32_t length = 0;
  EXPECT_EQ(ReadTable(kTableWeights, d, buffer.data(), &length), kStatusOk);
  EXPECT_EQ(length, 7u);
  for (uint8_t v : buffer) EXPECT_EQ(v, kGuard);
  length = 0;
  // A null buffer with length 0 behaves the same way.
  EXPECT_EQ(ReadTable(kTableWeights, d, nullptr, &length), kStatusOk);
  EXPECT_EQ(length, 7u);
  // GetTableSize overwrites whatever length comes in.
  length = 99;
  EXPECT_EQ(GetTableSize(kTableWeights, d, &length), kStatusOk);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(GetTableSize(kTableRatioCurves, d, &length), kStatusOk);
  EXPECT_EQ(length, 136u);
  EXPECT_EQ(GetTableSize(kTableVariant, d, &length), kStatusOk);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(GetTableSize(kTableNotice, d, &length), kStatusOk);
  EXPECT_EQ(length, 122u);
  EXPECT_EQ(GetTableSize(kTableVersion, d, &length), kStatusOk);
  EXPECT_EQ(length, 4u);
  Read version = ReadFramed(kTableVersion, d, 4);
  ASSERT_EQ(version.status, kStatusOk);
  EXPECT_EQ(std::string(version.bytes.begin(), version.bytes.end()), "1.00");
  d.classVariant = 1280;  // no row: the size query fails too
  EXPECT_EQ(GetTableSize(kTableWeights, d, &length), kStatusNoLibrary);
}

TEST(ReadTable, EntryLongerThanTheDestinationIsRefused) {
  OwnedSet set = owntest::Reference();
  set.Install();
  DerivedParams d = owntest::AtRow(901, {4, 0, 0, 1, 0});
  // An entry longer than the room is refused whole rather than cut short. The matrix entry is 15
  // bytes and the notice 122.
  EXPECT_EQ(ReadFramed(kTableMatrix, d, 14).status, kStatusNoLibrary);
  EXPECT_EQ(ReadFramed(kTableMatrix, d, 15).status, kStatusOk);
  EXPECT_EQ(ReadFramed(kTableMatrix, d, 1).status, kStatusNoLibrary);
  EXPECT_EQ(ReadFramed(kTableNotice, d, 121).status, kStatusNoLibrary);
}

TEST(ReadTable, SevenInkResourceKind20SlotPointsAtKind18) {
  OwnedSet set = owntest::Reference();
  set.Install();
  const std::vector<uint8_t>& b = set.Resource(918);
  // Slots 20 and 18 hold the same block offset.
  EXPECT_EQ(owntest::Word(b, 20), owntest::Word(b, 18));
  DerivedParams d = owntest::AtRow(918, {18, 2083, 0, 11, 0});
  uint32_t length = 0;
  EXPECT_EQ(GetTableSize(kTableVariant, d, &length), kStatusOk);
  EXPECT_EQ(length, 5103u);
  // Weights fail both as a size query and as a read, while the lattice and the colour curves still
  // read in full.
  EXPECT_EQ(GetTableSize(kTableWeights, d, &length), kStatusNoLibrary);
  EXPECT_EQ(ReadFramed(kTableWeights, d, 7).status, kStatusNoLibrary);
  Read r = ReadFramed(kTableColourCurves, d, 1536);
  ASSERT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.length, 1536u);
}

TEST(FindTableEntry, PositionsAndTheBlockKind) {
  // A keyed block of 2 rows: kind 4, keys, entry indices 1 and 0.
  const std::vector<uint8_t> block = {4, 0, 7, 0, 1, 0, 10, 0, 1, 0,   // row 0
                                      4, 0, 7, 0, 2, 0, 10, 0, 0, 0};  // row 1
  DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.classVariant = 7;
  d.mediaClass = 2;
  d.resolutionCode = 10;
  // The result is the byte offset of the entry's offset word: a 10 × rows header plus 2 × entry.
  // Media 2 matches row 1, entry 0, so 2 × (5 × 2 + 0) = 20.
  EXPECT_EQ(FindTableEntry(block, 4, d, 2), 2 * (5 * 2 + 0));
  d.mediaClass = 1;
  // Media 1 matches row 0, entry 1, giving 22.
  EXPECT_EQ(FindTableEntry(block, 4, d, 2), 2 * (5 * 2 + 1));
  EXPECT_EQ(FindTableEntry(block, 6, d, 2), -1) << "the block is of kind 4";
  // With 3 rows the header is 30 bytes. Row 0 matches before the absent row 2 is read, giving 32.
  EXPECT_EQ(FindTableEntry(block, 4, d, 3), 2 * (5 * 3 + 1)) << "found before the end";
  d.mediaClass = 3;
  EXPECT_EQ(FindTableEntry(block, 4, d, 2), -1);
  // Media 3 matches neither stored row, and row 2 would lie past the block.
  EXPECT_EQ(FindTableEntry(block, 4, d, 3), -1) << "rows past the block";
  // Kinds 0 and 2 need no row and give offset 0.
  EXPECT_EQ(FindTableEntry(block, 0, d, 2), 0);
  EXPECT_EQ(FindTableEntry(block, 2, d, 2), 0);
  EXPECT_EQ(FindTableEntry({}, 4, d, 2), -1);

  // Tone block: rows of three words.
  std::vector<uint8_t> tone(32, 0);
  for (int r = 0; r < 4; ++r) {
    tone[6 * r] = 100;
    tone[6 * r + 2] = static_cast<uint8_t>(3 - r);  // key
    tone[6 * r + 4] = static_cast<uint8_t>(r);      // entry
  }
  d.params.gammaCode = 0;
  // Tone rows hold kind, key and entry under a 24-byte header. Gamma 0 is the key of row 3, whose
  // entry is 3, giving 24 + 6.
  EXPECT_EQ(FindTableEntry(tone, 100, d, 0), 24 + 2 * 3);
  d.params.gammaCode = 2;
  EXPECT_EQ(FindTableEntry(tone, 100, d, 0), 24 + 2 * 1);
  // Entry 0xFFFF reads as -1, and the lookup fails.
  tone[18 + 4] = 0xFF;  // row 3 names entry -1
  tone[18 + 5] = 0xFF;
  d.params.gammaCode = 0;
  EXPECT_EQ(FindTableEntry(tone, 100, d, 0), -1);
}

// Truncated and corrupted resources: every read stays inside the resource
// (the sanitizer watches the exact-size buffers) and fails or succeeds with
// a length that fits.
TEST(ReadTable, DamagedResourcesAreReadSafely) {
  const OwnedSet original = owntest::Shipped();
  // Index 6 of the shipped set is 906, as the next line checks.
  const std::vector<uint8_t> full = *original.bytes[6];  // 906
  ASSERT_EQ(original.ids[6], 906);
  // Covers kinds the resource lacks and 254, the last directory slot.
  const uint16_t kinds[] = {0, 2, 4, 6, 8, 10, 12, 16, 18, 20, 22, 24, 100, 254};
  DerivedParams d = owntest::AtRow(906, {0, 1315, 16, 1, 0});
  auto readAll = [&](OwnedSet& set) {
    set.Install();
    for (uint16_t kind : kinds) {
      std::vector<uint8_t> out(2048);
      uint32_t length = static_cast<uint32_t>(out.size());
      const int16_t status = ReadTable(kind, d, out.data(), &length);
      // Damage may only lead to success or kStatusNoLibrary, and a successful read must report a
      // length that fits the buffer.
      EXPECT_TRUE(status == kStatusOk || status == kStatusNoLibrary) << status;
      if (status == kStatusOk) {
        EXPECT_LE(length, out.size());
      }
    }
  };
  // Tries every prefix up to 1200 bytes, then every 97th length up to the full size.
  for (size_t cut = 0; cut <= full.size(); cut += (cut < 1200 ? 1 : 97)) {
    OwnedSet set = owntest::Shipped();
    set.bytes[6]->assign(full.begin(), full.begin() + cut);
    readAll(set);
  }
  std::mt19937 random(906);
  for (int trial = 0; trial < 300; ++trial) {
    OwnedSet set = owntest::Shipped();
    std::vector<uint8_t>& b = *set.bytes[6];
    for (int flips = 0; flips < 4; ++flips) {
      // Mostly the directory and block headers, where offsets live.
      const size_t at = random() % 2 == 0 ? random() % 512 : random() % b.size();
      b[at] = static_cast<uint8_t>(random());
    }
    readAll(set);
  }
}

}  // namespace
