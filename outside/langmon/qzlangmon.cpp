// qzlangmon: a scripted language monitor. It plays the language monitor's
// part towards portcourier (and inkwatch) from a script, one step a line,
// and prints what it does and receives, each line with its tick
// (docs/status-road.md, "qzlangmon"). The steps are the help text below
// (kSteps).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/spooler.h"
#include "platform/sync.h"
#include "status/shared/codes.h"
#include "status/shared/describe.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

using namespace platform;

namespace {

// Printed both in the help and after every usage error.
constexpr char kUsage[] = "usage: qzlangmon SCRIPT\n";

// The script's steps, one a line; "#" starts a comment line, a word in
// double quotes may hold blanks.
constexpr char kSteps[] =
    "  start NAME            the port's (or alias's) slots \"<key>\\COMtolm\" and\n"
    "                        \"<key>\\smtolm\", PORTCOURIER.EXE \"LM;NAME;\" started\n"
    "                        from the system directory, and 769 or 770 awaited\n"
    "  slots NAME            only the slots, for a portcourier that runs already\n"
    "  send CODE PORT [DRIVER [BLOCK]]\n"
    "                        a SlotMessage to lmtoCOM; CODE a number or its\n"
    "                        name (LM_JOB_START); BLOCK the rest of the line\n"
    "  expect CODE [MS]      the next record on the started name's COMtolm,\n"
    "                        within MS (default 10000), must carry CODE\n"
    "  quiet MS              no record on COMtolm for MS\n"
    "  hold PORT [TEXT]      open the port's device and write job bytes\n"
    "  release               close the held port\n"
    "  sleep MS              waits MS\n"
    "  wait-end [MS]         the started portcourier ends within MS (default\n"
    "                        20000); its exit code is printed\n"
    "\n"
    "inkwatch's side:\n"
    "  inkwatch PORT         the port's slots (unless made), INKWATCH.EXE\n"
    "                        started from the system directory with the port\n"
    "                        alone\n"
    "  tell CODE PORT [DRIVER [BLOCK]]\n"
    "                        a SlotMessage to inkwatch's \"lmtosm\"\n"
    "  expect-sm CODE [MS]   the next record on the port's smtolm, within MS\n"
    "                        (default 10000), must carry CODE\n"
    "  quiet-sm MS           no record on smtolm for MS\n"
    "  wait-inkwatch [MS]    the started inkwatch ends within MS (default\n"
    "                        20000); its exit code is printed\n"
    "\n"
    "A print job (one at a time):\n"
    "  job PRINTER PORT DRIVER\n"
    "                        a spooler job for PRINTER, LM_JOB_START to\n"
    "                        portcourier and LMN_PORT_RELEASED awaited on\n"
    "                        COMtolm, the port held with the first job bytes,\n"
    "                        LMJ_JOB_START to inkwatch\n"
    "  progress PERCENT [PAGES]\n"
    "                        more job bytes, LMJ_PROGRESS to inkwatch\n"
    "  play STEP MS          progress from STEP to 100 by STEP, each after up\n"
    "                        to MS of looking at smtolm: every record is\n"
    "                        printed, LMN_CANCEL_CONFIRMED (the cancel notice)\n"
    "                        ends the job at once; then as job-end\n"
    "  job-end               the port released, LM_JOB_END to portcourier,\n"
    "                        LMJ_JOB_END to inkwatch; the spooler job leaves\n"
    "                        the table when it was not cancelled there\n";

// The help is built from kUsage, kSteps and the shared root text, so the step list shown is
// exactly kSteps.
std::string HelpText() {
  return std::string(
             "qzlangmon: a scripted language monitor. It plays the language monitor's part towards\n"
             "portcourier and inkwatch from SCRIPT, one step a line, and prints what it does and\n"
             "receives, each line with its tick of the platform clock.\n\n") +
         kUsage +
         "       qzlangmon --help | --version\n\n"
         "The steps (a line starting with # is a comment; \"a b\" is one word):\n" +
         kSteps +
         "\nExit 0 when every step passed, 1 at the first that did not (or when the root does not exist),\n"
         "2 for a script that cannot be read or holds no step.\n\n" +
         std::string(common::cli::kRootHelp) +
         "\nExample (a script file):\n"
         "  start LPT1:\n"
         "  send LM_JOB_START LPT1:\n"
         "  expect LMN_PORT_RELEASED\n"
         "  send LM_JOB_END LPT1:\n"
         "  wait-end\n";
}

// The waits for another program's start (portcourier's ready code) and
// end: a minute of real time, however the clock is scaled, since a start or
// an end does not run faster with the clock and a loaded machine can take
// seconds over it.
uint32_t RealMinuteMs() { return RealSecondsOnClock(60); }

void Say(const std::string& text) {
  // Every line starts with the platform tick in decimal and is flushed at once, so a reader of a
  // pipe sees each line as it happens.
  std::printf("%u %s\n", GetTickCount(), text.c_str());
  std::fflush(stdout);
}

// The words of a line; a word in double quotes may hold blanks ("Tolvar
// KC1" is one word).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    // Blanks are space, tab and CR; counting CR as a blank lets a script with CRLF line ends parse
    // the same.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      // A quote starts a word that runs to the next quote, or to the line's end if none; the
      // quotes are dropped, so "" gives an empty word and send 7 LPT1: "QZ 100" a gives send, 7,
      // LPT1:, QZ 100, a.
      const size_t end = line.find('"', i + 1);
      const size_t stop = end == std::string::npos ? line.size() : end;
      words.push_back(line.substr(i + 1, stop - i - 1));
      // i skips the closing quote; after an unclosed one, stop is the line size and i passes it,
      // ending the loop.
      i = stop + 1;
      continue;
    }
    // An unquoted word runs to the next blank and keeps any quote inside it.
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// A code by number or by its name on the slot `tail`.
bool Code(const std::string& text, const char* tail, uint16_t* code) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // Text that is wholly a decimal up to 65535 is the code itself: "769" gives 769, while "769x"
  // and "70000" go on to the name search.
  if (end != text.c_str() && *end == '\0' && v <= 0xFFFF) {
    *code = static_cast<uint16_t>(v);
    return true;
  }
  // Otherwise every code from 0 to 65535 is looked up by name in the tail's table until one
  // matches; the 32-bit counter can pass 0xFFFF, so the loop ends.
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
  // Empty text or anything after the digits is refused.
  if (end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The device a port names: "LPTn:" and "COMn:" as they are, any other
// port as "\\.\" and the port less its ":".
std::string DeviceName(const std::string& port) {
  // "LPT1:" and "COM1:" (five characters ending in ':') are opened as they are; "USBPRN01" becomes
  // \\.\USBPRN01 and "COM10:" becomes \\.\COM10.
  if (port.size() == 5 && port[4] == ':') return port;
  return "\\\\.\\" + port.substr(0, port.find(':'));
}

struct Job {
  // id stays 0 until the spooler gives one.
  uint32_t id = 0;
  std::string printer, port, driver;
};

// The one state every step shares: both slots, the started programs' process handles, the held
// port and the current job; INVALID_HANDLE_VALUE marks a slot or port not open, nullptr a program
// not started.
struct Monitor {
  HANDLE comToLm = INVALID_HANDLE_VALUE;
  HANDLE smToLm = INVALID_HANDLE_VALUE;
  std::string name;      // the port or alias the slots are made for
  std::string slotName;  // its COMtolm
  // The smtolm slot's name, used to describe its records.
  std::string smSlotName;
  HANDLE courier = nullptr;
  HANDLE inkwatch = nullptr;
  // The open port device from hold or job; heldPort names it for the release message.
  HANDLE held = INVALID_HANDLE_VALUE;
  std::string heldPort;
  // True from the moment a job holds its port until JobEnd.
  bool inJob = false;
  Job job;

  // Whatever is still open when main returns is closed here, after a failed step as well.
  ~Monitor() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (comToLm != INVALID_HANDLE_VALUE) CloseHandle(comToLm);
    if (smToLm != INVALID_HANDLE_VALUE) CloseHandle(smToLm);
    if (courier != nullptr) CloseHandle(courier);
    if (inkwatch != nullptr) CloseHandle(inkwatch);
  }

  // The next record on a slot within `ms`; empty when none came.
  static std::vector<uint8_t> NextOn(HANDLE slot, uint32_t ms) {
    // The buffer is sized to the largest slot message, so one read takes any whole record.
    std::vector<uint8_t> buffer(qzstatus::kMaxSlotMessage);
    uint32_t read = 0;
    // The read timeout is set before each read, so one slot serves both short quiet windows and
    // long expect waits.
    SetMailslotInfo(slot, ms);
    // A timeout or any other read failure returns empty, which every caller takes as no record.
    if (!ReadFile(slot, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) return {};
    buffer.resize(read);
    return buffer;
  }
  std::vector<uint8_t> Next(uint32_t ms) { return NextOn(comToLm, ms); }
  std::vector<uint8_t> NextSm(uint32_t ms) { return NextOn(smToLm, ms); }
  // The slot's name is passed so DescribeRecord names codes from that slot's table.
  void Received(const std::vector<uint8_t>& record) { Say("received " + qzstatus::DescribeRecord(slotName, record)); }
  void ReceivedSm(const std::vector<uint8_t>& record) {
    Say("received " + qzstatus::DescribeRecord(smSlotName, record));
  }
};

// Prints the reason and returns false, so a step can end with return Fail(...).
bool Fail(const std::string& why) {
  Say("failed: " + why);
  return false;
}

// The language monitor's two slots of a port (or alias); made once, so a
// second step for the same name uses them.
bool MakeSlots(Monitor& m, const std::string& name) {
  // Slots are made once: a second call for the same name succeeds silently, one for another name
  // fails while the first name's handles remain.
  if (m.comToLm != INVALID_HANDLE_VALUE) return name == m.name ? true : Fail("slots made already for " + m.name);
  m.name = name;
  m.slotName = qzstatus::PortSlotName(name, qzstatus::kComToLmTail);
  m.smSlotName = qzstatus::PortSlotName(name, qzstatus::kSmToLmTail);
  // Both slots are made before either is checked; a failure of either fails the step.
  m.comToLm = CreateMailslotA(m.slotName.c_str(), 0, 0, nullptr);
  m.smToLm = CreateMailslotA(m.smSlotName.c_str(), 0, 0, nullptr);
  if (m.comToLm == INVALID_HANDLE_VALUE || m.smToLm == INVALID_HANDLE_VALUE) return Fail("slots for " + name);
  Say("slots " + m.slotName + " and " + m.smSlotName);
  return true;
}

// A program of the system directory with the tail; its process handle.
HANDLE StartProgram(const std::string& program, const std::string& tail) {
  // The tail brings its own blank: PORTCOURIER.EXE with " LM;LPT1:;" gives
  // C:\WINDOWS\SYSTEM\PORTCOURIER.EXE LM;LPT1:;.
  std::string line = "C:\\WINDOWS\\SYSTEM\\" + program + tail;
  // CreateProcessA may write into its command line, so it gets a writable NUL-terminated copy.
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  PROCESS_INFORMATION info{};
  STARTUPINFOA si{};
  si.cb = sizeof si;
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                      &info)) {
    return nullptr;
  }
  // Only the process handle is kept, for the end waits and the exit code.
  CloseHandle(info.hThread);
  Say("started " + program + tail + " (process " + std::to_string(info.dwProcessId) + ")");
  return info.hProcess;
}

