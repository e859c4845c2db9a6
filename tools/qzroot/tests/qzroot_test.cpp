// qzroot as a user runs it: a fresh root, the registry commands, slot
// listen and send, and the simulated restart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using testsupport::Child;
using ScratchRoot = testsupport::TempRoot;

// Holds the exit code and every output line, in order.
struct Result {
  int code;
  std::vector<std::string> lines;
};

// The arguments go straight to the program without a shell, only standard output is captured, and
// every run gets QZ_TIME_SCALE set to 0.1. All lines are read before Wait.
Result Qzroot(const std::vector<std::string>& args) {
  Child c(QZROOT_PATH, args, {{"QZ_TIME_SCALE", "0.1"}});
  Result r;
  std::string line;
  while (c.ReadLine(&line)) r.lines.push_back(line);
  r.code = c.Wait();
  return r;
}

// Standard output and error of one qzroot run, through the shell.
Result QzrootWithErrors(const std::string& args) {
  // The argument string is pasted into the shell command unquoted, so paths in it must not contain
  // spaces or shell characters. The 2>&1 merges error messages into the captured lines.
  Child c("/bin/sh", {"-c", std::string(QZROOT_PATH) + " " + args + " 2>&1"}, {{"QZ_TIME_SCALE", "0.1"}});
  Result r;
  std::string line;
  while (c.ReadLine(&line)) r.lines.push_back(line);
  r.code = c.Wait();
  return r;
}

// Overwrites the file at path. Its folder must already exist, and a failed write is silent.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(Qzroot, InitMakesTheFoldersTheStartupValueAndLinksTheSystemDirectory) {
  ScratchRoot build;
  const std::string buildRoot = build.path();
  // The scratch root already has its system directory.
  WriteFile(buildRoot + "/windows/system/PORTCOURIER.EXE", "x");
  ScratchRoot root;
  Result r = Qzroot({"init", "--from", buildRoot});
  ASSERT_EQ(r.code, 0);
  struct stat st {};
  // lstat is used so that the link itself is examined: init's copy of the system file is a
  // symbolic link, not a copy of the file.
  EXPECT_EQ(lstat((root.path() + "/windows/system/PORTCOURIER.EXE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(stat((root.path() + "/windows/Start Menu/Programs/StartUp").c_str(), &st), 0);
  r = Qzroot(
      {"reg", "export", "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"});
  ASSERT_EQ(r.code, 0);
  ASSERT_GE(r.lines.size(), 4u);
  // Index 3 is the first value line, after "REGEDIT4", a blank line and the key header, as the
  // export test below shows.
  EXPECT_EQ(r.lines[3], "\"Startup\"=\"C:\\\\WINDOWS\\\\Start Menu\\\\Programs\\\\StartUp\"");
}

// A failed init leaves no half-made root; an init that no QZ_ROOT or --root
// names says that it made the default root.
TEST(Qzroot, InitFromAMissingFolderMakesNothingAndTheDefaultRootIsNamed) {
  ScratchRoot scratch;
  const std::string root = scratch.path() + "/new-root";
  Result r = QzrootWithErrors("--root " + root + " init --from " + scratch.path() + "/nowhere");
  EXPECT_EQ(r.code, 1);
  ASSERT_FALSE(r.lines.empty());
  // rfind with position 0 checks that the message starts with this prefix. After the message, the
  // check that follows confirms that no part of the new root was made.
  EXPECT_EQ(r.lines[0].rfind("qzroot: no system directory in " + scratch.path() + "/nowhere", 0), 0u) << r.lines[0];
  EXPECT_FALSE(std::filesystem::exists(root));

  r = Qzroot({"--root", root, "init"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.lines, std::vector<std::string>{"root " + root});
  EXPECT_TRUE(std::filesystem::exists(root + "/windows/system"));

  // Neither QZ_ROOT nor --root: the per-user default, here under XDG_DATA_HOME.
  Child c("/usr/bin/env", {"-u", "QZ_ROOT", "XDG_DATA_HOME=" + scratch.path() + "/data", QZROOT_PATH, "init"});
  std::string line;
  ASSERT_TRUE(c.ReadLine(&line));
  EXPECT_EQ(line, "root " + scratch.path() + "/data/qzroot (the default root: neither QZ_ROOT nor --root names one)");
  EXPECT_EQ(c.Wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(scratch.path() + "/data/qzroot/registry.db"));
}

TEST(Qzroot, RegSetDeleteAndExport) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  // The values use the .reg notation: a quoted string, a hex dword, hex bytes, and "@" for the
  // key's default value.
  ASSERT_EQ(Qzroot({"reg", "set", "HKLM\\Software\\T", "Name", "\"text\""}).code, 0);
  ASSERT_EQ(Qzroot({"reg", "set", "HKLM\\Software\\T", "Count", "dword:00000010"}).code, 0);
  ASSERT_EQ(Qzroot({"reg", "set", "HKLM\\Software\\T\\Sub", "@", "hex:01,02"}).code, 0);
  Result r = Qzroot({"reg", "export", "HKEY_LOCAL_MACHINE\\Software\\T"});
  ASSERT_EQ(r.code, 0);
  // The key header comes first, then its values (here Name before Count, the order they were set),
  // then a blank line; the subkey follows its parent.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\Software\\T]", "\"Name\"=\"text\"",
                                               "\"Count\"=dword:00000010", "", "[HKEY_LOCAL_MACHINE\\Software\\T\\Sub]",
                                               "@=hex:01,02", ""}));
  ASSERT_EQ(Qzroot({"reg", "delete", "HKLM\\Software\\T", "Name"}).code, 0);
  // A delete with no value name removes the whole subkey.
  ASSERT_EQ(Qzroot({"reg", "delete", "HKLM\\Software\\T\\Sub"}).code, 0);
  r = Qzroot({"reg", "export", "HKLM\\Software\\T"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\Software\\T]",
                                               "\"Count\"=dword:00000010", ""}));
  // A missing key and dword text that cannot be read both end with exit 1.
  EXPECT_EQ(Qzroot({"reg", "delete", "HKLM\\Software\\Missing"}).code, 1);
  EXPECT_EQ(Qzroot({"reg", "set", "HKLM\\Software\\T", "Bad", "dword:xyz"}).code, 1);
}

