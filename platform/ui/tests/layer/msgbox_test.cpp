// Message boxes: the script's answers in order, "after" on the step clock,
// a held box during which timers run, the answers that give 0, the
// debugger log lines (two processes at once), WinHelp.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "platform/root.h"
#include "platform/ui/tests/layer/helpers.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
using namespace uitest;

// Each test captures the debugger lines of message boxes and WinHelp into lines_ and leaves no
// message box script behind for the next test.
class Boxes : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    hooks::CaptureDebuggerLines(&lines_);
  }
  void TearDown() override {
    // Capture stops before lines_ goes away with the fixture; then the script variable is removed
    // and reloaded so the next test starts with no script.
    hooks::CaptureDebuggerLines(nullptr);
    unsetenv("QZ_MSGBOX_SCRIPT");
    hooks::ReloadMessageBoxScript();
    LayerTest::TearDown();
  }
  void Script(const std::string& text) {
    // Writes the text to a file under the root directory and points QZ_MSGBOX_SCRIPT at it; the
    // reload makes the layer take the new file before the next box.
    const std::string path = RootDirectory() + "/boxes.txt";
    std::ofstream(path) << text;
    setenv("QZ_MSGBOX_SCRIPT", path.c_str(), 1);
    hooks::ReloadMessageBoxScript();
  }
  std::vector<std::string> lines_;
};

TEST_F(Boxes, TheScriptAnswersBoxesInOrderAndAfterWaitsOnTheClock) {
  // The comment and the blank line use up no answer, so the three answers go to the first three
  // boxes; "no after 500" answers once the step clock has moved 500 ms.
  Script("yes\n# a comment, and a blank line, count for nothing\n\nno after 500\nok\n");
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Q", MB_YESNO | MB_ICONQUESTION), IDYES);
  const uint32_t before = GetTickCount();
  EXPECT_EQ(MessageBoxA(nullptr, "Really?", "Q", MB_YESNO), IDNO);
  EXPECT_EQ(GetTickCount() - before, 500u);
  EXPECT_EQ(MessageBoxA(nullptr, "Done.", "Info", MB_OK | MB_ICONASTERISK), IDOK);
  // The script has run out.
  EXPECT_EQ(MessageBoxA(nullptr, "More?", "Q", MB_OKCANCEL), 0);
  // Four boxes give four lines, the last from the box answered with 0 once the script had run out.
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(lines_[0],
            "MessageBox owner=0 caption=\"Q\" text=\"Sure?\" buttons=yesno icon=question answer=yes by=\"script\"");
  EXPECT_EQ(lines_[1],
            "MessageBox owner=0 caption=\"Q\" text=\"Really?\" buttons=yesno icon=none answer=no "
            "by=\"after 500\"");
  EXPECT_NE(lines_[3].find("answer=0 by=\"script ran out\""), std::string::npos) << lines_[3];
}