// A SlotMessage (string 1 the driver, string 2 the port, the block as text)
// to a slot.
bool SendTo(const char* slot, uint16_t code, const std::string& port, const std::string& driver,
            const std::string& blockText) {
  std::vector<uint8_t> block(blockText.begin(), blockText.end());
  std::vector<uint8_t> record;
  // The driver goes in as string 1 and the port as string 2; a record too long to build fails the
  // step before anything is sent.
  if (!qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, code, driver, port, block, &record)) {
    return Fail("record too long");
  }
  // The sent line is printed before the write, so the log shows the record even when the slot has
  // no reader.
  Say("sent " + qzstatus::DescribeRecord(slot, record));
  return qzstatus::WriteSlotRecord(slot, record) ? true
                                                 : Fail(std::string(qzstatus::SlotTail(slot)) + " has no reader");
}

// The rest of the words from `from` on, joined by blanks.
std::string Rest(const std::vector<std::string>& w, size_t from) {
  std::string out;
  // From past the end the result is empty: words job, P, LPT1:, QZ, 100 from 3 give "QZ 100".
  for (size_t i = from; i < w.size(); ++i) out += (i == from ? "" : " ") + w[i];
  return out;
}

bool WriteJobBytes(Monitor& m, const std::string& bytes) {
  uint32_t written = 0;
  if (!WriteFile(m.held, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr)) {
    // The system error code goes into the failure line.
    return Fail("job bytes not written (" + std::to_string(GetLastError()) + ")");
  }
  return true;
}