TEST(Qzroot, AnImportThatDeletesARootKeyIsRefusedWholeWithItsLine) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  WriteFile(root.path() + "/bad.reg",
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\First]\n\"a\"=\"b\"\n[-HKEY_CURRENT_USER\\]\n");
  Result r = QzrootWithErrors("reg import " + root.path() + "/bad.reg");
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("line 4: cannot delete a root key"), std::string::npos) << r.lines[0];
  EXPECT_EQ(Qzroot({"reg", "export", "HKLM\\Software\\First"}).code, 1) << "nothing of the file applied";
  // Deleting HKEY_LOCAL_MACHINE without a trailing backslash is refused too, and the Shell Folders
  // key made by init still exports.
  WriteFile(root.path() + "/lm.reg", "REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n");
  EXPECT_EQ(QzrootWithErrors("reg import " + root.path() + "/lm.reg").code, 1);
  Result after = Qzroot(
      {"reg", "export", "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"});
  EXPECT_EQ(after.code, 0) << "the Startup value stays";
}

TEST(Qzroot, InitUnderUmaskZeroKeepsTheRootPrivate) {
  ScratchRoot root;
  // With the root folder world-writable and umask 0, only qzroot itself can bring the modes down
  // to 0700 and 0600. The umask is restored before any ASSERT can end the test.
  ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);
  const mode_t mask = umask(0);
  const int code = Qzroot({"init"}).code;
  umask(mask);
  ASSERT_EQ(code, 0);
  struct stat st {};
  ASSERT_EQ(stat(root.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((root.path() + "/registry.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The WAL and SHM files may not exist, so they are checked only when present.
  for (const char* name : {"registry.db-wal", "registry.db-shm"}) {
    if (stat((root.path() + "/" + name).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
  }
}

TEST(Qzroot, VersionWriteKeepsTheFilesModeAndContent) {
  ScratchRoot root;
  const std::string program = root.path() + "/PROGRAM.EXE";
  WriteFile(program, "code");
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(Qzroot({"version", "write", program, "--file-version", "1.2.3.4"}).code, 0);
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  // The mode stays 0755 and the first four bytes still read "code" after the version is written.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  std::ifstream in(program, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "code");
  Result shown = Qzroot({"version", "show", program});
  ASSERT_EQ(shown.code, 0);
  bool found = false;
  for (const auto& l : shown.lines) found = found || l.find("1.2.3.4") != std::string::npos;
  EXPECT_TRUE(found);
}

// The restart's renames through a link out of the root are refused; the
// files outside stay as they were.
TEST(Qzroot, RestartRenamesNeverLeaveTheRootThroughALink) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  const std::string outside = root.path() + ".outside";
  std::filesystem::create_directories(outside);
  WriteFile(outside + "/file.txt", "one");
  WriteFile(outside + "/file2.txt", "two");
  ASSERT_EQ(symlink(outside.c_str(), (root.path() + "/windows/linkdir").c_str()), 0);
  // In WININIT.INI, NUL=X deletes X and A=B moves B to A, as the restart output in a later test
  // shows. Both steps here reach outside the root through linkdir.
  WriteFile(
      root.path() + "/windows/WININIT.INI",
      "[Rename]\r\nNUL=C:\\WINDOWS\\linkdir\\file.txt\r\nC:\\WINDOWS\\moved.txt=C:\\WINDOWS\\linkdir\\file2.txt\r\n");
  Result r = Qzroot({"restart"});
  // The restart still exits 0 while refusing these steps. The outside files keep their text, and
  // moved.txt is never created.
  EXPECT_EQ(r.code, 0);
  std::ifstream one(outside + "/file.txt"), two(outside + "/file2.txt");
  std::string a, b;
  std::getline(one, a);
  std::getline(two, b);
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "two");
  struct stat st {};
  EXPECT_NE(lstat((root.path() + "/windows/moved.txt").c_str(), &st), 0);
  // This folder is not under the scratch root, so it is removed here.
  std::filesystem::remove_all(outside);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep the declaration from being read as a function declaration. A
  // missing file gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder outside the root, the one a tool is run from; removed at the end.
struct CallerFolder {
  explicit CallerFolder(const std::string& path) : path(path) { std::filesystem::create_directories(path); }
  ~CallerFolder() {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// The restart's paths are the root's own data: a relative one names a place
// from C:\, never the folder qzroot runs in. Nothing of that folder is
// deleted, moved out or moved in; the root's own files are what the steps
// reach.
TEST(Qzroot, RestartStepsWithRelativePathsStayInTheRoot) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  CallerFolder caller(root.path() + ".caller");
  for (const char* name : {"victim.txt", "taken.txt", "moved-in.txt", "later.txt"}) {
    // Each file's text names the file, so an overwrite or a swap would show in the checks at the
    // end.
    WriteFile(caller.path + "/" + name, std::string("caller's ") + name);
  }
  WriteFile(root.path() + "/victim.txt", "root's victim");
  WriteFile(root.path() + "/windows/OWN.TXT", "root's own");
  WriteFile(root.path() + "/windows/WININIT.INI",
            "[Rename]\r\nNUL=victim.txt\r\ntaken.txt=C:\\WINDOWS\\OWN.TXT\r\nC:\\WINDOWS\\X=moved-in.txt\r\n");
  // Delayed moves are refused until accepted, as the last test's first list shows.
  ASSERT_EQ(Qzroot({"delayed-moves", "accept"}).code, 0);
  // A delayed move of the caller's own relative path: from a folder outside
  // the root it is refused, from inside it the place is recorded in full.
  char before[4096];
  // chdir changes the directory of the whole test process, so the old one is saved and restored.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(caller.path.c_str()), 0);
  // MoveFileExA is called in this process, not through qzroot. The same relative call is refused
  // from outside the root and recorded with full C:\windows paths from inside it.
  const bool outsideRecorded = platform::MoveFileExA("later.txt", nullptr, platform::MOVEFILE_DELAY_UNTIL_REBOOT);
  const uint32_t outsideError = platform::GetLastError();
  ASSERT_EQ(chdir((root.path() + "/windows").c_str()), 0);
  const bool insideRecorded = platform::MoveFileExA("OWN2.TXT", "system\\OWN2.TXT",
                                                    platform::MOVEFILE_DELAY_UNTIL_REBOOT);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_FALSE(outsideRecorded);
  EXPECT_EQ(outsideError, platform::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(insideRecorded);
  // OWN2.TXT is created only now, since it needs to exist only when the restart runs.
  WriteFile(root.path() + "/windows/OWN2.TXT", "root's own 2");
  EXPECT_EQ(Qzroot({"delayed-moves", "list"}).lines,
            (std::vector<std::string>{"delayed moves accepted",
                                      "move C:\\windows\\OWN2.TXT to C:\\windows\\system\\OWN2.TXT"}));

  // cd followed by exec makes the caller's folder the working directory of qzroot itself.
  Child c("/bin/sh", {"-c", "cd '" + caller.path + "' && exec " + QZROOT_PATH + " restart"},
          {{"QZ_TIME_SCALE", "0.1"}});
  std::vector<std::string> lines;
  std::string line;
  while (c.ReadLine(&line)) lines.push_back(line);
  EXPECT_EQ(c.Wait(), 0);
  // The WININIT steps come first, then the removal of WININIT.INI, then the delayed moves, then
  // "restarted".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "wininit delete victim.txt: done",
                       "wininit move C:\\WINDOWS\\OWN.TXT to taken.txt: done",
                       "wininit move moved-in.txt to C:\\WINDOWS\\X: error 2",
                       "wininit removed WININIT.INI",
                       "delayed move C:\\windows\\OWN2.TXT to C:\\windows\\system\\OWN2.TXT: done",
                       "restarted",
                   }));
  for (const char* name : {"victim.txt", "taken.txt", "moved-in.txt", "later.txt"}) {
    EXPECT_EQ(Slurp(caller.path + "/" + name), std::string("caller's ") + name) << name;
  }
  // Exactly four entries remain in the caller's folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(caller.path), std::filesystem::directory_iterator()), 4)
      << "nothing moved in";
  struct stat st {};
  EXPECT_NE(lstat((root.path() + "/victim.txt").c_str(), &st), 0) << "the root's own victim.txt went";
  EXPECT_EQ(Slurp(root.path() + "/taken.txt"), "root's own") << "moved to C:\\taken.txt";
  EXPECT_NE(lstat((root.path() + "/windows/X").c_str(), &st), 0);
  EXPECT_EQ(Slurp(root.path() + "/windows/system/OWN2.TXT"), "root's own 2");
}

TEST(Qzroot, SlotListenPrintsEachRecordDecodedAndSendFailsWithoutReader) {
  ScratchRoot root;
  // Sending before any listener exists fails with exit 1.
  EXPECT_EQ(Qzroot({"slot", "send", "COMtosm", "0f00"}).code, 1);
  Child listener(QZROOT_PATH, {"slot", "listen", "COMtosm", "LPT1\\COMtolm", "smtoCOM", "--count", "3"},
                 {{"QZ_TIME_SCALE", "0.1"}});
  std::string line;
  // Waiting for "listening" makes sure the slots exist before the sends.
  ASSERT_TRUE(listener.ReadLine(&line));
  ASSERT_EQ(line, "listening");
  ASSERT_EQ(Qzroot({"slot", "send", "COMtosm", "0f00010300000000000000000000"}).code, 0);
  // The full name, in a different case, reaches the listener's "LPT1\COMtolm" slot, so slot names
  // are matched without regard to case.
  ASSERT_EQ(Qzroot({"slot", "send", "\\\\.\\mailslot\\USQZSTATUSMONITOR\\lpt1\\comtolm", "090003020000000000"}).code,
            0);
  // A WATCH_START with a WatchRequest: printer "P", model "M", command 1b.
  ASSERT_EQ(Qzroot({"slot", "send", "smtoCOM",
                    "2d0001000000010001001c00"
                    "44005000"
                    "1c000000d0070000080008000000000001000100010050004d001b00"
                    "00"})
                .code,
            0);
  std::vector<std::string> lines;
  while (listener.ReadLine(&line)) lines.push_back(line);
  EXPECT_EQ(listener.Wait(), 0);
  ASSERT_EQ(lines.size(), 3u);
  // Drops the first `fields` space-separated fields; with 1 it drops the tick count, so the lines
  // can be compared without the time.
  auto after = [](const std::string& l, int fields) {
    size_t at = 0;
    for (int i = 0; i < fields; ++i) at = l.find(' ', at) + 1;
    return l.substr(at);
  };
  EXPECT_EQ(after(lines[0], 1), "COMtosm 0f00010300000000000000000000 SLOT_READY (769) size 15 driver \"\" port \"\"");
  EXPECT_EQ(after(lines[1], 1), "LPT1\\COMtolm 090003020000000000 LMN_PORT_RELEASED (515) size 9");
  // The third record is checked by its parts only.
  EXPECT_NE(lines[2].find(" WATCH_START (1) "), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("driver \"D\" port \"P\""), std::string::npos) << lines[2];
}

TEST(Qzroot, RestartDropsVolatileStateAndRefusesWhileAProcessLives) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  WriteFile(root.path() + "/vol.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Vol]\n\"a\"=\"b\"\n");
  WriteFile(root.path() + "/keep.reg",
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Keep]\n\"a\"=\"b\"\n[HKEY_DYN_DATA\\Config Manager\\Enum\\1]\n");
  ASSERT_EQ(Qzroot({"reg", "import", "--volatile", root.path() + "/vol.reg"}).code, 0);
  ASSERT_EQ(Qzroot({"reg", "import", root.path() + "/keep.reg"}).code, 0);
  {
    Child listener(QZROOT_PATH, {"slot", "listen", "COMtosm"}, {{"QZ_TIME_SCALE", "0.1"}});
    std::string line;
    ASSERT_TRUE(listener.ReadLine(&line));
    // The restart is refused with exit 1 while the listener, a live process of the root, is
    // running.
    EXPECT_EQ(Qzroot({"restart"}).code, 1);
    listener.Kill();
  }
  Result r = Qzroot({"restart"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.lines, std::vector<std::string>{"restarted"});
  EXPECT_EQ(Qzroot({"reg", "export", "HKLM\\Software\\Vol"}).code, 1);
  EXPECT_EQ(Qzroot({"reg", "export", "HKEY_DYN_DATA\\Config Manager"}).code, 1);
  EXPECT_EQ(Qzroot({"reg", "export", "HKLM\\Software\\Keep"}).code, 0);
  struct stat st {};
  // The runtime folder is cleared, so the slot folder is gone.
  EXPECT_NE(stat((root.path() + "/run/slot").c_str(), &st), 0) << "the runtime folder is cleared";
}

TEST(Qzroot, RestartCarriesOutTheRecordedRestartRenamesAndDelayedMoves) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  const std::string sys = root.path() + "/windows/system";
  WriteFile(sys + "/A.DLL", "a");
  WriteFile(sys + "/B.DLL", "b");
  WriteFile(root.path() + "/windows/WININIT.INI", "[Rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\A.DLL\r\n");
  Result r = Qzroot({"delayed-moves", "list"});
  // The WININIT.INI rename is not a delayed move, so it is not listed here.
  EXPECT_EQ(r.lines, std::vector<std::string>{"delayed moves refused"});
  ASSERT_EQ(Qzroot({"delayed-moves", "accept"}).code, 0);
  ASSERT_TRUE(platform::MoveFileExA("C:\\WINDOWS\\SYSTEM\\B.DLL", nullptr, platform::MOVEFILE_DELAY_UNTIL_REBOOT));
  // The restart request is recorded with these two numbers; the restart prints them first,
  // together with this test process's pid.
  ASSERT_TRUE(platform::ExitWindowsEx(3, 0xFFFFFFFFu));
  r = Qzroot({"delayed-moves", "list"});
  EXPECT_EQ(r.lines, (std::vector<std::string>{"delayed moves accepted", "delete C:\\WINDOWS\\SYSTEM\\B.DLL"}));
  r = Qzroot({"restart"});
  ASSERT_EQ(r.code, 0);
  const std::string request = "restart request flags 0x00000003 reserved 0xffffffff from process " +
                              std::to_string(getpid());
  EXPECT_EQ(r.lines, (std::vector<std::string>{request, "wininit delete C:\\WINDOWS\\SYSTEM\\A.DLL: done",
                                               "wininit removed WININIT.INI",
                                               "delayed delete C:\\WINDOWS\\SYSTEM\\B.DLL: done", "restarted"}));
  struct stat st {};
  EXPECT_NE(stat((sys + "/A.DLL").c_str(), &st), 0);
  EXPECT_NE(stat((sys + "/B.DLL").c_str(), &st), 0);
  // The second restart has nothing to do: WININIT.INI was removed and the delayed moves were used
  // up.
  EXPECT_EQ(Qzroot({"restart"}).lines, std::vector<std::string>{"restarted"}) << "each done once";
}

}  // namespace

