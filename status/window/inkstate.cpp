// The ink state: each tank's picture by the rule out, low, full or no
// information; the handlers that lay out the tanks of each kind of model;
// and the warning text built from the inks that are out and low.
#include "status/window/inkstate.h"

#include <string_view>

#include "platform/ui/resource.h"

namespace inkwatch {

using namespace platform;

namespace {

// uiparts strings.
constexpr uint16_t kInksOut = 1018;
constexpr uint16_t kInksLow = 1019;
constexpr uint16_t kInksFine = 1020;
constexpr uint16_t kNoCartridge = 1021;
constexpr uint16_t kCaptionBlack = 4544;
constexpr uint16_t kCaptionColour = 4545;
constexpr uint16_t kCaptionPhoto = 4546;

// There is one picture id per Tank value, in the enum's order, and PictureOf picks the field by
// state.
struct PictureSet {
  uint16_t out, low, full, none;
};
constexpr PictureSet kBlackWide{1072, 1073, 1074, 1126};
constexpr PictureSet kBlackNarrow{1075, 1076, 1077, 1127};
constexpr PictureSet kGrayWide{1078, 1079, 1080, 1126};
constexpr PictureSet kCyan{1087, 1088, 1089, 1127};
constexpr PictureSet kMagenta{1093, 1094, 1095, 1127};
constexpr PictureSet kYellow{1099, 1100, 1101, 1127};
constexpr PictureSet kPhotoCyan{1105, 1106, 1107, 1127};
constexpr PictureSet kPhotoMagenta{1111, 1112, 1113, 1127};
constexpr PictureSet kPhotoYellow{1117, 1118, 1119, 1127};

// An ink: its bits and its warning string.
struct Ink {
  // These are the bits ScanInkNameList sets for the ink's name. Low also compares each single bit
  // with the slot values. kBlack's 0x2 bit is only tested by Low, because the name scan sets 0x1
  // for black.
  uint32_t bits;
  uint16_t warning;
};
constexpr Ink kBlack{0x1 | 0x2, 8251};
constexpr Ink kYellowInk{0x8, 8252};
constexpr Ink kMagentaInk{0x10, 8253};
constexpr Ink kCyanInk{0x20, 8254};
constexpr Ink kPhotoMagentaInk{0x40, 8255};
constexpr Ink kPhotoCyanInk{0x80, 8256};
constexpr Ink kGrayInk{0x100, 8287};

enum class Tank { kOut, kLow, kFull, kNone };

// The zeroed buffer makes a failed load return an empty string. Passing max + 1 as the buffer size
// cuts the text to max characters; for example, a caption loaded with kCaptionMax is at most 63
// characters.
std::string LoadText(uint16_t id, size_t max) {
  char buffer[kInkTextMax + 1] = {0};
  LoadStringA(TheInkwatch().uiparts, id, buffer, static_cast<int>(std::min(max + 1, sizeof buffer)));
  return buffer;
}

// Only the part that fits under kInkTextMax is appended. For example, with 250 characters already
// held, only the first 5 characters of the text are added.
void AppendBounded(std::string* to, const std::string& text) {
  if (to->size() >= kInkTextMax) return;
  to->append(text, 0, kInkTextMax - to->size());
}

// Kinds 0, 4 and 8 count as no cartridge both in the no-cartridge test and in TwoCartridges.
bool KindEmpty(int32_t k) { return k == 0 || k == 4 || k == 8; }

class Builder {
 public:
  Builder(const MonitoredPort& r, const InkOut& out, InkState* st) : r_(r), out_(out), st_(st) {
    // noInfo_ and info_ are not complements. A set mask with a flag of 0, or mask -32768 with a
    // non-zero flag, makes both false. State then still tests out and low but ends in kNone
    // instead of kFull.
    noInfo_ = r.inkMask == -32768 && r.inkInfoFlag == 0;
    info_ = r.inkMask != -32768 && r.inkInfoFlag != 0;
  }

  // The full rule: out by name, low by the handler's test, full with
  // information, else no information.
  Tank State(uint32_t bits, bool cartridgeTest) const {
    if (noInfo_) return Tank::kNone;
    // The out test uses the names from the InkOut, and it comes before the low test, so an ink
    // that is both out and low shows as out.
    if ((out_.flags & bits) != 0) return Tank::kOut;
    // Each set bit of bits is tried from the lowest upward. The loop stops once bit passes bits,
    // or once the shift leaves 0. For example, bits 0x3 tests 1 and then 2.
    for (uint32_t bit = 1; bit != 0 && bit <= bits; bit <<= 1) {
      if ((bits & bit) != 0 && Low(static_cast<int32_t>(bit), cartridgeTest)) return Tank::kLow;
    }
    return info_ ? Tank::kFull : Tank::kNone;
  }
  // Low only: a cartridge slot equal to the value.
  Tank LowOnly(int32_t value) const {
    // LowOnly ignores the out flags, so tanks judged this way are never shown as out.
    if (noInfo_) return Tank::kNone;
    if (r_.cartridgeSlots[0] == value || r_.cartridgeSlots[1] == value) return Tank::kLow;
    return info_ ? Tank::kFull : Tank::kNone;
  }

