// The status reply decoder: cases worked by hand from the code tables and
// the column rules; strings read "S" and their id, as in the resource
// library's ids variant.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "status/roster/decoder.h"
#include "status/roster/devinfo.h"

namespace {

using roster::DecodeStatusReply;
using roster::InkName;
using roster::ReplyFacts;
using roster::ReplySink;

struct Seen {
  std::optional<std::string> status;
  int severity = -1;
  std::optional<std::string> cartridge;
  std::vector<std::string> ink;  // every ink set, in order
  std::optional<std::string> other;
  std::string inkCell;
};

ReplySink SinkFor(Seen* seen, bool listOwner = true) {
  ReplySink s;
  s.context = seen;
  s.loadString = [](void*, int id) { return "S" + std::to_string(id); };
  s.putStatus = [](void* c, const std::string& t, int sev) {
    static_cast<Seen*>(c)->status = t;
    static_cast<Seen*>(c)->severity = sev;
  };
  s.putCartridge = [](void* c, const std::string& t) { static_cast<Seen*>(c)->cartridge = t; };
  s.listOwner = listOwner;
  s.setInk = [](void* c, const std::string& t) {
    static_cast<Seen*>(c)->ink.push_back(t);
    static_cast<Seen*>(c)->inkCell = t;  // the row is redisplayed
  };
  s.setOther = [](void* c, const std::string& t) { static_cast<Seen*>(c)->other = t; };
  s.readInkCell = [](void* c) { return static_cast<Seen*>(c)->inkCell; };
  return s;
}

InkName kInks[roster::kInkNames] = {{"BK", "Black"}, {"cl", "Colour"}, {"VC", "Photo"}};

struct Case {
  const char* name;
  const char* text;
  bool largeTank;
  int32_t option;
  const char* inkCellBefore;
  const char* status;  // expected status text
  int severity;
  const char* cartridge;
  std::vector<std::string> ink;  // expected ink sets
  const char* other;
};

const Case kCases[] = {
    // DBS NO alone: no error, no DWS (missing: contains -1), DBS 0, no PID.
    {"dbs_no", "DBS:NO;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    {"dsc_error_wins", "DSC:1234;DOC:0,0,1000;DWS:1500;DBS:NO;", false, 0, "", "S1401", 4, "S1411", {"S1406"}, ""},
    {"dsc_no_passes", "DSC:NO;DBS:NO;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    {"doc_1000", "DOC:0,0,1000;", false, 0, "", "S1402", 4, "S1411", {}, ""},
    {"doc_1300", "DOC:0,0,1300;", false, 0, "", "S1403", 4, "S1411", {}, ""},
    {"doc_1301_second_group", "DOC:0,0,1234,1,2,1301;", false, 0, "", "S1403", 4, "S1411", {}, ""},
    // A 0 at position 2 ends the DOC scan before 0x1300 at position 5.
    {"doc_scan_stops_at_zero", "DOC:0,0,NO,1,2,1300;DBS:NO;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    {"doc_other_error", "DOC:0,0,OF;", false, 0, "", "S1405", 4, "S1411", {}, ""},
    // Ink end codes in DOC: the ink column shows 1404.
    {"doc_ink_end", "DOC:0,0,1623;", false, 0, "", "S1405", 4, "S1411", {"S1404"}, ""},
    // DOC's first error 0 empties a shown 1404.
    {"doc_clears_1404", "DOC:0,0,NO;DBS:NO;", false, 0, "S1404", "S1409", 0, "S1411", {""}, ""},
    {"doc_missing_keeps_1404", "DBS:NO;", false, 0, "S1404", "S1409", 0, "S1411", {}, ""},
    {"dws_warning", "DBS:NO;DWS:1500;", false, 0, "", "S1407", 2, "S1411", {"S1406"}, ""},
    {"dws_noncounting_warning", "DBS:NO;DWS:1234;", false, 0, "", "S1407", 2, "S1411", {}, ""},
    // DWS 1500 of the large-tank model with bit 0 set: hidden.
    {"large_tank_hidden", "DBS:NO;DWS:1500;", true, 1, "", "S1409", 0, "S1411", {}, ""},
    {"large_tank_hidden_clears_1406", "DBS:NO;DWS:1500;", true, 1, "S1406", "S1409", 0, "S1411", {""}, ""},
    {"large_tank_bit1", "DBS:NO;DWS:1501;", true, 1, "", "S1407", 2, "S1411", {"S1406"}, ""},
    {"large_tank_bit2_hides_1510", "DBS:NO;DWS:1510;", true, 4, "", "S1409", 0, "S1411", {}, ""},
    {"large_tank_1560", "DBS:NO;DWS:1560;", true, 7, "", "S1407", 2, "S1411", {"S1406"}, ""},
    {"large_tank_1700_no_ink", "DBS:NO;DWS:1700;", true, 0, "", "S1407", 2, "S1411", {}, ""},
    {"large_tank_other_code", "DBS:NO;DWS:1234;", true, 0, "", "S1409", 0, "S1411", {}, ""},
    // 1560 counts only for the large-tank model.
    {"other_model_1560", "DBS:NO;DWS:1560;", false, 0, "", "S1407", 2, "S1411", {}, ""},
    // An unknown DWS item blocks the warning but not the ink count.
    {"dws_unknown", "DBS:NO;DWS:1500,UK;", false, 0, "", "S1409", 0, "S1411", {"S1406"}, ""},
    {"dws_no_first", "DBS:NO;DWS:NO,1500;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    // 1500 after the first 0 is not in DWS.
    {"dws_after_zero", "DBS:NO;DWS:1234,0,1500;", false, 0, "", "S1407", 2, "S1411", {}, ""},
    {"dbs_missing", "DWS:NO;", false, 0, "", "S1415", 0, "S1411", {}, ""},
    {"dbs_busy", "DBS:WU;", false, 0, "", "S1415", 0, "S1411", {}, ""},
    {"pid_low_bits", "PID:00,1A;DBS:NO;", false, 0, "", "S1408", 0, "S1411", {}, ""},
    {"pid_other_prefix", "PID:01;DBS:NO;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    // 512 | 0xFFFFF keeps the low 16 bits 0xFFFF: it reads as no PID.
    {"pid_all_ones", "PID:00FFFFF;DBS:NO;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    {"cartridge_two", "DBS:NO;CHD:BK,CL;", false, 0, "", "S1409", 0, "Colour / Black", {}, ""},
    {"cartridge_none", "DBS:NO;CHD:NO;", false, 0, "", "S1409", 0, "S1410", {}, ""},
    {"cartridge_unknown_kinds", "DBS:NO;CHD:PL,UK;", false, 0, "", "S1409", 0, "S1411 / S1411", {}, ""},
    {"cartridge_no_pair", "DBS:NO;CHD:LD;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    // "8" is hexadecimal 8, the code of BK.
    {"cartridge_hex", "DBS:NO;CHD:8;", false, 0, "", "S1409", 0, "Black", {}, ""},
    // A six-character item takes 0 (no text) and ends the list.
    {"cartridge_long_item", "DBS:NO;CHD:BK,ABCDEF,CL;", false, 0, "", "S1409", 0, "S1411 / Black", {}, ""},
    {"other_no_option", "DBS:NO;OPT:NO;", false, 0, "", "S1409", 0, "S1411", {}, "S1312"},
    {"other_asf", "DBS:NO;OPT:ASF;SPS:K1,3;", false, 0, "", "S1409", 0, "S1411", {}, "S1311"},
    // SPS types are hexadecimal: 2C is 44.
    {"other_sps", "DBS:NO;OPT:UK;SPS:K1,3,K2,2C;", false, 0, "", "S1409", 0, "S1411", {}, "S1313S1315S1314S1324"},
    {"other_sps_k2_only", "DBS:NO;SPS:K2,0;", false, 0, "", "S1409", 0, "S1411", {}, "S1313S1326S1314S1325"},
    {"other_sps_untyped", "DBS:NO;SPS:K1,7,K2,UK;", false, 0, "", "S1409", 0, "S1411", {}, "S1313S1314S1326"},
    {"other_sps_no_kind", "DBS:NO;SPS:K3,3;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    // Items "/x" with a comma after them are skipped.
    {"skip_items", "DBS:NO;DWS:/x,/y,1500;", false, 0, "", "S1407", 2, "S1411", {"S1406"}, ""},
    // Other keys are skipped, before and after; a key given twice keeps its
    // last value.
    {"other_keys", "LVR:12;DBS:WU;XYZ:1,2;DBS:NO;", false, 0, "", "S1409", 0, "S1411", {}, ""},
    {"other_key_unterminated", "DBS:NO;XYZ:abc", false, 0, "", "S1409", 0, "S1411", {}, ""},
    {"trailing_fragment", "DBS:NO;PI", false, 0, "", "S1409", 0, "S1411", {}, ""},
};

class DecoderCases : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderCases, Columns) {
  const Case& c = GetParam();
  Seen seen;
  seen.inkCell = c.inkCellBefore;
  ReplyFacts facts;
  facts.largeTankModel = c.largeTank;
  facts.largeTankOption = c.option;
  facts.inks = kInks;
  ASSERT_EQ(DecodeStatusReply(c.text, facts, SinkFor(&seen)), 1);
  EXPECT_EQ(seen.status.value_or("-"), c.status);
  EXPECT_EQ(seen.severity, c.severity);
  EXPECT_EQ(seen.cartridge.value_or("-"), c.cartridge);
  EXPECT_EQ(seen.ink, c.ink);
  EXPECT_EQ(seen.other.value_or("-"), c.other);
}

INSTANTIATE_TEST_SUITE_P(Rules, DecoderCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Decoder, FailuresSetNothing) {
  for (const char* text : {"", "dbs:NO;", "DBSX:NO;", "DBS:NO", "DB:NO;", "XYZ:1;", "DBS:NO;DWS:1500"}) {
    Seen seen;
    EXPECT_EQ(DecodeStatusReply(text, ReplyFacts{}, SinkFor(&seen)), 0) << text;
    EXPECT_FALSE(seen.status.has_value()) << text;
    EXPECT_FALSE(seen.cartridge.has_value()) << text;
    EXPECT_TRUE(seen.ink.empty()) << text;
    EXPECT_FALSE(seen.other.has_value()) << text;
  }
}

// Outside the list refresh only the status and the cartridge are set.
TEST(Decoder, TreeOwnerSetsStatusAndCartridgeOnly) {
  Seen seen;
  ReplyFacts facts;
  facts.inks = kInks;
  EXPECT_EQ(DecodeStatusReply("DBS:NO;DWS:1500;OPT:NO;CHD:BK;", facts, SinkFor(&seen, false)), 1);
  EXPECT_EQ(seen.status.value_or(""), "S1407");
  EXPECT_EQ(seen.cartridge.value_or(""), "Black");
  EXPECT_TRUE(seen.ink.empty());
  EXPECT_FALSE(seen.other.has_value());
}

// The decoder keeps nothing: one CHD item after a reply with two shows one
// text, and a text without CHD shows one 1411.
TEST(Decoder, NoStateBetweenDecodes) {
  ReplyFacts facts;
  facts.inks = kInks;
  Seen a, b, c;
  DecodeStatusReply("DBS:NO;CHD:BK,CL;", facts, SinkFor(&a));
  DecodeStatusReply("DBS:NO;CHD:BK;", facts, SinkFor(&b));
  DecodeStatusReply("DBS:NO;", facts, SinkFor(&c));
  EXPECT_EQ(a.cartridge.value_or(""), "Colour / Black");
  EXPECT_EQ(b.cartridge.value_or(""), "Black");
  EXPECT_EQ(c.cartridge.value_or(""), "S1411");
}

TEST(Decoder, Slots) {
  roster::StatusSlots s;
  // 60 items: slots 0 to 50 are filled, the rest is dropped.
  std::string many = "DWS:";
  for (int i = 0; i < 60; ++i) many += std::to_string(i + 1) + ",";
  ASSERT_TRUE(roster::DecodeStatusSlots(many + ";", &s));
  EXPECT_EQ(s.dws[0], 1);
  EXPECT_EQ(s.dws[50], 0x51);  // "51" is hexadecimal
  EXPECT_EQ(s.doc[0], -1);     // missing key: -1 everywhere
  EXPECT_EQ(s.dbs, -1);
  // The first slot after the items reads 0; UK is 0xFFFF, PL 0x8000.
  ASSERT_TRUE(roster::DecodeStatusSlots("CHD:PL,UK;DSC:UK;", &s));
  EXPECT_EQ(s.chd[0], static_cast<int16_t>(0x8000));
  EXPECT_EQ(s.chd[1], 0);
  EXPECT_EQ(s.chd[2], 0);
  EXPECT_EQ(s.dsc[0], -1);
  EXPECT_EQ(s.dsc[1], 0);
  EXPECT_EQ(s.twoCartridges, 1);
  // DOC: positions 2, 5 through the table, the others hexadecimal only.
  ASSERT_TRUE(roster::DecodeStatusSlots("DOC:NO,1a,OF,UK,10,DS;", &s));
  EXPECT_EQ(s.doc[0], 0);
  EXPECT_EQ(s.doc[1], 0x1a);
  EXPECT_EQ(s.doc[2], 1);
  EXPECT_EQ(s.doc[3], 0);
  EXPECT_EQ(s.doc[4], 0x10);
  EXPECT_EQ(s.doc[5], 2);
  // SPS: even positions K1/K2 or 0, odd ones the DWS table or hexadecimal.
  ASSERT_TRUE(roster::DecodeStatusSlots("SPS:K2,UK,zz,NO;", &s));
  EXPECT_EQ(s.sps[0], 2);
  EXPECT_EQ(s.sps[1], -1);
  EXPECT_EQ(s.sps[2], 0);
  EXPECT_EQ(s.sps[3], 0);
}

TEST(Decoder, HexItems) {
  EXPECT_EQ(roster::HexItem(""), 0);
  EXPECT_EQ(roster::HexItem("1a2B"), 0x1A2B);
  EXPECT_EQ(roster::HexItem("FFFFF"), 0xFFFFF);
  EXPECT_EQ(roster::HexItem("ABCDEF"), 0);
  EXPECT_EQ(roster::HexItem("1g"), 0);
  EXPECT_EQ(roster::HexItem("-1"), 0);
}

// A PID value is cut at 127 characters before its commas are removed: 126
// commas and "001A" leave "0" (256 alone, low 8 bits 0) where the whole
// value would be 0x21A.
TEST(Decoder, PidCut) {
  roster::StatusSlots s;
  ASSERT_TRUE(roster::DecodeStatusSlots("PID:" + std::string(126, ',') + "001A;", &s));
  EXPECT_EQ(s.pid, 256);
  ASSERT_TRUE(roster::DecodeStatusSlots("PID:" + std::string(100, ',') + "001A;", &s));
  EXPECT_EQ(s.pid, 0x21A);
  ASSERT_TRUE(roster::DecodeStatusSlots("PID:0;", &s));
  EXPECT_EQ(s.pid, 256);
}

// ---- the device information block ----

std::vector<uint8_t> Block(const std::string& a, const std::string& model, const std::string& command,
                           const std::string& inks, uint32_t flags = 0x80000, uint32_t word = 7) {
  std::vector<uint8_t> b;
  common::AppendLe32(b, 30025);
  common::AppendLe32(b, flags);
  common::AppendLe32(b, word);
  common::AppendLe16(b, static_cast<uint16_t>(a.size()));
  common::AppendLe16(b, static_cast<uint16_t>(model.size()));
  common::AppendLe16(b, static_cast<uint16_t>(command.size()));
  common::AppendLe16(b, static_cast<uint16_t>(inks.size()));
  for (const std::string* s : {&a, &model}) {
    b.insert(b.end(), s->begin(), s->end());
    b.push_back(0);
  }
  b.insert(b.end(), command.begin(), command.end());
  b.insert(b.end(), inks.begin(), inks.end());
  return b;
}

TEST(DeviceInfo, Fields) {
  const std::string inks("BK\0Black\0CL\0Colour\0\0", 20);
  auto info = roster::ParseDeviceInfo(Block("Tolvar KV7", "KV7", std::string("\x1b[K\x01\x00", 5), inks));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->watchFlags, 0x80000u);
  EXPECT_EQ(info->modelWord, 7u);
  EXPECT_EQ(info->textA, "Tolvar KV7");
  EXPECT_EQ(info->model, "KV7");
  EXPECT_EQ(info->command, (std::vector<uint8_t>{0x1b, '[', 'K', 1, 0}));
  ASSERT_EQ(info->inkCount, 2);
  EXPECT_STREQ(info->inks[1].name, "CL");
  EXPECT_STREQ(info->inks[1].text, "Colour");
}

TEST(DeviceInfo, InkListLimits) {
  // Ten pairs: nine kept; a 40-character text cut to 31.
  std::string inks;
  for (int i = 0; i < 10; ++i) inks += std::string("N") + char('0' + i) + '\0' + std::string(40, 'x') + '\0';
  inks += '\0';
  auto info = roster::ParseDeviceInfo(Block("D", "M", "", inks));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->inkCount, 9);
  EXPECT_EQ(std::strlen(info->inks[8].text), 31u);
  // A pair cut short by the list's end ends the list.
  info = roster::ParseDeviceInfo(Block("D", "M", "", std::string("BK\0Bla", 6)));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->inkCount, 0);
}

TEST(DeviceInfo, BadBlocks) {
  std::vector<uint8_t> good = Block("Driver", "MDL", "cmd", std::string("\0", 1));
  EXPECT_TRUE(roster::ParseDeviceInfo(good));
  // Shorter than its lengths say.
  EXPECT_FALSE(roster::ParseDeviceInfo(common::Bytes(good.data(), good.size() - 1)));
  EXPECT_FALSE(roster::ParseDeviceInfo(common::Bytes(good.data(), 19)));
  // A negative length.
  std::vector<uint8_t> bad = good;
  bad[16] = 0xFF;
  bad[17] = 0xFF;
  EXPECT_FALSE(roster::ParseDeviceInfo(bad));
  // Text A's length does not end at its NUL.
  bad = good;
  bad[12] = 3;
  EXPECT_FALSE(roster::ParseDeviceInfo(bad));
}

}  // namespace
