// The WININIT.INI edit, by hand-worked texts; and the file steps that use
// it: a file in use scheduled by a "NUL=" line, or by the platform's delayed
// move where the root accepts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "install/uninst/uninst.h"
#include "platform/files.h"
#include "platform/log.h"
#include "testsupport/root.h"

namespace {

using uninst::InsertRenameLine;
namespace fs = std::filesystem;

// Each case gives a file text and the text expected once one line is inserted; the line goes right
// after the header found, so a line already below that header moves down.
TEST(WinInitEdit, InsertsBelowTheFirstHeaderSpellingFoundOrAppends) {
  // The line carries its own \r\n and is inserted as it stands.
  const std::string line = "NUL=C:\\X\r\n";
  struct Case {
    const char* file;
    const char* result;
  };
  // An empty file has no header, so "[Rename]\r\n" and the line make up the whole result.
  const Case cases[] = {
      {"", "[Rename]\r\nNUL=C:\\X\r\n"},
      {"[rename]\r\nNUL=C:\\A\r\n", "[rename]\r\nNUL=C:\\X\r\nNUL=C:\\A\r\n"},
      {"[Settings]\r\nx=1\r\n", "[Settings]\r\nx=1\r\n[Rename]\r\nNUL=C:\\X\r\n"},
      {"[Settings]\r\nx=1\r\n[Rename]\r\nNUL=C:\\A\r\n[More]\r\n",
       "[Settings]\r\nx=1\r\n[Rename]\r\nNUL=C:\\X\r\nNUL=C:\\A\r\n[More]\r\n"},
      // "[Rename]" is looked for first, then "[RENAME]", then "[rename]".
      {"[rename]\r\n[RENAME]\r\n[Rename]\r\n", "[rename]\r\n[RENAME]\r\n[Rename]\r\nNUL=C:\\X\r\n"},
      {"[rename]\r\n[RENAME]\r\n", "[rename]\r\n[RENAME]\r\nNUL=C:\\X\r\n"},
      // Other spellings and a header without its carriage return are not
      // found: the section is appended.
      {"[ReNaMe]\r\n", "[ReNaMe]\r\n[Rename]\r\nNUL=C:\\X\r\n"},
      {"[Rename]\n", "[Rename]\n[Rename]\r\nNUL=C:\\X\r\n"},
      {"x=1", "x=1[Rename]\r\nNUL=C:\\X\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(InsertRenameLine(c.file, line), c.result) << c.file;
}

// Each test starts with USBBIDI.SYS written in the root's system directory and with every debugger
// line collected in trace_.
class FileSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::hooks::CaptureDebuggerLines(&trace_);
    Write(root_.SystemDirectory() + "/USBBIDI.SYS", "driver");
  }
  // The hook is detached here because trace_ is destroyed only after TearDown returns.
  void TearDown() override { platform::hooks::CaptureDebuggerLines(nullptr); }
  // Binary mode keeps "\r\n" byte for byte when writing and, in Slurp, when reading.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The Windows paths the tests pass, such as C:\WINDOWS\SYSTEM, resolve inside this root, as
  // SystemDirectory() and path() + "/windows" show.
  testsupport::TempRoot root_{"wininit"};
  std::vector<std::string> trace_;
};

TEST_F(FileSteps, AFreeFileIsDeletedAndAMissingOneStays) {
  EXPECT_TRUE(uninst::DeleteFileOrBucket("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS"));
  EXPECT_FALSE(fs::exists(root_.SystemDirectory() + "/USBBIDI.SYS"));
  // The file is gone, so the second call fails with result 2 and schedules nothing: no WININIT.INI
  // appears.
  EXPECT_FALSE(uninst::DeleteFileOrBucket("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS"));
  EXPECT_EQ(trace_, (std::vector<std::string>{" Deleting File <C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS> result 0",
                                              " Deleting File <C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS> result 2"}));
  EXPECT_FALSE(fs::exists(root_.path() + "/windows/WININIT.INI"));
}

TEST_F(FileSteps, AFileInUseGetsANulLine) {
  // Only the lowercase header exists, so the new line goes under it, ahead of the line already
  // there.
  Write(root_.path() + "/windows/wininit.ini", "[rename]\r\nNUL=C:\\OLD\r\n");
  // While the file is held, the delete answers 5, access denied, and the file is bucketed instead.
  platform::FileInUse mark("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS");
  ASSERT_TRUE(mark.held());
  EXPECT_TRUE(uninst::DeleteFileOrBucket("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS"));
  EXPECT_TRUE(fs::exists(root_.SystemDirectory() + "/USBBIDI.SYS")) << "it stays until the restart";
  EXPECT_EQ(Slurp(root_.path() + "/windows/wininit.ini"),
            "[rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS\r\nNUL=C:\\OLD\r\n")
      << "the file's own name kept, the line below its header";
  // No WININIT.$$$ is left in the Windows directory after the edit.
  EXPECT_FALSE(fs::exists(root_.path() + "/windows/WININIT.$$$"));
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        " Deleting File <C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS> result 5",
                        " DeleteFile(<C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS>) ACCESS_DENIED, move to RebootBucket",
                        " Bucketing File <C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS> result 0"}));
  // Delayed moves are not accepted by default, so the INI line is the only schedule.
  EXPECT_TRUE(platform::ListDelayedMoves().empty());
}

