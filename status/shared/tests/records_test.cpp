// The slot records each sender writes, byte for byte, and the reader's
// handling of good and malformed records. Expected bytes are worked by hand
// from the layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mailslot.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/statustext.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace qzstatus;
using Bytes = std::vector<uint8_t>;
using testsupport::ByteList;
using testsupport::Joined;
using testsupport::TextBytes;

// A reader on one slot name of the scratch root.
class SlotFixture : public ::testing::Test {
 protected:
  // Keeps every handle so TearDown closes it after the test. A failed create is reported but does
  // not stop the test.
  platform::HANDLE Listen(const std::string& name) {
    platform::HANDLE h = CreateStatusSlot(name.c_str());
    EXPECT_NE(h, platform::INVALID_HANDLE_VALUE) << name;
    slots_.push_back(h);
    return h;
  }
  // Returns an empty vector whenever ReadSlotMessage does not return 1, so tests read "empty" as
  // "nothing waiting".
  static Bytes Next(platform::HANDLE slot) {
    std::array<uint8_t, kMaxSlotMessage> buffer{};
    uint32_t length = 0;
    if (ReadSlotMessage(buffer, slot, &length) != 1) return {};
    return Bytes(buffer.begin(), buffer.begin() + length);
  }
  void TearDown() override {
    for (auto h : slots_) platform::CloseHandle(h);
  }
  // gtest builds a new fixture for each test, so each test gets its own TempRoot.
  testsupport::TempRoot root_;
  std::vector<platform::HANDLE> slots_;
};

