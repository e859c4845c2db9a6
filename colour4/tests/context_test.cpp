// The context exports: initialise with its failure table (each row's status,
// a null handle and no live block), reset kept or rebuilt for each compared
// field, the settings derived, the colour-space answer and the queries.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "colour/context/curves.h"
#include "colour4/api/tintmatch4.h"
#include "colour4/tests/fixture.h"
#include "data/gen/printmodes.h"

namespace {

using namespace colour4;
using namespace colour4_test;

// liveBefore_ from Tm4Test is the live-block count that each leak check below compares with.
class Context : public Tm4Test {};

struct FailureRow {
  const char* what;
  int16_t status;
  // Changes a fresh World or parameter block before it is installed, so that only one thing is
  // wrong per row.
  std::function<void(World&, colour::WC4Params&)> make;
};

TEST_F(Context, EveryFailureLeavesANullHandleAndNothingAllocated) {
  const std::vector<uint8_t> nodes = DefaultNodes();
  // Table faults are expected to come back from WC4Init as -108, whatever the slot loader reports
  // for them. Only the mode-database faults expect -138 and -128.
  const FailureRow rows[] = {
      {"no mode database for the media code", -138, [](World&, colour::WC4Params& p) { p.mediaCode = 5; }},
      {"database of format 2", -138, [](World& w, colour::WC4Params&) { w.db.format = 2; }},
      {"no record for the mode key", -128, [](World&, colour::WC4Params& p) { p.modeKey = 9; }},
      {"correction table missing", -108, [](World& w, colour::WC4Params&) { w.tables.erase(kCorrection0); }},
      {"ink table missing", -108, [](World& w, colour::WC4Params&) { w.tables.erase(InkTableFor(4)); }},
      {"ink table of format 2", -108,
       [&](World& w, colour::WC4Params&) {
         // A gamma-format ink table with five lists: ink tables accept only formats 0 and 1.
         w.tables[InkTableFor(4)] = ColourTableGamma({nodes, nodes, nodes, nodes, nodes}, LinearInks(nodes, 4));
       }},
      {"correction table of format 5", -108,
       [&](World& w, colour::WC4Params&) {
         w.tables[kCorrection0] = ColourTableWithFormat(5, IdentityCorrection(nodes));
       }},
      {"33 nodes", -108,
       [](World& w, colour::WC4Params&) {
         std::vector<uint8_t> many;
         // Positions 0 to 248 in steps of 8, then 255: 33 nodes, one more than a slot holds. The
         // data is sized so that only the count is at fault.
         for (int i = 0; i < 32; ++i) many.push_back(static_cast<uint8_t>(i * 8));
         many.push_back(255);
         w.tables[InkTableFor(4)] = ColourTableNodes(many, std::vector<uint8_t>(33 * 33 * 33 * 4, 0));
       }},
      {"list not from 0", -108,
       [](World& w, colour::WC4Params&) {
         // Two nodes on four inks need 2^3 * 4 = 32 bytes, so the data is sound and the start at 1
         // is the only fault.
         w.tables[InkTableFor(4)] = ColourTableNodes({1, 255}, std::vector<uint8_t>(32, 0));
       }},
      {"list not rising", -108,
       [](World& w, colour::WC4Params&) {
         // 4^3 * 4 = 256 bytes of data; the repeated 90 is the fault.
         w.tables[InkTableFor(4)] = ColourTableNodes({0, 90, 90, 255}, std::vector<uint8_t>(256, 0));
       }},
      {"list not to 255", -108,
       [](World& w, colour::WC4Params&) {
         w.tables[InkTableFor(4)] = ColourTableNodes({0, 254}, std::vector<uint8_t>(32, 0));
       }},
      {"list of one node", -108,
       [](World& w, colour::WC4Params&) {
         // One node needs 1 * 4 bytes; the single-node list is the fault.
         w.tables[InkTableFor(4)] = ColourTableNodes({0}, std::vector<uint8_t>(4, 0));
       }},
      {"gamma list beyond the lists", -108,
       [&](World& w, colour::WC4Params& p) {
         // GammaListIndex gives list 4 for gamma 22, but only two lists are stored.
         p.gamma = 22;  // wants list 4 of 2
         w.tables[kCorrection0] = ColourTableGamma({nodes, nodes}, IdentityCorrection(nodes));
       }},
      {"node data one byte short", -108,
       [&](World& w, colour::WC4Params&) {
         std::vector<uint8_t> data = LinearInks(nodes, 4);
         // One byte less than 17^3 * 4.
         data.pop_back();
         w.tables[InkTableFor(4)] = ColourTableBare(data);
       }},
      {"head without its node count", -108,
       [](World& w, colour::WC4Params&) { w.tables[kCorrection0] = ColourTableWithFormat(1, {}); }},
      {"node list cut short", -108,
       [](World& w, colour::WC4Params&) {
         // A count of 5 with only two positions after it.
         w.tables[kCorrection0] = ColourTableWithFormat(1, {5, 0, 255});
       }},
      {"marker alone", -108,
       [](World& w, colour::WC4Params&) {
         w.tables[kCorrection0] = ColourTableBare({0xFF, 0x00, 0xFF, 0x00});
       }},
  };
  for (const FailureRow& row : rows) {
    World w;
    colour::WC4Params p = Params(0);
    row.make(w, p);
    Install(w);
    // Preset to non-null so that the check for a cleared handle means something.
    WC4Context* c = reinterpret_cast<WC4Context*>(&w);  // any non-null value
    EXPECT_EQ(WC4Init(&c, &p), row.status) << row.what;
    EXPECT_EQ(c, nullptr) << row.what;
    EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_) << row.what;
  }
}

