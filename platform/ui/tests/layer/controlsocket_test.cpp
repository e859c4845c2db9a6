// The control socket and `qzroot ui`, against the sample program running in
// a process of its own, and the peer check through its seam.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/root.h"
#include "platform/ui/controlsocket.h"
#include "platform/ui/tests/layer/helpers.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
using namespace uitest;

// The next line of the sample that is not a timer tick.
std::string Event(testsupport::Child& c) {
  std::string line;
  while (c.ReadLine(&line)) {
    if (line.rfind("timer", 0) != 0) return line;
  }
  return "(none)";
}

std::string Ask(uint32_t pid, const std::string& command) {
  std::string answer, error;
  if (!ui::SendUiCommand(pid, command, &answer, &error)) return "failed: " + error;
  return answer;
}

TEST(ControlSocket, DrivesTheSampleProgramFromAnotherProcess) {
  const std::string script = RootDirectory() + "/boxes.txt";
  std::ofstream(script) << "hold\n";
  testsupport::Child sample(QZ_UI_SAMPLE_PROGRAM, {}, {{"QZ_UI", "none"}, {"QZ_MSGBOX_SCRIPT", script}});
  ASSERT_TRUE(sample.started());
  const std::string ready = Event(sample);
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
  const uint32_t pid = static_cast<uint32_t>(sample.pid());
  std::string dump = Ask(pid, "dump");
  EXPECT_NE(dump.find("class=\"#32770\" id=0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Sample dialog\""), std::string::npos);
  EXPECT_NE(dump.find("tray owner=" + ready.substr(6) + " id=100 message=1025 tip=\"Sample printer list\""),
            std::string::npos);
  EXPECT_EQ(Ask(pid, "click 104"), "ok\n");
  EXPECT_EQ(Event(sample), "command 104");
  EXPECT_EQ(Ask(pid, "command 1211"), "ok\n");
  EXPECT_EQ(Event(sample), "command 1211");
  EXPECT_EQ(Ask(pid, "tab 1"), "ok\n");
  EXPECT_EQ(Ask(pid, "tray dblclick"), "ok\n");
  EXPECT_EQ(Event(sample), "tray 513");
  EXPECT_EQ(Event(sample), "tray 514");
  EXPECT_EQ(Event(sample), "tray 515");
  EXPECT_EQ(Event(sample), "tray 514");
  dump = Ask(pid, "dump");
  EXPECT_NE(dump.find("item id=1211 text=\"&Printing\" checked=0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("tabs count=2 current=1"), std::string::npos);
  const std::string png = RootDirectory() + "/snap.png";
  EXPECT_EQ(Ask(pid, "snap " + png), "ok\n");
  Picture p;
  ASSERT_TRUE(ReadPng(png, &p));
  EXPECT_EQ(p.width, 1024);
  // Errors: an unknown command, an over-long line, a bad argument; the
  // program runs on.
  EXPECT_EQ(Ask(pid, "fly away"), "error unknown command\n");
  EXPECT_EQ(Ask(pid, std::string(5000, 'a')), "error command too long\n");
  EXPECT_EQ(Ask(pid, "click 4242"), "error no shown control 4242\n");
  EXPECT_EQ(Ask(pid, "snap relative.png"), "error snap needs an absolute file\n");
  // Never over the root's own state, named or through a link.
  const std::string db = RootDirectory() + "/registry.db";
  std::error_code e;
  const auto before = std::filesystem::exists(db) ? std::filesystem::file_size(db) : 0;
  EXPECT_EQ(Ask(pid, "snap " + db), "error snap will not write over the root's own state: " + db + "\n");
  const std::string link = RootDirectory() + "/snap-link.png";
  std::filesystem::create_symlink(db, link);
  EXPECT_EQ(Ask(pid, "snap " + link), "error snap will not write over the root's own state: " + link + "\n");
  EXPECT_EQ(std::filesystem::exists(db) ? std::filesystem::file_size(db) : 0, before);
  std::filesystem::remove(link, e);
  EXPECT_EQ(Ask(pid, "msgbox ok"), "error no box waits for an answer\n");
  // The same through qzroot, by pid and by the program's file name.
  const std::string qzroot = std::string(QZROOT_PATH) + " --root " + RootDirectory() + " ui ";
  std::string out = ShellExit(qzroot + std::to_string(pid) + " dump");
  EXPECT_EQ(out.rfind("0:qzui 1 pid=" + std::to_string(pid), 0), 0u) << out;
  out = ShellExit(qzroot + "UI_SAMPLE_PROGRAM click 1");  // OK: its box is held
  EXPECT_EQ(out, "0:ok\n");
  EXPECT_EQ(Event(sample), "command 1");
  out = ShellExit(qzroot + std::to_string(pid) + " dump");
  EXPECT_NE(out.find("msgbox window="), std::string::npos) << out;
  EXPECT_NE(out.find("caption=\"Sample\" text=\"Close the sample?\" buttons=okcancel icon=question by=\"hold\""),
            std::string::npos);
  EXPECT_EQ(ShellExit(qzroot + std::to_string(pid) + " msgbox ok"), "0:ok\n");
  EXPECT_EQ(Event(sample), "box 1");
  EXPECT_EQ(Event(sample), "bye 0");
  EXPECT_EQ(sample.Wait(), 0);
  EXPECT_NE(ShellExit(qzroot + std::to_string(pid) + " dump").rfind("1:", 0), std::string::npos);
  EXPECT_EQ(ShellExit(qzroot + "NOSUCH.EXE dump"), "1:");
}

bool Refuse(int) { return false; }

TEST(ControlSocket, APeerOfAnotherUserIsClosed) {
  HWND w = MakeWindow("peer", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  ASSERT_NE(w, nullptr);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  // The socket's thread carries dumps out on this thread: ask from another
  // one while this one serves its queue.
  auto ask = [&](const std::string& command) {
    std::atomic<bool> done{false};
    std::string answer;
    std::thread t([&] {
      answer = Ask(pid, command);
      done = true;
    });
    const uint32_t start = GetTickCount();
    while (!done && GetTickCount() - start < 10000) {
      MSG m;
      if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
      } else {
        Sleep(1);
      }
    }
    t.join();
    return answer;
  };
  ui::hooks::SetControlPeerCheck(Refuse);
  EXPECT_EQ(ask("dump"), "");  // closed without an answer
  ui::hooks::SetControlPeerCheck(nullptr);
  EXPECT_EQ(ask("dump").rfind("qzui 1 pid=", 0), 0u);
  DestroyWindow(w);
}

}  // namespace