TEST_F(Boxes, AnswersWithoutAButtonAndBadLinesGiveZero) {
  // Each line answers one box in order: Yes on an OK box, an unknown word and "after" without its
  // time each give 0 but still use up their line, so cancel reaches the fourth box.
  Script("yes\nmaybe\nok after\ncancel\n");
  EXPECT_EQ(MessageBoxA(nullptr, "Fine.", "I", MB_OK), 0);  // no Yes on an OK box
  EXPECT_EQ(MessageBoxA(nullptr, "Fine.", "I", MB_OK), 0);  // not an answer
  EXPECT_EQ(MessageBoxA(nullptr, "Fine.", "I", MB_OK), 0);  // "after" without its time
  EXPECT_EQ(MessageBoxA(nullptr, "Go?", "I", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Go?", "I", MB_ABORTRETRYIGNORE), 0);  // a set the layer has not
  // Without any script, with no desktop and no terminal: 0.
  unsetenv("QZ_MSGBOX_SCRIPT");
  hooks::ReloadMessageBoxScript();
  // The 0 is asserted only when standard input is not a terminal.
  if (isatty(STDIN_FILENO) == 0) {
    EXPECT_EQ(MessageBoxA(nullptr, "Go?", "I", MB_OK), 0);
  }
}

// State shared between the test body and the timer callback, which runs while the held box is up.
HWND g_owner = nullptr;
int g_ticks = 0;
bool g_ownerDisabled = false;
std::string g_dumpWhileUp;

// Each tick notes whether the owner is disabled at that moment; the third tick (3 × 100 ms) dumps
// the scene with the box still up and answers it ok, which ends MessageBoxA.
void CALLBACK_Tick(HWND, UINT, uintptr_t, uint32_t) {
  ++g_ticks;
  g_ownerDisabled = !IsWindowEnabled(g_owner);
  if (g_ticks == 3) {
    g_dumpWhileUp = ui::testing::SceneDump();
    ui::testing::AnswerHeldBox("ok");
  }
}

TEST_F(Boxes, AHeldBoxKeepsTimersRunningWithItsOwnerDisabled) {
  // Both boxes of this test are held: each waits until AnswerHeldBox answers it from a timer
  // callback.
  Script("hold\nhold\n");
  g_owner = Keep(MakeWindow("owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 300, 200));
  g_ticks = 0;
  SetTimer(g_owner, 3, 100, CALLBACK_Tick);
  const uint32_t before = GetTickCount();
  EXPECT_EQ(MessageBoxA(g_owner, "Cancel printing?", "Status", MB_OKCANCEL | MB_ICONEXCLAMATION), IDOK);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(GetTickCount() - before, 300u);
  EXPECT_TRUE(g_ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  EXPECT_NE(g_dumpWhileUp.find("msgbox window="), std::string::npos) << g_dumpWhileUp;
  EXPECT_NE(g_dumpWhileUp.find("caption=\"Status\" text=\"Cancel printing?\" buttons=okcancel icon=warning "
                               "by=\"hold\""),
            std::string::npos);
  // The box is a dialog of the layer in the dump: its buttons are there.
  EXPECT_NE(g_dumpWhileUp.find("class=\"BUTTON\" id=2 "), std::string::npos);
  // Once MessageBoxA has returned, the box is gone from the dump.
  EXPECT_EQ(ui::testing::SceneDump().find("msgbox window="), std::string::npos);
  // A held box answered with what it has no button for ends with 0.
  g_ticks = 0;
  // A local struct gives a plain function for the second timer; its answer yes has no button on an
  // OK/Cancel box, so that box returns 0.
  struct Local {
    static void Tick(HWND, UINT, uintptr_t, uint32_t) { ui::testing::AnswerHeldBox("yes"); }
  };
  SetTimer(g_owner, 3, 100, Local::Tick);
  EXPECT_EQ(MessageBoxA(g_owner, "Again?", "Status", MB_OKCANCEL), 0);
  // With the timer gone and no box up, AnswerHeldBox returns false.
  KillTimer(g_owner, 3);
  EXPECT_FALSE(ui::testing::AnswerHeldBox("ok"));  // none up
}

TEST_F(Boxes, WinHelpIsLoggedAndAnswersTrue) {
  HWND w = Keep(MakeWindow("w", WS_POPUP, 0, 0, 10, 10));
  EXPECT_TRUE(WinHelpA(w, "PRNROSTER.HLP", HELP_FINDER, 0));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "WinHelp owner=" + FormatHwnd(w) + " file=\"PRNROSTER.HLP\" command=11 data=0");
  EXPECT_NE(ui::testing::SceneDump().find("winhelp owner=" + FormatHwnd(w) + " file=\"PRNROSTER.HLP\" command=11"),
            std::string::npos);
}

// Two writer processes each write 2000 lines to the same debug.log at once; the old log is removed
// first so only their lines are counted.
TEST(DebuggerLog, LinesOfTwoProcessesWritingAtOnceNeverMix) {
  const std::string log = RootDirectory() + "/debug.log";
  std::remove(log.c_str());
  {
    testsupport::Child a(QZ_UI_LOG_WRITER, {"first", "2000"});
    testsupport::Child b(QZ_UI_LOG_WRITER, {"second", "2000"});
    ASSERT_TRUE(a.started() && b.started());
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
  }
  std::ifstream in(log);
  const std::string tail(200, '.');
  std::string line;
  int first = 0, second = 0, bad = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag, number, rest;
    words >> tag >> number >> rest;
    // A line is whole only if it splits into a tag, a number and the 200-dot tail with nothing
    // after; for example "first 17 " plus the tail is whole, while a cut or interleaved line
    // counts as bad.
    const bool whole = rest == tail && words.eof() && !number.empty();
    if (whole && tag == "first") {
      ++first;
    } else if (whole && tag == "second") {
      ++second;
    } else {
      ++bad;
    }
  }
  // Every line of both writers must arrive whole, and no other line may be in the log.
  EXPECT_EQ(first, 2000);
  EXPECT_EQ(second, 2000);
  EXPECT_EQ(bad, 0);
}

}  // namespace
