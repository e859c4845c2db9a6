// The profile parser: keys, bounds, errors by line, the text form, and the
// reply blocks.
#include <gtest/gtest.h>

#include <string>

#include "outside/printersim/profile.h"
#include "testsupport/bytes.h"

namespace {

using namespace printersim;
using testsupport::ByteList;

// Blank lines, a leading #, spaces around =, and a CRLF ending are all accepted; the carriage
// return is dropped from the status value.
TEST(Profile, ReadsEveryKindOfKey) {
  PrinterProfile p;
  std::string error;
  ASSERT_TRUE(
      ParseProfile("# a printer\n"
                   "device-id = MFG:Tolvar;MDL:X1;\n"
                   "  device-id-first=MFG:Tolvar;  \n"
                   "\n"
                   "status = DBS:NR;\r\n"
                   "status-blocks = 2, 3\n"
                   "answer = sequence\n"
                   "sequence = A:1;\n"
                   "sequence = B:2;\n"
                   "reply-delay = 250\n"
                   "silent = 0\n"
                   "reply-waiting = 1\n"
                   "empty-read = hold\n"
                   "write-chunk = 4\n"
                   "unplugged = 1\n"
                   "refuse-open = 2\n"
                   "fail-read = 3\n"
                   "fail-device-id = 4294967295\n"
                   "status-hex = 00 05 41 42 43\n",
                   &p, &error))
      << error;
  EXPECT_EQ(p.deviceId, "MFG:Tolvar;MDL:X1;");
  EXPECT_TRUE(p.hasDeviceIdFirst);
  EXPECT_EQ(p.deviceIdFirst, "MFG:Tolvar;");
  EXPECT_EQ(p.status, "DBS:NR;");
  EXPECT_EQ(p.statusBlocks, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(p.answer, AnswerMode::kSequence);
  EXPECT_EQ(p.sequence, (std::vector<std::string>{"A:1;", "B:2;"}));
  EXPECT_EQ(p.replyDelayMs, 250u);
  EXPECT_FALSE(p.silent);
  EXPECT_TRUE(p.replyWaiting);
  EXPECT_EQ(p.emptyRead, EmptyRead::kHold);
  EXPECT_EQ(p.writeChunk, 4u);
  EXPECT_TRUE(p.unplugged);
  EXPECT_EQ(p.refuseOpen, 2u);
  EXPECT_EQ(p.failRead, 3u);
  // 4294967295 is the largest uint32_t, the top of a count's range.
  EXPECT_EQ(p.failDeviceId, 4294967295u);
  EXPECT_TRUE(p.hasStatusRaw);
  // status-hex takes byte pairs with spaces between them, and hasStatusRaw records that it was
  // given.
  EXPECT_EQ(p.statusRaw, ByteList({0x00, 0x05, 'A', 'B', 'C'}));
}

TEST(Profile, ErrorsNameTheirLineAndApplyNothing) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"colour = red\n", "line 1: unknown key \"colour\""},
      {"\nsilent = 2\n", "line 2: silent: expected 0 or 1"},
      {"write-chunk = 4294967296\n", "line 1: write-chunk: number too large"},
      {"write-chunk = -1\n", "line 1: write-chunk: not a number"},
      {"reply-delay =\n", "line 1: reply-delay: a number is missing"},
      {"status-hex = 0g\n", "line 1: status-hex: bad hex digits"},
      {"status-hex = 123\n", "line 1: status-hex: bad hex digits"},
      {"answer = twice\n", "line 1: answer: expected repeat, once or sequence"},
      {"status-blocks = 0\n", "line 1: status-blocks: block sizes are 1 to 1024, at most 32 of them"},
      {"just words\n", "line 1: expected key = value"},
      {"status = " + std::string(1025, 'x') + "\n", "line 1: status: text longer than 1024 bytes"},
      {"status-hex = " + std::string(4098, 'a') + "\n", "line 1: status-hex: more than 2048 hex bytes"},
      {"status = " + std::string(8200, 'x') + "\n", "line 1: line longer than 8192 bytes"},
      {std::string(65537, '\n'), "profile longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    PrinterProfile p;
    p.deviceId = "kept";
    std::string error;
    // A device-id line goes first, so a failing profile must leave the whole struct untouched, not
    // just the fields after the error.
    EXPECT_FALSE(ParseProfile("device-id = changed\n" + c.text, &p, &error)) << c.text.substr(0, 40);
    // The first line of each text is the one added here.
    std::string expected = c.error;
    if (expected.rfind("line ", 0) == 0) {
      expected = "line " + std::to_string(std::stoi(expected.substr(5)) + 1) + expected.substr(expected.find(':'));
    }
    EXPECT_EQ(error, expected);
    EXPECT_EQ(p.deviceId, "kept") << "nothing applied";
  }
  std::string error;
  PrinterProfile p;
  std::string seq;
  for (int i = 0; i < 33; ++i) seq += "sequence = s\n";
  EXPECT_FALSE(ParseProfile(seq, &p, &error));
  EXPECT_EQ(error, "line 33: sequence: more than 32 sequence steps");
}

