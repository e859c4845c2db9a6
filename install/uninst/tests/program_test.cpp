// bidiremove as a user starts it: its exit codes and its strings, in a root
// of the test's own with a message-box script.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

// Writes the answers for the program's message boxes to a script, starts the built program on it,
// and reads its output to the end before waiting. The result is the program's exit code.
int RunProgram(const std::string& root, const std::string& script) {
  std::ofstream(root + "/script") << script;
  testsupport::Child c(BIDIREMOVE_PATH, {},
                       {{"QZ_MSGBOX_SCRIPT", root + "/script"}, {"QZ_UI", "none"}, {"QZ_TIME_SCALE", "0.1"}});
  std::string line;
  while (c.ReadLine(&line)) {
  }
  return c.Wait();
}

// The debugger log the program leaves in the root. It comes back empty when the file is absent.
std::string DebugLog(const std::string& root) {
  std::ifstream in(root + "/debug.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Program, ExitsWith5WhenStoppedAnd0WhenItRanToTheEnd) {
  testsupport::TempRoot root("bidiremove");
  EXPECT_EQ(RunProgram(root.path(), "no\n"), 5);
  EXPECT_NE(DebugLog(root.path()).find("caption=\"USB Driver Deletion\""), std::string::npos);
  // An empty script has no answer for the first box. That box counts as refused, so the program
  // exits 5.
  EXPECT_EQ(RunProgram(root.path(), ""), 5) << "a box that cannot be shown stops it";

  // With the class key present, the run gets past its first check. No driver nodes exist, so the
  // two yes answers go to the first box and the restart offer.
  std::string error;
  ASSERT_EQ(platform::RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB]\n",
                                    false, &error),
            0);
  EXPECT_EQ(RunProgram(root.path(), "yes\nyes\n"), 0);
  const std::string log = DebugLog(root.path());
  EXPECT_NE(log.find("caption=\"Restart\" text=\"You must restart Windows"), std::string::npos) << log;
  // Accepting the restart is seen as exactly one recorded exit-Windows request carrying the
  // checked flags.
  ASSERT_EQ(platform::ListExitWindowsRequests().size(), 1u);
  EXPECT_EQ(platform::ListExitWindowsRequests()[0].flags, 3u);
}

}  // namespace
