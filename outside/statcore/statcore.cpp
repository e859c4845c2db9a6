// STATCORE.DLL, the stand-in for the status-analysis library: the eleven
// exports inkwatch calls and prnroster's QZS_GetDeviceInfo.
//
// It drives the status window of SetPernickHandle only through the
// window's private messages; messages that carry pointers are sent from
// inside the call that causes them, only integer messages are posted.
//
// Modes (environment, read at the first call):
// - QZ_STATCORE_SCRIPT=FILE: the script (script.h) says, per call, what is
//   sent and returned; without one the library runs its own rules.
// - QZ_STATCORE_LOG=FILE: every call is appended as one line: the tick,
//   the export's name, its arguments and record bytes (docs/status-programs.md,
//   the outside components' table).
// The device information comes from the model catalogue and is safe to
// ask from several threads at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "outside/statcore/rules.h"
#include "outside/statcore/script.h"
#include "platform/clock.h"
#include "platform/qzapi.h"
#include "platform/windowcore.h"
#include "status/shared/catalogue.h"
#include "status/shared/records.h"
#include "status/shared/statcore_api.h"

namespace statcore {
namespace {

using platform::HWND;

// State shared by every export of the process. Start and RunRules's matching pass take lock.
// window and options are set by SetPernickHandle and SetMenuItem.
struct Library {
  std::mutex lock;
  bool started = false;
  HWND window = nullptr;
  QzsMonitorOptions* options = nullptr;
  std::string logPath;
  // Set whenever QZ_STATCORE_SCRIPT is present, even when the file fails to parse. The rules then
  // stay empty, so each call sends nothing and returns its export's default result of 0 instead of
  // falling back to OwnRules.
  bool scripted = false;
  std::vector<Rule> rules;
};

// A function-local static, so it is built on first use by whichever export comes first.
Library& TheLibrary() {
  static Library library;
  return library;
}

// Lower-case hexadecimal, two digits per byte, high nibble first: the bytes {0x0A, 0xF3} give
// "0af3".
std::string Hex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// A null pointer is written bare as null, while a text is always quoted, so a text spelled "null"
// stays distinguishable in the log.
std::string Text(const char* s) {
  if (s == nullptr) return "null";
  std::string out(1, '"');
  out += s;
  out += '"';
  return out;
}

// Reads the environment once.
void Start() {
  Library& l = TheLibrary();
  std::lock_guard<std::mutex> guard(l.lock);
  // Every export calls Start before anything else. Only the first caller reads the environment and
  // the script; later calls return here.
  if (l.started) return;
  l.started = true;
  if (const char* log = std::getenv("QZ_STATCORE_LOG")) l.logPath = log;
  if (const char* script = std::getenv("QZ_STATCORE_SCRIPT")) {
    std::ifstream in(script, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    l.scripted = true;
    // On a parse fault the message goes to stderr, and rules parsed before the faulty line are
    // dropped too.
    if (!ParseScript(text, &l.rules, &error)) {
      std::fprintf(stderr, "statcore: %s: %s\n", script, error.c_str());
      l.rules.clear();
    }
  }
}

// The file is opened, appended to and closed on every line, so no descriptor is kept between
// calls. A missing file is created with mode 0600. Failed opens and writes are ignored.
void Log(const std::string& line) {
  Library& l = TheLibrary();
  if (l.logPath.empty()) return;
  std::string text = std::to_string(platform::GetTickCount()) + " " + line + "\n";
  int fd = ::open(l.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

// The bytes of a record in SlotMessage form: 524 for an AnalysisRequest,
// else its header, strings and block (at most 1024).
size_t RecordLength(const uint8_t* record) {
  if (record == nullptr) return 0;
  // The header's little-endian 16-bit fields are at offset 0 (the size) and at 6, 8 and 10 (the
  // lengths of the three strings).
  common::Bytes header(record, qzstatus::kSlotHeader);
  uint16_t size = 0, l1 = 0, l2 = 0, l3 = 0;
  common::LoadLe16At(header, 0, &size);
  common::LoadLe16At(header, 6, &l1);
  common::LoadLe16At(header, 8, &l2);
  common::LoadLe16At(header, 10, &l3);
  if (size == qzstatus::kAnalysisRequestSize) return qzstatus::kAnalysisRequestSize;
  // The first two strings each count one terminating byte and the third counts none. For example,
  // l1=4, l2=0, l3=10 give kSlotHeader+16.
  const size_t length = qzstatus::kSlotHeader + l1 + 1u + l2 + 1u + l3;
  return length < 1024 ? length : 1024;
}

// Describes one export call to the rules. code is set only by StatusAnalysis and mode only by
// SetStatMode, so rules with code= or mode= can match only those calls.
struct Call {
  explicit Call(const char* n) : name(n) {}
  const char* name;
  const char* port = nullptr;
  const char* driver = nullptr;
  const uint8_t* record = nullptr;
  size_t length = 0;
  std::optional<uint16_t> code;
  std::optional<int32_t> mode;
};

// Runs the script's rules for a call; the last "return" gives the result.
int64_t RunRules(const Call& call, int64_t result) {
  Library& l = TheLibrary();
  std::vector<Action> actions;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    // All matching rules contribute, in script order. An absent condition matches any call; a
    // present one needs the call to carry an equal value.
    for (Rule& r : l.rules) {
      if (r.call != call.name) continue;
      if (r.code && (!call.code || *call.code != *r.code)) continue;
      if (r.mode && (!call.mode || *call.mode != *r.mode)) continue;
      if (r.port && (call.port == nullptr || *r.port != call.port)) continue;
      // fired is set on every matching rule, but it is only consulted for once rules, which are
      // skipped after their first firing.
      if (r.once && r.fired) continue;
      r.fired = true;
      actions.insert(actions.end(), r.actions.begin(), r.actions.end());
    }
  }
  for (const Action& a : actions) {
    // A return line does not stop the run. Later sends still happen and the last return wins; with
    // no return the export's default result stands.
    if (a.verb == Action::Verb::kReturn) {
      result = a.result;
      continue;
    }
    // The argument storage lives through the send.
    struct Storage {
      QzsNamesPair pair{};
      std::array<uint8_t, qzstatus::kStatusRecordSize> record{};
      std::array<char, 256> names{};
      QzsSlotKind slotKind{};
      QzsDataRef data{};
    };
    // wParam and lParam get separate storage, so an action with two pair arguments points at two
    // distinct structs.
    Storage w, p;
    // Pointer kinds point either into s or into the copied Argument's own strings and bytes. Both
    // live until this loop iteration ends, after the send has returned.
    auto value = [&](const Argument& arg, Storage& s) -> intptr_t {
      using Kind = Argument::Kind;
      switch (arg.kind) {
        case Kind::kInt: return static_cast<intptr_t>(arg.value);
        case Kind::kNull: return 0;
        case Kind::kPort: return reinterpret_cast<intptr_t>(call.port);
        case Kind::kDriver: return reinterpret_cast<intptr_t>(call.driver);
        case Kind::kPair: s.pair = {call.port, call.driver}; return reinterpret_cast<intptr_t>(&s.pair);
        case Kind::kPairOf:
          s.pair = {arg.first.c_str(), arg.second.c_str()};
          return reinterpret_cast<intptr_t>(&s.pair);
        case Kind::kText: return reinterpret_cast<intptr_t>(arg.first.c_str());
        case Kind::kNames:
          common::CopyBounded(s.names.data(), s.names.size(), arg.first);
          return reinterpret_cast<intptr_t>(s.names.data());
        case Kind::kRecord:
          // Each word is stored little-endian at byte 4*i. Words the script leaves out stay zero,
          // because each action starts with freshly zeroed storage.
          for (size_t i = 0; i < arg.words.size(); ++i) {
            common::StoreLe32(common::FirstMut<4>(s.record, 4 * i), static_cast<uint32_t>(arg.words[i]));
          }
          return reinterpret_cast<intptr_t>(s.record.data());
        case Kind::kSlotKind: s.slotKind = {arg.words[0], arg.words[1]}; return reinterpret_cast<intptr_t>(&s.slotKind);
        case Kind::kData:
          // The length is narrowed to the struct's 32-bit field.
          s.data = {arg.bytes.data(), static_cast<int32_t>(arg.bytes.size())};
          return reinterpret_cast<intptr_t>(&s.data);
      }
      return 0;
    };
    const auto wParam = static_cast<platform::WPARAM>(value(a.wParam, w));
    const auto lParam = static_cast<platform::LPARAM>(value(a.lParam, p));
    // A send blocks until the window has handled the message, so pointer arguments remain valid
    // throughout. Posts carry only integers, because the parser rejects pointer arguments on post
    // lines.
    if (a.verb == Action::Verb::kSend) {
      platform::SendMessageA(l.window, a.message, wParam, lParam);
    } else {
      platform::PostMessageA(l.window, a.message, wParam, lParam);
    }
  }
  return result;
}

// What the library does without a script (rules.cpp, RULES.md).
int64_t OwnRules(const Call& call, int64_t result) {
  RuleCall c;
  c.name = call.name;
  c.port = call.port;
  c.driver = call.driver;
  c.record = call.record;
  c.length = call.length;
  // A nonzero answer from ApplyOwnRules replaces the export's default; zero keeps the default.
  const int64_t own = ApplyOwnRules(TheLibrary().window, c);
  return own != 0 ? own : result;
}

int64_t Run(const Call& call, int64_t result) {
  // scripted is only trustworthy after Start, which each export calls before Run.
  return TheLibrary().scripted ? RunRules(call, result) : OwnRules(call, result);
}

// The device information block of a model (see statcore_api.h).
std::vector<uint8_t> DeviceInfo(const qzstatus::CatalogueModel& m) {
  // m.command indexes the catalogue's command table.
  const qzstatus::CatalogueCommand& command = qzstatus::kCatalogueCommands[m.command];
  std::vector<uint8_t> inks;
  // Each cartridge contributes its code then its text, each zero-terminated, and one extra zero
  // closes the list. The cartridges "K"/"Black" and "C"/"Cyan" give K\0Black\0C\0Cyan\0\0, which
  // is 16 bytes.
  for (int i = 0; i < m.cartridgeCount; ++i) {
    for (const char* s : {m.cartridges[i].code, m.cartridges[i].text}) {
      inks.insert(inks.end(), s, s + std::strlen(s));
      inks.push_back(0);
    }
  }
  inks.push_back(0);
  const size_t a = std::strlen(m.displayName), model = std::strlen(m.mdl);
  // The block is three LE32 words and four LE16 lengths (20 bytes), then the strings. The name and
  // model lengths exclude their terminators, although the bytes copied below include them.
  std::vector<uint8_t> b;
  common::AppendLe32(b, m.nameId);
  common::AppendLe32(b, m.watchFlags);
  common::AppendLe32(b, m.word);
  common::AppendLe16(b, static_cast<uint16_t>(a));
  common::AppendLe16(b, static_cast<uint16_t>(model));
  common::AppendLe16(b, static_cast<uint16_t>(command.length));
  common::AppendLe16(b, static_cast<uint16_t>(inks.size()));
  b.insert(b.end(), m.displayName, m.displayName + a + 1);
  b.insert(b.end(), m.mdl, m.mdl + model + 1);
  b.insert(b.end(), command.bytes, command.bytes + command.length);
  b.insert(b.end(), inks.begin(), inks.end());
  return b;
}

}  // namespace
}  // namespace statcore

using statcore::Call;
using statcore::Log;
using statcore::Start;
using statcore::Text;

QZ_EXPORT void QZ_API SetPernickHandle(platform::HWND window) {
  Start();
  // Every later send and post from RunRules or ApplyOwnRules goes to this window.
  statcore::TheLibrary().window = window;
  statcore::ForgetKnownPorts();
  Log("SetPernickHandle window=" + platform::FormatHwnd(window));
  statcore::Run(Call{"SetPernickHandle"}, 0);
}

QZ_EXPORT void QZ_API SetMenuItem(QzsMonitorOptions* options) {
  Start();
  // Only the pointer is kept; the struct itself is not copied. The log lists its twelve fields,
  // comma-separated, in the order below.
  statcore::TheLibrary().options = options;
  std::string line = "SetMenuItem options=";
  if (options == nullptr) {
    line += "null";
  } else {
    const int32_t fields[] = {options->printing,   options->alwaysTop,    options->inkChange,    options->photoInk,
                              options->optionWord, options->orgX,         options->orgY,         options->startUp,
                              options->startUpLst, options->largeInkTank, options->stringOffset, options->newerOs};
    for (size_t i = 0; i < std::size(fields); ++i) {
      if (i != 0) line += ',';
      line += std::to_string(fields[i]);
    }
  }
  Log(line);
  statcore::Run(Call{"SetMenuItem"}, 0);
}

QZ_EXPORT int32_t QZ_API StatusAnalysis(const uint8_t* record, const QzsNamesPair* pair) {
  Start();
  Call call{"StatusAnalysis"};
  if (pair != nullptr) {
    call.port = pair->port;
    call.driver = pair->driver;
  }
  std::string line = "StatusAnalysis record=";
  if (record == nullptr) {
    line += "null";
  } else {
    // The length from RecordLength makes the log hold exactly the record's bytes, so it holds 524
    // bytes for an AnalysisRequest.
    call.length = statcore::RecordLength(record);
    call.record = record;
    line += statcore::Hex(record, call.length);
    // The command word is the little-endian value at bytes 2 and 3, which a script's code=
    // compares against. Bytes 0x34, 0x12 give 0x1234.
    call.code = static_cast<uint16_t>(record[2] | (record[3] << 8));
  }
  line += pair != nullptr ? " pair=" + Text(pair->port) + "," + Text(pair->driver) : " pair=null";
  Log(line);
  return static_cast<int32_t>(statcore::Run(call, 0));
}

QZ_EXPORT void QZ_API CurDispPort(const QzsNamesPair* pair) {
  Start();
  Call call{"CurDispPort"};
  if (pair != nullptr) {
    call.port = pair->port;
    call.driver = pair->driver;
  }
  Log("CurDispPort pair=" + (pair != nullptr ? Text(pair->port) + "," + Text(pair->driver) : std::string("null")));
  statcore::Run(call, 0);
}

QZ_EXPORT void QZ_API StatusAnalysis_SAVE(const char* port) {
  Start();
  Call call{"StatusAnalysis_SAVE"};
  call.port = port;
  Log("StatusAnalysis_SAVE port=" + Text(port));
  statcore::Run(call, 0);
}

QZ_EXPORT void QZ_API SetStatMode(const QzsRequest* request, int32_t mode) {
  Start();
  Call call{"SetStatMode"};
  call.mode = mode;
  std::string line = "SetStatMode request=";
  if (request == nullptr) {
    line += "null";
  } else {
    // Each fixed-size field is read bounded by its own size. The port and driver given to the
    // rules point into the caller's request buffers.
    std::string port(common::BufferText(request->port, sizeof request->port));
    std::string driver(common::BufferText(request->driver, sizeof request->driver));
    std::string printer(common::BufferText(request->printer, sizeof request->printer));
    line += Text(port.c_str()) + "," + Text(driver.c_str()) + "," + Text(printer.c_str());
    call.port = request->port;
    call.driver = request->driver;
  }
  Log(line + " mode=" + std::to_string(mode));
  statcore::Run(call, 0);
}

QZ_EXPORT void QZ_API JobEnd(const char* port) {
  Start();
  Call call{"JobEnd"};
  call.port = port;
  Log("JobEnd port=" + Text(port));
  statcore::Run(call, 0);
}

QZ_EXPORT uint32_t QZ_API GetJobID(const char* port) {
  Start();
  Call call{"GetJobID"};
  call.port = port;
  // The rules run before logging because the log line carries the resulting id.
  const uint32_t id = static_cast<uint32_t>(statcore::Run(call, 0));
  Log("GetJobID port=" + Text(port) + " result=" + std::to_string(id));
  return id;
}

QZ_EXPORT int32_t QZ_API ComCloseCheck(const char* port) {
  Start();
  Call call{"ComCloseCheck"};
  call.port = port;
  Log("ComCloseCheck port=" + Text(port));
  return static_cast<int32_t>(statcore::Run(call, 0));
}

QZ_EXPORT void QZ_API StatPortClose(const char* port) {
  Start();
  Call call{"StatPortClose"};
  call.port = port;
  Log("StatPortClose port=" + Text(port));
  statcore::Run(call, 0);
}

QZ_EXPORT void QZ_API SetPrinterName(const char* port, const char* printer) {
  Start();
  Call call{"SetPrinterName"};
  call.port = port;
  Log("SetPrinterName port=" + Text(port) + " printer=" + Text(printer));
  statcore::Run(call, 0);
}

QZ_EXPORT uint32_t QZ_API QZS_GetDeviceInfo(uint32_t selector, const char* name, uint8_t* block, uint32_t size,
                                            uint32_t* word, uint32_t* needed, uint32_t* error) {
  Start();
  uint32_t result = 0, code = 0, need = 0;
  const qzstatus::CatalogueModel* model = nullptr;
  // Null name, block, needed or error gives kDeviceInfoBadArgument before any lookup. word is
  // optional.
  if (name == nullptr || block == nullptr || needed == nullptr || error == nullptr) {
    code = qzstatus::kDeviceInfoBadArgument;
  } else if (selector == qzstatus::kDeviceInfoByDriver) {
    model = qzstatus::CatalogueByDisplayName(name);
  } else if (selector == qzstatus::kDeviceInfoByModel) {
    model = qzstatus::CatalogueByMdl(name);
  } else {
    code = qzstatus::kDeviceInfoBadArgument;
  }
  // A valid selector that finds no model gives kDeviceInfoNotFound.
  if (code == 0 && model == nullptr) code = qzstatus::kDeviceInfoNotFound;
  if (model != nullptr) {
    std::vector<uint8_t> info = statcore::DeviceInfo(*model);
    need = static_cast<uint32_t>(info.size());
    *needed = need;
    if (size < need) {
      code = qzstatus::kDeviceInfoTooSmall;
    } else {
      std::memcpy(block, info.data(), info.size());
      // word is written only when the block was copied, and the result is 1 only then.
      if (word != nullptr) *word = model->nameId;
      result = 1;
    }
  }
  // error receives 0 on success and otherwise the first code chosen above.
  if (error != nullptr) *error = code;
  char line[512];
  // The line is cut at 511 characters if the name is long.
  std::snprintf(line, sizeof line, "QZS_GetDeviceInfo selector=0x%x name=%s size=%u result=%u error=%u needed=%u",
                selector, Text(name).c_str(), size, result, code, need);
  Log(line);
  return result;
}