namespace {

TEST(Qzroot, SpoolAddsListsAndCancelsJobs) {
  ScratchRoot root;
  ASSERT_EQ(Qzroot({"init"}).code, 0);
  // The spooler knows the printer through this key under Print\Printers. "Nobody" has no such key,
  // so adding a job for it fails.
  ASSERT_EQ(
      Qzroot({"reg", "set", "HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\QZ One", "Port", "\"LPT1:\""})
          .code,
      0);
  Result r = Qzroot({"spool", "add-job", "QZ One", "page.txt"});
  ASSERT_EQ(r.code, 0);
  // In a fresh root the job ids start at 1 and go up by one.
  EXPECT_EQ(r.lines, std::vector<std::string>{"1"});
  EXPECT_EQ(Qzroot({"spool", "add-job", "QZ One", "second"}).lines, std::vector<std::string>{"2"});
  EXPECT_EQ(Qzroot({"spool", "add-job", "Nobody", "x"}).code, 1);
  EXPECT_EQ(Qzroot({"spool", "cancel", "QZ One", "1"}).lines, std::vector<std::string>{"cancelled 1"});
  // Cancelling the same id a second time fails.
  EXPECT_EQ(Qzroot({"spool", "cancel", "QZ One", "1"}).code, 1);
  r = Qzroot({"spool", "jobs"});
  ASSERT_EQ(r.code, 0);
  // Live jobs are listed first, then the cancelled ones.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"job 2 \"QZ One\" \"second\"", "cancelled 1 \"QZ One\" \"page.txt\""}));
}

}  // namespace
