// What statcore reports for a port: its status record (A) and detail record
// (B), its cartridge kinds and its ink mask, stored in the port's record.
// The page shown is refreshed only when what it shows changed, so that a
// status that repeats does not make the window flicker.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/ui/window.h"
#include "status/shared/catalogue.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/inkstate.h"

namespace inkwatch {

using namespace platform;

namespace {

using Record = std::array<uint8_t, qzstatus::kStatusRecordSize>;

// Stores what statcore reports for a port in that port's record, and refreshes the display only
// for the current port when the selected tab shows something that changed. Records are fixed-size
// byte arrays read as little-endian 32-bit words through RecordWord. Word 1 is the code the
// handlers compare to decide whether anything changed. PackInkMask turns an ink mask into tank or
// cartridge slots, depending on layout kind and model group flags, and OnInkMask stores the
// result.
constexpr int kTabStatus = 0;
constexpr int kTabDetail = 1;
constexpr int kTabInk = 2;
constexpr int kMaxDetails = 4;

// Codes 60, 61 and 94 concern the ink list.
bool InkListCode(int32_t c) { return c == 60 || c == 61 || c == 94; }

// from must hold at least kStatusRecordSize bytes, since a full record is copied.
void StoreRecord(Record* to, const uint8_t* from) { std::memcpy(to->data(), from, to->size()); }

bool IsCurrent(const MonitoredPort* r) { return TheInkwatch().current == r; }

bool WindowEnabled() { return TheInkwatch().statusWindow != nullptr && IsWindowEnabled(TheInkwatch().statusWindow); }

void RepaintPage() {
  if (TheInkwatch().currentPage != nullptr) InvalidateRect(TheInkwatch().currentPage, nullptr, true);
}

// The detail index stays below the entry count (at most 4).
void ClampDetailIndex(MonitoredPort* r) {
  // Example: word 5 = 7 and detailIndex 5 give count 4, so the index becomes 3. A count of 0 only
  // fixes a negative index.
  const int32_t count = std::clamp<int32_t>(RecordWord(r->recordB, 5), 0, kMaxDetails);
  if (count > 0 && r->detailIndex >= count) r->detailIndex = count - 1;
  if (r->detailIndex < 0) r->detailIndex = 0;
}

// Packs the set bits of `order` into slots [first, first + limit).
void PackBits(int32_t mask, std::initializer_list<int32_t> order, std::array<int32_t, 6>* slots, size_t* next,
              size_t end) {
  // next is shared, so a later call continues after the slots filled here. Example: mask 0x28 with
  // order {0x8, 0x20, 0x10} fills 0x8, then 0x20.
  for (int32_t bit : order) {
    if (*next >= end) return;
    if ((mask & bit) != 0) (*slots)[(*next)++] = bit;
  }
}

}  // namespace

int32_t RecordWord(const Record& record, int word) {
  // Words are numbered from 1, and an out-of-range word reads as 0. For example, word 2 is bytes 4
  // to 7.
  if (word < 1 || word > static_cast<int>(qzstatus::kStatusRecordWords)) return 0;
  return static_cast<int32_t>(common::LoadLe32(common::First<4>(record, static_cast<size_t>(word - 1) * 4)));
}

void ScanInkNames(MonitoredPort* r) {
  const InkOut out = ScanInkNameList(r->inkNames);
  r->inkOutFlags = out.flags;
  r->inkOutCount = out.count;
}

InkSlots PackInkMask(int32_t m, int layoutKind, uint32_t groups, int32_t largeInkTank) {
  InkSlots s;
  if (layoutKind == 0) {
    // Tanks 1-3 from the colour bits, tanks 4-6 from the rest (three at most).
    size_t next = 0;
    PackBits(m, {0x8, 0x20, 0x10}, &s.tanks, &next, 3);
    // The second group always starts at tank 4. Example: m = 0xB gives tanks {0x8, 0, 0, 0x1, 0x2,
    // 0}.
    next = 3;
    PackBits(m, {0x40, 0x1, 0x2, 0x100, 0x80}, &s.tanks, &next, 6);
    return s;
  }
  if (layoutKind == 2 || (groups & qzstatus::kGroupInkMaskToTanks) != 0) {
    size_t next = 0;
    if ((groups & qzstatus::kGroupTanksGrayFirst) != 0) {
      PackBits(m, {0x100, 0x2, 0x1, 0x80, 0x40}, &s.tanks, &next, 6);
      PackBits(m, {0x20, 0x10, 0x8}, &s.tanks, &next, 6);
    } else {
      PackBits(m, {0x80, 0x100, 0x2, 0x1, 0x40}, &s.tanks, &next, 6);
      PackBits(m, {0x10, 0x20, 0x8}, &s.tanks, &next, 6);
    }
    return s;
  }
  // Cartridge models: slot A and B. The large-tank model counts a low ink
  // only for a tank that is not a large one.
  const bool large = (groups & qzstatus::kGroupLargeTank) != 0;
  // A negative largeInkTank is read as no large tanks.
  const int32_t lt = largeInkTank < 0 ? 0 : largeInkTank;
  auto& a = s.cartridges[0];
  auto& b = s.cartridges[1];
  const bool black = large ? (((m & 0x1) != 0 && (lt & 0x1) == 0) || ((m & 0x2) != 0 && (lt & 0x2) == 0) ||
                              (m & 0x800) != 0 || (m & 0x1000) != 0)
                           : (m & 0x3) != 0;
  if (black) a = 1;
  const bool colour = large ? (((m & 0x4) != 0 && (lt & 0x4) == 0) || (m & 0x2000) != 0) : (m & 0x4) != 0;
  // The colour cartridge takes slot A when it is empty, else slot B. Example without the
  // large-tank group: m = 0x5 gives A = 1 and B = 4.
  if (colour) (a == 0 ? a : b) = 4;
  // 0x200 overwrites slot A whatever was set before.
  if ((m & 0x200) != 0) a = 0x200;
  if ((m & 0x400) != 0) (a == 0 ? a : b) = 0x400;
  return s;
}

void OnStatusRecord(const uint8_t* n, const QzsNamesPair* pair) {
  MonitoredPort* r = pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
  if (r == nullptr || n == nullptr) return;
  // The code is the record's first little-endian word, the same word RecordWord(…, 1) reads.
  const int32_t c = static_cast<int32_t>(common::LoadLe32(common::First<4>(common::Bytes(n, 4), 0)));
  // The ink names: a code outside the ink list forgets them.
  if (!InkListCode(c)) {
    r->inkNames[0] = '\0';
    r->previousInkNames[0] = '\0';
    ScanInkNames(r);
  } else if (c != 94) {
    ScanInkNames(r);
  }
  const int tab = SelectedTab();
  // On the detail tab the record is stored without any refresh.
  if (tab == kTabDetail) {
    StoreRecord(&r->recordA, n);
    return;
  }
  const bool sameCode = c == RecordWord(r->recordA, 1);
  if (tab == kTabInk) {
    // On the ink tab an unchanged code returns before storing, unless an ink-list code arrives
    // with names that differ from those last shown.
    if (sameCode && !(InkListCode(c) && std::strcmp(r->inkNames, r->previousInkNames) != 0)) return;
  } else if (tab == kTabStatus && sameCode) {
    StoreRecord(&r->recordA, n);
    if (!InkListCode(c)) return;
    // A repeated ink-list code on the status tab still refreshes below, with the names it shows
    // remembered.
    std::memcpy(r->previousInkNames, r->inkNames, sizeof r->previousInkNames);
  }
  StoreRecord(&r->recordA, n);
  if (!IsCurrent(r)) return;
  RefreshStatusText();
  if (InkListCode(c)) std::memcpy(r->previousInkNames, r->inkNames, sizeof r->previousInkNames);
  const int32_t icon = RecordWord(r->recordA, 2);
  // For these two icon values the window is shown, if it is enabled.
  if ((icon == 4005 || icon == 4006) && WindowEnabled()) ShowStatusWindow(8);
  if (tab == kTabInk) RepaintPage();
}

void OnDetailRecord(const uint8_t* n, const QzsNamesPair* pair) {
  MonitoredPort* r = pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
  if (r == nullptr || n == nullptr) return;
  Record incoming;
  StoreRecord(&incoming, n);
  // A detail record with word 5 at 0 is dropped entirely.
  if (RecordWord(incoming, 5) == 0) return;
  const bool sameCode = RecordWord(incoming, 1) == RecordWord(r->recordB, 1);
  // A new code starts the detail entries again from the first one.
  if (!sameCode) r->detailIndex = 0;
  r->recordB = incoming;
  ClampDetailIndex(r);
  // A repeated code, or the status tab, updates only the window icon of the current port.
  if (sameCode || SelectedTab() == kTabStatus) {
    if (IsCurrent(r)) UpdateWindowIcon();
    return;
  }
  if (!IsCurrent(r)) return;
  RefreshStatusText();
  const int32_t icon = RecordWord(r->recordB, 2);
  if ((icon == 4005 || icon == 4006) && WindowEnabled()) ShowStatusWindow(8);
}

void OnCartridgeKind(const QzsSlotKind* slotKind, const char* port) {
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr || slotKind == nullptr) return;
  // Any nonzero slot maps to the second cartridge.
  const int slot = slotKind->slot == 0 ? 0 : 1;
  const bool changed = r->cartridgeKinds[slot] != slotKind->kind;
  r->cartridgeKinds[slot] = slotKind->kind;
  if (!changed || !IsCurrent(r)) return;
  const int tab = SelectedTab();
  // The status tab updates one slot's text, the ink tab refreshes and rebuilds the page, and the
  // detail tab shows nothing.
  if (tab == kTabStatus) {
    SetCartridgeText(slot, slotKind->kind);
  } else if (tab == kTabInk) {
    RefreshStatusText();
    CreatePageDialog();
  }
}

