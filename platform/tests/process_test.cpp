// Processes, windows and messages across processes, atoms, registered
// messages and named mutexes, with child processes on the scaled clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/atom.h"
#include "platform/clock.h"
#include "platform/namedobj.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/sync.h"
#include "platform/windowcore.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using testsupport::Child;

// Environment entries passed to each helper Child that must run on the scaled clock; the registry
// children in the other file are started without them.
const std::vector<std::pair<std::string, std::string>> kScaled = {{"QZ_TIME_SCALE", "0.1"}};

class AcrossProcesses : public ::testing::Test {
 protected:
  // Clears the echo switch even if a test stops early, so it cannot reach a later test's children.
  void TearDown() override { unsetenv("QZ_HELPER_ECHO"); }
  // The helper linked into the system directory under a Windows name.
  void InstallHelper(const std::string& name = "HELPER.EXE") {
    // symlink gives 0 only when the name is new under this root, so each name can be installed
    // once per test; the ASSERT inside this helper ends only the helper, and the calling test goes
    // on.
    ASSERT_EQ(symlink(QZ_HELPER_PATH, (root_.SystemDirectory() + "/" + name).c_str()), 0);
  }
  // Starts a program by command line; its output lines after it ended.
  std::vector<std::string> RunEcho(const std::string& commandLine, uint32_t* exitCode, bool* started) {
    // Set just before the start and unset right after it, so only this one child sees the echo
    // switch.
    setenv("QZ_HELPER_ECHO", "1", 1);
    std::string out = root_.path() + "/echo.txt";
    // CreateProcessA takes a writable char buffer for the command line, so the string is copied
    // with an explicit NUL terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    PROCESS_INFORMATION info{};
    STARTUPINFOA si{};
    // The child's output goes to a file: redirect ours around the start.
    fflush(stdout);
    // Keeps the real stdout to restore afterwards. The redirect covers only the start, and the
    // child's lines are read back from the file after it ends.
    int saved = dup(1);
    FILE* f = fopen(out.c_str(), "w");
    // echo.txt is opened with "w" and truncated, so each call reads only its own child's lines.
    dup2(fileno(f), 1);
    *started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, false, 0, nullptr, nullptr, &si, &info);
    dup2(saved, 1);
    close(saved);
    fclose(f);
    unsetenv("QZ_HELPER_ECHO");
    // Nothing started: no lines, and the exit code is left as the caller set it.
    if (!*started) return {};
    EXPECT_EQ(WaitForSingleObject(info.hProcess, testsupport::RealSeconds(60)), WAIT_OBJECT_0);
    // Read after the wait, so this is the final code and not STILL_ACTIVE.
    GetExitCodeProcess(info.hProcess, exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    std::vector<std::string> lines;
    FILE* in = fopen(out.c_str(), "r");
    char buf[4096];
    // fgets reads at most 4095 characters at a time, so a longer line would become several
    // entries; a file that cannot be opened gives an empty result.
    while (in != nullptr && fgets(buf, sizeof buf, in) != nullptr) {
      std::string l = buf;
      // Only one trailing newline is stripped; a last line without one is kept as it is.
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    if (in != nullptr) fclose(in);
    return lines;
  }
  testsupport::TempRoot root_;
  testsupport::ScaledClock clock_;
};

TEST_F(AcrossProcesses, CommandLinesRoundTripWithTheirTails) {
  InstallHelper();
  struct Case {
    std::string line;
    std::string tail;
    int argc;
  };
  // Each case gives the raw line, the tail expected after the program name with its leading blanks
  // kept exactly, and argc. The program name may differ in case, use forward slashes, be quoted or
  // be relative. With " x y" argc is still 2, so the whole tail counts as one argument.
  const std::vector<Case> cases = {
      {"C:\\WINDOWS\\SYSTEM\\HELPER.EXE SM;", " SM;", 2},
      {"c:\\windows\\system\\helper.exe   LM;LPT1:;", "   LM;LPT1:;", 2},
      {"C:/Windows/System/Helper.exe", "", 1},
      {"\"C:\\WINDOWS\\SYSTEM\\HELPER.EXE\" x y", " x y", 2},
      {"windows\\system\\HELPER.EXE  z", "  z", 2},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    bool started = false;
    auto lines = RunEcho(c.line, &code, &started);
    ASSERT_TRUE(started) << c.line;
    // The helper's echo run ends with code 7 in every case.
    EXPECT_EQ(code, 7u) << c.line;
    // The helper prints five lines: argc, one not checked here, the tail, its root and a tick
    // line, which the clock test reads.
    ASSERT_EQ(lines.size(), 5u) << c.line;
    EXPECT_EQ(lines[0], "argc " + std::to_string(c.argc)) << c.line;
    EXPECT_EQ(lines[2], "tail [" + c.tail + "]") << c.line;
    // The child reports the same root as this process's TempRoot.
    EXPECT_EQ(lines[3], "root " + root_.path()) << c.line;
  }
}

TEST_F(AcrossProcesses, PathsOutsideTheRootOrNotExecutableAreRefused) {
  InstallHelper();
  std::string plain = root_.SystemDirectory() + "/PLAIN.EXE";
  // fopen creates the file without an execute bit, so PLAIN.EXE exists but is not a program.
  FILE* f = fopen(plain.c_str(), "w");
  fputs("x", f);
  fclose(f);
  // Refused: a missing file, a path that climbs out of the root with "..", another drive letter,
  // the non-executable file, a host path and a directory.
  for (const char* line : {"C:\\WINDOWS\\SYSTEM\\MISSING.EXE", "C:\\..\\bin\\sh -c true", "D:\\HELPER.EXE",
                           "C:\\WINDOWS\\SYSTEM\\PLAIN.EXE", "/bin/true", "C:\\WINDOWS\\SYSTEM"}) {
    uint32_t code = 0;
    // started begins as true, so the check below sees the false that the call itself produced.
    bool started = true;
    RunEcho(line, &code, &started);
    EXPECT_FALSE(started) << line;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << line;
  }
}

TEST_F(AcrossProcesses, ARootPathWithABlankAndAProgramNameWithBlanks) {
  std::string spaced = root_.path() + "/with blank";
  ASSERT_EQ(mkdir(spaced.c_str(), 0700), 0);
  // The root now lives in a directory whose path contains a blank, and its tree is built by hand
  // below it.
  setenv("QZ_ROOT", spaced.c_str(), 1);
  ASSERT_EQ(mkdir((spaced + "/windows").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((spaced + "/windows/system").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((spaced + "/Program Files").c_str(), 0700), 0);
  // Both the folder and the program name contain blanks, so the line below cannot be split at its
  // first blank.
  ASSERT_EQ(symlink(QZ_HELPER_PATH, (spaced + "/Program Files/My Helper.exe").c_str()), 0);
  uint32_t code = 0;
  bool started = false;
  // Unquoted, with blanks: prefixes are tried until one is a program.
  auto lines = RunEcho("C:\\Program Files\\My Helper.exe  LST;", &code, &started);
  ASSERT_TRUE(started);
  ASSERT_EQ(lines.size(), 5u);
  // The tail keeps both blanks that follow the resolved program name.
  EXPECT_EQ(lines[2], "tail [  LST;]");
  // The child reports the spaced root, so the QZ_ROOT set above reached it.
  EXPECT_EQ(lines[3], "root " + spaced);
}

TEST_F(AcrossProcesses, ChildrenShareTheClockAndReportStillActive) {
  InstallHelper();
  // Both this process and the child start counting at 100000 ticks once the environment clock is
  // in use.
  setenv("QZ_TICK_START", "100000", 1);
  hooks::UseEnvironmentClock();
  const uint32_t before = GetTickCount();
  uint32_t code = 0;
  bool started = false;
  auto lines = RunEcho("C:\\WINDOWS\\SYSTEM\\HELPER.EXE", &code, &started);
  const uint32_t after = GetTickCount();
  unsetenv("QZ_TICK_START");
  ASSERT_EQ(lines.size(), 5u);
  // The offset of 5 skips the tick line's label; the rest is read as a decimal. If the child's
  // tick lies between the parent's readings before and after, both count on one clock.
  uint32_t childTick = static_cast<uint32_t>(std::strtoul(lines[4].c_str() + 5, nullptr, 10));
  EXPECT_GE(childTick, before);
  EXPECT_LE(childTick, after);
  // A running child: STILL_ACTIVE, then its code after TerminateProcess.
  InstallHelper("HOLD.EXE");
  // A writable char array, as CreateProcessA needs. With these arguments the helper stays running
  // until it is killed.
  char line[] = "C:\\WINDOWS\\SYSTEM\\HOLD.EXE hold \\\\.\\mailslot\\held";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, false, 0, nullptr, nullptr, nullptr, &info));
  uint32_t status = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &status));
  EXPECT_EQ(status, STILL_ACTIVE);
  // A 100 ms wait runs out because the child is still alive.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 100), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(info.hProcess, 1));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, testsupport::RealSeconds(60)), WAIT_OBJECT_0);
  GetExitCodeProcess(info.hProcess, &status);
  EXPECT_EQ(status, 128u + SIGKILL);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(AcrossProcesses, VersionDefaultsToWindows98AndFollowsTheRegistry) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  // With no registry values the answer is 4.10, build 1998, platform id 1 and an empty CSD string.
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 10u);
  EXPECT_EQ(v.dwBuildNumber, 1998u);
  EXPECT_EQ(v.dwPlatformId, 1u);
  EXPECT_STREQ(v.szCSDVersion, "");
  std::string error;
  // "4.00.950" splits into major 4, minor 0 and build 950; " B" becomes the CSD string with its
  // leading blank kept.
  ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
                          "\"VersionNumber\"=\"4.00.950\"\n\"SubVersionNumber\"=\" B\"\n",
                          false, &error),
            0);
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwBuildNumber, 950u);
  EXPECT_STREQ(v.szCSDVersion, " B");
  ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
                          "\"VersionNumber\"=\"4.x\"\n",
                          false, &error),
            0);
  // A VersionNumber that does not parse makes the call fail with ERROR_INVALID_DATA, not fall back
  // to the defaults.
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  v.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&v));
}