  void Add(uint16_t control, const PictureSet& set, Tank t) { Put(control, PictureOf(set, t)); }
  // The placeholder (picture kNoTank, control 0) holds a place that is not painted until
  // DropPlaceholders removes it.
  void Placeholder() { Put(0, kNoTank); }
  void DropPlaceholders() {
    size_t w = 0;
    for (size_t i = 0; i < count_; ++i) {
      // The real entries keep their order. The freed entries are reset to picture 0, which ends
      // the list, and count_ shrinks so the next Put follows the last real entry.
      if (st_->tanks[i].picture != kNoTank) st_->tanks[w++] = st_->tanks[i];
    }
    for (size_t i = w; i < count_; ++i) st_->tanks[i] = TankEntry{};
    count_ = w;
  }
  // kFull and kNone add nothing. Warnings are appended in the order of the calls.
  void Append(uint16_t warning, Tank t) {
    if (t == Tank::kOut) AppendBounded(&st_->outList, LoadText(warning, kInkTextMax));
    if (t == Tank::kLow) AppendBounded(&st_->lowList, LoadText(warning, kInkTextMax));
  }
  // A tank whose warning goes with its picture.
  void Tank1(uint16_t control, const PictureSet& set, const Ink& ink, bool cartridgeTest = false) {
    const Tank t = State(ink.bits, cartridgeTest);
    Add(control, set, t);
    Append(ink.warning, t);
  }
  void Caption1(uint16_t id) { st_->caption1 = LoadText(id, kCaptionMax); }
  void Caption2(uint16_t id) { st_->caption2 = LoadText(id, kCaptionMax); }

 private:
  bool Low(int32_t bit, bool cartridgeTest) const {
    // With the cartridge test only the two cartridge slots are searched; otherwise the six tank
    // slots are. A slot matches only when it equals the single bit's value.
    if (cartridgeTest) return r_.cartridgeSlots[0] == bit || r_.cartridgeSlots[1] == bit;
    for (int32_t slot : r_.tankSlots) {
      if (slot == bit) return true;
    }
    return false;
  }
  static uint16_t PictureOf(const PictureSet& s, Tank t) {
    switch (t) {
      case Tank::kOut: return s.out;
      case Tank::kLow: return s.low;
      case Tank::kFull: return s.full;
      default: return s.none;
    }
  }
  void Put(uint16_t control, uint16_t picture) {
    // Entries past kMaxTanks are dropped. tanks holds one entry more, so the list always ends with
    // a picture-0 entry.
    if (count_ >= kMaxTanks) return;
    st_->tanks[count_++] = TankEntry{picture, control};
  }