// 15 bytes is the 12-byte header plus three NULs. Size 0x0F comes first, then code 0x0301 (769)
// little-endian, two zero bytes, and three zero lengths.
TEST_F(SlotFixture, CourierReadyCodeIs15Bytes) {
  auto slot = Listen(kComToSm);
  ASSERT_TRUE(SendSlotCode(ready::kSlotReady, nullptr, nullptr, 0));
  EXPECT_EQ(Next(slot), ByteList({0x0F, 0x00, 0x01, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// 268 is 0x010C and 259 is 0x0103; only the low byte changes. Only the copy sent with rosterFlag 1
// to COMtoLST gets the change.
TEST_F(SlotFixture, Code268BecomesCode259OnlyOnTheRosterReply) {
  auto sm = Listen(kComToSm);
  auto lst = Listen(kComToLst);
  ASSERT_TRUE(SendSlotCode(courier::kNoAnswerUsb, "Drv", "USBPRN01:", 1));
  ASSERT_TRUE(SendSlotCode(courier::kNoAnswerUsb, "Drv", "USBPRN01:", 0));
  // size 15 + 3 + 9 = 27; string 1, NUL, string 2, NUL, no block, NUL.
  const Bytes tail = Joined({TextBytes("Drv"), ByteList({0}), TextBytes("USBPRN01:"), ByteList({0, 0})});
  // Header: size 27, the code, two zero bytes, then lengths 3, 9 and 0 for driver, port and block.
  EXPECT_EQ(Next(lst), Joined({ByteList({0x1B, 0x00, 0x03, 0x01, 0, 0, 3, 0, 9, 0, 0, 0}), tail}));
  EXPECT_EQ(Next(sm), Joined({ByteList({0x1B, 0x00, 0x0C, 0x01, 0, 0, 3, 0, 9, 0, 0, 0}), tail}));
  // SendSlotData sends codes unchanged.
  ASSERT_TRUE(SendSlotData(courier::kNoAnswerUsb, "", "D", "P", 1));
  // Size 0x11 = 17 is 12 + "D" + "P" + three NULs. The code stays 0x010C even with rosterFlag 1.
  EXPECT_EQ(Next(lst), ByteList({0x11, 0x00, 0x0C, 0x01, 0, 0, 1, 0, 1, 0, 0, 0, 'D', 0, 'P', 0, 0}));
}

TEST_F(SlotFixture, StatusDataCarriesTheTextAndItsNul) {
  auto slot = Listen(kComToSm);
  ASSERT_TRUE(SendSlotData(courier::kData, "PID:X1;", "D", "LPT1:", 0));
  // size 15 + 1 + 5 + 7 = 28.
  EXPECT_EQ(Next(slot),
            Joined({ByteList({0x1C, 0x00, 0x01, 0x00, 0, 0, 1, 0, 5, 0, 7, 0}), TextBytes("D"), ByteList({0}),
                    TextBytes("LPT1:"), ByteList({0}), TextBytes("PID:X1;"), ByteList({0})}));
}

// Each key gets 256 copies of its own letter, so every item is "KEY:" + 256 + ";" = 261 bytes. All
// 13 make 3393 bytes, too many for one record.
TEST_F(SlotFixture, RebuiltTextTooLongForOneRecordDropsWholeTrailingItems) {
  StatusFields fields;
  for (size_t k = 0; k < kStatusKeyCount; ++k) {
    fields.values[k].fill(static_cast<uint8_t>('a' + k));
    fields.lengths[k] = 256;
  }
  std::vector<char> text(kStatusTextBufferSize);
  const size_t length = BuildStatusString(fields, text);
  ASSERT_EQ(length, 13u * 261u);
  auto slot = Listen(kComToSm);
  ASSERT_TRUE(SendSlotData(courier::kData, std::string_view(text.data(), length), "D", "P", 0));
  // 12 + 2 + 2 + 1 leave 1007 bytes: three items of 261 fit, four do not.
  Bytes got = Next(slot);
  // 17 bytes of header and strings plus 783 = 3 × 261 block bytes. Only whole items are kept.
  ASSERT_EQ(got.size(), 17u + 783u);
  auto view = ParseSlotMessage(got);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->block.size(), 783u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->block.data()), 783), std::string(text.data(), 783));
  // The kept text ends on an item's ';', never inside a value.
  EXPECT_EQ(view->block[782], ';');
}

TEST_F(SlotFixture, LanguageMonitorAndDriverRecords) {
  auto comToLm = Listen(PortSlotName("USBPRN01", kComToLmTail));
  auto smToLm = Listen(std::string(kSlotDirectory) + "LPT1\\smtolm");
  // The slot is created with lower- and upper-case spellings, yet the notice sent for "LPT1:"
  // arrives, so slot names match regardless of case.
  auto drv = Listen(std::string(kSlotDirectory) + "lpt1\\SMTODRV");
  EXPECT_EQ(PortSlotName("USBPRN01", kComToLmTail), "\\\\.\\mailslot\\USQZSTATUSMONITOR\\USBPRN01\\COMtolm");
  ASSERT_TRUE(SendLmCommand(lmnotice::kPortReleased, "USBPRN01", kComToLmTail));
  // LM records have an 8-byte header: size, code 0x0203 (515), two zero bytes, and the data length
  // at offset 6. An empty record adds one NUL, giving 9.
  EXPECT_EQ(Next(comToLm), ByteList({0x09, 0x00, 0x03, 0x02, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(SendLmCommand(ready::kSlotReady, "LPT1:", kSmToLmTail));  // the key stops at ":"
  EXPECT_EQ(Next(smToLm), ByteList({0x09, 0x00, 0x01, 0x03, 0, 0, 0, 0, 0}));
  const Bytes option = ByteList({0x34, 0x12});
  ASSERT_TRUE(SendLmData(lmnotice::kOptionWord, option, "LPT1:"));
  EXPECT_EQ(Next(smToLm), ByteList({0x0A, 0x00, 0x02, 0x02, 0, 0, 2, 0, 0x34, 0x12}));
  const Bytes full(128, 0x55);
  // 128 data bytes give 8 + 128 = 136, the largest record. One more byte is refused before
  // anything reaches the slot.
  ASSERT_TRUE(SendLmData(lmnotice::kAnalysisData, full, "LPT1:"));
  Bytes got = Next(smToLm);
  ASSERT_EQ(got.size(), 136u);
  EXPECT_EQ(got[0], 136);
  EXPECT_EQ(got[6], 128);
  const Bytes tooLong(129, 0x55);
  EXPECT_FALSE(SendLmData(lmnotice::kAnalysisData, tooLong, "LPT1:"));
  EXPECT_TRUE(Next(smToLm).empty()) << "nothing is sent";
  ASSERT_TRUE(SendDriverNotice("LPT1:"));
  // The driver notice is a fixed 4-byte record with no port text.
  EXPECT_EQ(Next(drv), ByteList({0x4A, 0x06, 0x01, 0x00}));
}

// A return of 0 must leave every byte of the caller's buffer untouched.
TEST_F(SlotFixture, AReaderWithNothingWaitingLeavesItsBuffer) {
  auto slot = Listen(kSmToCom);
  std::array<uint8_t, kMaxSlotMessage> buffer;
  buffer.fill(0xAB);
  EXPECT_EQ(ReadSlotMessage(buffer, slot), 0);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0xAB);
}

TEST_F(SlotFixture, AMessageOver1024BytesIsCutAndTheNextStillArrives) {
  auto slot = Listen(kSmToCom);
  // Resized to 65537 bytes. The reader returns only its first 1024.
  Bytes big(70000, 0x11);  // even a size whose low 16 bits look like "none" is read
  big.resize(65535 + 2);
  ASSERT_TRUE(WriteSlotRecord(kSmToCom, big));
  std::vector<uint8_t> ready;
  // The 515 record written afterwards arrives whole, so the rest of the oversize message is
  // discarded rather than returned by the next read.
  ASSERT_TRUE(BuildSlotMessage(SlotForm::kTrailingNul, 515, "", "", {}, &ready));
  ASSERT_TRUE(WriteSlotRecord(kSmToCom, ready));
  Bytes first = Next(slot);
  EXPECT_EQ(first.size(), 1024u);
  EXPECT_FALSE(ParseSlotMessage(first)) << "its lengths exceed what was read";
  EXPECT_EQ(Next(slot), ready);
}

TEST(SlotMessages, InkwatchFormHasNothingAfterBlock3) {
  std::vector<uint8_t> out;
  const Bytes block = TextBytes("abc");
  // Size 0x13 = 19 is 12 + "D",NUL + "P",NUL + "abc", with no NUL after the block.
  ASSERT_TRUE(BuildSlotMessage(SlotForm::kNoTrailingNul, 1, "D", "P", block, &out));
  EXPECT_EQ(out,
            Joined({ByteList({0x13, 0x00, 0x01, 0x00, 0, 0, 1, 0, 1, 0, 3, 0, 'D', 0, 'P', 0}), TextBytes("abc")}));
  // A 1000-byte driver text plus header and block exceeds 1024. The build fails and leaves out
  // empty.
  EXPECT_FALSE(BuildSlotMessage(SlotForm::kTrailingNul, 1, std::string(1000, 'd'), "P", Bytes(10), &out));
  EXPECT_TRUE(out.empty());
}

// The size field is not checked: 0x13, 0x14 and 0xFFFF all parse, and only the three lengths and
// the bytes present decide.
TEST(SlotMessages, ReaderAcceptsBothSizeConventionsAndAMissingFinalNul) {
  struct Case {
    const char* what;
    Bytes message;
    bool good;
    std::string driver, port, block;
  };
  const Bytes body = Joined({ByteList({'D', 'r', 0, 'P', 0}), TextBytes("xyz")});
  const std::vector<Case> cases = {
      {"size 14 + lengths", Joined({ByteList({0x13, 0, 1, 0, 0, 0, 2, 0, 1, 0, 3, 0}), body}), true, "Dr", "P", "xyz"},
      {"size 15 + lengths and NUL", Joined({ByteList({0x14, 0, 1, 0, 0, 0, 2, 0, 1, 0, 3, 0}), body, ByteList({0})}),
       true, "Dr", "P", "xyz"},
      {"size field nonsense", Joined({ByteList({0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 1, 0, 3, 0}), body}), true, "Dr", "P",
       "xyz"},
      {"NUL inside string 1 ends it",
       Joined({ByteList({0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 0}), ByteList({'D', 0, 0, 'P', 0})}), true, "D", "P", ""},
      {"block one byte short", Joined({ByteList({0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 4, 0}), body}), false, "", "", ""},
      {"string 2 NUL missing", Joined({ByteList({0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 0}), ByteList({'D', 'r', 0, 'P'})}),
       false, "", "", ""},
      {"lengths past 1024", Joined({ByteList({0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}), Bytes(2000, 'a')}), false, "",
       "", ""},
      {"short header", ByteList({0x0F, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0}), false, "", "", ""},
      {"empty", {}, false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto view = ParseSlotMessage(c.message);
    ASSERT_EQ(view.has_value(), c.good) << c.what;
    if (!view) continue;
    EXPECT_EQ(view->code, 1) << c.what;
    EXPECT_EQ(view->driver, c.driver) << c.what;
    EXPECT_EQ(view->port, c.port) << c.what;
    EXPECT_EQ(std::string(view->block.begin(), view->block.end()), c.block) << c.what;
  }
}

TEST(SlotMessages, LmRecordReader) {
  // The code bytes 3, 2 read as 0x0203 = 515. Data length 0 gives empty data.
  auto command = ParseLmSlotMessage(ByteList({9, 0, 3, 2, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->code, 515);
  EXPECT_TRUE(command->data.empty());
  EXPECT_FALSE(ParseLmSlotMessage(ByteList({10, 0, 2, 2, 0, 0, 2, 0, 0x34})));  // data cut short
  Bytes over(8 + 129, 0);
  over[6] = 129;
  // A data length of 129 at offset 6 is refused even though enough bytes follow.
  EXPECT_FALSE(ParseLmSlotMessage(over));
  EXPECT_TRUE(IsDriverNotice(ByteList({0x4A, 0x06, 0x01, 0x00})));
  EXPECT_FALSE(IsDriverNotice(ByteList({0x4A, 0x06, 0x01})));
}

}  // namespace