// A window in a helper process; its handle.
HWND StartWindow(Child& c) {
  std::string line;
  // The helper's first line must announce its window: "hwnd " followed by the handle. End of
  // output or any other line gives nullptr.
  if (!c.ReadLine(&line) || line.compare(0, 5, "hwnd ") != 0) return nullptr;
  HWND h = nullptr;
  ParseHwnd(line.substr(5), &h);
  return h;
}

TEST_F(AcrossProcesses, FindWindowSeesOtherProcessesAndNeverADeadOne) {
  Child a(QZ_HELPER_PATH, {"window", "Shared Class", "First Title"}, kScaled);
  HWND ha = StartWindow(a);
  ASSERT_NE(ha, nullptr);
  // Class and title compare without case, and a null for either one matches any window.
  EXPECT_EQ(FindWindowA("shared CLASS", "first title"), ha);
  EXPECT_EQ(FindWindowA(nullptr, "First Title"), ha);
  EXPECT_EQ(FindWindowA("Shared Class", nullptr), ha);
  EXPECT_EQ(FindWindowA("Shared Class", "Other"), nullptr);
  EXPECT_TRUE(IsWindow(ha));
  char title[64];
  // 11 is the length of "First Title" without its NUL.
  EXPECT_EQ(GetWindowTextA(ha, title, sizeof title), 11);
  uint32_t pid = 0;
  GetWindowThreadProcessId(ha, &pid);
  EXPECT_EQ(pid, static_cast<uint32_t>(a.pid()));
  // Once the owner is dead, no lookup returns its window, IsWindow is false and posts to it fail;
  // no stale entry stays behind.
  a.Kill();
  EXPECT_EQ(FindWindowA("Shared Class", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(ha));
  EXPECT_FALSE(PostMessageA(ha, WM_USER, 0, 0));
}

// Windows made while another process lists the windows: a listing removes
// only what dead owners left, so every new window can be found.
TEST_F(AcrossProcesses, WindowsMadeWhileAnotherListsAreAllFound) {
  std::atomic<bool> stop{false};
  // Lists windows over and over while the 16 children make theirs, so listings and creations
  // overlap.
  std::thread lister([&] {
    while (!stop.load()) FindWindowA("No Such Class", nullptr);
  });
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 16; ++i) {
    children.push_back(std::make_unique<Child>(
        QZ_HELPER_PATH, std::vector<std::string>{"window", "Listed", "Window " + std::to_string(i)}, kScaled));
  }
  std::vector<HWND> made;
  // StartWindow blocks until each child announces its window, so every window exists before the
  // lister stops.
  for (auto& c : children) made.push_back(StartWindow(*c));
  stop.store(true);
  lister.join();
  for (size_t i = 0; i < made.size(); ++i) {
    ASSERT_NE(made[i], nullptr) << "window " << i;
    EXPECT_EQ(FindWindowA("Listed", ("Window " + std::to_string(i)).c_str()), made[i]) << "window " << i;
  }
  for (auto& c : children) c->Kill();
}

