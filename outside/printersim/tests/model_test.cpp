// The printer model without a face: status commands by their framing,
// answer modes, device-ID forms, opens and faults, and the traffic log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "outside/printersim/model.h"
#include "platform/clock.h"
#include "status/shared/watchrequest.h"
#include "testsupport/bytes.h"

namespace {

using namespace printersim;
using testsupport::ByteList;
using testsupport::Joined;
using testsupport::TextBytes;

class Model : public ::testing::Test {
 protected:
  // A step clock starting at 1000 makes ticks and reply delays repeatable; TearDown restores the
  // environment clock for later tests.
  void SetUp() override { platform::hooks::UseStepClock(1000); }
  void TearDown() override { platform::hooks::UseEnvironmentClock(); }

  // A failed parse is reported but the model is still built, from the profile as far as it was
  // filled.
  std::unique_ptr<PrinterModel> Make(const std::string& profileText, PortKind kind = PortKind::kParallel,
                                     const std::string& port = "LPT1") {
    PrinterProfile p;
    std::string error;
    EXPECT_TRUE(ParseProfile(profileText, &p, &error)) << error;
    return std::make_unique<PrinterModel>(port, kind, p, &log_);
  }
  // accepted is ignored here; tests that check partial writes call Write themselves.
  static void Write(PrinterModel& m, const std::vector<uint8_t>& bytes) {
    uint32_t accepted = 0;
    ASSERT_EQ(m.Write(common::Bytes(bytes), &accepted), PrinterModel::Result::kOk);
  }
  static std::vector<uint8_t> Read(PrinterModel& m, uint32_t wanted = 1024) {
    std::vector<uint8_t> out;
    EXPECT_EQ(m.Read(wanted, &out), PrinterModel::Result::kOk);
    return out;
  }
  // Log lines without their ticks.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const auto& l : lines_) events.push_back(l.substr(l.find(' ') + 1));
    return events;
  }

  std::vector<std::string> lines_;
  // Every log line lands in lines_, which tests clear and read directly as well as through Events.
  TrafficLog log_{[this](const std::string& line) { lines_.push_back(line); }};
};

// The status command for "SSR=DBS;" (8 bytes): 1B 5B 4B, n = 12, 00 1E,
// 00 0A, then the text.
const std::vector<uint8_t> kCommand = Joined(
    {ByteList({0x1B, 0x5B, 0x4B, 12, 0, 0x00, 0x1E, 0x00, 0x0A}), TextBytes("SSR=DBS;")});

// The expected command bytes are pinned to what the status program builds, so the two cannot drift
// apart.
TEST_F(Model, TheCommandIsTheStatusProgramsOwnForm) { EXPECT_EQ(qzstatus::BuildStatusCommand("SSR=DBS;"), kCommand); }

TEST_F(Model, WellFormedCommandsAreAnsweredUntilTheStopCommand) {
  auto m = Make("status = DBS:NR;\n");
  ASSERT_EQ(m->Open(), PrinterModel::OpenResult::kOpened);
  EXPECT_TRUE(Read(*m).empty()) << "nothing before a command";
  // Job data, then the command split over writes.
  Write(*m, TextBytes("job"));
  Write(*m, std::vector<uint8_t>(kCommand.begin(), kCommand.begin() + 4));
  EXPECT_FALSE(m->reporting());
  Write(*m, std::vector<uint8_t>(kCommand.begin() + 4, kCommand.end()));
  EXPECT_TRUE(m->reporting());
  // The reply is a two-byte length counting itself, then the text: "DBS:NR;" is 7 bytes, so 7 + 2
  // = 9.
  auto reply = Joined({ByteList({0, 9}), TextBytes("DBS:NR;")});
  EXPECT_EQ(Read(*m), reply);
  EXPECT_EQ(Read(*m), reply) << "every read answers until the stop";
  // A read shorter than the reply gets its first bytes only: 4 gives the length word and "DB".
  EXPECT_EQ(Read(*m, 4), ByteList({0, 9, 'D', 'B'})) << "cut to the read";
  m->Close();
  ASSERT_EQ(m->Open(), PrinterModel::OpenResult::kOpened);
  EXPECT_EQ(Read(*m), reply) << "reporting lasts across opens";
  // After the stop command reporting ends and reads are empty again; the log keeps the stop
  // command's bytes in lower-case hex.
  auto stop = qzstatus::StatusStopCommand(0);
  Write(*m, std::vector<uint8_t>(stop.begin(), stop.end()));
  EXPECT_FALSE(m->reporting());
  EXPECT_TRUE(Read(*m).empty());
  auto events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "LPT1 stop-command 1b5b4b0b00001e00095353523d4e4c3b"), events.end())
      << "the stop command, byte for byte";
  EXPECT_NE(std::find(events.begin(), events.end(), "LPT1 status-command " + common::HexLower(common::Bytes(kCommand))),
            events.end());
}