TEST_F(FileSteps, WhereTheRootAcceptsDelayedMovesThePlatformTakesTheFile) {
  // With delayed moves accepted, the platform records the move and no INI is written.
  ASSERT_TRUE(platform::SetDelayedMovesAccepted(true));
  platform::FileInUse mark("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS");
  EXPECT_TRUE(uninst::DeleteFileOrBucket("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS"));
  EXPECT_FALSE(fs::exists(root_.path() + "/windows/WININIT.INI"));
  const auto moves = platform::ListDelayedMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].existing, "C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS");
  // An empty new name stands for deletion, as a null newPath does.
  EXPECT_EQ(moves[0].newName, "");
}

TEST_F(FileSteps, ARenameLineNamesTheNewPathAndAPathCannotAddLines) {
  EXPECT_TRUE(uninst::MoveFileAtReboot("C:\\WINDOWS\\A.DLL", "C:\\WINDOWS\\B.DLL"));
  // With no INI present, a new one is made with the "[Rename]" header and a "new=old" line.
  EXPECT_EQ(Slurp(root_.path() + "/windows/WININIT.INI"), "[Rename]\r\nC:\\WINDOWS\\B.DLL=C:\\WINDOWS\\A.DLL\r\n");
  // A line break in either path would add a line of its own, so both calls are refused and the
  // text stays as it was.
  EXPECT_FALSE(uninst::MoveFileAtReboot("C:\\WINDOWS\\X.DLL\r\nNUL=C:\\WINDOWS\\SYSTEM\\KEEP.DLL", nullptr));
  EXPECT_FALSE(uninst::MoveFileAtReboot("C:\\WINDOWS\\X.DLL", "C:\\Y\nZ"));
  EXPECT_EQ(Slurp(root_.path() + "/windows/WININIT.INI"), "[Rename]\r\nC:\\WINDOWS\\B.DLL=C:\\WINDOWS\\A.DLL\r\n");
}

// The uninstaller's removal through links: one out of the root is refused
// (the file outside stays), one that stays inside works.
TEST_F(FileSteps, RemovalNeverLeavesTheRootThroughALink) {
  const std::string outside = root_.path() + ".outside";
  fs::create_directories(outside);
  Write(outside + "/USBBIDI.SYS", "outside");
  // linkdir leads out of the root; inlink, a relative link, leads to the system directory inside
  // it.
  fs::create_symlink(outside, root_.path() + "/windows/linkdir");
  fs::create_symlink("system", root_.path() + "/windows/inlink");
  // Refused as access denied, the uninstaller leaves it to the restart,
  // which refuses it again.
  uninst::DeleteFileOrBucket("C:\\WINDOWS\\LINKDIR\\USBBIDI.SYS");
  EXPECT_EQ(trace_.at(0), " Deleting File <C:\\WINDOWS\\LINKDIR\\USBBIDI.SYS> result 5");
  EXPECT_EQ(Slurp(outside + "/USBBIDI.SYS"), "outside");
  // The restart replays the INI: the delete is refused again with error 5, then WININIT.INI is
  // removed.
  EXPECT_EQ(platform::RunRestartFileSteps(),
            (std::vector<std::string>{"wininit delete C:\\WINDOWS\\LINKDIR\\USBBIDI.SYS: error 5",
                                      "wininit removed WININIT.INI"}));
  EXPECT_EQ(Slurp(outside + "/USBBIDI.SYS"), "outside");
  // Through a link that stays inside the root, the delete works and the real file is removed.
  EXPECT_TRUE(uninst::DeleteFileOrBucket("C:\\WINDOWS\\INLINK\\USBBIDI.SYS"));
  EXPECT_FALSE(fs::exists(root_.SystemDirectory() + "/USBBIDI.SYS"));
  fs::remove_all(outside);
}

}  // namespace
