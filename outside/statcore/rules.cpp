// statcore's own rules (RULES.md): a port that is shown is reported to the
// window; portcourier's status text becomes the status record, the ink
// mask, the out inks by name and the cartridge kinds; portcourier's codes
// become records of their own; the language monitor's job messages become
// the gauge, the cancel button and the job-end halves; GetJobID reads the
// spooler's job table.
#include "outside/statcore/rules.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/spooler.h"
#include "status/shared/catalogue.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/statcore_api.h"
#include "status/shared/statustext.h"

namespace statcore {

using namespace platform;

namespace {

namespace swm = qzstatus::swm;

// Status codes, icon selectors, uiparts texts and the printer pictures of
// the records the rules send, with the one detail entry (uiparts text and
// picture) that goes with each state, so that the detail page shows it and
// its buttons stay off; inks out and errors send details of their own (0).
struct Shown {
  int32_t code, icon, text, picture;
  int32_t detailText = 0, detailPicture = 0;
};
constexpr Shown kChecking{2, 4004, 6008, 2001, 6107, 2001};
constexpr Shown kReady{10, 4004, 6000, 2001, 6104, 2001};
constexpr Shown kPrinting{11, 4004, 6001, 2002, 6105, 2002};
// Inks low: the texts point to where the model's window shows the ink, by
// the layout kind of its pages: the Ink page (kinds 2 to 4), the Ink frame
// of the photo printers' status page (kind 0), or nowhere (kind 1, a page
// without ink pictures, also the window's page for a model it does not
// know). No ink names follow them: the window adds names to this code's
// text, and only the names of inks that are out are sent.
constexpr Shown kLow{60, 4005, 6002, 2003, 6106, 2003};
constexpr Shown kLowInkFrame{60, 4005, 6009, 2003, 6110, 2003};
constexpr Shown kLowNoInkShown{60, 4005, 6010, 2003, 6111, 2003};
const Shown& LowFor(const char* driver) {
  const qzstatus::CatalogueModel* m = driver != nullptr ? qzstatus::CatalogueByDisplayName(driver) : nullptr;
  const int kind = m != nullptr ? m->layoutKind : 1;
  return kind == 0 ? kLowInkFrame : kind == 1 ? kLowNoInkShown : kLow;
}
// Inks out use 60, the code at which the window scans the ink names it was
// sent (so the ink page marks them out) and shows them after the text.
constexpr Shown kOut{60, 4006, 6003, 2004};
constexpr Shown kError{24, 4006, 6004, 2004};
constexpr Shown kNotAnswering{5, 4006, 6005, 2004, 6108, 2004};
constexpr Shown kMismatch{6, 4006, 6006, 2004, 6109, 2004};

// The single inks, by their bit in the ink mask, with their names as
// uiparts' strings 8200 to 8206 give them (the window compares with those; a
// test holds the two equal), in the order the names are listed.
struct InkName {
  int32_t bit;
  const char* name;
};
constexpr InkName kInks[] = {{0x1, "Black"},          {0x8, "Yellow"},      {0x10, "Magenta"}, {0x20, "Cyan"},
                             {0x40, "Photo Magenta"}, {0x80, "Photo Cyan"}, {0x100, "Gray"}};

// The ink codes of a status text: a warning 0x15XY in DWS is an ink that runs
// low, an error 0x16XY in DOC (the third item of each three) an ink that is
// out, XY naming the ink or cartridge: its bit in the ink mask and the inks
// named when it is out. 0x1560 to 0x1562 are the large-tank model's further
// cartridge states (warnings only); XY 0x90 is an ink the printer does not
// name. These are the codes prnroster's list counts as ink low and ink out.
struct InkCode {
  int32_t xy, bit, named;
};
constexpr InkCode kInkCodes[] = {
    {0x00, 0x1, 0x1},                  // black
    {0x01, 0x2, 0x1},                  // the second black
    {0x10, 0x4, 0x20 | 0x10 | 0x8},    // the colour cartridge
    {0x11, 0x20, 0x20},                // cyan
    {0x12, 0x10, 0x10},                // magenta
    {0x13, 0x8, 0x8},                  // yellow
    {0x20, 0x400, 0x80 | 0x40 | 0x8},  // the photo colour cartridge
    {0x21, 0x80, 0x80},                // photo cyan
    {0x22, 0x40, 0x40},                // photo magenta
    {0x23, 0x100, 0x100},              // gray
    {0x24, 0x200, 0x1},                // the black cartridge of the photo set
    {0x60, 0x800, 0},                  // large tank: black states
    {0x61, 0x1000, 0},
    {0x62, 0x2000, 0},  // large tank: colour state
    {0x90, 0, 0},       // an ink not named
};
const InkCode* FindInkCode(int32_t value, int32_t base) {
  if ((value & 0xFF00) != base) return nullptr;
  for (const InkCode& c : kInkCodes) {
    if (c.xy == (value & 0xFF) && (base == 0x1500 || c.xy < 0x60 || c.xy == 0x90)) return &c;
  }
  return nullptr;
}

// A list item's value as the status text codes it: a code word of the
// key's table, else at most five hexadecimal digits (anything else 0), kept
// to 16 bits; "UK" (unknown) is -1.
int32_t ItemValue(std::string_view item, bool docState) {
  if (item == "NO") return 0;
  if (item == "UK") return -1;
  if (docState && item == "OF") return 1;
  if (docState && item == "DS") return 2;
  if (item.size() > 5) return 0;
  int32_t v = 0;
  for (char c : item) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) return 0;
    v = v * 16 + d;
  }
  v &= 0xFFFF;
  return v == 0xFFFF ? -1 : v;
}

