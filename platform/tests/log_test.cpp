/*
 * Checks the debugger log and the named debug channel of the platform layer. Each test makes a
 * fresh temporary folder with MakeRoot and points QZ_ROOT at it, and OutputDebugStringA appends to
 * debug.log there. The capture hook diverts lines into a vector instead of the file. QZ_DEBUG is
 * reread only through ReloadDebugSwitch, so each change to it is followed by that call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"

namespace {

std::string MakeRoot() {
  char dir[] = "/tmp/qzlogXXXXXX";
  // EXPECT rather than ASSERT because ASSERT needs a void function. If mkdtemp fails, the pattern
  // is returned as it stands.
  EXPECT_NE(mkdtemp(dir), nullptr);
  setenv("QZ_ROOT", dir, 1);
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DebuggerLog, AppendsOneLinePerCallWithMode0600) {
  std::string root = MakeRoot();
  platform::OutputDebugStringA("first");
  platform::OutputDebugStringA("second\n");
  // A newline is added only when the text lacks one, so "second\n" is not doubled.
  EXPECT_EQ(ReadFile(root + "/debug.log"), "first\nsecond\n");
  struct stat st {};
  ASSERT_EQ(stat((root + "/debug.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink((root + "/debug.log").c_str());
  rmdir(root.c_str());
}

TEST(DebuggerLog, ATextEndingInACarriageReturnIsWrittenAsItIs) {
  std::string root = MakeRoot();
  platform::OutputDebugStringA("DEV: Dynamic Init\n\r");
  platform::OutputDebugStringA("next");
  // A text ending in "\n\r" gets no newline added, so "next" follows the carriage return directly.
  EXPECT_EQ(ReadFile(root + "/debug.log"), "DEV: Dynamic Init\n\rnext\n");
  unlink((root + "/debug.log").c_str());
  rmdir(root.c_str());
}

TEST(DebuggerLog, CaptureHookDivertsLines) {
  std::string root = MakeRoot();
  std::vector<std::string> lines;
  platform::hooks::CaptureDebuggerLines(&lines);
  platform::OutputDebugStringA("captured\r\n");
  platform::hooks::CaptureDebuggerLines(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  // The captured line comes back with its "\r\n" stripped.
  EXPECT_EQ(lines[0], "captured");
  // While the capture is on, no debug.log is created.
  EXPECT_NE(access((root + "/debug.log").c_str(), F_OK), 0);
  rmdir(root.c_str());
}

TEST(DebugChannel, OffByDefaultAndWritesToAFileWhenNamed) {
  std::string root = MakeRoot();
  unsetenv("QZ_DEBUG");
  platform::hooks::ReloadDebugSwitch();
  EXPECT_FALSE(platform::DebugEnabled());
  int evaluated = 0;
  QZ_LOG("test", "%d", ++evaluated);
  // With the channel off, QZ_LOG does not evaluate its arguments, so ++evaluated never runs.
  EXPECT_EQ(evaluated, 0);

  std::string file = root + "/channel.txt";
  setenv("QZ_DEBUG", file.c_str(), 1);
  platform::hooks::ReloadDebugSwitch();
  EXPECT_TRUE(platform::DebugEnabled());
  QZ_LOG("mod", "value %d", 7);
  // The channel line has the form "<module>: <message>" followed by a newline.
  EXPECT_EQ(ReadFile(file), "mod: value 7\n");
  unsetenv("QZ_DEBUG");
  platform::hooks::ReloadDebugSwitch();
  unlink(file.c_str());
  rmdir(root.c_str());
}

}  // namespace