// Each case spoils one field of a good command; the model must neither report nor answer, only log
// the whole written buffer in hex as malformed.
TEST_F(Model, MalformedCommandsAreLoggedNotAnswered) {
  auto bad = [](size_t at, uint8_t value) {
    auto c = kCommand;
    c[at] = value;
    return c;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not 00 1E", bad(6, 0x1F)},
      {"not 00 at 5", bad(5, 0x01)},
      {"inner length", bad(8, 0x0B)},
      {"count below 4", ByteList({0x1B, 0x5B, 0x4B, 3, 0, 0x00, 0x1E, 0x00})},
  };
  for (const auto& c : cases) {
    // Cleared per case so each search sees only that case's events.
    lines_.clear();
    auto m = Make("status = DBS:NR;\n");
    m->Open();
    Write(*m, c.bytes);
    EXPECT_FALSE(m->reporting()) << c.what;
    EXPECT_TRUE(Read(*m).empty()) << c.what;
    auto events = Events();
    EXPECT_NE(
        std::find(events.begin(), events.end(), "LPT1 malformed-command " + common::HexLower(common::Bytes(c.bytes))),
        events.end())
        << c.what;
  }
  // A count over 1024 is refused on its header alone, and a good command after it is still found.
  auto m = Make("status = A:1;\n");
  m->Open();
  // Count bytes 01 04, low byte first, give 0x0401 = 1025, over the limit; the model drops that
  // header alone rather than consuming 1025 bytes, so the command right behind it is found.
  Write(*m, Joined({ByteList({0x1B, 0x5B, 0x4B, 0x01, 0x04}), kCommand}));
  EXPECT_TRUE(m->reporting());
}

TEST_F(Model, OnceSequenceDelayWaitingAndSilent) {
  auto once = Make("status = A:1;\nanswer = once\n");
  once->Open();
  Write(*once, kCommand);
  // With answer = once a command yields one reply and the next read is empty until a new command
  // arms it again.
  EXPECT_FALSE(Read(*once).empty());
  EXPECT_TRUE(Read(*once).empty());
  Write(*once, kCommand);
  EXPECT_FALSE(Read(*once).empty()) << "a new command answers once more";

  // Each read takes the next step, each framed with its own length: "A:1;" is 4 + 2 = 6, "B:22;"
  // is 5 + 2 = 7; after the last step reads are empty.
  auto seq = Make("answer = sequence\nsequence = A:1;\nsequence = B:22;\n");
  seq->Open();
  Write(*seq, kCommand);
  EXPECT_EQ(Read(*seq), Joined({ByteList({0, 6}), TextBytes("A:1;")}));
  EXPECT_EQ(Read(*seq), Joined({ByteList({0, 7}), TextBytes("B:22;")}));
  EXPECT_TRUE(Read(*seq).empty());

  auto late = Make("status = A:1;\nreply-delay = 500\n");
  late->Open();
  Write(*late, kCommand);
  // At 499 ms of a 500 ms delay no reply is ready; at exactly 500 it is.
  platform::hooks::AdvanceStepClock(499);
  EXPECT_TRUE(Read(*late).empty());
  platform::hooks::AdvanceStepClock(1);
  EXPECT_FALSE(Read(*late).empty());

  auto waiting = Make("status = A:1;\nreply-waiting = 1\n");
  waiting->Open();
  // reply-waiting leaves one reply ready at open, before any command is written.
  EXPECT_FALSE(Read(*waiting).empty()) << "the reply left waiting";
  EXPECT_TRUE(Read(*waiting).empty());

  auto silent = Make("status = A:1;\nsilent = 1\n");
  silent->Open();
  Write(*silent, kCommand);
  EXPECT_TRUE(Read(*silent).empty());

  // status-hex wins over status and gets no length word added.
  auto raw = Make("status-hex = 0028 4142\nstatus = ignored\n");
  raw->Open();
  Write(*raw, kCommand);
  EXPECT_EQ(Read(*raw), ByteList({0x00, 0x28, 0x41, 0x42})) << "sent exactly as given";

  auto blocks = Make("status = ABCDEFGH;\nstatus-blocks = 3\n");
  blocks->Open();
  Write(*blocks, kCommand);
  // A block size of 3 cuts "ABC", framed as 3 + 2 = 5, and the rest "DEFGH;" becomes one block, 6
  // + 2 = 8.
  EXPECT_EQ(Read(*blocks), Joined({ByteList({0, 5}), TextBytes("ABC"), ByteList({0, 8}), TextBytes("DEFGH;")}));
}

