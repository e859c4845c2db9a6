// The status and detail records of a port, its cartridge kinds and its ink
// mask (records.cpp): what is stored, what refreshes the page, and the
// mask packed into the tank and cartridge slots. Expected values are worked
// by hand from the rules each test names.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

class WindowRecords : public WindowTest {};

// ---- the ink mask into slots ----

struct MaskCase {
  const char* what;
  int32_t mask;
  int kind;
  // Bits from the qzstatus kGroup constants.
  uint32_t groups;
  // The printer's LargeInkTank value; -1 stands for absent and, per the last case, counts as 0.
  int32_t largeInkTank;
  std::array<int32_t, 6> tanks;
  std::array<int32_t, 2> cartridges;
};

// PackInkMask is called directly, without the window fixture; each case feeds a mask, a layout
// kind, group bits and a LargeInkTank value and compares both outputs.
TEST(InkMask, PackedByLayoutKindGroupAndLargeInkTank) {
  using qzstatus::kGroupInkMaskToTanks;
  using qzstatus::kGroupLargeTank;
  using qzstatus::kGroupTanksGrayFirst;
  // Kind 0 puts 0x8, 0x20, 0x10 in tanks 1-3 and at most three other bits in tanks 4-6, so 0x100
  // is dropped in case three. In cartridges black (0x1 or 0x2) becomes 1, colour 0x4 takes slot A
  // when alone, and 0x200 takes slot A, giving {0x200, 4} for 0x1 | 0x4 | 0x200. With
  // kGroupLargeTank a bit whose large tank LargeInkTank marks fitted is left out, so 0x1 with 0x1
  // gives {0, 0}.
  const MaskCase kCases[] = {
      {"kind 0: colour bits to tanks 1-3, others to 4-6", 0x8 | 0x1, 0, 0, 0, {0x8, 0, 0, 0x1, 0, 0}, {0, 0}},
      {"kind 0: all three colour bits in order", 0x10 | 0x20 | 0x8, 0, 0, 0, {0x8, 0x20, 0x10, 0, 0, 0}, {0, 0}},
      {"kind 0: at most three in tanks 4-6", 0x40 | 0x1 | 0x2 | 0x100, 0, 0, 0, {0, 0, 0, 0x40, 0x1, 0x2}, {0, 0}},
      {"kind 2: the first list, then the second", 0x1 | 0x8 | 0x80, 2, 0, 0, {0x80, 0x1, 0x8, 0, 0, 0}, {0, 0}},
      {"group S and T: T's lists",
       0x2 | 0x20 | 0x100,
       3,
       kGroupInkMaskToTanks | kGroupTanksGrayFirst,
       0,
       {0x100, 0x2, 0x20, 0, 0, 0},
       {0, 0}},
      {"group S without T", 0x10 | 0x20 | 0x100, 3, kGroupInkMaskToTanks, 0, {0x100, 0x10, 0x20, 0, 0, 0}, {0, 0}},
      {"cartridges: black then colour", 0x2 | 0x4, 1, 0, 0, {}, {1, 4}},
      {"cartridges: colour alone takes slot A", 0x4, 1, 0, 0, {}, {4, 0}},
      {"cartridges: 0x4 and 0x400", 0x4 | 0x400, 3, 0, 0, {}, {4, 0x400}},
      {"cartridges: 0x200 replaces slot A", 0x1 | 0x4 | 0x200, 1, 0, 0, {}, {0x200, 4}},
      {"large tank fitted for black: no black", 0x1, 4, kGroupLargeTank, 0x1, {}, {0, 0}},
      {"large tank fitted, with 0x200", 0x1 | 0x200, 4, kGroupLargeTank, 0x1, {}, {0x200, 0}},
      {"large tank: 0x2 without its large tank", 0x2, 4, kGroupLargeTank, 0x1, {}, {1, 0}},
      {"large tank: 0x800 counts as black", 0x800, 4, kGroupLargeTank, 0x3, {}, {1, 0}},
      {"large tank: colour fitted, 0x2000 still counts", 0x4 | 0x2000, 4, kGroupLargeTank, 0x4, {}, {4, 0}},
      {"large tank: colour fitted, 0x4 alone does not", 0x4, 4, kGroupLargeTank, 0x4, {}, {0, 0}},
      {"large tank: LargeInkTank absent (-1) counts as 0", 0x1, 4, kGroupLargeTank, -1, {}, {1, 0}},
  };
  for (const MaskCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Cases expecting {} for tanks require all six tanks zero, so cartridge kinds leave the tanks
    // empty.
    const inkwatch::InkSlots s = inkwatch::PackInkMask(c.mask, c.kind, c.groups, c.largeInkTank);
    EXPECT_EQ(s.tanks, c.tanks);
    EXPECT_EQ(s.cartridges, c.cartridges);
  }
}