TEST_F(AcrossProcesses, PostsArriveInOrderAndBroadcastReachesEveryWindow) {
  Child a(QZ_HELPER_PATH, {"window", "A", "A"}, kScaled);
  Child b(QZ_HELPER_PATH, {"window", "B", "B"}, kScaled);
  HWND ha = StartWindow(a), hb = StartWindow(b);
  ASSERT_NE(ha, nullptr);
  ASSERT_NE(hb, nullptr);
  // WM_USER is 1024, so each message is 1025, with wParam i and lParam -i. The helper echoes "msg
  // <id> <wParam> <lParam>", and i = 2 gives "msg 1025 2 -2".
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(PostMessageA(ha, WM_USER + 1, static_cast<WPARAM>(i), -i));
  for (int i = 0; i < 30; ++i) {
    std::string line;
    ASSERT_TRUE(a.ReadLine(&line));
    EXPECT_EQ(line, "msg 1025 " + std::to_string(i) + " " + std::to_string(-i));
  }
  // WM_USER + 9 is 1033, and both children's windows receive it.
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, WM_USER + 9, 7, 8));
  std::string la, lb;
  ASSERT_TRUE(a.ReadLine(&la));
  ASSERT_TRUE(b.ReadLine(&lb));
  EXPECT_EQ(la, "msg 1033 7 8");
  EXPECT_EQ(lb, "msg 1033 7 8");
  ASSERT_TRUE(PostMessageA(ha, WM_CLOSE, 0, 0));
  EXPECT_EQ(a.Wait(), 3);  // its quit code
}

