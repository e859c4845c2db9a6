// The status reply decoder: parse, code tables, slots and the four columns.
#include "status/roster/decoder.h"

#include <cstring>
#include <optional>

#include "common/text.h"

namespace roster {

namespace {

// One row of a code table: an item text and the value it decodes to.
struct Code {
  const char* text;
  int32_t value;
};

// The code tables; an item matches a row when it equals the row's text
// exactly (case-sensitive), in table order.
constexpr Code kDbsTable[] = {{"WU", 1}, {"SL", 2}, {"CL", 3}, {"CC", 4},    {"TP", 5},
                              {"DS", 6}, {"OB", 7}, {"NO", 0}, {"UK", 65535}};
constexpr Code kDwsTable[] = {{"NO", 0}, {"UK", 65535}};
constexpr Code kDocTable[] = {{"NO", 0}, {"OF", 1}, {"DS", 2}, {"UK", 65535}};
constexpr Code kDscTable[] = {{"NO", 0}, {"UK", 65535}};
// Several CHD codes share 32768, which the 16-bit slot holds as -32768. Unlike the other tables,
// UK decodes to 0 here.
constexpr Code kChdTable[] = {{"NO", 1},     {"SC", 2},     {"CL", 4},     {"LD", 16},    {"BK", 8},     {"PB", 256},
                              {"VC", 64},    {"VL", 128},   {"LS", 32},    {"PL", 32768}, {"MY", 32768}, {"MM", 32768},
                              {"MC", 32768}, {"MR", 32768}, {"MG", 32768}, {"MB", 32768}, {"UK", 0}};
constexpr Code kSpsKindTable[] = {{"K1", 1}, {"K2", 2}};
constexpr Code kOptTable[] = {{"ASF", 1}, {"NO", 0}, {"UK", 65535}};

// Linear scan that returns the first row whose text equals the item exactly, or nullopt when no
// row does.
template <size_t N>
std::optional<int32_t> Lookup(const Code (&table)[N], std::string_view item) {
  for (const Code& c : table) {
    if (item == c.text) return c.value;
  }
  return std::nullopt;
}

template <size_t N>
int16_t TableOrHex(const Code (&table)[N], std::string_view item) {
  std::optional<int32_t> v = Lookup(table, item);
  // Uses the table value, or else the item read as hex, kept to its low 16 bits. For example, "UK"
  // in the DWS table gives 65535 and so -1, "1500" gives 0x1500, and "XYZ" gives 0.
  return static_cast<int16_t>(static_cast<uint16_t>(v ? *v : HexItem(item)));
}

// kPidMax caps how much of a PID value is read. An item of kLongItem or more characters reads as 0
// and also ends a list in StoreList.
constexpr size_t kPidMax = 127;
constexpr size_t kLongItem = 6;

// The enum's order matches kKeyNames index by index; SplitKeys stores each value at its key's
// index.
enum Key { kPid, kDbs, kDws, kDoc, kDsc, kChd, kSps, kOpt, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"PID", "DBS", "DWS", "DOC", "DSC", "CHD", "SPS", "OPT"};

struct FoundKeys {
  std::array<std::optional<std::string_view>, kKeyCount> value;
};

// Splits the text into the known keys' values. Empty on a parse failure.
std::optional<FoundKeys> SplitKeys(std::string_view text) {
  FoundKeys found;
  bool any = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t colon = text.find(':', pos);
    if (colon == std::string_view::npos) break;
    // The key must be exactly three characters. Anything else, such as a leading space or a
    // two-letter key, fails the whole parse.
    if (colon != pos + 3) return std::nullopt;
    const std::string_view key = text.substr(pos, 3);
    int index = -1;
    for (int k = 0; k < kKeyCount; ++k) {
      if (key == kKeyNames[k]) index = k;
    }
    const size_t semicolon = text.find(';', colon + 1);
    if (index < 0) {
      // Another key: skipped to after its semicolon; one without a
      // semicolon ends the parse with what was found.
      if (semicolon == std::string_view::npos) break;
      pos = semicolon + 1;
      continue;
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    // The stored value excludes the colon and the semicolon and may be empty. A later occurrence
    // of the same key overwrites an earlier one.
    found.value[index] = text.substr(colon + 1, semicolon - colon - 1);
    any = true;
    pos = semicolon + 1;
  }
  // A text containing only unknown keys fails, the same as a text with no keys at all.
  if (!any) return std::nullopt;
  return found;
}

// The items of a listed key into its 51 slots (set to 0 first), each
// decoded by `decode` with its slot number. Returns the slot the last item
// went into, -1 when none did.
template <typename Decode>
int StoreList(std::string_view value, std::array<int16_t, kListSlots>* slots, Decode decode) {
  // Filling with 0 first means the slots after the last item read 0, which DwsContains and
  // DocContains treat as the end of the list.
  slots->fill(0);
  int last = -1;
  int slot = 0;
  size_t pos = 0;
  // At most 51 items are stored; any further items are ignored.
  while (pos < value.size() && slot < kListSlots) {
    const size_t comma = value.find(',', pos);
    const std::string_view item = value.substr(pos,
                                               comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    // A trailing comma adds no empty item, because pos then reaches the end. Two commas in a row
    // do give an empty item, which decodes like any other item (usually to 0).
    pos = comma == std::string_view::npos ? value.size() : comma + 1;
    // An item beginning "/" that a comma follows is skipped: it takes no
    // slot.
    if (!item.empty() && item[0] == '/' && comma != std::string_view::npos) continue;
    // last is set before the long-item check, so a long item counts as the last slot even though
    // it stores 0 and slot is not advanced.
    last = slot;
    if (item.size() >= kLongItem) {
      (*slots)[slot] = 0;
      break;
    }
    (*slots)[slot] = decode(item, slot);
    ++slot;
  }
  return last;
}

// Takes up to 127 characters and removes the commas. A leading "00" selects 512, anything else
// 256, and the digits after the first two are ORed in as hex. For example, "00,1A" becomes "001A",
// which gives 0x200 | 0x1A = 0x21A.
int16_t DecodePid(std::string_view value) {
  std::string digits;
  for (char c : value.substr(0, kPidMax)) {
    if (c != ',') digits.push_back(c);
  }
  int32_t v = digits.size() >= 2 && digits[0] == '0' && digits[1] == '0' ? 512 : 256;
  if (digits.size() > 2) v |= HexItem(std::string_view(digits).substr(2));
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// -1 means the key was missing from the text; 0 means the list was filled but this slot got no
// item.
bool IsAbsentOrZero(int16_t v) { return v == -1 || v == 0; }

// Cartridge type texts of the SPS list.
int CartridgeTypeString(int16_t type) {
  switch (type) {
    case 3: return 1315;
    case 4: return 1316;
    case 5: return 1317;
    case 8: return 1318;
    case 10: return 1319;
    case 13: return 1320;
    case 14: return 1321;
    case 15: return 1322;
    case 17: return 1323;
    case 44: return 1324;
    default: return 0;
  }
}

// Without a loader every string id gives empty text.
std::string Load(const ReplySink& sink, int id) {
  return sink.loadString != nullptr ? sink.loadString(sink.context, id) : std::string();
}

// One cartridge text from a CHD slot.
std::string CartridgeText(int16_t value, const ReplyFacts& facts, const ReplySink& sink) {
  if (value == 1) return Load(sink, 1410);
  static constexpr struct {
    int16_t value;
    const char* code;
  } kCodes[] = {{2, "SC"}, {4, "CL"}, {8, "BK"}, {16, "LD"}, {32, "LS"}, {64, "VC"}, {128, "VL"}, {256, "PB"}};
  for (const auto& c : kCodes) {
    if (c.value != value) continue;
    if (facts.inks != nullptr) {
      for (int i = 0; i < kInkNames; ++i) {
        const std::string_view name = common::BufferText(facts.inks[i].name, sizeof facts.inks[i].name);
        if (!name.empty() && common::EqualNoCaseAscii(name, c.code)) {
          return std::string(common::BufferText(facts.inks[i].text, sizeof facts.inks[i].text));
        }
      }
    }
    // Only one row can match the value, so the search stops here and falls through to 1411.
    break;
  }
  return Load(sink, 1411);
}

// A set bit in largeTankOption hides its code, so this returns false for it; every other code is
// allowed.
bool LargeTankAllows(const ReplyFacts& f, int16_t code) {
  switch (static_cast<uint16_t>(code)) {
    case 0x1500: return (f.largeTankOption & 1) == 0;
    case 0x1501: return (f.largeTankOption & 2) == 0;
    case 0x1510: return (f.largeTankOption & 4) == 0;
    default: return true;
  }
}

// Ranges are inclusive. On the large-tank model a hidden code is skipped, so DWS holding only
// 0x1500 with option bit 0 set gives false.
bool DwsHasAny(const StatusSlots& s, const ReplyFacts& f, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& [from, to] : ranges) {
    for (int v = from; v <= to; ++v) {
      const int16_t code = static_cast<int16_t>(v);
      if (f.largeTankModel && !LargeTankAllows(f, code)) continue;
      if (DwsContains(s, code)) return true;
    }
  }
  return false;
}

bool DocHasAny(const StatusSlots& s, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& [from, to] : ranges) {
    for (int v = from; v <= to; ++v) {
      if (DocContains(s, static_cast<int16_t>(v))) return true;
    }
  }
  return false;
}

// Checks run in priority order and the first error found wins with severity 4. With no error comes
// the warning at severity 2, and otherwise one of the severity-0 texts.
void StatusColumn(const StatusSlots& s, const ReplyFacts& f, const ReplySink& sink) {
  int code = 0, severity = 0;
  // Errors first.
  if (!IsAbsentOrZero(s.dsc[0])) {
    code = 1401;
  } else if (DocContains(s, 0x1000)) {
    code = 1402;
  } else if (DocContains(s, 0x1300) || DocContains(s, 0x1301)) {
    code = 1403;
  } else if (!IsAbsentOrZero(s.doc[2])) {
    code = 1405;
  }
  if (code != 0) {
    severity = 4;
  } else {
    // The warning: not with an unknown or empty DWS; the large-tank model
    // warns only for the codes it does not hide.
    bool warn = !(DwsContains(s, -1) || DwsContains(s, 0));
    if (warn && f.largeTankModel) {
      warn = DwsHasAny(s, f,
                       {{0x1500, 0x1501}, {0x1510, 0x1510}, {0x1560, 0x1562}, {0x1700, 0x1700}, {0x1900, 0x1900}});
    }
    if (warn) {
      code = 1407;
      severity = 2;
    } else if (s.dbs != 0) {
      code = 1415;
    } else if (s.pid != -1 && (s.pid & 0xFF) != 0) {
      code = 1408;
    } else {
      code = 1409;
    }
  }
  if (sink.putStatus != nullptr) sink.putStatus(sink.context, Load(sink, code), severity);
}

void CartridgeColumn(const StatusSlots& s, const ReplyFacts& f, const ReplySink& sink) {
  const std::string first = CartridgeText(s.chd[0], f, sink);
  std::string text = first;
  // With two cartridges, the second slot's text comes first, then " / ", then the first slot's
  // text.
  if (s.twoCartridges == 1) text = CartridgeText(s.chd[1], f, sink) + " / " + first;
  if (sink.putCartridge != nullptr) sink.putCartridge(sink.context, text);
}

std::string InkCell(const ReplySink& sink) {
  return sink.readInkCell != nullptr ? sink.readInkCell(sink.context) : std::string();
}

void InkColumn(const StatusSlots& s, const ReplyFacts& f, const ReplySink& sink) {
  auto set = [&](const std::string& text) {
    if (sink.setInk != nullptr) sink.setInk(sink.context, text);
  };
  // A DOC ink code shows 1404 and nothing else in this column is changed.
  if (DocHasAny(s, {{0x1600, 0x1601}, {0x1610, 0x1613}, {0x1620, 0x1625}, {0x1630, 0x1635}, {0x1690, 0x1690}})) {
    set(Load(sink, 1404));
    return;
  }
  // The cell is cleared only if it still shows 1404 and DOC was present in this reply. The DWS
  // check at the end works the same way for 1406.
  if (s.doc[2] != -1 && InkCell(sink) == Load(sink, 1404)) set(std::string());
  const bool counting =
      f.largeTankModel
          ? DwsHasAny(s, f,
                      {{0x1500, 0x1501},
                       {0x1510, 0x1513},
                       {0x1520, 0x1525},
                       {0x1530, 0x1535},
                       {0x1560, 0x1562},
                       {0x1590, 0x1590}})
          : DwsHasAny(s, f, {{0x1500, 0x1501}, {0x1510, 0x1513}, {0x1520, 0x1525}, {0x1530, 0x1535}, {0x1590, 0x1590}});
  if (counting) {
    set(Load(sink, 1406));
  } else if (s.dws[0] != -1 && InkCell(sink) == Load(sink, 1406)) {
    set(std::string());
  }
}

// A missing or -1 type gives 1326, 0 gives 1325, a known type gives its own string, and an unknown
// type gives empty text.
std::string TypeText(std::optional<int16_t> type, const ReplySink& sink) {
  if (!type || *type == -1) return Load(sink, 1326);
  if (*type == 0) return Load(sink, 1325);
  const int id = CartridgeTypeString(*type);
  return id != 0 ? Load(sink, id) : std::string();
}

void OtherColumn(const StatusSlots& s, const ReplySink& sink) {
  std::string text;
  // A missing OPT key reads -1, which falls through to the SPS branch.
  if (s.opt[0] == 0) {
    text = Load(sink, 1312);
  } else if (s.opt[0] == 1) {
    text = Load(sink, 1311);
  } else if (s.sps[0] == 1 || s.sps[0] == 2) {
    // Looks for kind n in the two kind/type pairs (sps[0], sps[1]) and (sps[2], sps[3]).
    auto type = [&](int16_t n) -> std::optional<int16_t> {
      if (s.sps[0] == n) return s.sps[1];
      if (s.sps[2] == n) return s.sps[3];
      return std::nullopt;
    };
    text = Load(sink, 1313) + TypeText(type(1), sink) + Load(sink, 1314) + TypeText(type(2), sink);
  }
  // If none of the branches applies, the column is set to empty text.
  if (sink.setOther != nullptr) sink.setOther(sink.context, text);
}

}  // namespace

// Five hex digits at most give 0xFFFFF, which fits an int32.
int32_t HexItem(std::string_view item) {
  if (item.size() >= kLongItem) return 0;
  int32_t v = 0;
  for (char c : item) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return 0;
    }
    v = v * 16 + d;
  }
  return v;
}