TEST(Profile, NumbersMayBeWrittenInHexAfter0x) {
  struct Case {
    const char* line;
    // A pointer to member lets one loop set and check a different uint32_t field per case.
    uint32_t PrinterProfile::*field;
    uint32_t value;
  } cases[] = {
      {"usb-status-byte = 0x18", &PrinterProfile::usbStatusByte, 24},
      {"usb-port-modes = 0X0f", &PrinterProfile::usbPortModes, 15},
      {"usb-port-mode = 0xFF", &PrinterProfile::usbPortMode, 255},
      {"reply-delay = 0x3e8", &PrinterProfile::replyDelayMs, 1000},
      {"write-chunk = 0x1000", &PrinterProfile::writeChunk, 4096},
      {"refuse-open = 0x2", &PrinterProfile::refuseOpen, 2},
      {"fail-read = 0x0", &PrinterProfile::failRead, 0},
      {"fail-device-id = 0xffffffff", &PrinterProfile::failDeviceId, 0xFFFFFFFFu},
      {"usb-short-in = 0x40", &PrinterProfile::usbShortIn, 64},
      {"usb-short-control = 0x8", &PrinterProfile::usbShortControl, 8},
  };
  for (const Case& c : cases) {
    PrinterProfile p;
    // The field starts at 7 so a parse that leaves it alone cannot pass for a written value, as in
    // the 0x0 case.
    p.*c.field = 7;
    std::string error;
    EXPECT_TRUE(ParseProfile(std::string(c.line) + "\n", &p, &error)) << c.line << ": " << error;
    EXPECT_EQ(p.*c.field, c.value) << c.line;
  }
  PrinterProfile p;
  std::string error;
  // Hex also works inside list values: a status-blocks item and the count after usb-fail-in's
  // first word.
  ASSERT_TRUE(ParseProfile("status-blocks = 0x2, 3\nusb-fail-in = C0000004 0x3\n", &p, &error)) << error;
  EXPECT_EQ(p.statusBlocks, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(p.usbFailIn.count, 3u);
  // Hex keeps the bounds and errors of decimal.
  const std::pair<const char*, const char*> bad[] = {
      {"usb-status-byte = 0x100\n", "line 1: usb-status-byte: expected 0 to 255"},
      {"write-chunk = 0x100000000\n", "line 1: write-chunk: number too large"},
      {"write-chunk = 0x\n", "line 1: write-chunk: a number is missing"},
      {"write-chunk = 0x1g\n", "line 1: write-chunk: not a number"},
      {"write-chunk = 1x2\n", "line 1: write-chunk: not a number"},
  };
  // Hex keeps decimal's limits: 0x100 = 256 is past a byte's 255, 0x100000000 is past uint32_t, a
  // bare 0x is a missing number, and an x after a decimal digit is not a number.
  for (const auto& [text, expected] : bad) {
    EXPECT_FALSE(ParseProfile(text, &p, &error)) << text;
    EXPECT_EQ(error, expected);
  }
}

// A repeated key keeps its last value; FormatProfile writes keys in its own fixed order, not the
// input order, and a default profile formats as empty text.
TEST(Profile, LaterLinesReplaceAndTheTextFormReadsBack) {
  PrinterProfile p;
  std::string error;
  ASSERT_TRUE(ParseProfile("status = A:1;\nstatus = B:2;\nwrite-chunk = 3\nsequence = x\ndevice-id-hex = 0011ff\n", &p,
                           &error));
  EXPECT_EQ(p.status, "B:2;");
  std::string text = FormatProfile(p);
  EXPECT_EQ(text, "device-id-hex = 0011ff\nstatus = B:2;\nsequence = x\nwrite-chunk = 3\n");
  PrinterProfile again;
  ASSERT_TRUE(ParseProfile(text, &again, &error));
  EXPECT_EQ(FormatProfile(again), text);
  EXPECT_EQ(FormatProfile(PrinterProfile{}), "");
}

// Pieces are taken in order and the rest of the text becomes the last block, each block's length
// counting its own two bytes.
TEST(Profile, ReplyBlocksCountTheirOwnLengthWord) {
  // "ABCDEFGHIJ" with leading pieces 4 and 3: [00 06 ABCD] [00 05 EFG] [00 05 HIJ].
  EXPECT_EQ(ReplyBlocks("ABCDEFGHIJ", {4, 3}),
            ByteList({0, 6, 'A', 'B', 'C', 'D', 0, 5, 'E', 'F', 'G', 0, 5, 'H', 'I', 'J'}));
  // With no pieces the whole text is one block: 2 + 2 = 4.
  EXPECT_EQ(ReplyBlocks("AB", {}), ByteList({0, 4, 'A', 'B'}));
  // A piece that would take the whole text leaves it one block.
  EXPECT_EQ(ReplyBlocks("AB", {2}), ByteList({0, 4, 'A', 'B'}));
}

}  // namespace