TEST_F(AcrossProcesses, SendsGiveResultsAndTimeOutAfter5000Ms) {
  Child a(QZ_HELPER_PATH, {"window", "S", "S"}, kScaled);
  HWND ha = StartWindow(a);
  ASSERT_NE(ha, nullptr);
  // The helper answers WM_USER + 100 with wParam plus lParam: 40 + 2 = 42, and 1 + 1 = 2 below.
  EXPECT_EQ(SendMessageA(ha, WM_USER + 100, 40, 2), 42);
  const uint32_t start = GetTickCount();
  // Cleared first, so the ERROR_TIMEOUT read afterwards comes from this send.
  SetLastError(0);
  // WM_USER + 101 makes the window stall; the send gives 0 only after at least 5000 ticks.
  EXPECT_EQ(SendMessageA(ha, WM_USER + 101, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 5000u);
  // After its stall the window answers again.
  EXPECT_EQ(SendMessageA(ha, WM_USER + 100, 1, 1), 2);
  EXPECT_EQ(SendMessageA(ha, WM_QUERYENDSESSION, 0, 0), 1);
}

TEST_F(AcrossProcesses, AtomsAndRegisteredMessagesAgree) {
  Child a(QZ_HELPER_PATH, {"atoms", "QZ Shared Name"}, kScaled);
  std::string line;
  ASSERT_TRUE(a.ReadLine(&line));
  unsigned atom = 0, message = 0;
  // The child adds the name as an atom, registers it as a message and prints both numbers.
  ASSERT_EQ(std::sscanf(line.c_str(), "atom %u message %u", &atom, &message), 2) << line;
  // A fresh atom table hands out 0xC000 first; registered messages also start at 0xC000.
  EXPECT_EQ(atom, 0xC000u);
  EXPECT_GE(message, 0xC000u);
  EXPECT_EQ(GlobalFindAtomA("qz shared NAME"), atom);
  EXPECT_EQ(RegisterWindowMessageA("QZ SHARED NAME"), message);
  char name[64];
  // Lookups ignore case, but the name comes back as first spelled, 14 characters long.
  EXPECT_EQ(GlobalGetAtomNameA(static_cast<ATOM>(atom), name, sizeof name), 14u);
  EXPECT_STREQ(name, "QZ Shared Name");
  // Counted: a second add, two deletes; the lowest free number comes back.
  EXPECT_EQ(GlobalAddAtomA("QZ Shared Name"), atom);
  EXPECT_EQ(GlobalAddAtomA("Second"), 0xC001);
  EXPECT_EQ(GlobalDeleteAtom(static_cast<ATOM>(atom)), 0);
  EXPECT_EQ(GlobalFindAtomA("QZ Shared Name"), atom);
  EXPECT_EQ(GlobalDeleteAtom(static_cast<ATOM>(atom)), 0);
  EXPECT_EQ(GlobalFindAtomA("QZ Shared Name"), 0);
  // "Third" reuses 0xC000, the lowest free number, while "Second" still holds 0xC001.
  EXPECT_EQ(GlobalAddAtomA("Third"), 0xC000);
  // A 256-character name and an empty name are both refused with 0.
  EXPECT_EQ(GlobalAddAtomA(std::string(256, 'x').c_str()), 0);
  EXPECT_EQ(GlobalAddAtomA(""), 0);
  EXPECT_EQ(RegisterWindowMessageA("QZ Shared Name"), message) << "never released";
  ASSERT_TRUE(ClearAtomTables());
  EXPECT_EQ(GlobalFindAtomA("Second"), 0);
}

TEST_F(AcrossProcesses, ANamedMutexVanishesWithItsHolder) {
  // No process holds the name yet, so opening fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, false, "QZ StatusMonitor Double Execute"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Child holder(QZ_HELPER_PATH, {"mutex", "QZ StatusMonitor Double Execute"}, kScaled);
  std::string line;
  ASSERT_TRUE(holder.ReadLine(&line));
  // The helper prints "ready 0" once it holds the mutex.
  EXPECT_EQ(line, "ready 0");
  HANDLE opened = OpenMutexA(SYNCHRONIZE, false, "QZ StatusMonitor Double Execute");
  ASSERT_NE(opened, nullptr);
  // Mutex names compare exactly, unlike atom, window and registry names.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, false, "qz statusmonitor double execute"), nullptr) << "names compare exactly";
  // Creating an existing name still gives a handle to it, with ERROR_ALREADY_EXISTS set.
  HANDLE created = CreateMutexA(nullptr, false, "QZ StatusMonitor Double Execute");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The holder owns it: a timed wait runs out.
  EXPECT_EQ(WaitForSingleObject(opened, 300), WAIT_TIMEOUT);
  CloseHandle(opened);
  CloseHandle(created);
  // Our handles are closed and the holder is killed, so the name no longer opens.
  holder.Kill();
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, false, "QZ StatusMonitor Double Execute"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(AcrossProcesses, MutexOwnershipIsRecursivePerThread) {
  HANDLE m = CreateMutexA(nullptr, true, "Local Owned");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The creating thread already owns the mutex; waiting again succeeds and raises the count to 2.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  // The two releases above brought the count to zero, so a third release is refused with
  // ERROR_NOT_OWNER.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  HANDLE second = CreateMutexA(nullptr, false, "Local Owned");
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 100), WAIT_TIMEOUT) << "held through the other handle";
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_EQ(WaitForSingleObject(m, 100), WAIT_OBJECT_0);
  ReleaseMutex(m);
  CloseHandle(m);
  CloseHandle(second);
}

}  // namespace