bool Progress(Monitor& m, uint32_t percent, const std::string& pages) {
  // Percent 50 with pages "3" writes "JOB PART 50\n" to the port and sends the block "50,3";
  // without pages the block is "50".
  if (!WriteJobBytes(m, "JOB PART " + std::to_string(percent) + "\n")) return false;
  std::string block = std::to_string(percent);
  if (!pages.empty()) block += "," + pages;
  // The job's own port and driver are used, not words from the step.
  return SendTo(qzstatus::kLmToSm, qzstatus::lmjob::kProgress, m.job.port, m.job.driver, block);
}

bool JobEnd(Monitor& m) {
  if (!m.inJob) return Fail("no job");
  // Cleared first, so a second job-end fails with "no job" and a new job may start.
  m.inJob = false;
  // The port may already have been closed by release; only an open handle is closed.
  if (m.held != INVALID_HANDLE_VALUE) CloseHandle(m.held);
  m.held = INVALID_HANDLE_VALUE;
  Say("released " + m.job.port);
  bool cancelled = false;
  // A job found in the spooler's cancelled list is left there; any other is ended there, and
  // nothing is printed when that fails.
  for (const SpoolJob& j : ListCancelledJobs()) cancelled = cancelled || j.id == m.job.id;
  if (cancelled) {
    Say("job " + std::to_string(m.job.id) + " was cancelled in the spooler");
  } else if (EndSpoolJob(m.job.id)) {
    Say("job " + std::to_string(m.job.id) + " left the spooler");
  }
  // portcourier is told first; inkwatch gets LMJ_JOB_END only if that write succeeded.
  if (!SendTo(qzstatus::kLmToCom, qzstatus::lmcourier::kJobEnd, m.job.port, m.job.driver, "")) return false;
  return SendTo(qzstatus::kLmToSm, qzstatus::lmjob::kJobEnd, m.job.port, m.job.driver, "");
}

