// What the tests of portcourier as a program share: a fresh root with
// PORTCOURIER.EXE and BIDIPORT.DLL in its system directory, the scaled
// clock, portcourier started as a requester starts it (and always ended),
// and the requesters' slots.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/windowcore.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace coursetest {

using namespace platform;

class CourierRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"PORTCOURIER.EXE", "BIDIPORT.DLL"}) {
      ASSERT_EQ(symlink((std::string(QZ_BUILD_ROOT "/windows/system/") + file).c_str(),
                        (root_.SystemDirectory() + "/" + file).c_str()),
                0);
    }
  }
  void TearDown() override {
    for (auto& p : started_) {
      TerminateProcess(p.hProcess, 1);
      WaitForSingleObject(p.hProcess, 20000);
      CloseHandle(p.hProcess);
      CloseHandle(p.hThread);
    }
    for (HANDLE h : slots_) CloseHandle(h);
    // A portcourier that another program of the test started (the scripted
    // language monitor) and that still runs is ended too.
    for (int i = 0; i < 3; ++i) {
      HWND w = FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status COM US");
      if (w == nullptr) break;
      uint32_t pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid != 0) kill(static_cast<pid_t>(pid), SIGKILL);
      Sleep(200);
    }
  }
  // Starts portcourier as a requester does: the system directory's path
  // and the tail.
  HANDLE Start(const std::string& tail) {
    std::string line = "C:\\WINDOWS\\SYSTEM\\PORTCOURIER.EXE" + tail;
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    PROCESS_INFORMATION info{};
    STARTUPINFOA si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                               &si, &info));
    started_.push_back(info);
    return info.hProcess;
  }
  // Its exit code once it ended (bounded: by default a minute of real time,
  // however the clock is scaled, for a loaded machine), or -1.
  static int ExitCode(HANDLE process, uint32_t ms = testsupport::RealSeconds(60)) {
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return -1;
    uint32_t code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
  }
  HANDLE Listen(const std::string& name) {
    HANDLE h = CreateMailslotA(name.c_str(), 0, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    slots_.push_back(h);
    return h;
  }
  // The next record on a slot, waiting at most `ms` (by default a minute of
  // real time); empty when none came.
  static std::vector<uint8_t> Next(HANDLE slot, uint32_t ms = testsupport::RealSeconds(60)) {
    SetMailslotInfo(slot, ms);
    std::vector<uint8_t> buffer(2048);
    uint32_t read = 0;
    if (!ReadFile(slot, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) return {};
    buffer.resize(read);
    return buffer;
  }
  static bool Empty(HANDLE slot) {
    uint32_t next = 0;
    return GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr) && next == MAILSLOT_NO_MESSAGE;
  }

  // A request of the printer list (prnroster's form: 15 + lengths and a
  // NUL) to LSTtoCOM.
  static bool Roster(uint16_t command, const std::string& driver = "", const std::string& port = "",
                     const qzstatus::WatchRequest* request = nullptr) {
    std::vector<uint8_t> block;
    if (request != nullptr) block = qzstatus::BuildWatchRequest(*request);
    std::vector<uint8_t> record;
    return qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, command, driver, port, block, &record) &&
           qzstatus::WriteSlotRecord(qzstatus::kLstToCom, record);
  }
  // A request of inkwatch (14 + lengths, nothing after block 3) to smtoCOM.
  static bool Inkwatch(uint16_t command, const std::string& driver, const std::string& port,
                       const qzstatus::WatchRequest* request = nullptr) {
    std::vector<uint8_t> block;
    if (request != nullptr) block = qzstatus::BuildWatchRequest(*request);
    std::vector<uint8_t> record;
    return qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, command, driver, port, block, &record) &&
           qzstatus::WriteSlotRecord(qzstatus::kSmToCom, record);
  }
  // A record of the language monitor's to lmtoCOM (driver "D1").
  static void Lm(uint16_t command, const std::string& port, const std::string& block = "") {
    std::vector<uint8_t> record;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, command, "D1", port,
                                           std::vector<uint8_t>(block.begin(), block.end()), &record));
    ASSERT_TRUE(qzstatus::WriteSlotRecord(qzstatus::kLmToCom, record));
  }
  static qzstatus::WatchRequest Request(const std::string& printer, const std::string& model, uint32_t flags,
                                        const std::string& command = "SSR=PID,CHD;", uint32_t interval = 2000) {
    qzstatus::WatchRequest r;
    r.interval = interval;
    r.flags = flags;
    r.printer = printer;
    r.model = model;
    r.command = qzstatus::BuildStatusCommand(command);
    return r;
  }
  // The code and block 3 of the next record on a slot (code 0: none came).
  static std::pair<uint16_t, std::string> NextMessage(HANDLE slot, uint32_t ms = testsupport::RealSeconds(60)) {
    auto record = Next(slot, ms);
    auto m = qzstatus::ParseSlotMessage(record);
    if (!m) return {0, ""};
    return {m->code, std::string(m->block.begin(), m->block.end())};
  }

  testsupport::TempRoot root_;
  testsupport::ScaledClock clock_;
  std::vector<PROCESS_INFORMATION> started_;
  std::vector<HANDLE> slots_;
};

}  // namespace coursetest
