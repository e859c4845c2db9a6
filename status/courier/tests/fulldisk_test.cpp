// The root on a full file system, from the command line (the shim of
// testsupport/fulldisk.h makes every write that would grow a file of the
// root fail with ENOSPC in the programs started here): the registry's
// refusal names the missing space, and a writer held past the busy
// time-out is named "busy"; a slot and portcourier's window that cannot be
// written are not made and say so; inkwatch and prnroster refuse their
// start at once and start no portcourier; and a portcourier that nobody
// ever asks ends as an idle one does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "status/courier/tests/outside.h"
#include "testsupport/fulldisk.h"

namespace {

using namespace outsidetest;

class FullDisk : public Outside {
 protected:
  void SetUp() override {
    Outside::SetUp();
    // A registry with something in it, made while the disk had room.
    SetValue("HKEY_LOCAL_MACHINE\\Software\\Before", "Kept", "\"yes\"");
  }
  // `program` with the arguments, its standard error and output together;
  // its exit code (-1: it did not end within a minute of real time).
  static int Run(const std::string& program, const std::vector<std::string>& args, std::string* said) {
    std::vector<std::string> shArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", program};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    testsupport::Child child("/bin/sh", shArgs);
    std::string line;
    said->clear();
    while (child.ReadLine(&line)) *said += line + "\n";
    return child.Wait();
  }
  // A file of `keys` keys, each with a value of 200 bytes.
  std::string BigImport(int keys, const std::string& tag) {
    std::string text = "REGEDIT4\n\n";
    for (int i = 0; i < keys; ++i) {
      text += "[HKEY_LOCAL_MACHINE\\Software\\" + tag + std::to_string(i) + "]\n\"v\"=\"" + std::string(200, 'x') +
              "\"\n\n";
    }
    return WriteRootFile(tag + ".reg", text);
  }
  // The export of `key` (nothing when it cannot be read).
  static std::string Key(const std::string& key) {
    std::string out;
    Qzroot({"reg", "export", key}, &out);
    return out;
  }

  testsupport::FullDisk disk_{root_.path()};
};

TEST_F(FullDisk, TheRegistrysRefusalSaysNoSpaceLeft) {
  const std::string file = BigImport(3000, "Full");
  disk_.Fill();
  std::string said;
  EXPECT_EQ(Run(QZROOT_PATH, {"reg", "import", file}, &said), 1);
  EXPECT_NE(said.find("no space left for the registry database (error 1009)"), std::string::npos) << said;
  EXPECT_EQ(said.find("cannot be used"), std::string::npos) << said;
  // Freed, the same import goes through, and what was there before stays.
  disk_.Free();
  EXPECT_EQ(Run(QZROOT_PATH, {"reg", "import", file}, &said), 0) << said;
  EXPECT_NE(Key("HKEY_LOCAL_MACHINE\\Software\\Full2999").find("\"v\"=\"" + std::string(200, 'x') + "\""),
            std::string::npos);
  EXPECT_NE(Key("HKEY_LOCAL_MACHINE\\Software\\Before").find("\"Kept\"=\"yes\""), std::string::npos);
}

TEST_F(FullDisk, AWriterHeldPastTheBusyTimeOutIsToldBusy) {
  // No full disk here: another connection holds the write lock until the
  // test lets it go, past qzroot's 5 s of waiting.
  const std::string release = disk_.LogFolder() + "/release";
  testsupport::Child holder(QZ_DBHOLDER_PATH, {root_.path() + "/registry.db", "until:" + release});
  std::string line;
  ASSERT_TRUE(holder.ReadLine(&line));
  ASSERT_EQ(line, "holding");
  std::string said;
  const int rc = Run(QZROOT_PATH, {"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Busy", "v", "\"1\""}, &said);
  std::ofstream(release).put('x');
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("the registry database is busy: another writer held it past the busy time-out (error 1009)"),
            std::string::npos)
      << said;
}