// One of the slots the monitor reads: portcourier's replies or inkwatch's.
struct Inbox {
  HANDLE slot;
  bool inkwatch;
  // Passed to Code, so codes are parsed by the names of this slot's records.
  const char* table;    // the code names of its records
  const char* missing;  // the failure while the slot is not made
};
Inbox CourierInbox(const Monitor& m) { return {m.comToLm, false, "COMtolm", "nothing started"}; }
Inbox InkwatchInbox(const Monitor& m) { return {m.smToLm, true, "smtolm", "no slots"}; }

// Each record is printed with its own slot's name, so it is described from the right table.
std::vector<uint8_t> NextIn(Monitor& m, const Inbox& in, uint32_t ms) {
  auto record = Monitor::NextOn(in.slot, ms);
  if (!record.empty()) {
    if (in.inkwatch) {
      m.ReceivedSm(record);
    } else {
      m.Received(record);
    }
  }
  return record;
}

// expect CODE [MS]: the next record comes within MS and has that code.
bool Expect(Monitor& m, const Inbox& in, const std::vector<std::string>& w) {
  uint16_t code = 0;
  uint32_t ms = 10000;
  // The default wait of 10000 ms is replaced by a third word; the words are checked before the
  // slot, so a bad step is named as such.
  if (!Code(w[1], in.table, &code) || (w.size() == 3 && !Number(w[2], &ms))) return Fail("bad step");
  if (in.slot == INVALID_HANDLE_VALUE) return Fail(in.missing);
  auto record = NextIn(m, in, ms);
  if (record.empty()) return Fail("no record within " + std::to_string(ms) + " ms");
  // A record that does not parse as an LM slot message fails like a wrong code.
  auto lm = qzstatus::ParseLmSlotMessage(record);
  return lm && lm->code == code ? true : Fail("expected " + w[1]);
}