bool DecodeStatusSlots(std::string_view text, StatusSlots* slots) {
  std::optional<FoundKeys> found = SplitKeys(text);
  if (!found) return false;
  // Each call starts from fresh slots, and *slots is written only after the text has parsed.
  StatusSlots s;
  const auto& v = found->value;
  if (v[kPid]) s.pid = DecodePid(*v[kPid]);
  if (v[kDbs]) s.dbs = TableOrHex(kDbsTable, *v[kDbs]);
  if (v[kDws]) StoreList(*v[kDws], &s.dws, [](std::string_view i, int) { return TableOrHex(kDwsTable, i); });
  if (v[kDoc]) {
    StoreList(*v[kDoc], &s.doc, [](std::string_view i, int slot) {
      // DOC items come in threes. Every third slot (2, 5, 8, ...) holds a code read through the
      // DOC table; the other slots are plain hex.
      return slot % 3 == 2 ? TableOrHex(kDocTable, i) : static_cast<int16_t>(static_cast<uint16_t>(HexItem(i)));
    });
  }
  if (v[kDsc]) StoreList(*v[kDsc], &s.dsc, [](std::string_view i, int) { return TableOrHex(kDscTable, i); });
  if (v[kChd]) {
    const int last = StoreList(*v[kChd], &s.chd, [](std::string_view i, int) { return TableOrHex(kChdTable, i); });
    // last is 1 or more once a second slot has been reached, including when a long item lands
    // there.
    s.twoCartridges = last >= 1 ? 1 : 0;
  }
  if (v[kSps]) {
    StoreList(*v[kSps], &s.sps, [](std::string_view i, int slot) -> int16_t {
      // SPS items alternate. Even slots hold a kind, K1 or K2, with anything else read as 0; odd
      // slots hold a type read through the DWS table.
      if (slot % 2 == 0) return static_cast<int16_t>(Lookup(kSpsKindTable, i).value_or(0));
      return TableOrHex(kDwsTable, i);
    });
  }
  if (v[kOpt]) StoreList(*v[kOpt], &s.opt, [](std::string_view i, int) { return TableOrHex(kOptTable, i); });
  *slots = s;
  return true;
}