TEST_F(FullDisk, ASlotWhoseNameCannotBeWrittenIsNotMade) {
  disk_.Fill();
  std::string said;
  EXPECT_EQ(Run(QZROOT_PATH, {"slot", "listen", "FULL", "--count", "1", "--for", "1000"}, &said), 1);
  EXPECT_NE(said.find("cannot create the slot"), std::string::npos) << said;
  EXPECT_NE(said.find("no space left (error 39)"), std::string::npos) << said;
  EXPECT_EQ(said.find("listening"), std::string::npos) << said;
}

TEST_F(FullDisk, PortcourierWhoseWindowCannotBeWrittenSaysSoAndEnds) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  disk_.Fill();
  ::testing::internal::CaptureStderr();  // portcourier's standard error is this process's
  HANDLE first = Start(" SM;");
  const int code = ExitCode(first);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0) << "it ends at once";
  EXPECT_EQ(said, "portcourier: its window cannot be made (no space left in the root, error 39): it ends\n");
  EXPECT_TRUE(Empty(sm)) << "it does not answer as if it served";
  // Its record is not left behind.
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(root_.path() + "/run/win", ignored)) {
    EXPECT_EQ(e.path().extension(), ".lock") << e.path();
  }
  // Freed, the next start serves.
  disk_.Free();
  Start(" SM;");
  EXPECT_EQ(NextMessage(sm).first, qzstatus::ready::kSlotReady);
  EXPECT_NE(FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status COM US"), nullptr);
}

TEST_F(FullDisk, ARequesterRefusesItsStartAtOnceAndStartsNoPortcourier) {
  for (const char* file : {"PORTCOURIER.EXE", "BIDIPORT.DLL"}) {
    std::filesystem::remove(root_.SystemDirectory() + "/" + file);
  }
  ASSERT_EQ(Qzroot({"init", "--from", QZ_BUILD_ROOT}), 0);
  struct Row {
    const char* program;
    std::vector<std::string> args;
    const char* said;
  };
  const Row rows[] = {
      {"INKWATCH.EXE",
       {"USBPRN01:;Tolvar KV7;KV7 A;"},
       "inkwatch: its reply slot cannot be made (no space left in the root, error 39)"},
      // The first thing prnroster makes is a window message, in the registry.
      {"PRNROSTER.EXE",
       {},
       "prnroster: the installer's quit message cannot be made (no space left in the root, error 1009)"},
  };
  setenv("QZ_UI", "none", 1);
  disk_.Fill();
  for (const Row& row : rows) {
    const std::string debug = disk_.LogFolder() + "/debug-" + row.program + ".txt";
    setenv("QZ_DEBUG", debug.c_str(), 1);
    std::string said;
    const int code = Run(root_.SystemDirectory() + "/" + row.program, row.args, &said);
    unsetenv("QZ_DEBUG");
    EXPECT_EQ(code, 0) << row.program;
    EXPECT_NE(said.find(row.said), std::string::npos) << row.program << ": " << said;
    std::ifstream in(debug);
    std::string line;
    int starts = 0;
    while (std::getline(in, line)) starts += line.find("PORTCOURIER.EXE") != std::string::npos ? 1 : 0;
    EXPECT_EQ(starts, 0) << row.program << ": no portcourier started";
    EXPECT_EQ(FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status COM US"), nullptr) << row.program;
  }
  unsetenv("QZ_UI");
}

// Not a matter of the disk: a start whose starter goes away before it asks
// anything (inkwatch ended; its request could not be written) ends by
// itself, in mode 0 and in mode 2.
TEST_F(FullDisk, APortcourierThatNobodyAsksEndsAsAnIdleOneDoes) {
  for (const auto& [tail, slot] : {std::pair<const char*, const char*>{" SM;", qzstatus::kComToSm},
                                   std::pair<const char*, const char*>{" LST;", qzstatus::kComToLst}}) {
    HANDLE reply = CreateMailslotA(slot, 0, 0, nullptr);
    ASSERT_NE(reply, INVALID_HANDLE_VALUE);
    HANDLE courier = Start(tail);
    SetMailslotInfo(reply, testsupport::RealSeconds(60));
    std::vector<uint8_t> buffer(1024);
    uint32_t read = 0;
    ASSERT_TRUE(ReadFile(reply, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) << tail;
    // The starter goes without a request.
    CloseHandle(reply);
    EXPECT_EQ(ExitCode(courier), 0) << tail;
  }
}

}  // namespace
