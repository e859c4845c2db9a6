// Mailslots across processes: writers, readers, queue bounds and names.
// Multi-process cases run on the scaled clock (QZ_TIME_SCALE=0.1).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/runtime.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using testsupport::Child;
using ScratchRoot = testsupport::TempRoot;

// Passed as the child's environment, so the helper runs on the same scaled clock as the parent.
const std::vector<std::pair<std::string, std::string>> kScaled = {{"QZ_TIME_SCALE", "0.1"}};

class Mailslots : public ::testing::Test {
 protected:
  // Reads one message, waiting at most `ms`; empty when none came.
  static bool ReadOne(HANDLE slot, std::string* text, uint32_t ms = 20000) {
    // Sets the read time-out before each read. When nothing arrives in time, ReadFile fails and
    // `text` is left unchanged.
    SetMailslotInfo(slot, ms);
    char buffer[4096];
    uint32_t read = 0;
    if (!ReadFile(slot, buffer, sizeof buffer, &read, nullptr)) return false;
    text->assign(buffer, read);
    return true;
  }

  // Each test gets its own scratch root and scaled clock, built in this order and destroyed in
  // reverse.
  ScratchRoot root_;
  testsupport::ScaledClock clock_;
};

// Three helpers each write 20 records of 300 bytes, so 60 reads drain them all. A record such as
// "B:7:..." gives the tag at text[0], and atoi at offset 2 stops at the second colon. `next`
// starts at 0 for each tag.
TEST_F(Mailslots, SeveralWritersEachInOrderAndWhole) {
  const char* name = "\\\\.\\mailslot\\test\\many";
  HANDLE slot = CreateMailslotA(name, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  std::vector<std::unique_ptr<Child>> writers;
  for (const char* tag : {"A", "B", "C"}) {
    writers.push_back(
        std::make_unique<Child>(QZ_HELPER_PATH, std::vector<std::string>{"write", name, "20", tag, "300"}, kScaled));
  }
  std::map<char, int> next;
  for (int i = 0; i < 60; ++i) {
    std::string text;
    ASSERT_TRUE(ReadOne(slot, &text)) << "record " << i;
    ASSERT_EQ(text.size(), 300u);  // whole
    char tag = text[0];
    int index = std::atoi(text.c_str() + 2);
    EXPECT_EQ(index, next[tag]) << "writer " << tag;  // in order
    next[tag] = index + 1;
  }
  for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
  EXPECT_EQ(next['A'], 20);
  EXPECT_EQ(next['B'], 20);
  EXPECT_EQ(next['C'], 20);
  CloseHandle(slot);
}

TEST_F(Mailslots, InfoNeverConsumesAndLongMessagesAreCutNotStuck) {
  const char* name = "\\\\.\\mailslot\\test\\cut";
  HANDLE slot = CreateMailslotA(name, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  // `count` starts at 9 so that the check proves the call wrote 0.
  uint32_t next = 0, count = 9;
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
  EXPECT_EQ(count, 0u);
  Child writer(QZ_HELPER_PATH, {"write", name, "2", "L", "2000"}, kScaled);
  ASSERT_EQ(writer.Wait(), 0);
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
  // After the helper has exited, both 2000-byte records are queued, and the next size is reported
  // as 2000.
  EXPECT_EQ(next, 2000u);
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr));
  EXPECT_EQ(next, 2000u);  // still there
  char buffer[1024];
  uint32_t read = 0;
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
  // A 1024-byte buffer gets the first 1024 bytes of a 2000-byte message; the rest of that message
  // does not block the following one.
  EXPECT_EQ(read, 1024u);
  EXPECT_EQ(std::string(buffer, 4), "L:0:");
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, 4), "L:1:");  // the next one still arrives
  CloseHandle(slot);
}