// ---- records of a port ----

TEST_F(WindowRecords, AStatusCodeThatRepeatsIsStoredWithoutARefresh) {
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KC1");
  Select("USBPRN01:", "Tolvar KC1");
  ASSERT_EQ(TheInkwatch().current, r);
  // The pair picks the port whose names it carries; an unmatched pair is dropped, as checked
  // below.
  QzsNamesPair pair{"USBPRN01:", "Tolvar KC1"};
  Record first = MakeRecord({10, 4004, 6000, 1});
  SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(first.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ready.");
  // Same code 10 with word 3 moved from 6000 to 6001: stored, yet the message text is not redrawn.
  Record again = MakeRecord({10, 4004, 6001, 1});
  SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(again.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 3), 6001) << "stored";
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ready.") << "not refreshed";
  // Code 11 differs from the stored 10, so the page is redrawn.
  Record other = MakeRecord({11, 4004, 6001, 1});
  SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(other.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Printing.");
  // A null record and an unknown port change nothing.
  SendMessageA(StatusWindow(), swm::kStatusRecord, 0, reinterpret_cast<LPARAM>(&pair));
  // The unknown port is sent the code-10 record: had it been stored, word 1 would read 10, not 11.
  QzsNamesPair unknown{"LPT9:", "Tolvar KC1"};
  SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(first.data()),
               reinterpret_cast<LPARAM>(&unknown));
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 11);
}

struct RefreshCase {
  const char* what;
  bool detailRecord;  // SWM_DETAIL_RECORD, else SWM_STATUS_RECORD
  // Tab selected before the second send: 0 status, 1 detail, 2 ink, as the case names show.
  int tab;
  int32_t firstCode;
  // Ink names sent with kInkNames before the record; on the ink page an unchanged code 94 counts
  // as new only when the names change.
  const char* firstNames;
  int32_t secondCode;
  const char* secondNames;
  bool stored;  // the second record's icon selector is stored
  bool shown;   // the hidden window is shown (icon selector 4006 / 4005)
};

TEST_F(WindowRecords, ARecordRefreshesThePageByThePageShownAndItsCode) {
  const RefreshCase kCases[] = {
      {"status page, the same code: stored only", false, 0, 10, "", 10, "", true, false},
      {"status page, a new code", false, 0, 10, "", 24, "", true, true},
      {"status page, an ink code again", false, 0, 60, "(Cyan)", 60, "(Cyan)", true, true},
      {"detail page, a new code: stored only", false, 1, 10, "", 24, "", true, false},
      {"ink page, ink code 94 again, the same names: nothing", false, 2, 94, "(Cyan)", 94, "(Cyan)", false, false},
      {"ink page, ink code 94 again, other names", false, 2, 94, "(Cyan)", 94, "(Black)", true, true},
      {"ink page, a new code", false, 2, 10, "", 24, "", true, true},
      {"detail record on the status page: stored only", true, 0, 20, "", 21, "", true, false},
      {"detail record on the detail page, a new code", true, 1, 20, "", 21, "", true, true},
      {"detail record on the detail page, the same code", true, 1, 20, "", 20, "", true, false},
  };
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  for (const RefreshCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const UINT message = c.detailRecord ? swm::kDetailRecord : swm::kStatusRecord;
    auto send = [&](int32_t code, int32_t icon, const char* names) {
      char buffer[256] = {0};
      std::strcpy(buffer, names);
      SendMessageA(StatusWindow(), swm::kInkNames, reinterpret_cast<WPARAM>(buffer), reinterpret_cast<LPARAM>(&pair));
      // Detail records carry an entry count of 1 in word 5 and one entry 6100; status records
      // carry 6000 and 2001 after the icon selector.
      Record n = c.detailRecord ? MakeRecord({code, icon, 0, 0, 1, 6100}) : MakeRecord({code, icon, 6000, 2001});
      SendMessageA(StatusWindow(), message, reinterpret_cast<WPARAM>(n.data()), reinterpret_cast<LPARAM>(&pair));
    };
    // The first record always lands on the status page into cleared records, so it is stored as
    // new; only then is the case's tab selected and the window hidden.
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
    inkwatch::CreatePageDialog();
    r->recordA = Record{};
    r->recordB = Record{};
    send(c.firstCode, 4004, c.firstNames);
    SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(c.tab), 0);
    inkwatch::CreatePageDialog();
    // Hidden so IsWindowVisible below shows whether the second record refreshed the page.
    ShowWindow(StatusWindow(), SW_HIDE);
    send(c.secondCode, c.detailRecord ? 4005 : 4006, c.secondNames);
    const Record& stored = c.detailRecord ? r->recordB : r->recordA;
    // Word 2 is the icon selector: 4006 or 4005 when the second record was stored, the first
    // record's 4004 when it was dropped.
    EXPECT_EQ(inkwatch::RecordWord(stored, 2), c.stored ? (c.detailRecord ? 4005 : 4006) : 4004);
    EXPECT_EQ(IsWindowVisible(StatusWindow()), c.shown);
  }
}

