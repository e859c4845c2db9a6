// WatchRequest, StatusCommand and the kept status keys. Expected bytes and
// texts worked by hand from the layouts and the parse rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/shared/statustext.h"
#include "status/shared/watchrequest.h"
#include "testsupport/bytes.h"

namespace {

using namespace qzstatus;
using Bytes = std::vector<uint8_t>;
using testsupport::ByteList;
using testsupport::Joined;
using testsupport::TextBytes;

// The expected bytes show the layout: the total size 31 at 0, interval 2000 (0x07D0) at 4, flags
// at 8, then the 16-bit lengths 2, 1 and 3 at 16, 18 and 20. The texts start at 22, each followed
// by a NUL.
TEST(WatchRequests, WrittenAtTheirOffsets) {
  WatchRequest r;
  r.interval = 2000;
  r.flags = watchflag::kAllowUsb | watchflag::kSsrDf;
  r.printer = "P1";
  r.model = "M";
  r.command = {0x1B, 0x5B, 0x4B};
  // size 25 + 2 + 1 + 3 = 31; printer at 22, model at 25, command at 27, NUL at 30.
  EXPECT_EQ(BuildWatchRequest(r), ByteList({0x1F, 0, 0, 0, 0xD0, 0x07, 0,   0, 0x08, 0, 0x08, 0,    0,    0, 0, 0, 2,
                                            0,    1, 0, 3, 0,    'P',  '1', 0, 'M',  0, 0x1B, 0x5B, 0x4B, 0}));
  auto back = ParseWatchRequest(BuildWatchRequest(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->interval, 2000u);
  // kAllowUsb and kSsrDf read back together as 0x00080008, the little-endian value of bytes 8 to
  // 11.
  EXPECT_EQ(back->flags, 0x00080008u);
  EXPECT_EQ(back->printer, "P1");
  EXPECT_EQ(back->model, "M");
  EXPECT_EQ(back->command, r.command);
}

// The "largest lengths" case sets the accepted limits: printer 256, model 259, command 1024. One
// more than any of them is refused.
TEST(WatchRequests, LengthsAreCheckedAgainstLimitsAndTheBlock) {
  auto make = [](size_t a, size_t b, size_t c) {
    WatchRequest r;
    r.printer.assign(a, 'p');
    r.model.assign(b, 'm');
    r.command.assign(c, 'c');
    return BuildWatchRequest(r);
  };
  struct Case {
    const char* what;
    Bytes block;
    bool good;
  };
  // A missing final NUL still parses, but dropping two bytes cuts into the command itself and is
  // refused.
  Bytes noNul = make(3, 3, 3);
  noNul.pop_back();
  Bytes shortBlock = make(3, 3, 3);
  shortBlock.resize(shortBlock.size() - 2);
  Bytes lies = make(3, 3, 3);
  // Offset 20 holds the command length's low byte, so 200 claims far more bytes than follow.
  lies[20] = 200;  // command length past the block
  const std::vector<Case> cases = {
      {"largest lengths", make(256, 259, 1024), true},
      {"printer 257", make(257, 1, 1), false},
      {"model 260", make(1, 260, 1), false},
      {"command 1025", make(1, 1, 1025), false},
      {"final NUL missing", noNul, true},
      {"cut inside the command", shortBlock, false},
      {"command length past the block", lies, false},
      {"header only", Bytes(21, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWatchRequest(c.block).has_value(), c.good) << c.what;
  // A NUL inside the printer's length ends the name there.
  Bytes nul = make(4, 1, 0);
  // With printer length 4 the name fills offsets 22 to 25. A NUL at 24 cuts the name to "pp", yet
  // the model is still found after all four bytes, so the offsets come from the lengths and not
  // from the NULs.
  nul[24] = 0;
  auto r = ParseWatchRequest(nul);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->printer, "pp");
  EXPECT_EQ(r->model, "m");
}

TEST(StatusCommands, LayoutAndBothStopForms) {
  const std::string text = "SSR=PID;";
  // The 16-bit count 0x0C is the 12 bytes after it: four fixed bytes plus the 8 text bytes. The
  // last fixed byte, 0x0A, is the text length plus two.
  Bytes expected = ByteList({0x1B, 0x5B, 0x4B, 0x0C, 0x00, 0x00, 0x1E, 0x00, 0x0A});
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(BuildStatusCommand(text), expected);
  auto plain = StatusStopCommand(0);
  auto df = StatusStopCommand(watchflag::kSsrDf);
  // Both stop commands have count 0x0B = 4 + 7 text bytes and differ only in two text bytes, which
  // kSsrDf selects.
  EXPECT_EQ(Bytes(plain.begin(), plain.end()),
            ByteList({0x1B, 0x5B, 0x4B, 0x0B, 0x00, 0x00, 0x1E, 0x00, 0x09, 0x53, 0x53, 0x52, 0x3D, 0x4E, 0x4C, 0x3B}));
  EXPECT_EQ(Bytes(df.begin(), df.end()),
            ByteList({0x1B, 0x5B, 0x4B, 0x0B, 0x00, 0x00, 0x1E, 0x00, 0x09, 0x53, 0x53, 0x52, 0x3D, 0x44, 0x46, 0x3B}));
}

// Checks that BuildStatusString wrote a NUL right after the n characters it reports, then returns
// only those characters.
std::string Built(const StatusFields& f) {
  std::vector<char> out(kStatusTextBufferSize);
  size_t n = BuildStatusString(f, out);
  EXPECT_EQ(out[n], '\0');
  return std::string(out.data(), n);
}

void Parse(StatusFields* f, const std::string& text) {
  ParseStatusFields(f, common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(StatusText, RepliesUpdateOnlyTheirKeys) {
  StatusFields f;
  Parse(&f, "PID:X1;DBS:;CHD:0;");
  EXPECT_EQ(f.lengths[2], 0);  // DBS absent
  EXPECT_EQ(Built(f), "PID:X1;CHD:0;");
  EXPECT_EQ(Built(f).size(), 13u);
  Parse(&f, "CHD:1;");
  EXPECT_EQ(Built(f), "PID:X1;CHD:1;");
  Parse(&f, "ZZZ:abc;DWS:2;");
  EXPECT_EQ(Built(f), "PID:X1;DWS:2;CHD:1;");  // key order, unknown item skipped
  Parse(&f, "PID:;");
  EXPECT_EQ(Built(f), "DWS:2;CHD:1;");  // an empty value makes the key absent
  StatusFields none;
  EXPECT_EQ(Built(none), "");
}

TEST(StatusText, EveryStepStaysInsideTheText) {
  struct Case {
    const char* what;
    std::string text;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"empty", "", "CHD:1;"},
      {"trailing fragment", "DWS:4;PI", "DWS:4;CHD:1;"},
      {"key at the very end", "PID", "CHD:1;"},
      {"key and colon at the end", "DWS:", "CHD:1;"},
      {"value without ;", "DWS:77", "DWS:77;CHD:1;"},
      {"character after the key is not examined", "DWSX5;", "DWS:5;CHD:1;"},
      {"unknown item without ;", "QQQ:abcdef", "CHD:1;"},
  };
  // Each case starts from a text that already holds CHD:1, so an input that sets nothing must
  // leave exactly "CHD:1;".
  for (const auto& c : cases) {
    StatusFields f;
    Parse(&f, "CHD:1;");
    // Parse from a copy exactly as long as the text, so a read past it is
    // caught by the sanitizers.
    std::vector<uint8_t> exact(c.text.begin(), c.text.end());
    ParseStatusFields(&f, exact);
    EXPECT_EQ(Built(f), c.after) << c.what;
  }
}

// In the first text the 257th value byte, "X", is dropped and parsing resumes at "CHD:7;". The
// rebuild adds the ';' the input never had after the cut value.
TEST(StatusText, LongValuesAreCutAt256AndTheParseResumesAfterByte257) {
  StatusFields f;
  Parse(&f, "PID:" + std::string(256, 'a') + "X" + "CHD:7;");
  EXPECT_EQ(f.lengths[0], 256);
  EXPECT_EQ(Built(f), "PID:" + std::string(256, 'a') + ";CHD:7;");
  StatusFields g;
  Parse(&g, "PID:" + std::string(300, 'b') + ";CHD:5;");
  EXPECT_EQ(Built(g), "PID:" + std::string(256, 'b') + ";CHD:5;");
  // A buffer one byte short of kStatusTextBufferSize makes BuildStatusString write only a NUL and
  // return 0, even though the text would fit.
  std::vector<char> small(kStatusTextBufferSize - 1);
  EXPECT_EQ(BuildStatusString(g, small), 0u);
  EXPECT_EQ(small[0], '\0');
}

}  // namespace