TEST_F(Mailslots, WriteWithoutReaderFailsAtOnce) {
  const uint32_t before = GetTickCount();
  HANDLE h = CreateFileA("\\\\.\\mailslot\\test\\nobody", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A reader that has gone leaves no slot behind.
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\test\\gone", 0, 0, nullptr);
  CloseHandle(slot);
  h = CreateFileA("\\\\.\\mailslot\\test\\gone", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  // Both failed opens must return within a second in total.
  EXPECT_LT(GetTickCount() - before, 1000u) << "no wait for a missing reader";
}

TEST_F(Mailslots, SecondReaderRefusedWhileTheFirstLivesThenReplaced) {
  const char* name = "\\\\.\\mailslot\\test\\held";
  Child holder(QZ_HELPER_PATH, {"hold", name}, kScaled);
  std::string line;
  ASSERT_TRUE(holder.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  // The helper holds the name, so a second reader in this process is refused until the helper is
  // killed.
  EXPECT_EQ(CreateMailslotA(name, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  holder.Kill();
  HANDLE slot = CreateMailslotA(name, 0, 0, nullptr);
  EXPECT_NE(slot, INVALID_HANDLE_VALUE);
  CloseHandle(slot);
}

TEST_F(Mailslots, NamesMeetIgnoringCaseAndLongNamesWork) {
  HANDLE slot = CreateMailslotA("\\\\.\\MailSlot\\Test\\MixedCase", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  Child writer(QZ_HELPER_PATH, {"write", "\\\\.\\mailslot\\TEST\\mixedcase", "1", "x"}, kScaled);
  ASSERT_EQ(writer.Wait(), 0);
  std::string text;
  ASSERT_TRUE(ReadOne(slot, &text));
  EXPECT_EQ(text, "x:0:");
  CloseHandle(slot);

  // "\\\\.\\mailslot\\" is 13 characters in the string, plus 247 'n' characters, for exactly 260.
  std::string longest = "\\\\.\\mailslot\\" + std::string(260 - 13, 'n');
  ASSERT_EQ(longest.size(), 260u);
  slot = CreateMailslotA(longest.c_str(), 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  Child longWriter(QZ_HELPER_PATH, {"write", longest, "1", "y"}, kScaled);
  ASSERT_EQ(longWriter.Wait(), 0);
  ASSERT_TRUE(ReadOne(slot, &text));
  EXPECT_EQ(text, "y:0:");
  CloseHandle(slot);
  // One character more, 261, is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CreateMailslotA((longest + "n").c_str(), 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A name outside the mailslot prefix is refused.
  EXPECT_EQ(CreateMailslotA("\\\\.\\pipe\\x", 0, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST(MailslotRoot, A300CharacterRootPathWorks) {
  ScratchRoot top;
  std::string deep = top.path();
  // Adds nested folders, each created with mode 0700, until the path is at least 300 characters
  // long.
  for (int n = 0; deep.size() < 300; ++n) {
    deep += "/folder-with-a-long-name-" + std::to_string(n);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  setenv("QZ_ROOT", deep.c_str(), 1);  // the scratch root's destructor restores it
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\deep", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  HANDLE w = CreateFileA("\\\\.\\mailslot\\deep", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  uint32_t written = 0;
  ASSERT_TRUE(WriteFile(w, "ok", 2, &written, nullptr));
  CloseHandle(w);
  char buffer[4];
  uint32_t read = 0;
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "ok");
  CloseHandle(slot);
}

TEST_F(Mailslots, BurstToASlowReaderLosesNone) {
  const char* name = "\\\\.\\mailslot\\test\\burst";
  HANDLE slot = CreateMailslotA(name, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  // Real time here: the writer's 1000 ms bound for room in the queue must
  // outlast any pause the machine gives the reader, which a tenth of it
  // (the scaled clock) does not when the machine is loaded.
  setenv("QZ_TIME_SCALE", "1", 1);
  platform::hooks::UseEnvironmentClock();
  Child writer(QZ_HELPER_PATH, {"write", name, "50", "b"}, {{"QZ_TIME_SCALE", "1"}});
  for (int i = 0; i < 50; ++i) {
    // A 40 ms pause before each of the 50 reads keeps the writer ahead, so it has to wait for room
    // in the queue.
    Sleep(40);  // a reader that looks every 40 ms, far slower than the writer
    std::string text;
    ASSERT_TRUE(ReadOne(slot, &text)) << i;
    EXPECT_EQ(text, "b:" + std::to_string(i) + ":");
  }
  EXPECT_EQ(writer.Wait(), 0);
  CloseHandle(slot);
}

// Forty records and no reads. The helper fails one write with ERROR_SEM_TIMEOUT after waiting at
// least 1000 of its own ticks. An index from 5 to 20 shows the queue took some records first. The
// helper exits 1 after that one failure line.
TEST_F(Mailslots, AReaderThatNeverReadsFailsTheWriterAfterItsBound) {
  const char* name = "\\\\.\\mailslot\\test\\stuck";
  HANDLE slot = CreateMailslotA(name, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  Child writer(QZ_HELPER_PATH, {"write", name, "40", "s"}, kScaled);
  std::string line;
  ASSERT_TRUE(writer.ReadLine(&line));
  // "fail <index> write <error> <ticks spent>"
  int index = -1, ticks = -1;
  unsigned error = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "fail %d write %u %d", &index, &error, &ticks), 3) << line;
  EXPECT_EQ(error, ERROR_SEM_TIMEOUT);
  EXPECT_GE(index, 5);  // the queue took some
  EXPECT_LE(index, 20);
  EXPECT_GE(ticks, 1000);
  EXPECT_EQ(writer.Wait(), 1);
  CloseHandle(slot);
}

TEST(MailslotRoot, ARuntimeFolderWithGroupPermissionsIsRefused) {
  ScratchRoot root;
  ASSERT_EQ(mkdir((root.path() + "/run").c_str(), 0750), 0);
  // chmod sets 0750 exactly, because mkdir's mode is reduced by the umask.
  ASSERT_EQ(chmod((root.path() + "/run").c_str(), 0750), 0);
  EXPECT_EQ(CreateMailslotA("\\\\.\\mailslot\\refused", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileA("\\\\.\\mailslot\\refused", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // A group-accessible run folder refuses both creating and opening with ERROR_ACCESS_DENIED, and
  // FolderFd gives -1.
  EXPECT_EQ(runtime::FolderFd("slot"), -1);
}

TEST_F(Mailslots, FaultHooksFailTheNthCreateOpenAndWrite) {
  // Counts from the arming call: the first create succeeds and the second fails. Open at 1 and
  // write at 1 each fail the very next call only, so just "b" reaches the queue.
  hooks::FailMailslotCreateAt(2);
  HANDLE first = CreateMailslotA("\\\\.\\mailslot\\f1", 0, 0, nullptr);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateMailslotA("\\\\.\\mailslot\\f2", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  hooks::FailMailslotOpenAt(1);
  EXPECT_EQ(CreateFileA("\\\\.\\mailslot\\f1", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE w = CreateFileA("\\\\.\\mailslot\\f1", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  hooks::FailMailslotWriteAt(1);
  uint32_t n = 0;
  EXPECT_FALSE(WriteFile(w, "a", 1, &n, nullptr));
  EXPECT_TRUE(WriteFile(w, "b", 1, &n, nullptr));
  std::string text;
  ASSERT_TRUE(ReadOne(first, &text));
  EXPECT_EQ(text, "b");
  CloseHandle(w);
  CloseHandle(first);
}

}  // namespace

namespace {

TEST_F(Mailslots, ListingsGiveTheSameAnswerEveryTime) {
  // Each listing reads the folder from its top, however often it is asked.
  HANDLE a = CreateMailslotA("\\\\.\\mailslot\\list\\a", 0, 0, nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ListMailslots(), std::vector<std::string>{"\\\\.\\mailslot\\list\\a"}) << "listing " << i;
    // Only this test process is live, so each of the three listings sees exactly one.
    EXPECT_EQ(runtime::LiveProcesses().size(), 1u) << "listing " << i;
  }
  CloseHandle(a);
}

// Processes starting while another lists the live ones: a listing removes
// the records of dead processes, never the record of one that is just
// registering, so every started process is listed once it is up.
TEST_F(Mailslots, ListingWhileProcessesStartKeepsEveryRecord) {
  std::atomic<bool> stop{false};
  // Lists again and again while the 16 helpers start. Each "ready" line shows its helper is up
  // before the final listing, which must hold every helper's pid.
  std::thread lister([&] {
    while (!stop.load()) runtime::LiveProcesses();
  });
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 16; ++i) {
    children.push_back(std::make_unique<Child>(
        QZ_HELPER_PATH, std::vector<std::string>{"hold", "\\\\.\\mailslot\\starting\\" + std::to_string(i)}, kScaled));
  }
  for (auto& c : children) {
    std::string line;
    EXPECT_TRUE(c->ReadLine(&line));
    EXPECT_EQ(line, "ready");
  }
  stop.store(true);
  lister.join();
  const std::vector<pid_t> live = runtime::LiveProcesses();
  for (auto& c : children) {
    EXPECT_NE(std::find(live.begin(), live.end(), c->pid()), live.end()) << "process " << c->pid() << " not listed";
    c->Kill();
  }
}

}  // namespace