TEST_F(Model, DeviceIdFormsByPortKind) {
  const std::string id = "MFG:Tolvar;MDL:X1;";
  auto lpt = Make("device-id = " + id + "\n");
  lpt->Open();
  std::vector<uint8_t> out;
  ASSERT_EQ(lpt->DeviceId(1024, &out), PrinterModel::Result::kOk);
  EXPECT_EQ(out, TextBytes(id));
  // A parallel ID is bare text cut to the size asked for, 5 bytes here.
  ASSERT_EQ(lpt->DeviceId(5, &out), PrinterModel::Result::kOk);
  EXPECT_EQ(out, TextBytes("MFG:T"));

  auto usb = Make("device-id = " + id + "\n", PortKind::kUsb, "USBPRN01");
  usb->Open();
  ASSERT_EQ(usb->DeviceId(1024, &out), PrinterModel::Result::kOk);
  EXPECT_EQ(out, Joined({ByteList({0, 20}), TextBytes(id)})) << "length 18 + 2, counting itself";

  auto com = Make("device-id = " + id + "\n", PortKind::kSerial, "COM3");
  com->Open();
  // Serial ports answer kNone: they have no ID form.
  EXPECT_EQ(com->DeviceId(1024, &out), PrinterModel::Result::kNone);

  // device-id-first is returned by the first DeviceId call after each Open; later calls in that
  // open return the full ID.
  auto first = Make("device-id = " + id + "\ndevice-id-first = MFG:Tolvar;\n");
  first->Open();
  first->DeviceId(1024, &out);
  EXPECT_EQ(out, TextBytes("MFG:Tolvar;"));
  first->DeviceId(1024, &out);
  EXPECT_EQ(out, TextBytes(id));
  first->Close();
  first->Open();
  first->DeviceId(1024, &out);
  EXPECT_EQ(out, TextBytes("MFG:Tolvar;")) << "the first read of each open";

  // device-id-hex is sent as given, with no length word added even on a USB port.
  auto raw = Make("device-id-hex = 0040 4d\n", PortKind::kUsb, "USBPRN02");
  raw->Open();
  raw->DeviceId(1024, &out);
  EXPECT_EQ(out, ByteList({0x00, 0x40, 0x4d}));
}

TEST_F(Model, OpensAndFaults) {
  // Each fault key here fails the next one call of its kind before the normal result; write-chunk
  // caps the bytes taken per Write.
  auto m = Make("refuse-open = 1\nfail-read = 1\nfail-device-id = 1\nwrite-chunk = 2\n");
  EXPECT_EQ(m->Open(), PrinterModel::OpenResult::kRefused);
  EXPECT_EQ(m->Open(), PrinterModel::OpenResult::kOpened);
  // A second Open without a Close finds the printer held.
  EXPECT_EQ(m->Open(), PrinterModel::OpenResult::kHeld);
  std::vector<uint8_t> out;
  EXPECT_EQ(m->Read(10, &out), PrinterModel::Result::kFailed);
  EXPECT_EQ(m->Read(10, &out), PrinterModel::Result::kOk);
  EXPECT_EQ(m->DeviceId(10, &out), PrinterModel::Result::kFailed);
  EXPECT_EQ(m->DeviceId(10, &out), PrinterModel::Result::kOk);
  uint32_t accepted = 0;
  EXPECT_EQ(m->Write(common::Bytes(TextBytes("abcde")), &accepted), PrinterModel::Result::kOk);
  // Only 2 of the 5 bytes are taken, logged as 2/5 with the taken bytes in hex.
  EXPECT_EQ(accepted, 2u);
  m->Close();
  auto unplugged = Make("unplugged = 1\n");
  // An unplugged printer fails Read with kUnplugged even though it was never opened.
  EXPECT_EQ(unplugged->Open(), PrinterModel::OpenResult::kUnplugged);
  EXPECT_EQ(unplugged->Read(1, &out), PrinterModel::Result::kUnplugged);
  EXPECT_EQ(Events(), (std::vector<std::string>{"LPT1 refuse fault", "LPT1 open", "LPT1 refuse held",
                                                "LPT1 read 10 fail", "LPT1 read 10 0", "LPT1 device-id fail",
                                                "LPT1 device-id 0 ", "LPT1 write 2/5 6162", "LPT1 close",
                                                "LPT1 refuse unplugged", "LPT1 read 1 unplugged"}));
  // Each line begins with its tick: the step clock started at 1000.
  EXPECT_EQ(lines_[0], "1000 LPT1 refuse fault");
}

// By these cases, names are LPT or COM with digits, or USBPRN with at least two digits, in any
// case and with no colon; "USBPRN1" fails with one digit.
TEST(PortKinds, NamesOfThePortsServed) {
  struct Case {
    const char* name;
    bool ok;
    PortKind kind;
  } cases[] = {
      {"LPT1", true, PortKind::kParallel}, {"lpt12", true, PortKind::kParallel},  {"COM3", true, PortKind::kSerial},
      {"USBPRN01", true, PortKind::kUsb},  {"usbprn123", true, PortKind::kUsb},   {"USBPRN1", false, PortKind::kUsb},
      {"LPT", false, PortKind::kParallel}, {"LPT1:", false, PortKind::kParallel}, {"PRN", false, PortKind::kUsb},
  };
  for (const auto& c : cases) {
    // For refused names k is not checked, so its starting value does not matter.
    PortKind k = PortKind::kParallel;
    EXPECT_EQ(PortKindOfName(c.name, &k), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(k, c.kind) << c.name;
    }
  }
}

}  // namespace