  const MonitoredPort& r_;
  const InkOut& out_;
  InkState* st_;
  bool noInfo_ = false, info_ = false;
  size_t count_ = 0;
};

// The second cartridge (k1) fills the first entries, and the colour cartridge (k0 == 1) follows.
// An empty k1 leaves placeholders, which remain as unpainted entries unless k0 is 1.
void TwoCartridges(Builder& b, int32_t k0, int32_t k1, bool grayModel) {
  // The first cartridge's tanks, or hidden entries without it.
  if (k1 == 3) {
    if (grayModel) {
      // Add is used instead of Tank1 so that each warning is appended once, by the loop at the
      // end, even for inks whose cartridge is absent.
      b.Add(1151, kGrayWide, b.State(kGrayInk.bits, false));
      b.Add(1152, kBlackWide, b.State(kBlack.bits, false));
    } else {
      b.Add(1147, kBlackWide, b.State(kBlack.bits, false));
    }
    b.Caption1(kCaptionBlack);
  } else if (k1 == 2) {
    if (grayModel) {
      b.Add(1153, kPhotoCyan, b.State(kPhotoCyanInk.bits, false));
      b.Add(1154, kBlackNarrow, b.State(kBlack.bits, false));
      b.Add(1155, kPhotoMagenta, b.State(kPhotoMagentaInk.bits, false));
    } else {
      b.Add(1153, kBlackNarrow, b.State(kBlack.bits, false));
      b.Add(1154, kPhotoCyan, b.State(kPhotoCyanInk.bits, false));
      b.Add(1155, kPhotoMagenta, b.State(kPhotoMagentaInk.bits, false));
    }
    b.Caption1(kCaptionPhoto);
  } else if (KindEmpty(k1)) {
    b.Placeholder();
    if (grayModel) b.Placeholder();
  }
  // The colour cartridge takes the place of the hidden entries.
  if (k0 == 1) {
    b.DropPlaceholders();
    if (grayModel) {
      b.Add(1162, kMagenta, b.State(kMagentaInk.bits, false));
      b.Add(1163, kCyan, b.State(kCyanInk.bits, false));
    } else {
      b.Add(1162, kCyan, b.State(kCyanInk.bits, false));
      b.Add(1163, kMagenta, b.State(kMagentaInk.bits, false));
    }
    b.Add(1164, kYellow, b.State(kYellowInk.bits, false));
    b.Caption2(kCaptionColour);
  }
  // Every ink's warning, whatever the cartridges.
  if (grayModel) {
    // The order of this list sets the order of the names in the out and low lists. The gray model
    // lists magenta before cyan.
    for (const Ink& ink : {kGrayInk, kBlack, kPhotoCyanInk, kPhotoMagentaInk, kMagentaInk, kCyanInk, kYellowInk}) {
      b.Append(ink.warning, b.State(ink.bits, false));
    }
  } else {
    for (const Ink& ink : {kBlack, kPhotoCyanInk, kPhotoMagentaInk, kCyanInk, kMagentaInk, kYellowInk}) {
      b.Append(ink.warning, b.State(ink.bits, false));
    }
  }
}

void SixTanks(Builder& b, int32_t k0) {
  // Any kind other than 2 leaves no tanks and no caption, so only the no-information warning logic
  // at the end applies.
  if (k0 != 2) return;
  b.Caption1(kCaptionPhoto);
  b.Tank1(1156, kBlackNarrow, kBlack);
  b.Tank1(1157, kPhotoCyan, kPhotoCyanInk);
  b.Tank1(1158, kPhotoMagenta, kPhotoMagentaInk);
  b.Tank1(1159, kCyan, kCyanInk);
  b.Tank1(1160, kMagenta, kMagentaInk);
  b.Tank1(1161, kYellow, kYellowInk);
}

void OneCartridge(Builder& b, int32_t k0) {
  // Kinds other than 3, 1 and 2 leave the state without tanks or caption.
  if (k0 == 3) {
    b.Tank1(1146, kBlackWide, kBlack);
    b.Caption1(kCaptionBlack);
  } else if (k0 == 1) {
    b.Tank1(1147, kBlackWide, kBlack);
    b.Tank1(1148, kCyan, kCyanInk);
    b.Tank1(1149, kMagenta, kMagentaInk);
    b.Tank1(1150, kYellow, kYellowInk);
    b.Caption1(kCaptionColour);
  } else if (k0 == 2) {
    b.Tank1(1157, kBlackNarrow, kBlack);
    b.Tank1(1158, kPhotoCyan, kPhotoCyanInk);
    b.Tank1(1159, kPhotoMagenta, kPhotoMagentaInk);
    b.Tank1(1160, kYellow, kYellowInk);
    b.Caption1(kCaptionPhoto);
  }
}

void CartridgeLevels(Builder& b, int32_t k0) {
  if (k0 == 3) {
    const Tank t = b.LowOnly(1);
    b.Add(1146, kBlackWide, t);
    b.Append(8251, t);
    b.Caption1(kCaptionBlack);
  } else if (k0 == 2) {
    // Black is judged on bits 0x1 and 0x200 against the cartridge slots, and is out only through
    // 0x1, the name scan's black bit.
    b.Tank1(1147, kBlackWide, Ink{0x1 | 0x200, 8262}, true);
    // None of ScanInkNameList's bits is 0x400, so with a scanned InkOut these three tanks can only
    // be low, full or without information. One warning string covers all three.
    const Tank photo = b.State(0x400, true);
    b.Add(1148, kPhotoCyan, photo);
    b.Add(1149, kPhotoMagenta, photo);
    b.Add(1150, kPhotoYellow, photo);
    b.Append(8263, photo);
    b.Caption1(kCaptionPhoto);
  } else {
    // Every kind other than 3 and 2 comes here, including 1. Out names are ignored, and slot value
    // 1 marks black low while 4 marks the colour tanks low.
    const Tank black = b.LowOnly(1);
    b.Add(1147, kBlackWide, black);
    b.Append(8251, black);
    const Tank colour = b.LowOnly(4);
    b.Add(1148, kCyan, colour);
    b.Add(1149, kMagenta, colour);
    b.Add(1150, kYellow, colour);
    b.Append(8257, colour);
    b.Caption1(kCaptionColour);
  }
}

}  // namespace

bool FindInkLayout(const char* model, InkLayoutEntry* row) {
  const ModelEntry* m = FindModelEntry(model);
  if (m == nullptr || m->catalogue == nullptr) return false;
  const qzstatus::CatalogueModel& c = *m->catalogue;
  // Only layout kinds 2 to 4 with a handler get a row. Kind 2 maps to tank layout 2, and kinds 3
  // and 4 map to 1.
  if (c.layoutKind < 2 || c.layoutKind > 4 || c.handler == qzstatus::InkHandler::kNone) return false;
  row->nameId = c.nameId;
  row->tankLayout = static_cast<int16_t>(c.layoutKind == 2 ? 2 : 1);
  row->shownWithoutFlag = static_cast<int16_t>((c.groups & qzstatus::kGroupInkPageByFlag) != 0 ? 0 : 1);
  row->handler = c.handler;
  return true;
}

int FindInkName(const char* list, uint16_t nameId) {
  std::string_view l = list != nullptr ? std::string_view(list) : std::string_view();
  if (l.size() <= 2) return 0;  // empty, or nothing inside its two framing characters
  const std::string_view inner = l.substr(1, l.size() - 2);
  // The name must be longer than its two dropped trailing characters, or nothing matches.
  std::string name = LoadText(nameId, kInkTextMax);
  if (name.size() <= 2) return 0;
  name.resize(name.size() - 2);
  size_t at = 0;
  for (;;) {
    // For example, with inner "Black, Cyan" the comma is at 5, so "Black" is tried first. at then
    // becomes 7, no further comma is found, and "Cyan" is tried. Names must match exactly.
    const size_t comma = inner.find(',', at);
    const std::string_view entry = inner.substr(at, comma == std::string_view::npos ? inner.npos : comma - at);
    if (entry == name) return 1;
    // The next name starts after the comma and its blank; a comma at the
    // end ends the list.
    if (comma == std::string_view::npos || comma + 2 > inner.size()) return 0;
    at = comma + 2;
  }
}

InkOut ScanInkNameList(const char* list) {
  static constexpr std::pair<uint16_t, uint32_t> kNames[] = {{8200, 0x1},   {8201, 0x8},  {8202, 0x10}, {8203, 0x20},
                                                             {8206, 0x100}, {8204, 0x40}, {8205, 0x80}};
  InkOut out;
  // Each name found adds its bit and one to count. Black sets only 0x1.
  for (const auto& [id, bit] : kNames) {
    if (FindInkName(list, id) == 1) {
      out.flags |= bit;
      ++out.count;
    }
  }
  return out;
}

bool UpdateInkState(const MonitoredPort& r, const InkOut& out, InkState* st) {
  InkLayoutEntry row;
  if (!FindInkLayout(r.driver, &row)) return false;
  *st = InkState{};
  st->tankLayout = row.tankLayout;
  // The ink page follows the flag for some models: nothing while it is not set.
  if (r.inkPageFlag <= 0 && row.shownWithoutFlag == 0) return true;
  const int32_t k0 = r.cartridgeKinds[0], k1 = r.cartridgeKinds[1];
  // Layout 1 looks only at the first kind, with kind 10 also counting as empty. Layout 2 needs
  // both kinds empty. For example, k0 = 0 and k1 = 3 on layout 2 goes on to the handler.
  const bool noCartridge = row.tankLayout == 1 ? (KindEmpty(k0) || k0 == 10) : (KindEmpty(k0) && KindEmpty(k1));
  if (noCartridge) {
    st->warning = LoadText(kNoCartridge, kInkTextMax);
    return true;
  }
  Builder b(r, out, st);
  switch (row.handler) {
    case qzstatus::InkHandler::kTwoCartridges: TwoCartridges(b, k0, k1, false); break;
    case qzstatus::InkHandler::kGrayAndBlack: TwoCartridges(b, k0, k1, true); break;
    case qzstatus::InkHandler::kSixTanks: SixTanks(b, k0); break;
    case qzstatus::InkHandler::kOneCartridge: OneCartridge(b, k0); break;
    case qzstatus::InkHandler::kCartridgeLevels: CartridgeLevels(b, k0); break;
    default: break;
  }
  if (!st->outList.empty()) {
    // The out section ends with a line break, so the low section starts on its own line.
    // warningFlags records which sections were added.
    AppendBounded(&st->warning, LoadText(kInksOut, kInkTextMax) + "\r\n" + st->outList + "\r\n");
    st->warningFlags |= 1;
  }
  if (!st->lowList.empty()) {
    AppendBounded(&st->warning, LoadText(kInksLow, kInkTextMax) + "\r\n" + st->lowList);
    st->warningFlags |= 2;
  }
  // The fine text is shown only when no ink is listed and information is present. Otherwise, with
  // nothing listed, the warning stays empty.
  if (st->outList.empty() && st->lowList.empty() && r.inkMask != -32768 && r.inkInfoFlag != 0) {
    st->warning = LoadText(kInksFine, kInkTextMax);
  }
  return true;
}

}  // namespace inkwatch