// The ports the rules know: reported to the window (by the shown-port rule
// or a job start), and requested (shown by a request of the window's own:
// the record 576 or SetStatMode). Port names compare exactly, as the
// window's records do.
struct Known {
  std::mutex lock;
  std::set<std::string> reported, requested;
};
Known& TheKnownPorts() {
  static Known known;
  return known;
}

std::vector<std::string_view> Items(std::string_view value) {
  std::vector<std::string_view> out;
  while (!value.empty()) {
    const size_t comma = value.find(',');
    out.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

class Sender {
 public:
  Sender(HWND window, const RuleCall& call) : window_(window), pair_{call.port, call.driver} {}
  void Send(UINT message, WPARAM w, LPARAM l) { SendMessageA(window_, message, w, l); }
  LPARAM Pair() { return reinterpret_cast<LPARAM>(&pair_); }
  LPARAM Port() { return reinterpret_cast<LPARAM>(pair_.port); }
  const char* Driver() const { return pair_.driver; }
  void Post(UINT message, WPARAM w, LPARAM l) { PostMessageA(window_, message, w, l); }
  void Record(UINT message, std::initializer_list<int32_t> words) {
    std::array<uint8_t, qzstatus::kStatusRecordSize> r{};
    size_t i = 0;
    for (int32_t w : words) common::StoreLe32(common::FirstMut<4>(r, 4 * i++), static_cast<uint32_t>(w));
    Send(message, reinterpret_cast<WPARAM>(r.data()), Pair());
  }
  void Status(const Shown& s) {
    Record(swm::kStatusRecord, {s.code, s.icon, s.text, s.picture});
    if (s.detailText != 0) {
      Record(swm::kDetailRecord, {s.code, s.icon, 0, 0, 1, s.detailText, 0, 0, 0, s.detailPicture});
    }
  }

 private:
  HWND window_;
  QzsNamesPair pair_;
};

std::string_view Value(const qzstatus::StatusFields& f, const char* key) {
  for (size_t i = 0; i < qzstatus::kStatusKeys.size(); ++i) {
    if (std::string_view(qzstatus::kStatusKeys[i]) == key) {
      return std::string_view(reinterpret_cast<const char*>(f.values[i].data()), f.lengths[i]);
    }
  }
  return {};
}

void StatusData(Sender& s, common::Bytes text) {
  qzstatus::StatusFields fields;
  qzstatus::ParseStatusFields(&fields, text);
  // Cartridges: BK black, CL colour, PB photo, in slot order.
  const std::vector<std::string_view> carts = Items(Value(fields, "CHD"));
  for (int slot = 0; slot < 2; ++slot) {
    const std::string_view c = slot < static_cast<int>(carts.size()) ? carts[slot] : std::string_view();
    QzsSlotKind kind{slot, c == "BK" ? 3 : c == "CL" ? 1 : c == "PB" ? 2 : 0};
    s.Send(swm::kCartridgeKind, reinterpret_cast<WPARAM>(&kind), s.Port());
  }
  // DWS: the warnings up to the first 0; the ink codes among them are the
  // inks that run low.
  int32_t low = 0;
  for (std::string_view item : Items(Value(fields, "DWS"))) {
    const int32_t v = ItemValue(item, false);
    if (v == 0) break;
    if (const InkCode* c = FindInkCode(v, 0x1500)) low |= c->bit;
  }
  // DOC: the error of each three items, up to the first 0 or unknown one;
  // ink codes are inks that are out, any other code is a printer error.
  // The names of the inks out follow the order of their codes.
  int32_t out = 0, named = 0, docError = 0;
  bool anyOut = false;
  std::string names;
  const std::vector<std::string_view> doc = Items(Value(fields, "DOC"));
  for (size_t i = 2; i < doc.size(); i += 3) {
    const int32_t v = ItemValue(doc[i], true);
    if (v == 0 || v == -1) break;
    const InkCode* c = FindInkCode(v, 0x1600);
    if (c == nullptr) {
      if (docError == 0) docError = v;
      continue;
    }
    anyOut = true;
    out |= c->bit;
    for (const InkName& ink : kInks) {
      if ((c->named & ink.bit) == 0 || (named & ink.bit) != 0) continue;
      named |= ink.bit;
      if (!names.empty()) names += ", ";
      names += ink.name;
    }
  }
  if (!names.empty()) names = "(" + names + ")";
  // The mask holds the inks that are out as well as those low: the window
  // marks a tank whose ink is also named out as out, and a cartridge shown
  // by its levels alone as low.
  const int32_t mask = low | out;
  char buffer[256] = {0};
  names.copy(buffer, sizeof buffer - 1);
  s.Send(swm::kInkNames, reinterpret_cast<WPARAM>(buffer), s.Pair());
  s.Send(swm::kInkInfoFlag, 1, s.Pair());
  s.Send(swm::kInkMask, static_cast<WPARAM>(mask), s.Pair());
  // The record: an error (DSC's first value, else DOC's), then inks out,
  // then inks low, then the state (DBS other than "NO": busy).
  const std::vector<std::string_view> dsc = Items(Value(fields, "DSC"));
  const int32_t dscCode = dsc.empty() ? 0 : ItemValue(dsc[0], false);
  const int32_t code = dscCode != 0 && dscCode != -1 ? dscCode : docError;
  const std::string_view state = Value(fields, "DBS");
  if (code != 0) {
    s.Send(swm::kErrorCode, static_cast<WPARAM>(code), s.Pair());
    s.Status(kError);
    s.Record(swm::kDetailRecord, {kError.code, kError.icon, 0, 0, 2, 6100, 6102, 0, 0, 2101, 2102});
  } else if (anyOut) {
    s.Status(kOut);
    s.Record(swm::kDetailRecord, {61, kOut.icon, 0, 0, 1, 6101, 0, 0, 0, 2103});
  } else if (low != 0) {
    s.Status(LowFor(s.Driver()));
  } else {
    s.Status(!state.empty() && state != "NO" ? kPrinting : kReady);
  }
}

void Report(Sender& s) {
  s.Send(swm::kPortSeen, 0, s.Pair());
  s.Send(swm::kPrinterMenu, 1, s.Port());
  s.Send(swm::kSelectPort, 0, s.Pair());
  s.Send(swm::kInkPageFlag, 1, s.Pair());
}

// The language monitor starts a job: the port is reported when the window
// does not know it yet, the language monitor takes over the port's reports
// (the window then stops treating it as watched), and the job's state, the
// cancel button and the gauge at 0 are shown.
void JobStart(Sender& s, const std::string& port) {
  bool report = false;
  {
    std::lock_guard<std::mutex> guard(TheKnownPorts().lock);
    report = TheKnownPorts().reported.insert(port).second;
  }
  if (report) Report(s);
  static const uint8_t kNote[] = {'p', 'r', 'i', 'n', 't', 'i', 'n', 'g'};
  QzsDataRef note{kNote, static_cast<int32_t>(sizeof kNote)};
  s.Send(swm::kLmDataStop, reinterpret_cast<WPARAM>(&note), s.Port());
  s.Status(kPrinting);
  s.Send(swm::kCancelButton, 0, s.Port());
  s.Send(swm::kProgress, 0, s.Port());
  s.Send(swm::kCount, 0, s.Port());
  s.Send(swm::kGaugeVisible, 1, s.Port());
  s.Send(swm::kShowWindow, 1, s.Port());
}

// "percent" or "percent,pages", each decimal; a percent outside 0 to 100
// or anything else changes nothing.
void JobProgress(Sender& s, common::Bytes block) {
  const std::string text(reinterpret_cast<const char*>(block.data()), block.size());
  const std::vector<std::string_view> parts = Items(text);
  auto number = [](std::string_view v, int32_t* out) {
    if (v.empty() || v.size() > 9) return false;
    int32_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
  };
  int32_t percent = 0, pages = 0;
  if (parts.empty() || parts.size() > 2 || !number(parts[0], &percent) || percent > 100) return;
  if (parts.size() == 2 && !number(parts[1], &pages)) return;
  s.Send(swm::kProgress, static_cast<WPARAM>(percent), s.Port());
  if (parts.size() == 2) s.Send(swm::kCount, static_cast<WPARAM>(pages), s.Port());
}

// The job ended: gauge and cancel button go. A requested port gets both
// job-end halves (A, then B: the window restarts its watch through its
// close timer). A port the rules reported only for the job leaves the list,
// or, when the window has no requested port at all, the window closes.
void JobEnd(Sender& s, const std::string& port) {
  s.Send(swm::kGaugeVisible, 0, s.Port());
  s.Send(swm::kCancelButton, 1, s.Port());
  s.Status(kReady);
  bool requested = false, anyRequested = false;
  {
    std::lock_guard<std::mutex> guard(TheKnownPorts().lock);
    requested = TheKnownPorts().requested.count(port) != 0;
    anyRequested = !TheKnownPorts().requested.empty();
    if (!requested) TheKnownPorts().reported.erase(port);
  }
  if (requested) {
    s.Send(swm::kJobEndA, 0, s.Pair());
    s.Send(swm::kJobEndB, 0, s.Port());
  } else if (anyRequested) {
    s.Send(swm::kRemovePort, 0, s.Port());
  } else {
    s.Post(swm::kCloseTimer, 0, 0);
  }
}

}  // namespace

void ForgetKnownPorts() {
  std::lock_guard<std::mutex> guard(TheKnownPorts().lock);
  TheKnownPorts().reported.clear();
  TheKnownPorts().requested.clear();
}

uint32_t CurrentJobOfPort(const char* port) {
  if (port == nullptr) return 0;
  uint32_t needed = 0, count = 0;
  std::vector<uint8_t> buffer(4096);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), static_cast<uint32_t>(buffer.size()), &needed,
                     &count)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    buffer.assign(needed, 0);
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return 0;
  }
  std::vector<std::string> printers;
  const auto* rows = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (uint32_t i = 0; i < count; ++i) {
    if (rows[i].pPortName != nullptr && rows[i].pPrinterName != nullptr &&
        common::EqualNoCaseAscii(rows[i].pPortName, port)) {
      printers.emplace_back(rows[i].pPrinterName);
    }
  }
  for (const SpoolJob& job : ListSpoolJobs()) {
    for (const std::string& p : printers) {
      if (common::EqualNoCaseAscii(job.printer, p)) return job.id;
    }
  }
  return 0;
}

