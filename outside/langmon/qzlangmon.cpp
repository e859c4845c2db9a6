// qzlangmon: a scripted language monitor. It plays the language monitor's
// part towards portcourier from a script, one step a line, and prints what
// it does and receives, each line with its tick (README: "qzlangmon").
//
//   start NAME            the port's (or alias's) slots "<key>\COMtolm" and
//                         "<key>\smtolm", PORTCOURIER.EXE "LM;NAME;" started
//                         from the system directory, and 769 or 770 awaited
//   slots NAME            only the slots, for a portcourier that runs already
//   send CODE PORT [DRIVER [BLOCK]]
//                         a SlotMessage to lmtoCOM; CODE a number or its
//                         name (LM_JOB_START); BLOCK the rest of the line
//   expect CODE [MS]      the next record on the started name's COMtolm,
//                         within MS (default 10000), must carry CODE
//   quiet MS              no record on COMtolm for MS
//   hold PORT [TEXT]      open the port's device and write job bytes
//   release               close the held port
//   sleep MS
//   wait-end [MS]         the started portcourier ends within MS (default
//                         20000); its exit code is printed
//
// Exit code 0 when every step passed, 1 at the first that did not, 2 for a
// script that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "status/shared/codes.h"
#include "status/shared/describe.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

using namespace platform;

namespace {

constexpr uint32_t kReadyWaitMs = 20000;

void Say(const std::string& text) {
  std::printf("%u %s\n", GetTickCount(), text.c_str());
  std::fflush(stdout);
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A code by number or by its name on the slot `tail`.
bool Code(const std::string& text, const char* tail, uint16_t* code) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (end != text.c_str() && *end == '\0' && v <= 0xFFFF) {
    *code = static_cast<uint16_t>(v);
    return true;
  }
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    if (qzstatus::CodeName(tail, static_cast<uint16_t>(c)) == text) {
      *code = static_cast<uint16_t>(c);
      return true;
    }
  }
  return false;
}