TEST_F(Context, MissingFileOrArgumentsAreRefused) {
  colour::WC4Params p = Params(0);
  WC4Context* c = nullptr;
  // Run before Install, so no table file exists.
  EXPECT_EQ(WC4Init(&c, &p), -138) << "no table file at all";
  EXPECT_EQ(c, nullptr);
  Install(World{});
  EXPECT_EQ(WC4Init(nullptr, &p), -128);
  // Non-null again, to see the refusal clear it.
  c = reinterpret_cast<WC4Context*>(&p);
  EXPECT_EQ(WC4Init(&c, nullptr), -128);
  EXPECT_EQ(c, nullptr);
  // Closing a null handle must return without effect.
  WC4Close(nullptr);
}

TEST_F(Context, EachAllocationFailureIsNoMemory) {
  Install(World{});
  // Key 1 gives six inks, so the 8-byte ink cache is among the allocations counted.
  colour::WC4Params p = Params(1);  // six inks, with correction
  // The allocation count of one successful init bounds the loop below.
  const long before = platform::hooks::AllocationCalls();
  WC4Context* c = nullptr;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  WC4Close(c);
  const long calls = platform::hooks::AllocationCalls() - before;
  ASSERT_GE(calls, 10);
  for (long n = 1; n <= calls; ++n) {
    // Fails exactly the nth allocation; each must yield -108, a null handle and no surviving
    // block.
    platform::hooks::FailAllocationAt(n);
    c = reinterpret_cast<WC4Context*>(&p);
    EXPECT_EQ(WC4Init(&c, &p), -108) << "allocation " << n;
    EXPECT_EQ(c, nullptr) << n;
    EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_) << n;
  }
}

TEST_F(Context, EachFileCallFailureFailsTheInit) {
  Install(World{});
  colour::WC4Params p = Params(0);
  // Fails the nth file call; the first n at which init succeeds lies past the last file call and
  // ends the loop.
  for (long n = 1; n <= 60; ++n) {
    platform::hooks::FailFileCallAt(n);
    WC4Context* c = nullptr;
    const int16_t s = WC4Init(&c, &p);
    // The failure hook is cleared before any close, so cleanup is not failed too.
    platform::hooks::FailFileCallAt(0);
    if (s >= 0) {  // past the last file call
      WC4Close(c);
      EXPECT_GT(n, 20);
      break;
    }
    EXPECT_TRUE(s == -138 || s == -108) << n << ": " << s;
    EXPECT_EQ(c, nullptr);
  }
}

// Word 1 answers 1 and builds the correction slot; 0 and 2 answer 0 and leave its table empty.
TEST_F(Context, ResultFollowsTheAdjustmentWord) {
  Install(World{});
  for (int16_t adjust : {0, 1, 2}) {
    colour::WC4Params p = Params(0, adjust);
    WC4Context* c = nullptr;
    EXPECT_EQ(WC4Init(&c, &p), adjust == 1 ? 1 : 0) << adjust;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->marker, kContextMarker);
    EXPECT_EQ(c->initResult, adjust == 1 ? 1 : 0);
    EXPECT_EQ(c->slot[kCorrectionSlot].lut.pointer != nullptr, adjust == 1);
    WC4Close(c);
  }
}