int64_t ApplyOwnRules(HWND window, const RuleCall& call) {
  const std::string_view name(call.name);
  if (name == "GetJobID") return CurrentJobOfPort(call.port);
  if (name == "SetStatMode" && call.port != nullptr) {
    std::lock_guard<std::mutex> guard(TheKnownPorts().lock);
    TheKnownPorts().requested.insert(call.port);
    return 0;
  }
  // The window closed the port: it is neither requested nor reported any
  // more (a later job on it reports it anew, and a job of a port reported
  // only for itself closes a window that has no requested port left).
  if (name == "StatPortClose" && call.port != nullptr) {
    std::lock_guard<std::mutex> guard(TheKnownPorts().lock);
    TheKnownPorts().requested.erase(call.port);
    TheKnownPorts().reported.erase(call.port);
    return 0;
  }
  if (window == nullptr || name != "StatusAnalysis" || call.record == nullptr || call.port == nullptr) return 0;
  const common::Bytes record(call.record, call.length);
  std::optional<qzstatus::SlotMessageView> view = qzstatus::ParseSlotMessage(record);
  if (!view) return 0;
  Sender s(window, call);
  const std::string port(call.port);
  switch (view->code) {
    case 512 + 64:  // the port is shown
    {
      std::lock_guard<std::mutex> guard(TheKnownPorts().lock);
      TheKnownPorts().reported.insert(port);
      TheKnownPorts().requested.insert(port);
    }
      Report(s);
      s.Status(kChecking);
      break;
    case qzstatus::lmjob::kJobStart: JobStart(s, port); break;
    case qzstatus::lmjob::kProgress: JobProgress(s, view->block); break;
    case qzstatus::lmjob::kJobEnd: JobEnd(s, port); break;
    case qzstatus::analysis::kStatusData: StatusData(s, view->block); break;
    case qzstatus::analysis::kNoAnswer:
    case qzstatus::analysis::kNoReply:
    case qzstatus::analysis::kNoAnswerUsb: s.Status(kNotAnswering); break;
    case qzstatus::analysis::kModelMismatch: s.Status(kMismatch); break;
    default: break;
  }
  return 0;
}

}  // namespace statcore