void OnInkMask(int32_t mask, const QzsNamesPair* pair) {
  MonitoredPort* r = pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
  if (r == nullptr) return;
  // pair is known to be non-null here from the check above. A missing driver falls back to the
  // record's own.
  const char* driver = pair->driver != nullptr ? pair->driver : r->driver;
  const ModelEntry* model = FindModelEntry(driver);
  const uint32_t groups = model != nullptr && model->catalogue != nullptr ? model->catalogue->groups : 0;
  // The large-tank model reads the LargeInkTank of this port's own printer.
  const int32_t large = (groups & qzstatus::kGroupLargeTank) != 0 ? qzstatus::ReadLargeInkTank(r->printer) : 0;
  const InkSlots slots = PackInkMask(mask, LayoutKindOf(driver), groups, large);
  // The slots are stored even when the mask repeats.
  r->tankSlots = slots.tanks;
  r->cartridgeSlots = slots.cartridges;
  const int tab = SelectedTab();
  const bool same = mask == r->inkMask;
  r->inkMask = mask;
  if (tab == kTabDetail || same || !IsCurrent(r)) return;
  if (tab == kTabInk) {
    RepaintPage();
  } else {
    // The status tab clears the ink note before repainting the ink pictures.
    if (TheInkwatch().currentPage != nullptr) SetDlgItemTextA(TheInkwatch().currentPage, ctl::kInkNote, "");
    RepaintInkPictures();
  }
}

}  // namespace inkwatch