// An equal block keeps the same handle and answers the init result with bit 1 set: 1 becomes 3, 0
// becomes 2.
TEST_F(Context, ResetKeepsAnEqualBlockAndAnswersWithBitOne) {
  Install(World{});
  for (int16_t adjust : {1, 0}) {
    colour::WC4Params p = Params(0, adjust);
    WC4Context* c = nullptr;
    ASSERT_GE(WC4Init(&c, &p), 0);
    WC4Context* const before = c;
    EXPECT_EQ(WC4Reset(&c, &p), adjust == 1 ? 3 : 2);
    EXPECT_EQ(c, before);
    WC4Close(c);
  }
}

// Each case changes one field of a block that initialised with adjustment on (result 1): a rebuild
// answers 1, a kept context answers 3.
TEST_F(Context, ResetComparesExactlyTheNamedFields) {
  Install(World{});
  // Changes that rebuild (the answer is the init result, 1) and changes
  // that keep the context (3), for a stored block with adjustment on.
  const struct {
    const char* field;
    bool rebuilt;
    std::function<void(colour::WC4Params&)> change;
  } cases[] = {
      {"model number", true, [](colour::WC4Params& p) { p.modelNumber = 5; }},
      {"media sub-code", true, [](colour::WC4Params& p) { p.mediaSubCode2 = 1; }},
      {"ink set", true, [](colour::WC4Params& p) { p.inkSetCode = 1; }},
      {"mode flags", true, [](colour::WC4Params& p) { p.modeFlags = 1; }},
      {"quality", true, [](colour::WC4Params& p) { p.qualityCode = 1; }},
      {"output resolution y", true, [](colour::WC4Params& p) { p.outputResolutionY = 720; }},
      {"matching mode", true, [](colour::WC4Params& p) { p.matchingMode = 2; }},
      {"gamma", true, [](colour::WC4Params& p) { p.gamma = 18; }},
      {"cyan balance", true, [](colour::WC4Params& p) { p.balance[0] = 5; }},
      {"black balance", true, [](colour::WC4Params& p) { p.balance[3] = 5; }},
      {"brightness", true, [](colour::WC4Params& p) { p.brightness = 5; }},
      {"RGB output", true, [](colour::WC4Params& p) { p.rgbOutput = 1; }},
      {"value at 134", true, [](colour::WC4Params& p) { p.resourceValue = 7; }},
      {"input curve word 54", false, [](colour::WC4Params& p) { p.inputCurve = 3; }},
      {"word 94 of the mode key", false, [](colour::WC4Params& p) { p.modeKey = 1; }},
      {"line width", false, [](colour::WC4Params& p) { p.lineWidth = 100; }},
      {"table-file name", false, [](colour::WC4Params& p) { p.tableFileName[0] = 'X'; }},
      {"adjustment off: gamma not compared", false,
       [](colour::WC4Params& p) {
         p.colourAdjust = 0;
         p.gamma = 18;
       }},
  };
  for (const auto& k : cases) {
    colour::WC4Params p = Params(0);
    WC4Context* c = nullptr;
    ASSERT_EQ(WC4Init(&c, &p), 1);
    colour::WC4Params q = p;
    k.change(q);
    EXPECT_EQ(WC4Reset(&c, &q), k.rebuilt ? 1 : 3) << k.field;
    ASSERT_NE(c, nullptr) << k.field;
    if (!k.rebuilt) {
      // A kept context still holds the old block, so its mode key is still p's.
      EXPECT_EQ(c->params.modeKey, p.modeKey) << "the old block stays: " << k.field;
    }
    WC4Close(c);
  }
}

TEST_F(Context, ResetToAModeWithoutARecordLeavesANullHandle) {
  Install(World{});
  colour::WC4Params p = Params(0);
  WC4Context* c = nullptr;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  colour::WC4Params q = p;
  q.mediaCode = 1;
  // A reset that fails frees the old context and leaves a null handle.
  EXPECT_EQ(WC4Reset(&c, &q), -138) << "no database for the new media code";
  EXPECT_EQ(c, nullptr);
  World w;
  w.media = 1;
  w.db.records = {Record(7, 4)};
  Install(w);
  // This World holds only media 1 with a record under key 7, so key 0 finds no record.
  ASSERT_EQ(WC4Init(&c, &q), -128);
  q.modeKey = 7;
  ASSERT_EQ(WC4Init(&c, &q), 1);
  colour::WC4Params r = q;
  // The installed file now has only media 1's database.
  r.mediaCode = 0;  // media 0's file: now the same name holds only media 1
  EXPECT_EQ(WC4Reset(&c, &r), -138);
  EXPECT_EQ(c, nullptr);
  // A second reset on the handle the failed reset nulled.
  EXPECT_EQ(WC4Reset(&c, &r), -128) << "a null handle is refused";
  EXPECT_EQ(WC4Reset(nullptr, &r), -128);
}