bool DocContains(const StatusSlots& s, int16_t value) {
  // Looks only at the code slots 2, 5, ..., 50 and stops at the first one that is 0 or -1.
  for (int i = 2; i < kListSlots; i += 3) {
    if (s.doc[i] == 0 || s.doc[i] == -1) return false;
    if (s.doc[i] == value) return true;
  }
  return false;
}

bool DwsContains(const StatusSlots& s, int16_t value) {
  // 0 also marks the end of the list, so searching for 0 instead asks whether the list begins with
  // 0, meaning it is empty or starts with NO.
  if (value == 0) return s.dws[0] == 0;
  for (int i = 0; i < kListSlots; ++i) {
    // Slots of -1 do not stop the search, so a -1 value is found at slot 0 whenever the DWS key is
    // missing.
    if (s.dws[i] == 0) return false;
    if (s.dws[i] == value) return true;
  }
  return false;
}

int DecodeStatusReply(std::string_view text, const ReplyFacts& facts, const ReplySink& sink) {
  if (text.empty()) return 0;
  StatusSlots slots;
  if (!DecodeStatusSlots(text, &slots)) return 0;
  StatusColumn(slots, facts, sink);
  CartridgeColumn(slots, facts, sink);
  // The cartridge and status columns are always set; ink and other are set only while the sink's
  // listOwner is true.
  if (sink.listOwner) {
    InkColumn(slots, facts, sink);
    OtherColumn(slots, sink);
  }
  return 1;
}

}  // namespace roster