TEST_F(WindowRecords, DetailRecordsCountsAndTheIndex) {
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KC1");
  Select("USBPRN01:", "Tolvar KC1");
  QzsNamesPair pair{"USBPRN01:", "Tolvar KC1"};
  // Words: code 20, icon 4005, two zeros, entry count 4 in word 5, then four entries.
  Record four = MakeRecord({20, 4005, 0, 0, 4, 6100, 6101, 6102, 6103});
  SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(four.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(inkwatch::RecordWord(r->recordB, 5), 4);
  // Set by hand to the last index of a 4-entry range.
  r->detailIndex = 3;
  // An entry count of 0 is ignored entirely.
  Record none = MakeRecord({21, 4006, 0, 0, 0});
  SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(none.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(inkwatch::RecordWord(r->recordB, 1), 20);
  EXPECT_EQ(r->detailIndex, 3);
  // The same code with fewer entries: the index stays below the count.
  Record two = MakeRecord({20, 4005, 0, 0, 2, 6100, 6101});
  SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(two.data()),
               reinterpret_cast<LPARAM>(&pair));
  // Count 2 with index 3: the index becomes count - 1 = 1.
  EXPECT_EQ(r->detailIndex, 1);
  // A new code resets it.
  Record fresh = MakeRecord({22, 4005, 0, 0, 3, 6100, 6101, 6102});
  SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(fresh.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(r->detailIndex, 0);
  // A count above 4 counts as 4.
  Record many = MakeRecord({22, 4005, 0, 0, 9});
  // Index 3 is below the clamped count of 4, so it survives.
  r->detailIndex = 3;
  SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(many.data()),
               reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(r->detailIndex, 3);
}

TEST_F(WindowRecords, CartridgeKindsAndTheInkMaskOfAPort) {
  MonitoredPort* r = Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  const int kind = TheInkwatch().layoutKind;
  // Layout kinds 0 and 2 show the first cartridge text in a different control, so the expected
  // text is read from the one the current kind uses.
  const int textId = kind == 0 || kind == 2 ? inkwatch::ctl::kCartridgeText0Pair : inkwatch::ctl::kCartridgeText0;
  // Slot 0 given kind 8; the slot's text then reads Unknown cartridge.
  QzsSlotKind k{0, 8};
  SendMessageA(StatusWindow(), swm::kCartridgeKind, reinterpret_cast<WPARAM>(&k), reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(r->cartridgeKinds[0], 8);
  EXPECT_EQ(ItemText(textId), "Unknown cartridge");
  QzsSlotKind other{5, 3};
  SendMessageA(StatusWindow(), swm::kCartridgeKind, reinterpret_cast<WPARAM>(&other),
               reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(r->cartridgeKinds[1], 3) << "any slot but 0 is slot 1";
  QzsNamesPair pair{"LPT1:", "Tolvar KC1"};
  SendMessageA(StatusWindow(), swm::kInkMask, 0x4 | 0x400, reinterpret_cast<LPARAM>(&pair));
  // The mask is stored whole, 0x4 | 0x400 = 0x404, whatever the layout kind; the slots are checked
  // for kind 1 only.
  EXPECT_EQ(r->inkMask, 0x404);
  if (kind == 1) {
    EXPECT_EQ(r->cartridgeSlots, (std::array<int32_t, 2>{4, 0x400}));
  }
}

TEST_F(WindowRecords, TheLargeTankModelUsesItsOwnPrintersLargeInkTank) {
  MonitoredPort* a = Port("USBPRN01:", "Tolvar KV7");
  MonitoredPort* b = Port("USBPRN02:", "Tolvar KV7");
  std::strcpy(a->printer, "First");
  std::strcpy(b->printer, "Second");
  // LargeInkTank is written only for the printer named First; both ports share the driver and get
  // the same mask 0x1, so any difference comes from the printer each record names.
  qzstatus::WriteLargeInkTank("First", 0x1);
  QzsNamesPair pa{"USBPRN01:", "Tolvar KV7"}, pb{"USBPRN02:", "Tolvar KV7"};
  SendMessageA(StatusWindow(), swm::kInkMask, 0x1, reinterpret_cast<LPARAM>(&pa));
  SendMessageA(StatusWindow(), swm::kInkMask, 0x1, reinterpret_cast<LPARAM>(&pb));
  EXPECT_EQ(a->cartridgeSlots, (std::array<int32_t, 2>{0, 0})) << "its black tank is a large one";
  EXPECT_EQ(b->cartridgeSlots, (std::array<int32_t, 2>{1, 0})) << "no LargeInkTank: -1 counts as 0";
}

}  // namespace