TEST_F(Context, ResetWithoutABlockKeepsTheContext) {
  Install(World{});
  colour::WC4Params p = Params(0);
  WC4Context* c = nullptr;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  // A null block is refused and the context stays usable.
  EXPECT_EQ(WC4Reset(&c, nullptr), -128);
  ASSERT_NE(c, nullptr);
  WC4Close(c);
}

TEST_F(Context, SettingsAreDerivedFromTheBlockAndTheRecord) {
  World w;
  w.db.flags = 0x0200;
  // A second record whose key is the same key with mono mode 1; the 0x0200 flag is what drops the
  // black balance.
  w.db.records.push_back(Record(0x4000, 4));  // the same key with mono mode 1
  Install(w);
  colour::WC4Params p = Params(0);
  // Balances 10, 20, 30 and 40 for C, M, Y and K.
  for (int k = 0; k < 4; ++k) p.balance[k] = static_cast<int16_t>(10 * (k + 1));
  p.brightness = -20;
  WC4Context* c = nullptr;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  EXPECT_EQ(c->work.balance[0], 10);
  EXPECT_EQ(c->work.balance[2], 30);
  EXPECT_EQ(c->work.balance[3], 0) << "flags drop the black balance";
  EXPECT_EQ(c->work.brightness, -20);
  EXPECT_EQ(c->work.flags, 0x0200u);
  uint8_t tone[256];
  colour::MakeToneCurve(tone, -20);
  // With the black balance dropped, the K curve is exactly the tone curve of brightness -20.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c->balanceCurve[3][i], tone[i]) << "K: brightness only";
  WC4Close(c);
  p.monoMode = 1;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c->work.balance[k], 0) << "black-only output: no balance";
  EXPECT_EQ(c->work.brightness, -20);
  WC4Close(c);
  p.monoMode = 0;
  p.colourAdjust = 0;
  // Adjustment off answers 0 and clears every balance.
  ASSERT_EQ(WC4Init(&c, &p), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c->work.balance[k], 0) << "no adjustment: no balance";
  WC4Close(c);
}

TEST_F(Context, CorrectionTableByMatchingMode) {
  World w;
  // Give each correction table its own node list to tell them apart.
  const std::vector<uint8_t> l0 = {0, 40, 255}, l2 = {0, 80, 255}, l3 = {0, 120, 255};
  // Mode 3 drops a stored list: each table carries data enough for the
  // default nodes (the first 27 nodes' bytes serve the 3-node lists).
  const std::vector<uint8_t> data = IdentityCorrection(DefaultNodes());
  w.tables[kCorrection0] = ColourTableNodes(l0, data);
  w.tables[kCorrection2] = ColourTableNodes(l2, data);
  w.tables[kCorrection3] = ColourTableNodes(l3, data);
  Install(w);
  const struct {
    int16_t mode;
    uint8_t middle;
  } cases[] = {{0, 40}, {2, 80}, {3, 0}, {1, 40}, {7, 40}};
  for (const auto& k : cases) {
    colour::WC4Params p = Params(0);
    p.matchingMode = k.mode;
    WC4Context* c = nullptr;
    ASSERT_EQ(WC4Init(&c, &p), 1) << k.mode;
    if (k.mode == 3) {
      EXPECT_EQ(c->slot[kCorrectionSlot].nodeCount, 17) << "mode 3: the default list";
    } else {
      EXPECT_EQ(c->slot[kCorrectionSlot].nodes[1], k.middle) << k.mode;
    }
    WC4Close(c);
  }
  // Format 0 records name two tables: mode 2 the second, mode 3 the first
  // (the file then needs no third one).
  w.db.format = 0;
  w.tables.erase(kCorrection3);
  Install(w);
  colour::WC4Params p = Params(0);
  p.matchingMode = 2;
  WC4Context* c = nullptr;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  EXPECT_EQ(c->slot[kCorrectionSlot].nodes[1], 80);
  WC4Close(c);
  p.matchingMode = 3;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  EXPECT_EQ(c->slot[kCorrectionSlot].nodeCount, 17);
  WC4Close(c);
}