bool Number(const std::string& text, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The device a port names: "LPTn:" and "COMn:" as they are, any other
// port as "\\.\" and the port less its ":".
std::string DeviceName(const std::string& port) {
  if (port.size() == 5 && port[4] == ':') return port;
  return "\\\\.\\" + port.substr(0, port.find(':'));
}

struct Monitor {
  HANDLE comToLm = INVALID_HANDLE_VALUE;
  HANDLE smToLm = INVALID_HANDLE_VALUE;
  std::string slotName;
  HANDLE courier = nullptr;
  HANDLE held = INVALID_HANDLE_VALUE;
  std::string heldPort;

  ~Monitor() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (comToLm != INVALID_HANDLE_VALUE) CloseHandle(comToLm);
    if (smToLm != INVALID_HANDLE_VALUE) CloseHandle(smToLm);
    if (courier != nullptr) CloseHandle(courier);
  }

  // The next record on COMtolm within `ms`; empty when none came.
  std::vector<uint8_t> Next(uint32_t ms) {
    std::vector<uint8_t> buffer(qzstatus::kMaxSlotMessage);
    uint32_t read = 0;
    SetMailslotInfo(comToLm, ms);
    if (!ReadFile(comToLm, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) return {};
    buffer.resize(read);
    return buffer;
  }
  void Received(const std::vector<uint8_t>& record) {
    Say("received " + qzstatus::DescribeRecord(slotName, record));
  }
};

bool Fail(const std::string& why) {
  Say("failed: " + why);
  return false;
}

// The language monitor's two slots of a port (or alias).
bool MakeSlots(Monitor& m, const std::string& name) {
  if (m.comToLm != INVALID_HANDLE_VALUE) return Fail("slots made already");
  m.slotName = qzstatus::PortSlotName(name, qzstatus::kComToLmTail);
  m.comToLm = CreateMailslotA(m.slotName.c_str(), 0, 0, nullptr);
  m.smToLm = CreateMailslotA(qzstatus::PortSlotName(name, qzstatus::kSmToLmTail).c_str(), 0, 0, nullptr);
  if (m.comToLm == INVALID_HANDLE_VALUE || m.smToLm == INVALID_HANDLE_VALUE) return Fail("slots for " + name);
  Say("slots " + m.slotName);
  return true;
}

bool Step(Monitor& m, const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  if (verb == "slots" && w.size() == 2) return MakeSlots(m, w[1]);
  if (verb == "start" && w.size() == 2) {
    const std::string& name = w[1];
    if (!MakeSlots(m, name)) return false;
    std::string line = "C:\\WINDOWS\\SYSTEM\\PORTCOURIER.EXE LM;" + name + ";";
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    PROCESS_INFORMATION info{};
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                        &info)) {
      return Fail("PORTCOURIER.EXE cannot be started");
    }
    CloseHandle(info.hThread);
    m.courier = info.hProcess;
    Say("started PORTCOURIER.EXE LM;" + name + "; (process " + std::to_string(info.dwProcessId) + ")");
    auto record = m.Next(kReadyWaitMs);
    if (record.empty()) return Fail("no ready code");
    m.Received(record);
    auto lm = qzstatus::ParseLmSlotMessage(record);
    return lm && (lm->code == qzstatus::ready::kSlotReady || lm->code == qzstatus::ready::kSlotCannotRun)
               ? true
               : Fail("not a ready code");
  }
  if (verb == "send" && w.size() >= 3) {
    uint16_t code = 0;
    if (!Code(w[1], "lmtoCOM", &code)) return Fail("no code " + w[1]);
    const std::string driver = w.size() >= 4 ? w[3] : "";
    std::vector<uint8_t> block;
    if (w.size() >= 5) {
      std::string b = w[4];
      for (size_t i = 5; i < w.size(); ++i) b += " " + w[i];
      block.assign(b.begin(), b.end());
    }
    std::vector<uint8_t> record;
    if (!qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, code, driver, w[2], block, &record)) {
      return Fail("record too long");
    }
    Say("sent " + qzstatus::DescribeRecord(qzstatus::kLmToCom, record));
    return qzstatus::WriteSlotRecord(qzstatus::kLmToCom, record) ? true : Fail("lmtoCOM has no reader");
  }
  if (verb == "expect" && (w.size() == 2 || w.size() == 3)) {
    uint16_t code = 0;
    uint32_t ms = 10000;
    if (!Code(w[1], "COMtolm", &code) || (w.size() == 3 && !Number(w[2], &ms))) return Fail("bad step");
    if (m.comToLm == INVALID_HANDLE_VALUE) return Fail("nothing started");
    auto record = m.Next(ms);
    if (record.empty()) return Fail("no record within " + std::to_string(ms) + " ms");
    m.Received(record);
    auto lm = qzstatus::ParseLmSlotMessage(record);
    return lm && lm->code == code ? true : Fail("expected " + w[1]);
  }
  if (verb == "quiet" && w.size() == 2) {
    uint32_t ms = 0;
    if (!Number(w[1], &ms) || m.comToLm == INVALID_HANDLE_VALUE) return Fail("bad step");
    auto record = m.Next(ms);
    if (record.empty()) return true;
    m.Received(record);
    return Fail("a record came");
  }
  if (verb == "hold" && w.size() >= 2) {
    if (m.held != INVALID_HANDLE_VALUE) return Fail("a port is held already");
    std::string job = "JOB DATA";
    if (w.size() >= 3) {
      job = w[2];
      for (size_t i = 3; i < w.size(); ++i) job += " " + w[i];
    }
    m.held = CreateFileA(DeviceName(w[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (m.held == INVALID_HANDLE_VALUE) return Fail("cannot open " + w[1] + " (" + std::to_string(GetLastError()) + ")");
    m.heldPort = w[1];
    COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
    SetCommTimeouts(m.held, &t);
    uint32_t written = 0;
    WriteFile(m.held, job.data(), static_cast<uint32_t>(job.size()), &written, nullptr);
    Say("held " + w[1] + ", " + std::to_string(written) + " job bytes written");
    return true;
  }
  if (verb == "release" && w.size() == 1) {
    if (m.held == INVALID_HANDLE_VALUE) return Fail("no port held");
    CloseHandle(m.held);
    m.held = INVALID_HANDLE_VALUE;
    Say("released " + m.heldPort);
    return true;
  }
  if (verb == "sleep" && w.size() == 2) {
    uint32_t ms = 0;
    if (!Number(w[1], &ms)) return Fail("bad step");
    Sleep(ms);
    return true;
  }
  if (verb == "wait-end" && w.size() <= 2) {
    uint32_t ms = 20000;
    if ((w.size() == 2 && !Number(w[1], &ms)) || m.courier == nullptr) return Fail("bad step");
    if (WaitForSingleObject(m.courier, ms) != WAIT_OBJECT_0) return Fail("portcourier still runs");
    uint32_t code = 0;
    GetExitCodeProcess(m.courier, &code);
    Say("portcourier ended with exit code " + std::to_string(code));
    return true;
  }
  return Fail("unknown step: " + verb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qzlangmon SCRIPT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "qzlangmon: cannot read %s\n", argv[1]);
    return 2;
  }
  Monitor m;
  for (std::string line; std::getline(in, line);) {
    auto w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (!Step(m, w)) return 1;
  }
  return 0;
}