// quiet MS: no record comes within MS.
bool Quiet(Monitor& m, const Inbox& in, const std::vector<std::string>& w) {
  uint32_t ms = 0;
  // A missing slot is reported here as a bad step.
  if (!Number(w[1], &ms) || in.slot == INVALID_HANDLE_VALUE) return Fail("bad step");
  // Any record within the window, already printed by NextIn, fails the step.
  return NextIn(m, in, ms).empty() ? true : Fail("a record came");
}

// Dispatches on the verb and the word count; a known verb with the wrong count falls through to
// "unknown step".
bool Step(Monitor& m, const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  if (verb == "slots" && w.size() == 2) return MakeSlots(m, w[1]);
  if (verb == "start" && w.size() == 2) {
    const std::string& name = w[1];
    if (!MakeSlots(m, name)) return false;
    m.courier = StartProgram("PORTCOURIER.EXE", " LM;" + name + ";");
    if (m.courier == nullptr) return Fail("PORTCOURIER.EXE cannot be started");
    // The wait is a real minute, and either the ready code or the cannot-run code passes, since
    // both show portcourier answered.
    auto record = m.Next(RealMinuteMs());
    if (record.empty()) return Fail("no ready code");
    m.Received(record);
    auto lm = qzstatus::ParseLmSlotMessage(record);
    return lm && (lm->code == qzstatus::ready::kSlotReady || lm->code == qzstatus::ready::kSlotCannotRun)
               ? true
               : Fail("not a ready code");
  }
  if (verb == "inkwatch" && w.size() == 2) {
    // One inkwatch a run; an earlier start or slots step for the same name lends it its slots.
    if (m.inkwatch != nullptr) return Fail("inkwatch started already");
    if (!MakeSlots(m, w[1])) return false;
    m.inkwatch = StartProgram("INKWATCH.EXE", " " + w[1]);
    return m.inkwatch != nullptr ? true : Fail("INKWATCH.EXE cannot be started");
  }
  if (verb == "tell" && w.size() >= 3) {
    uint16_t code = 0;
    if (!Code(w[1], "lmtosm", &code)) return Fail("no code " + w[1]);
    // The fourth word is the driver or empty, and everything from the fifth word on is the block.
    return SendTo(qzstatus::kLmToSm, code, w[2], w.size() >= 4 ? w[3] : "", Rest(w, 4));
  }
  if (verb == "expect-sm" && (w.size() == 2 || w.size() == 3)) return Expect(m, InkwatchInbox(m), w);
  if (verb == "quiet-sm" && w.size() == 2) return Quiet(m, InkwatchInbox(m), w);
  if (verb == "wait-inkwatch" && w.size() <= 2) {
    // Without a second word the wait is a real minute; a step before inkwatch was started fails.
    uint32_t ms = RealMinuteMs();
    if ((w.size() == 2 && !Number(w[1], &ms)) || m.inkwatch == nullptr) return Fail("bad step");
    if (WaitForSingleObject(m.inkwatch, ms) != WAIT_OBJECT_0) return Fail("inkwatch still runs");
    uint32_t code = 0;
    // The exit code is read only after the wait saw the process end.
    GetExitCodeProcess(m.inkwatch, &code);
    Say("inkwatch ended with exit code " + std::to_string(code));
    return true;
  }
  if (verb == "job" && w.size() >= 4) {
    // A hold left open refuses a job as well, since the job must open the port itself.
    if (m.inJob || m.held != INVALID_HANDLE_VALUE) return Fail("a job or a held port already");
    // The driver is every word from the fourth on, so job P LPT1: QZ 100 has driver "QZ 100".
    Job job{0, w[1], w[2], Rest(w, 3)};
    // Slots already made are kept whatever name they were made for; only when none exist are they
    // made for the job's port.
    if (m.comToLm == INVALID_HANDLE_VALUE && !MakeSlots(m, job.port)) return false;
    job.id = AddSpoolJob(job.printer.c_str(), "qzlangmon job");
    // AddSpoolJob gives 0 when it fails.
    if (job.id == 0) return Fail("no spooler job for " + job.printer + " (" + std::to_string(GetLastError()) + ")");
    Say("spooler job " + std::to_string(job.id) + " for " + job.printer);
    // The order matters: LM_JOB_START goes out, and the port is opened only after
    // LMN_PORT_RELEASED arrives on COMtolm within 10000 ms.
    if (!SendTo(qzstatus::kLmToCom, qzstatus::lmcourier::kJobStart, job.port, job.driver, "")) return false;
    auto record = m.Next(10000);
    if (record.empty()) return Fail("the port was not released");
    m.Received(record);
    auto lm = qzstatus::ParseLmSlotMessage(record);
    if (!lm || lm->code != qzstatus::lmnotice::kPortReleased) return Fail("expected LMN_PORT_RELEASED");
    // Share mode 0 opens the port exclusively.
    m.held = CreateFileA(DeviceName(job.port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (m.held == INVALID_HANDLE_VALUE) {
      return Fail("cannot open " + job.port + " (" + std::to_string(GetLastError()) + ")");
    }
    // In order: read interval 0, read multiplier 0, read total 1000 ms, write multiplier 0, write
    // total 1000 ms, so each read or write gives up after a second.
    COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
    SetCommTimeouts(m.held, &t);
    m.heldPort = job.port;
    m.job = job;
    // The job counts as running from here, so a failing first write ends the run with the handle
    // still in m for its destructor.
    m.inJob = true;
    if (!WriteJobBytes(m, "JOB START\n")) return false;
    Say("held " + job.port);
    return SendTo(qzstatus::kLmToSm, qzstatus::lmjob::kJobStart, job.port, job.driver, "");
  }
  if (verb == "progress" && (w.size() == 2 || w.size() == 3)) {
    uint32_t percent = 0, pages = 0;
    // pages is parsed only to check it is a number; the word itself is passed on, so "progress 50
    // 03" sends "50,03".
    if (!Number(w[1], &percent) || (w.size() == 3 && !Number(w[2], &pages))) return Fail("bad step");
    if (!m.inJob) return Fail("no job");
    return Progress(m, percent, w.size() == 3 ? w[2] : "");
  }
  if (verb == "play" && w.size() == 3) {
    uint32_t step = 0, ms = 0;
    // A step of 0 is refused, since percent would never reach 100.
    if (!Number(w[1], &step) || step == 0 || !Number(w[2], &ms)) return Fail("bad step");
    if (!m.inJob) return Fail("no job");
    bool cancelled = false;
    // With step 30 the loop sends 30, 60 and 90, then 120 is capped to 100 and the loop stops;
    // step 100 sends 100 once.
    for (uint32_t percent = step; !cancelled; percent += step) {
      const uint32_t begin = GetTickCount();
      // Each round reads smtolm for up to ms in all, the timeout shrinking by the time spent;
      // other records are printed and reading goes on, and an empty read ends the round early.
      while (!cancelled && GetTickCount() - begin < ms) {
        auto record = m.NextSm(ms - (GetTickCount() - begin));
        if (record.empty()) break;
        m.ReceivedSm(record);
        auto lm = qzstatus::ParseLmSlotMessage(record);
        cancelled = lm && lm->code == qzstatus::lmnotice::kCancelConfirmed;
      }
      // A cancel skips the remaining progress but still ends the job through JobEnd.
      if (cancelled) {
        Say("job cancelled");
        break;
      }
      if (!Progress(m, percent < 100 ? percent : 100, "")) return false;
      if (percent >= 100) break;
    }
    return JobEnd(m);
  }
  if (verb == "job-end" && w.size() == 1) return JobEnd(m);
  if (verb == "send" && w.size() >= 3) {
    uint16_t code = 0;
    if (!Code(w[1], "lmtoCOM", &code)) return Fail("no code " + w[1]);
    return SendTo(qzstatus::kLmToCom, code, w[2], w.size() >= 4 ? w[3] : "", Rest(w, 4));
  }
  if (verb == "expect" && (w.size() == 2 || w.size() == 3)) return Expect(m, CourierInbox(m), w);
  if (verb == "quiet" && w.size() == 2) return Quiet(m, CourierInbox(m), w);
  if (verb == "hold" && w.size() >= 2) {
    if (m.held != INVALID_HANDLE_VALUE) return Fail("a port is held already");
    // "JOB DATA" unless words follow the port, which are joined with single blanks.
    std::string job = "JOB DATA";
    if (w.size() >= 3) {
      job = w[2];
      for (size_t i = 3; i < w.size(); ++i) job += " " + w[i];
    }
    // The same exclusive open and one-second timeouts as a job, but hold starts no job, so
    // progress and job-end still refuse.
    m.held = CreateFileA(DeviceName(w[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m.held == INVALID_HANDLE_VALUE)
      return Fail("cannot open " + w[1] + " (" + std::to_string(GetLastError()) + ")");
    m.heldPort = w[1];
    COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
    SetCommTimeouts(m.held, &t);
    uint32_t written = 0;
    // The count printed is what WriteFile reported written.
    WriteFile(m.held, job.data(), static_cast<uint32_t>(job.size()), &written, nullptr);
    Say("held " + w[1] + ", " + std::to_string(written) + " job bytes written");
    return true;
  }
  if (verb == "release" && w.size() == 1) {
    if (m.held == INVALID_HANDLE_VALUE) return Fail("no port held");
    // Any held port is closed, a job's as well; JobEnd then finds the handle already cleared.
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
    uint32_t ms = RealMinuteMs();
    // Without a second word the wait is a real minute; a step before start fails.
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
  int answered = 0;
  // --help and --version are answered before the arguments are checked, with `answered` as the
  // exit code.
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzlangmon", HelpText(), &answered)) return answered;
  // Exactly one argument, the script; with more, the first extra one is named.
  if (argc != 2) {
    return common::cli::UsageError(
        "qzlangmon", argc < 2 ? "no SCRIPT given" : "one SCRIPT only, not also " + std::string(argv[2]), kUsage);
  }
  // The script is read whole before anything is done: a folder, an
  // unreadable file or one without a step is named, and nothing runs.
  struct stat st {};
  // A folder is named as such instead of being read.
  if (stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode)) {
    return common::cli::UsageError("qzlangmon", "the script " + std::string(argv[1]) + " is a folder, not a file",
                                   kUsage);
  }
  std::ifstream file(argv[1]);
  std::string text;
  if (file) text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // A failed open or a read error is a usage error with errno's text.
  if (!file.is_open() || file.bad()) {
    return common::cli::UsageError(
        "qzlangmon", "cannot read the script " + std::string(argv[1]) + ": " + std::strerror(errno), kUsage);
  }
  std::istringstream script(text);
  std::vector<std::vector<std::string>> steps;
  for (std::string line; std::getline(script, line);) {
    auto w = Words(line);
    // Lines with no words, an empty first word (from "") or a first word starting with # are
    // skipped; only the first word decides, so x # y is a step.
    if (w.empty() || w[0].empty() || w[0][0] == '#') continue;
    steps.push_back(std::move(w));
  }
  // A script without a step ends before the root is checked and before any slot is made.
  if (steps.empty()) {
    return common::cli::UsageError("qzlangmon", "the script " + std::string(argv[1]) + " holds no step", kUsage);
  }
  // The root is checked only after the script parsed, so a bad script is reported first.
  if (common::cli::NoRootAt("qzlangmon", platform::RootDirectory())) return 1;
  Monitor m;
  // Steps run in order; the first failure has printed its reason and ends the run with 1, leaving
  // m's destructor to close what is open.
  for (const auto& w : steps) {
    if (!Step(m, w)) return 1;
  }
  // A job left open is a failure even when every step passed.
  if (m.inJob) {
    Fail("the script ended inside a job");
    return 1;
  }
  return 0;
}