TEST_F(Context, ColourSpaceAnswersTheOutputKind) {
  Install(World{});
  const struct {
    int16_t key;
    int16_t kind;
  } kinds[] = {{0, 4}, {1, 6}, {2, 7}, {3, 1}, {4, 3}};
  for (const auto& k : kinds) {
    colour::WC4Params p = Params(k.key);
    WC4Context* c = nullptr;
    ASSERT_EQ(WC4Init(&c, &p), 1);
    // Colour spaces 0 to 4 all answer the output kind; 5 and any larger value are refused.
    for (uint32_t space = 0; space <= 4; ++space) EXPECT_EQ(WC4InitColorConversion(c, space, nullptr), k.kind);
    EXPECT_EQ(WC4InitColorConversion(c, 5, nullptr), -128);
    EXPECT_EQ(WC4InitColorConversion(c, 0xFFFFFFFFu, nullptr), -128);
    WC4Close(c);
  }
  EXPECT_EQ(WC4InitColorConversion(nullptr, 0, nullptr), -128);
}

TEST_F(Context, QueriesAnswerFromTheRecord) {
  World w;
  // 24 characters fill the name field exactly.
  w.db.records[0].name2 = "ABCDEFGHIJKLMNOPQRSTUVWX";  // fills the field, no terminator
  Install(w);
  colour::WC4Params p = Params(0);
  WC4Context* c = nullptr;
  ASSERT_EQ(WC4Init(&c, &p), 1);
  uint8_t search[10];
  std::memset(search, 0xEE, sizeof search);
  // The answer is 0x0A0B0C0D; 8 bytes are written, so bytes 8 and 9 keep their 0xEE fill.
  EXPECT_EQ(WC4GetSearchData(c, search, 0), 0x0A0B0C0Du);
  // Signature 0x51523456 most significant byte first; values 0x02D00004:
  // high half 0x02D0, then low half 0x0004, each little-endian.
  const uint8_t expect[10] = {0x51, 0x52, 0x34, 0x56, 0xD0, 0x02, 0x04, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(search, expect, 10), 0);
  char name[30];
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(WC4GetProfileName(c, name, 0), 0x0A0B0C0Du);
  EXPECT_EQ(std::string(name, 24), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(name[24], '#') << "a full field comes without a terminator";
  WC4Close(c);
  p.modeKey = 1;  // the record named "Profile Two"
  ASSERT_EQ(WC4Init(&c, &p), 1);
  std::memset(name, '#', sizeof name);
  WC4GetProfileName(c, name, 0);
  EXPECT_STREQ(name, "Profile Two");
  // "Profile Two" takes 11 bytes with its terminator at index 11, so index 12 keeps the fill.
  EXPECT_EQ(name[12], '#') << "nothing written after the terminator";
  WC4Close(c);
  EXPECT_EQ(WC4GetSearchData(nullptr, search, 0), 0u);
  EXPECT_EQ(WC4GetProfileName(nullptr, name, 0), 0u);
}

TEST_F(Context, EveryShippedPrintModeInitialises) {
  // Reads the shipped table file whole and installs it under the generated table-file name.
  std::ifstream in(QZ_TABLE_FILE, std::ios::binary);
  InstallBytes({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
               qzgen::printmodes::kTableFileName);
  namespace pm = qzgen::printmodes;
  for (const pm::Medium& m : pm::kMedia) {
    for (const pm::Resolution& r : pm::kResolutions) {
      for (int16_t inks : pm::kInkSets) {
        for (int16_t mono : {0, 1}) {
          for (int16_t gamma : {10, 18}) {
            colour::WC4Params p = Params(r.code, 1, pm::kTableFileName);
            p.mediaCode = m.code;
            p.modeKey2 = inks;
            p.monoMode = mono;
            p.gamma = gamma;
            // Gamma 10 is tried with matching mode 0 and gamma 18 with mode 2.
            p.matchingMode = gamma == 10 ? 0 : 2;
            WC4Context* c = nullptr;
            ASSERT_EQ(WC4Init(&c, &p), 1) << m.name << " " << r.dpiX << " " << inks;
            // Mono output answers the black kind, 1; any other answers its ink count.
            EXPECT_EQ(WC4InitColorConversion(c, 0, nullptr), mono ? 1 : inks);
            WC4Close(c);
          }
        }
      }
    }
  }
}

}  // namespace
