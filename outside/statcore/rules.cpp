// statcore's own rules (RULES.md): a port that is shown is reported to the
// window; portcourier's status text becomes the status record, the ink
// mask, the out inks by name and the cartridge kinds; portcourier's codes
// become records of their own.
#include "outside/statcore/rules.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "status/shared/records.h"
#include "status/shared/statcore_api.h"
#include "status/shared/statustext.h"

namespace statcore {

using namespace platform;

namespace {

namespace swm = qzstatus::swm;

// Status codes, icon selectors, uiparts texts and the printer pictures of
// the records the rules send.
struct Shown {
  int32_t code, icon, text, picture;
};
constexpr Shown kChecking{2, 4004, 6008, 2001};
constexpr Shown kReady{10, 4004, 6000, 2001};
constexpr Shown kPrinting{11, 4004, 6001, 2002};
constexpr Shown kLow{60, 4005, 6002, 2003};
constexpr Shown kOut{94, 4006, 6003, 2004};
constexpr Shown kError{24, 4006, 6004, 2004};
constexpr Shown kNotAnswering{5, 4006, 6005, 2004};
constexpr Shown kMismatch{6, 4006, 6006, 2004};

// The inks by the letters a status text names them with, and their names
// as uiparts' strings 8200 to 8206 give them (the window compares with
// those; a test holds the two equal).
struct InkLetter {
  const char* letters;
  int32_t bit;
  const char* name;
};
constexpr InkLetter kInks[] = {{"K", 0x1, "Black"},          {"Y", 0x8, "Yellow"},      {"M", 0x10, "Magenta"},
                               {"C", 0x20, "Cyan"},          {"PM", 0x40, "Photo Magenta"},
                               {"PC", 0x80, "Photo Cyan"}, {"G", 0x100, "Gray"}};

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
  void Record(UINT message, std::initializer_list<int32_t> words) {
    std::array<uint8_t, qzstatus::kStatusRecordSize> r{};
    size_t i = 0;
    for (int32_t w : words) common::StoreLe32(common::FirstMut<4>(r, 4 * i++), static_cast<uint32_t>(w));
    Send(message, reinterpret_cast<WPARAM>(r.data()), Pair());
  }
  void Status(const Shown& s) { Record(swm::kStatusRecord, {s.code, s.icon, s.text, s.picture}); }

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
  // Low inks into the mask, out inks by name.
  int32_t mask = 0;
  for (std::string_view ink : Items(Value(fields, "DWS"))) {
    for (const InkLetter& l : kInks) mask |= ink == l.letters ? l.bit : 0;
  }
  std::string out;
  for (std::string_view ink : Items(Value(fields, "DOC"))) {
    for (const InkLetter& l : kInks) {
      if (ink != l.letters) continue;
      if (!out.empty()) out += ", ";
      out += l.name;
    }
  }
  const std::string names = out.empty() ? std::string() : "(" + out + ")";
  char buffer[256] = {0};
  names.copy(buffer, sizeof buffer - 1);
  s.Send(swm::kInkNames, reinterpret_cast<WPARAM>(buffer), s.Pair());
  s.Send(swm::kInkInfoFlag, 1, s.Pair());
  s.Send(swm::kInkMask, static_cast<WPARAM>(mask), s.Pair());
  // The record: an error, then inks out, then inks low, then the state.
  const std::string_view error = Value(fields, "DSC");
  const int32_t code = error.empty() ? 0 : std::atoi(std::string(error).c_str());
  if (code != 0) {
    s.Send(swm::kErrorCode, static_cast<WPARAM>(code), s.Pair());
    s.Status(kError);
    s.Record(swm::kDetailRecord, {kError.code, kError.icon, 0, 0, 2, 6100, 6102, 0, 0, 2101, 2102});
  } else if (!out.empty()) {
    s.Status(kOut);
    s.Record(swm::kDetailRecord, {kOut.code, kOut.icon, 0, 0, 1, 6101, 0, 0, 0, 2103});
  } else if (mask != 0) {
    s.Status(kLow);
  } else {
    s.Status(Value(fields, "DBS") == "BUSY" ? kPrinting : kReady);
  }
}

}  // namespace

void ApplyOwnRules(HWND window, const RuleCall& call) {
  if (window == nullptr || std::string_view(call.name) != "StatusAnalysis" || call.record == nullptr ||
      call.port == nullptr) {
    return;
  }
  const common::Bytes record(call.record, call.length);
  std::optional<qzstatus::SlotMessageView> view = qzstatus::ParseSlotMessage(record);
  if (!view) return;
  Sender s(window, call);
  switch (view->code) {
    case 512 + 64:  // the port is shown
      s.Send(swm::kPortSeen, 0, s.Pair());
      s.Send(swm::kPrinterMenu, 1, s.Port());
      s.Send(swm::kSelectPort, 0, s.Pair());
      s.Send(swm::kInkPageFlag, 1, s.Pair());
      s.Status(kChecking);
      break;
    case 4096:
      StatusData(s, view->block);
      break;
    case 257:
    case 264:
    case 268:
      s.Status(kNotAnswering);
      break;
    case 287:
      s.Status(kMismatch);
      break;
    default:
      break;
  }
}

}  // namespace statcore
