// The status window in-process: its frame and pages from uiparts' templates,
// statcore's messages as statcore sends them, the records and the ink mask,
// the menus and placement, the close and the job-end handshake, the
// printer's rename, and the texts of the pages. Expected values are worked
// by hand from the rules each test names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "resourceset/declare.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/spooler.h"
#include "platform/module.h"
#include "platform/ui/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "status/shared/catalogue.h"
#include "status/shared/codes.h"
#include "status/shared/link.h"
#include "status/shared/records.h"
#include "status/shared/regpaths.h"
#include "status/shared/settings.h"
#include "status/shared/slotnames.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "status/window/display.h"
#include "status/window/inkstate.h"
#include "status/window/frame.h"
#include "status/window/inkwatch.h"
#include "status/window/tests/statusroot.h"
#include "status/window/tests/windowroot.h"

namespace {

using namespace platform;
using inkwatch::Frame;
using inkwatch::MonitoredPort;
using inkwatch::S;
using statustest::CountContaining;
using statustest::Lines;
using statustest::StatusRoot;
namespace swm = qzstatus::swm;

using Record = std::array<uint8_t, qzstatus::kStatusRecordSize>;
// Packs each word into four bytes, lowest byte first, from byte 0, and leaves every later byte 0.
// For example {10, 4004} gives 0a 00 00 00 a4 0f 00 00. As the expectations below read it,
// RecordWord counts these words from 1: in MakeRecord({11, 4004}), 11 is word 1 and 4004 is word
// 2.
Record MakeRecord(std::initializer_list<int32_t> words) {
  Record r{};
  size_t i = 0;
  for (int32_t w : words) {
    // The cast to uint32_t before the shift gives a negative word its two's-complement bytes (-1
    // becomes ff ff ff ff) without shifting a signed value.
    for (int b = 0; b < 4; ++b) r[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * b));
    ++i;
  }
  return r;
}

// Pumps the window's queue on the step clock until `done` holds (bounded).
template <typename Done>
void PumpUntil(Done done) {
  // Runs at most 300 rounds. Each round dispatches one queued message if there is one and
  // otherwise sleeps 100 ms. When the rounds run out it returns without failing, so every caller
  // checks its own condition afterwards.
  for (int i = 0; i < 300 && !done(); ++i) {
    MSG msg;
    // PeekMessageA with a null window takes messages for any window of this thread, so posts to
    // the status window, its pages and their timers are all handled.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      Sleep(100);
    }
  }
}

// Each case gets a status window opened over a fresh StatusRoot. TearDown closes it through the
// module handle that SetUp filled in.
class Window : public ::testing::Test {
 protected:
  // ASSERT_NO_FATAL_FAILURE turns a failed open into a fatal failure of SetUp, so the case body
  // does not run against a missing window.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(statustest::OpenStatusWindow(root_, &module_, rules_)); }
  void TearDown() override { statustest::CloseStatusWindow(module_); }
  // Reads the handle afresh at each call. After a close destroys the window, statusWindow is
  // expected to be null, so the close cases copy the HWND into a local before sending WM_CLOSE.
  HWND W() { return S().statusWindow; }
  // Handed to OpenStatusWindow. It is false by default; the Scripted, OwnRules and MessageTable
  // fixtures set it to true before calling Window::SetUp, so the open sees their value.
  bool rules_ = false;
  // A port as statcore reports it, then (optionally) requested and watched.
  MonitoredPort* Port(const char* port, const char* driver, int requested = 1, int watched = 1) {
    QzsNamesPair pair{port, driver};
    SendMessageA(W(), swm::kPortSeen, 0, reinterpret_cast<LPARAM>(&pair));
    MonitoredPort* r = inkwatch::FindMonitoredPort(port);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return a value from this helper;
    // the null return hands the failure on to the caller.
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return nullptr;
    r->requested = requested;
    r->watched = watched;
    std::strcpy(r->remembered.port, port);
    std::strcpy(r->remembered.driver, driver);
    std::strcpy(r->remembered.printer, "P");
    std::strcpy(r->printer, "P");
    return r;
  }
  // Only sends SWM_SELECT_PORT. What the selection changes is up to the window procedure; the
  // cases read it back through current, the title and the page.
  void Select(const char* port, const char* driver) {
    QzsNamesPair pair{port, driver};
    SendMessageA(W(), swm::kSelectPort, 0, reinterpret_cast<LPARAM>(&pair));
  }
  // A model of each status page template (layout kinds 0 to 4), each on a
  // watched port of its own (`before` sees its record first), made current
  // in turn; then `each` with the record.
  void ForEachStatusTemplate(const std::function<void(MonitoredPort*)>& each,
                             const std::function<void(MonitoredPort*)>& before = nullptr) {
    int n = 0;
    for (const char* driver : {"Tolvar KP1", "Tolvar KB1", "Tolvar KC1", "Tolvar KS1", "Tolvar KV7"}) {
      SCOPED_TRACE(driver);
      const std::string port = "LPT" + std::to_string(++n) + ":";
      MonitoredPort* r = Port(port.c_str(), driver);
      ASSERT_NE(r, nullptr);
      if (before) before(r);
      Select(port.c_str(), driver);
      each(r);
    }
  }
  // Returns an empty string when there is no current page. It reads at most 599 characters plus
  // the terminator.
  std::string ItemText(int id) {
    char text[600] = {0};
    if (S().currentPage != nullptr) GetDlgItemTextA(S().currentPage, id, text, sizeof text);
    return text;
  }
  HANDLE PlayCourier() { return courier_.Play(); }
  HANDLE Listen(const char* name) { return courier_.Listen(name); }
  // Returns one waiting message from the slot, or an empty vector when none is waiting. The
  // draining loops below use the empty vector as their end.
  static std::vector<uint8_t> Next(HANDLE slot) { return statustest::CourierStandIn::Next(slot); }
  // The command is the 16-bit value in bytes 2 and 3, low byte first; the bytes 2c 01 there give
  // 300. A message shorter than four bytes, an empty one included, gives 0.
  static uint16_t CommandOf(const std::vector<uint8_t>& m) { return m.size() >= 4 ? m[2] | (m[3] << 8) : 0; }
  // The lines of statcore's log under the root. Cases remove that file before an action so that
  // their counts cover that action alone.
  std::vector<std::string> Log() { return Lines(root_.File("statcore.log")); }

  StatusRoot root_{"inkwatch-window"};
  HMODULE module_ = nullptr;
  statustest::CourierStandIn courier_;
};

// ---- the ink mask into slots ----

struct MaskCase {
  // The label SCOPED_TRACE shows for a failing case.
  const char* what;
  // The ink mask bits handed to PackInkMask.
  int32_t mask;
  // The layout kind that the packing follows.
  int kind;
  // Group bits from qzstatus; 0 means no group.
  uint32_t groups;
  // The printer's LargeInkTank value; -1 stands for an absent value, and the last case expects it
  // to pack as 0 would.
  int32_t largeInkTank;
  // The expected six tank slots, in order. A case written {} expects all six to be 0.
  std::array<int32_t, 6> tanks;
  // The expected two cartridge slots, A and then B.
  std::array<int32_t, 2> cartridges;
};

// Each case is worked by hand from the rule its label names. A new rule gets a new row in the
// table; the loop stays as it is.
TEST(InkMask, PackedByLayoutKindGroupAndLargeInkTank) {
  using qzstatus::kGroupLargeTank;
  using qzstatus::kGroupS;
  using qzstatus::kGroupT;
  // Two rows traced. At kind 0, 0x8 | 0x1 puts the colour bit 0x8 in tank 1 and the other bit,
  // 0x1, in tank 4. At kind 1, 0x1 | 0x4 | 0x200 gives {0x200, 4}: 0x200 takes slot A, which black
  // would otherwise hold, and colour (4) takes B. In "at most three", 0x100 is the fourth bit and
  // is dropped.
  const MaskCase kCases[] = {
      {"kind 0: colour bits to tanks 1-3, others to 4-6", 0x8 | 0x1, 0, 0, 0, {0x8, 0, 0, 0x1, 0, 0}, {0, 0}},
      {"kind 0: all three colour bits in order", 0x10 | 0x20 | 0x8, 0, 0, 0, {0x8, 0x20, 0x10, 0, 0, 0}, {0, 0}},
      {"kind 0: at most three in tanks 4-6", 0x40 | 0x1 | 0x2 | 0x100, 0, 0, 0, {0, 0, 0, 0x40, 0x1, 0x2}, {0, 0}},
      {"kind 2: the first list, then the second", 0x1 | 0x8 | 0x80, 2, 0, 0, {0x80, 0x1, 0x8, 0, 0, 0}, {0, 0}},
      {"group S and T: T's lists", 0x2 | 0x20 | 0x100, 3, kGroupS | kGroupT, 0, {0x100, 0x2, 0x20, 0, 0, 0}, {0, 0}},
      {"group S without T", 0x10 | 0x20 | 0x100, 3, kGroupS, 0, {0x100, 0x10, 0x20, 0, 0, 0}, {0, 0}},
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
    // The four inputs are taken from the case's fields in order: mask, layout kind, groups,
    // LargeInkTank.
    const inkwatch::InkSlots s = inkwatch::PackInkMask(c.mask, c.kind, c.groups, c.largeInkTank);
    EXPECT_EQ(s.tanks, c.tanks);
    EXPECT_EQ(s.cartridges, c.cartridges);
  }
}

// ---- texts of the pages ----

TEST(PageTexts, StatusAndDetailFormats) {
  using inkwatch::DetailMessageText;
  using inkwatch::StatusMessageText;
  // "%4x": lower-case hex, at least four characters, blanks on the left.
  EXPECT_EQ(StatusMessageText("Error ", 24, 26, "K"), "Error [  1a]");
  // 0x12345 has five digits, so the width 4 in "%4x" is only a minimum and nothing is cut.
  EXPECT_EQ(StatusMessageText("Error ", 201, 0x12345, ""), "Error [12345]");
  // Codes 60 and 94 append the names to the string as it is given; the leading text is not used as
  // a format.
  EXPECT_EQ(StatusMessageText("Low: ", 60, 0, "Black, Cyan"), "Low: Black, Cyan");
  EXPECT_EQ(StatusMessageText("Out: ", 94, 0, "Cyan"), "Out: Cyan");
  // Code 5 leaves even the "%" of "100%" alone, so a percent sign in a string of such a code needs
  // no escaping.
  EXPECT_EQ(StatusMessageText("Ready 100%", 5, 0, "K"), "Ready 100%") << "other codes: the string as it is";
  // For code 61 only entry index 0 gets the name appended; entry 1, below, keeps the bare string.
  EXPECT_EQ(DetailMessageText("Replace: ", 0, 61, "Black", "Tolvar KV7"), "Replace: Black");
  EXPECT_EQ(DetailMessageText("Replace: ", 1, 61, "Black", "Tolvar KV7"), "Replace: ") << "entry 0 only";
  // Code 301: one "%s" takes the driver name after "Tolvar "; any other %
  // prints as it stands.
  EXPECT_EQ(DetailMessageText("The %s at 100% needs %d", 0, 301, "", "Tolvar KV7"), "The KV7 at 100% needs %d");
  // A driver name shorter than the prefix gives an empty name, hence "The .".
  EXPECT_EQ(DetailMessageText("The %s.", 0, 301, "", "Tol"), "The .");
  // 600 characters come back as 511. Code 5 at entry 2 takes the plain-string path, so only the
  // length bound acts.
  EXPECT_EQ(DetailMessageText(std::string(600, 'x'), 2, 5, "", "").size(), 511u);
}

TEST(PageTexts, CartridgeKindStrings) {
  // Kinds 0 to 10 map to their string ids, and 8 and 11 share 4519. Kind -1, which has no entry of
  // its own, also falls on 4519.
  const std::pair<int32_t, uint16_t> kCases[] = {{0, 4515}, {1, 4512}, {2, 4513}, {3, 4511}, {4, 4514},
                                                  {5, 4517}, {6, 4518}, {7, 4521}, {8, 4519}, {9, 4520},
                                                  {10, 4522}, {11, 4519}, {-1, 4519}};
  for (const auto& [kind, id] : kCases) EXPECT_EQ(inkwatch::CartridgeTextId(kind), id) << kind;
}

TEST(PageTexts, ReflowMovesABreakBeforeAClosingCharacter) {
  using inkwatch::ReflowText;
  // "Paper out (tray" | ") now": the ")" goes down with the "y" before it.
  EXPECT_EQ(ReflowText("Paper out (tray) now", {0, 15}, {false, true}), "Paper out (tra\r\ny) now");
  // "]" stands at index 6, so the break moves before "K", at index 5.
  EXPECT_EQ(ReflowText("Ink [K] low", {0, 6}, {false, true}), "Ink [\r\nK] low");
  // A line after a CR LF of the text is a hard break: left alone.
  EXPECT_EQ(ReflowText("Paper\r\n) now", {0, 7}, {false, false}), std::nullopt);
  // Nothing to move when the previous line is the one character.
  EXPECT_EQ(ReflowText("a) b", {0, 1}, {false, true}), std::nullopt);
  // No closing character at a line start: nothing.
  EXPECT_EQ(ReflowText("Paper out now", {0, 6}, {false, true}), std::nullopt);
  // A double-byte character before it moves whole (code page 932).
  const uint32_t codePage = GetACP();
  hooks::SetAnsiCodePage(932);
  // "Ink " is four bytes, the lead and trail bytes are at 4 and 5, and ")" is at 6. The break goes
  // before the lead byte at 4, never between the two bytes.
  const std::string dbcs = std::string("Ink ") + "\x82\xa0" + ")";
  EXPECT_EQ(ReflowText(dbcs, {0, 6}, {false, true}), std::string("Ink \r\n") + "\x82\xa0" + ")");
  hooks::SetAnsiCodePage(codePage);
  // The text stays within 511 characters.
  const std::string full = std::string(509, 'a') + ")b";
  // 509 'a's plus ")b" is 511 characters. Adding a CR LF would make 513, which is over the bound,
  // so no reflow is returned.
  EXPECT_EQ(ReflowText(full, {0, 509}, {false, true}), std::nullopt);
}

// ---- records of a port ----

TEST_F(Window, AStatusCodeThatRepeatsIsStoredWithoutARefresh) {
  // The record is made first and then selected, so the ASSERT below can compare current with the
  // pointer Port returned.
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KC1");
  Select("USBPRN01:", "Tolvar KC1");
  ASSERT_EQ(S().current, r);
  QzsNamesPair pair{"USBPRN01:", "Tolvar KC1"};
  // Words: code 10, icon selector 4004, then 6000 and 1. The next record changes only the third
  // word and keeps the code, which shows which word decides a refresh.
  Record first = MakeRecord({10, 4004, 6000, 1});
  SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(first.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ready.");
  Record again = MakeRecord({10, 4004, 6001, 1});
  // Same code 10, third word changed: the record is stored, but the message box keeps its text, so
  // the refresh follows the code alone.
  SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(again.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 3), 6001) << "stored";
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ready.") << "not refreshed";
  Record other = MakeRecord({11, 4004, 6001, 1});
  // Code 11 is new, so the page is refreshed with its message.
  SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(other.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Printing.");
  // A null record and an unknown port change nothing.
  SendMessageA(W(), swm::kStatusRecord, 0, reinterpret_cast<LPARAM>(&pair));
  QzsNamesPair unknown{"LPT9:", "Tolvar KC1"};
  SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(first.data()), reinterpret_cast<LPARAM>(&unknown));
  // Word 1 is still 11: neither the null record nor the record for the unknown port LPT9:
  // overwrote the stored one.
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 11);
}

struct RefreshCase {
  const char* what;
  bool detailRecord;  // SWM_DETAIL_RECORD, else SWM_STATUS_RECORD
  // The tab shown when the second record arrives: 0 status, 1 detail, 2 ink, the kind-4 model
  // having all three.
  int tab;
  int32_t firstCode;
  // Ink names sent with SWM_INK_NAMES just before the first record; the ink-page cases compare
  // them along with the code.
  const char* firstNames;
  int32_t secondCode;
  const char* secondNames;
  bool stored;  // the second record's icon selector is stored
  bool shown;   // the hidden window is shown (icon selector 4006 / 4005)
};

// Each case goes back to tab 0, clears both records, sends the first record, switches to the
// case's tab, hides the window and sends the second record with another icon selector. The
// selector left in the stored record shows whether the second was kept, and IsWindowVisible shows
// whether it asked for a show.
TEST_F(Window, ARecordRefreshesThePageByThePageShownAndItsCode) {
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
    // Sends the names before the record, so the record is judged against the names it is meant to
    // go with.
    auto send = [&](int32_t code, int32_t icon, const char* names) {
      char buffer[256] = {0};
      std::strcpy(buffer, names);
      SendMessageA(W(), swm::kInkNames, reinterpret_cast<WPARAM>(buffer), reinterpret_cast<LPARAM>(&pair));
      // Detail records carry count 1 and entry 6100 as words 5 and 6; status records carry 6000
      // and 2001 as words 3 and 4.
      Record n = c.detailRecord ? MakeRecord({code, icon, 0, 0, 1, 6100}) : MakeRecord({code, icon, 6000, 2001});
      SendMessageA(W(), message, reinterpret_cast<WPARAM>(n.data()), reinterpret_cast<LPARAM>(&pair));
    };
    // TCM_SETCURSEL does not send the tab control's change notifications, so CreatePageDialog is
    // called after each selection to build that tab's page.
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
    inkwatch::CreatePageDialog();
    // Both records are zeroed, so the first record always counts as a new code.
    r->recordA = Record{};
    r->recordB = Record{};
    send(c.firstCode, 4004, c.firstNames);
    SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(c.tab), 0);
    inkwatch::CreatePageDialog();
    // The window is hidden before the second record, so a show caused by the record can be
    // observed.
    ShowWindow(W(), SW_HIDE);
    send(c.secondCode, c.detailRecord ? 4005 : 4006, c.secondNames);
    const Record& stored = c.detailRecord ? r->recordB : r->recordA;
    // 4004 remains when the second record was dropped; otherwise the second record's own selector,
    // 4005 or 4006, is stored.
    EXPECT_EQ(inkwatch::RecordWord(stored, 2), c.stored ? (c.detailRecord ? 4005 : 4006) : 4004);
    EXPECT_EQ(IsWindowVisible(W()), c.shown);
  }
}

TEST_F(Window, DetailRecordsCountsAndTheIndex) {
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KC1");
  Select("USBPRN01:", "Tolvar KC1");
  QzsNamesPair pair{"USBPRN01:", "Tolvar KC1"};
  // Word 5 is the entry count, 4, and words 6 to 9 are the four entries.
  Record four = MakeRecord({20, 4005, 0, 0, 4, 6100, 6101, 6102, 6103});
  SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(four.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(inkwatch::RecordWord(r->recordB, 5), 4);
  // The index is set to the last of the four entries.
  r->detailIndex = 3;
  // An entry count of 0 is ignored entirely.
  Record none = MakeRecord({21, 4006, 0, 0, 0});
  // A count of 0 makes the whole record ignored: word 1 stays 20 and the index stays 3.
  SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(none.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(inkwatch::RecordWord(r->recordB, 1), 20);
  EXPECT_EQ(r->detailIndex, 3);
  // The same code with fewer entries: the index stays below the count.
  Record two = MakeRecord({20, 4005, 0, 0, 2, 6100, 6101});
  // Same code 20, now with 2 entries: index 3 is brought down to 1, one below the new count.
  SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(two.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(r->detailIndex, 1);
  // A new code resets it.
  Record fresh = MakeRecord({22, 4005, 0, 0, 3, 6100, 6101, 6102});
  // Code 22 is new, so the index starts again at 0.
  SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(fresh.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(r->detailIndex, 0);
  // A count above 4 counts as 4.
  Record many = MakeRecord({22, 4005, 0, 0, 9});
  r->detailIndex = 3;
  // Count 9 is taken as 4, so index 3 is still in range and left as it is.
  SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(many.data()), reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(r->detailIndex, 3);
}

TEST_F(Window, CartridgeKindsAndTheInkMaskOfAPort) {
  MonitoredPort* r = Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  // Layout kinds 0 and 2 show the paired cartridge text control; the other kinds show the single
  // one.
  const int kind = S().layoutKind;
  const int textId = kind == 0 || kind == 2 ? inkwatch::ctl::kCartridgeText0Pair : inkwatch::ctl::kCartridgeText0;
  // Slot 0, kind 8.
  QzsSlotKind k{0, 8};
  SendMessageA(W(), swm::kCartridgeKind, reinterpret_cast<WPARAM>(&k), reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(r->cartridgeKinds[0], 8);
  // Kind 8 reads string 4519, the id CartridgeKindStrings gives it.
  EXPECT_EQ(ItemText(textId), "Unknown cartridge");
  QzsSlotKind other{5, 3};
  // Slot 5 is stored in slot 1.
  SendMessageA(W(), swm::kCartridgeKind, reinterpret_cast<WPARAM>(&other), reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(r->cartridgeKinds[1], 3) << "any slot but 0 is slot 1";
  QzsNamesPair pair{"LPT1:", "Tolvar KC1"};
  // The mask goes in WPARAM as a plain number and the names pair in LPARAM.
  SendMessageA(W(), swm::kInkMask, 0x4 | 0x400, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(r->inkMask, 0x404);
  // The cartridge slots are checked for layout kind 1 only; other kinds pack the mask by their own
  // rules.
  if (kind == 1) {
    EXPECT_EQ(r->cartridgeSlots, (std::array<int32_t, 2>{4, 0x400}));
  }
}

// Two ports with the same driver but different printers; only "First" has a LargeInkTank value.
TEST_F(Window, TheLargeTankModelUsesItsOwnPrintersLargeInkTank) {
  MonitoredPort* a = Port("USBPRN01:", "Tolvar KV7");
  MonitoredPort* b = Port("USBPRN02:", "Tolvar KV7");
  std::strcpy(a->printer, "First");
  std::strcpy(b->printer, "Second");
  qzstatus::WriteLargeInkTank("First", 0x1);
  QzsNamesPair pa{"USBPRN01:", "Tolvar KV7"}, pb{"USBPRN02:", "Tolvar KV7"};
  SendMessageA(W(), swm::kInkMask, 0x1, reinterpret_cast<LPARAM>(&pa));
  SendMessageA(W(), swm::kInkMask, 0x1, reinterpret_cast<LPARAM>(&pb));
  // With LargeInkTank 0x1, black bit 0x1 fills no cartridge slot.
  EXPECT_EQ(a->cartridgeSlots, (std::array<int32_t, 2>{0, 0})) << "its black tank is a large one";
  // "Second" has no value, so -1 counts as 0 and black takes slot A as 1.
  EXPECT_EQ(b->cartridgeSlots, (std::array<int32_t, 2>{1, 0})) << "no LargeInkTank: -1 counts as 0";
}

// ---- the detail page ----

TEST_F(Window, DetailNavigationByCountWithTheFocus) {
  Port("USBPRN01:", "Tolvar KC1");
  Select("USBPRN01:", "Tolvar KC1");
  ShowWindow(W(), SW_SHOWNORMAL);
  QzsNamesPair pair{"USBPRN01:", "Tolvar KC1"};
  // Pumps the queue, handing PumpMessages the open cancel dialog when there is one.
  auto pump = [&] { ui::testing::PumpMessages(S().cancelDialog != nullptr ? std::vector<HWND>{S().cancelDialog}
                                                                         : std::vector<HWND>{}); };
  // Clicks the middle of the tab's rectangle in screen coordinates, as a user would, so the tab
  // control's own notification builds the page, which TCM_SETCURSEL would not do.
  auto clickTab = [&](int tab) {
    RECT r{};
    ASSERT_TRUE(SendMessageA(Frame().tab, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&r)));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(Frame().tab, &p);
    ui::testing::Click(p);
    pump();
  };
  // Loads a string from uiparts, the same source as the page's detail text.
  auto text = [&](uint16_t id) {
    char t[256] = {0};
    LoadStringA(S().uiparts, id, t, sizeof t);
    return std::string(t);
  };
  for (int count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    // A new code each time: the index starts at 0.
    Record b = MakeRecord({30 + count, 4006, 0, 0, count, 6100, 6101, 6102, 6103, 2101, 2102, 2103, 2104});
    SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(b.data()), reinterpret_cast<LPARAM>(&pair));
    ASSERT_NO_FATAL_FAILURE(clickTab(1));
    HWND page = S().currentPage;
    HWND previous = GetDlgItem(page, inkwatch::ctl::kPrevious), next = GetDlgItem(page, inkwatch::ctl::kNext);
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(IsWindowEnabled(previous));
    // Next is enabled only when there is more than one entry.
    EXPECT_EQ(IsWindowEnabled(next), count > 1) << "a count of 1 never enables next";
    EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), text(6100));
    // Forward to the last entry, with the mouse.
    for (int i = 1; i < count; ++i) {
      ASSERT_TRUE(ui::testing::ClickControl(W(), inkwatch::ctl::kNext));
      pump();
      EXPECT_EQ(S().current->detailIndex, i);
      EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), text(static_cast<uint16_t>(6100 + i)));
      EXPECT_TRUE(IsWindowEnabled(previous));
      EXPECT_EQ(IsWindowEnabled(next), i < count - 1);
    }
    if (count > 1) {
      EXPECT_EQ(GetFocus(), previous) << "next, greyed at the end, hands the focus to previous";
      // And back to the first.
      for (int i = count - 2; i >= 0; --i) {
        ASSERT_TRUE(ui::testing::ClickControl(W(), inkwatch::ctl::kPrevious));
        pump();
        EXPECT_EQ(S().current->detailIndex, i);
        EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), text(static_cast<uint16_t>(6100 + i)));
        EXPECT_EQ(IsWindowEnabled(previous), i > 0);
        EXPECT_TRUE(IsWindowEnabled(next));
      }
      EXPECT_EQ(GetFocus(), next) << "previous, greyed at the start, hands the focus to next";
    } else {
      // With one entry, a click on the greyed next button leaves the index at 0.
      ASSERT_TRUE(ui::testing::ClickControl(W(), inkwatch::ctl::kNext));
      pump();
      EXPECT_EQ(S().current->detailIndex, 0);
    }
    // Back to the status tab, so the next round's record again arrives there.
    ASSERT_NO_FATAL_FAILURE(clickTab(0));
  }
}

// ---- the message box's line breaks ----

TEST_F(Window, TheStatusMessageBoxMovesAClosingBracketOffALineStart) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  ui::testing::PumpMessages();
  HWND box = GetDlgItem(S().currentPage, inkwatch::ctl::kStatusMessage);
  ASSERT_NE(box, nullptr);
  // The run of a's after which " )b" just no longer fits: the box wraps
  // the ")" to the start of its second line.
  std::string text;
  int k = 1;
  // Finds the shortest run of k 'a's for which the box wraps k 'a's + " )b" into two lines, with
  // the second line starting at index k + 1, the ")". It tries up to 299 'a's.
  for (; k < 300 && text.empty(); ++k) {
    const std::string t = std::string(static_cast<size_t>(k), 'a') + " )b";
    SetWindowTextA(box, t.c_str());
    if (SendMessageA(box, EM_GETLINECOUNT, 0, 0) == 2 && SendMessageA(box, EM_LINEINDEX, 1, 0) == k + 1) text = t;
  }
  ASSERT_FALSE(text.empty());
  // The loop's ++k ran once more after the text was found, so k is taken back to the run length
  // that was used.
  --k;
  // A status record places its message and asks for the reflow at the
  // box's next paint; the text is then this one.
  QzsNamesPair pair{"LPT1:", "Tolvar KC1"};
  // Code 11 places its message and asks for the reflow at the box's next paint.
  Record a = MakeRecord({11, 4004, 6001, 2001});
  SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(a.data()), reinterpret_cast<LPARAM>(&pair));
  // The found text replaces the message, and invalidating the box makes that paint reflow it.
  SetWindowTextA(box, text.c_str());
  InvalidateRect(box, nullptr, true);
  ui::testing::PumpMessages();
  char now[600] = {0};
  GetWindowTextA(box, now, sizeof now);
  // The break goes before the blank before ")"; the new line is a hard
  // break, left alone.
  EXPECT_EQ(std::string(now), std::string(static_cast<size_t>(k), 'a') + "\r\n )b");
  // The reflow request is cleared after the one paint.
  EXPECT_EQ(Frame().reflow, 0);
}

// ---- picture libraries ----

TEST_F(Window, APictureLibraryThatFailsShowsOneBoxAndBlankPictures) {
  // The message box script answers OK twice, but only one box is expected.
  const std::string boxes = root_.File("boxes.txt");
  std::ofstream(boxes) << "ok\nok\n";
  setenv("QZ_MSGBOX_SCRIPT", boxes.c_str(), 1);
  ShowWindow(W(), SW_SHOWNORMAL);
  // Counts the "paint module=" lines for a library in the scene dump, after pumping so that
  // pending paints are drawn.
  auto paints = [&](const char* module) {
    ui::testing::PumpMessages();
    const std::string dump = ui::testing::SceneDump(), line = "paint module=\"" + std::string(module) + "\"";
    size_t n = 0;
    for (size_t at = dump.find(line); at != std::string::npos; at = dump.find(line, at + 1)) ++n;
    return n;
  };
  // Counts the MessageBox lines in the root's debug log.
  auto boxLines = [&] { return CountContaining(Lines(root_.path() + "/debug.log"), "MessageBox"); };
  auto show = [&](const char* port, const char* driver) {
    QzsNamesPair pair{port, driver};
    // Code 10 with selector 4004: a status record that asks for the printer picture.
    Record a = MakeRecord({10, 4004, 6000, 2001});
    SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(a.data()), reinterpret_cast<LPARAM>(&pair));
  };
  // A model whose library loads paints its printer picture.
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  show("USBPRN01:", "Tolvar KV7");
  EXPECT_GE(paints("QZKVPICT.DLL"), 1u);
  EXPECT_EQ(boxLines(), 0u);
  // One whose library is missing: one warning at the selection, then no
  // picture and no status message however often it reports.
  root_.Remove("QZKCPICT.DLL");
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  const std::vector<std::string> log = Lines(root_.path() + "/debug.log");
  ASSERT_EQ(CountContaining(log, "MessageBox"), 1u);
  EXPECT_EQ(CountContaining(log, "caption=\"Tolvar QZ Status Monitor\" text=\"The printer pictures of this model "
                                 "cannot be loaded.\\r\\nReinstall the QZ Printer Driver.\" buttons=ok icon=warning"),
            1u)
      << log.back();
  // Reported twice after the selection; neither report may add a box or a picture.
  show("LPT1:", "Tolvar KC1");
  show("LPT1:", "Tolvar KC1");
  EXPECT_EQ(paints("QZKCPICT.DLL"), 0u);
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "");
  EXPECT_EQ(boxLines(), 1u) << "once per selection";
  // The script variable is removed, so later cases do not have their boxes answered from this
  // root.
  unsetenv("QZ_MSGBOX_SCRIPT");
}

// ---- frame ----

TEST_F(Window, TabsFollowTheLayoutKindAndTheInkPageFlag) {
  // The number of tabs the tab control holds at that moment.
  auto tabs = [&] { return static_cast<int>(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0)); };
  // Before any port is selected there are two tabs.
  EXPECT_EQ(tabs(), 2);
  // A model of kind 4 has the ink tab.
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  EXPECT_EQ(S().layoutKind, 4);
  EXPECT_EQ(tabs(), 3);
  // A model whose ink tab follows the flag (name id 30023): none while the
  // flag is not above 0.
  const qzstatus::CatalogueModel* byFlag = qzstatus::CatalogueByNameId(30023);
  ASSERT_NE(byFlag, nullptr);
  // The driver name is taken from the catalogue entry, so the case does not depend on how its
  // display name is spelled.
  MonitoredPort* r = Port("USBPRN02:", byFlag->displayName);
  Select("USBPRN02:", byFlag->displayName);
  EXPECT_EQ(r->inkPageFlag, -1);
  // A new record's InkPageFlag is -1, which is not above 0, so there is no ink tab.
  EXPECT_EQ(tabs(), 2) << "a new record's -1 is not set";
  QzsNamesPair pair{"USBPRN02:", byFlag->displayName};
  // Flag 1 adds the ink tab, and flag 0 below removes it again.
  SendMessageA(W(), swm::kInkPageFlag, 1, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(tabs(), 3);
  SendMessageA(W(), swm::kInkPageFlag, 0, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(tabs(), 2);
  // A model of kind 1 has two.
  Port("LPT1:", "Tolvar KB1");
  Select("LPT1:", "Tolvar KB1");
  EXPECT_EQ(tabs(), 2);
}

TEST_F(Window, TheWindowIsSizedAroundThePage) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  ASSERT_NE(S().currentPage, nullptr);
  RECT page{}, tab{}, window{};
  GetWindowRect(S().currentPage, &page);
  GetWindowRect(Frame().tab, &tab);
  GetWindowRect(W(), &window);
  // The tab control is the page's rectangle grown by the tab frame.
  RECT grown = page;
  // TCM_ADJUSTRECT with TRUE turns a display rectangle into the window rectangle the tab control
  // needs around it.
  SendMessageA(Frame().tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&grown));
  EXPECT_EQ(tab.right - tab.left, grown.right - grown.left);
  EXPECT_EQ(tab.bottom - tab.top, grown.bottom - grown.top);
  // The window: the tab control's rectangle with the frame, caption and
  // menu, and FontUnit(2) more in height.
  RECT outer = tab;
  // The last argument, true, adds the menu bar's height along with the border and caption.
  AdjustWindowRect(&outer, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true);
  EXPECT_EQ(window.right - window.left, outer.right - outer.left);
  // The window is FontUnit(2), that is 2 pixels, taller than the rectangle the frame needs.
  EXPECT_EQ(window.bottom - window.top, outer.bottom - outer.top + inkwatch::FontUnit(2));
  // FontUnit: n eighths of MulDiv(8 points, 96, 72) = 11 pixels.
  EXPECT_EQ(inkwatch::FontUnit(2), 2);
  // 8 eighths of 11 is 11. FontUnit(2) is 2 * 11 / 8 = 22 / 8, which truncates to 2.
  EXPECT_EQ(inkwatch::FontUnit(8), 11);
  EXPECT_EQ(inkwatch::FontUnit(-8), -11);
}

// The window takes each page's size; uiparts' pages share one width, so
// the window keeps its width (and its left and right edges) on every tab of
// every layout kind.
TEST_F(Window, TheWindowKeepsItsWidthOnEveryTab) {
  // Run once for each layout kind's model.
  ForEachStatusTemplate([&](MonitoredPort*) {
    RECT first{};
    GetWindowRect(W(), &first);
    const int tabs = static_cast<int>(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0));
    EXPECT_GE(tabs, 2);
    for (int tab = 1; tab < tabs; ++tab) {
      // Each tab after the first is selected and its page built, and the window's edges are then
      // compared with their places on tab 0.
      SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
      inkwatch::CreatePageDialog();
      RECT r{};
      GetWindowRect(W(), &r);
      EXPECT_EQ(r.left, first.left) << "tab " << tab;
      EXPECT_EQ(r.right, first.right) << "tab " << tab;
    }
    // Back to tab 0, so the next template starts on its status page.
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
    inkwatch::CreatePageDialog();
  });
}

// Every cartridge-kind text of uiparts fits whole in each cartridge field
// of the status pages (a model of each layout kind), measured in the field's
// own font as the layer draws it (the system font; the read-only box keeps a
// margin of 2 pixels on either side).
TEST_F(Window, EveryCartridgeTextFitsItsField) {
  // The fixed font is turned off so the widths below are those of the shipped font.
  hooks::UseFixedFont(false);  // the shipped font, whatever QZ_UI_FONT says
  ForEachStatusTemplate([&](MonitoredPort*) {
    int fields = 0;
    for (int id :
         {inkwatch::ctl::kCartridgeText0, inkwatch::ctl::kCartridgeText0Pair, inkwatch::ctl::kCartridgeText1}) {
      HWND field = GetDlgItem(S().currentPage, id);
      if (field == nullptr) continue;
      ++fields;
      RECT c{};
      GetClientRect(field, &c);
      // The measuring face is taken from the font the field itself holds.
      const ui::TextFace& face = ui::FaceOf(reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)));
      // Kinds 0 to 11 cover every string id the kind table gives; -1 shares 4519, so it needs no
      // pass of its own.
      for (int32_t kind = 0; kind <= 11; ++kind) {
        char text[64] = {0};
        ASSERT_GT(LoadStringA(S().uiparts, inkwatch::CartridgeTextId(kind), text, sizeof text), 0) << kind;
        // A 2-pixel margin on each side leaves c.right - 4 pixels for the text.
        EXPECT_LE(ui::TextWidth(face, text), c.right - 4) << id << ": \"" << text << "\"";
      }
    }
    EXPECT_GE(fields, 1);
  });
}

// While the window watches the printer it grays the job's controls; the
// label of each cartridge field (the control just left of it on its row)
// is none of them and stays in the text colour, on a model of each status
// page template.
TEST_F(Window, TheCartridgeLabelsStayEnabledWhileTheJobControlsAreGrayed) {
  ForEachStatusTemplate([&](MonitoredPort* r) {
    // Port left the record watched, the state in which the job controls are greyed.
    ASSERT_EQ(r->watched, 1);
    HWND page = S().currentPage;
    int labels = 0;
    for (int id : {inkwatch::ctl::kCartridgeText0, inkwatch::ctl::kCartridgeText0Pair, inkwatch::ctl::kCartridgeText1}) {
      HWND field = GetDlgItem(page, id);
      if (field == nullptr) continue;
      RECT f{};
      GetWindowRect(field, &f);
      // A point 20 pixels left of the field, at half its height, is expected to lie on the field's
      // label.
      const POINT left{f.left - 20, (f.top + f.bottom) / 2};
      HWND label = nullptr;
      // Searches control ids 1000 to 1399 for the control under that point.
      for (int other = 1000; other < 1400 && label == nullptr; ++other) {
        HWND w = GetDlgItem(page, other);
        RECT r{};
        if (w != nullptr && GetWindowRect(w, &r) && PtInRect(&r, left)) label = w;
      }
      ASSERT_NE(label, nullptr) << "the label of " << id;
      ++labels;
      EXPECT_TRUE(IsWindowEnabled(label)) << "label " << GetDlgCtrlID(label) << " of " << id;
    }
    EXPECT_GE(labels, 1);
    // Control 1171 stands for the job controls and is expected to be disabled while the port is
    // watched.
    HWND progress = GetDlgItem(page, 1171);
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(IsWindowEnabled(progress)) << "a job's control";
  });
}

TEST_F(Window, APointSizeThatIsNoNumberGivesAFontUnitOfZero) {
  // uiparts' ids variant: string 186 reads "S186".
  statustest::CloseStatusWindow(module_);
  // The window is reopened with the ids variant of uiparts, in which the point-size string is not
  // a number.
  ASSERT_NO_FATAL_FAILURE(statustest::OpenStatusWindow(root_, &module_, false, QZ_UIPARTS_IDS_PATH));
  // Every unit becomes 0, negative ones included.
  for (int n : {1, 2, 8, 100, -8}) EXPECT_EQ(inkwatch::FontUnit(n), 0) << n;
  RECT tab{}, client{};
  GetWindowRect(Frame().tab, &tab);
  GetClientRect(W(), &client);
  POINT origin{0, 0};
  ClientToScreen(W(), &origin);
  // With FontUnit(2) at 0, nothing is added above the tab control, so its top is the client area's
  // origin.
  EXPECT_EQ(tab.top, origin.y) << "no gap above the tab control";
}

// The pixel of the top-level window's surface at a point of a window's
// client area.
uint32_t ClientPixel(HWND top, HWND window, int x, int y) {
  // Turns a client point of window into screen coordinates and then into an offset from the
  // top-level window's top-left corner, which indexes its surface. Without a surface it returns
  // 0xDEADBEEF, a value that matches none of the colours compared.
  RECT w{};
  GetWindowRect(top, &w);
  POINT p{x, y};
  ClientToScreen(window, &p);
  const ui::Surface* surface = ui::testing::WindowSurface(top);
  if (surface == nullptr) return 0xDEADBEEF;
  return surface->row(p.y - w.top)[p.x - w.left];
}

TEST_F(Window, TheSeparatorAndTheGaugeBarInPixels) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  ui::testing::PumpMessages();
  // The separator: the tab control's width of gray at row 0, white at row 1.
  RECT tab{};
  GetWindowRect(Frame().tab, &tab);
  const int width = tab.right - tab.left;
  // Three points across the width: first, middle and last.
  for (int x : {0, width / 2, width - 1}) {
    EXPECT_EQ(ClientPixel(W(), W(), x, 0), ui::PixelFromColorRef(RGB(128, 128, 128))) << x;
    EXPECT_EQ(ClientPixel(W(), W(), x, 1), ui::PixelFromColorRef(RGB(255, 255, 255))) << x;
  }
  // The gauge: a blue rectangle outlined by the default (black) pen from
  // the left to percent x width / 100, at least one pixel wide, at most
  // the whole width; the window colour beyond.
  SendMessageA(W(), swm::kGaugeVisible, 1, reinterpret_cast<LPARAM>("LPT1:"));
  HWND gauge = Frame().gauge;
  ASSERT_NE(gauge, nullptr);
  ASSERT_TRUE(IsWindowVisible(gauge));
  RECT c{};
  GetClientRect(gauge, &c);
  const int mid = c.bottom / 2;
  const uint32_t black = ui::PixelFromColorRef(RGB(0, 0, 0)), blue = ui::PixelFromColorRef(RGB(0, 0, 255)),
                 window = ui::PixelFromColorRef(GetSysColor(COLOR_WINDOW));
  // Worked rights: 0 percent gives 1, the one-pixel minimum; 50 gives 50 * width / 100; 100 gives
  // the width, and 150 is capped to it.
  struct { int percent, right; } kCases[] = {{0, 1}, {50, 50 * c.right / 100}, {100, c.right}, {150, c.right}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.percent);
    SendMessageA(W(), swm::kProgress, static_cast<WPARAM>(k.percent), reinterpret_cast<LPARAM>("LPT1:"));
    ui::testing::PumpMessages();
    // Pixels 0 and right - 1 are the black outline.
    EXPECT_EQ(ClientPixel(W(), gauge, 0, mid), black);
    EXPECT_EQ(ClientPixel(W(), gauge, k.right - 1, mid), black);
    // Only a bar wider than 2 has an inside pixel to be blue.
    if (k.right > 2) {
      EXPECT_EQ(ClientPixel(W(), gauge, k.right / 2, mid), blue);
    }
    // Past the bar the window colour shows; this is checked only when the bar ends before the full
    // width.
    if (k.right < c.right) {
      EXPECT_EQ(ClientPixel(W(), gauge, k.right, mid), window);
    }
  }
}

// The cancel button on the page's picture, disabled and enabled, for a
// model of each status page template, the page built while the window is
// shown (as a port's selection and a tab change build it): a raised frame
// (black right and bottom edges, white inner top and left) around the
// face, and its text in the middle, light and gray (embossed) while
// disabled, dark while enabled.
TEST_F(Window, TheCancelButtonIsDrawnWithItsFrameAndText) {
  const uint32_t black = ui::PixelFromColorRef(RGB(0, 0, 0)), white = ui::PixelFromColorRef(RGB(255, 255, 255)),
                 face = ui::PixelFromColorRef(GetSysColor(COLOR_BTNFACE));
  // Shown before the loop, so each page is built while the window is visible.
  inkwatch::ShowStatusWindow(8);
  ForEachStatusTemplate([&](MonitoredPort* r) {
    // State 1 is disabled, state 0 enabled.
    for (int state : {1, 0}) {
      SCOPED_TRACE(state == 1 ? "disabled" : "enabled");
      SendMessageA(W(), swm::kCancelButton, static_cast<WPARAM>(state), reinterpret_cast<LPARAM>(r->port));
      // The page is rebuilt, so the button is created with the state just set.
      SendMessageA(W(), swm::kRecreatePage, 0, 0);
      ui::testing::PumpMessages();
      HWND button = GetDlgItem(S().currentPage, inkwatch::ctl::kCancelButton);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(IsWindowEnabled(button), state == 0);
      RECT c{};
      GetClientRect(button, &c);
      const int midX = c.right / 2, midY = c.bottom / 2;
      EXPECT_EQ(ClientPixel(W(), button, c.right - 1, midY), black) << "right edge";
      EXPECT_EQ(ClientPixel(W(), button, midX, c.bottom - 1), black) << "bottom edge";
      EXPECT_EQ(ClientPixel(W(), button, 1, midY), white) << "inner left edge";
      EXPECT_EQ(ClientPixel(W(), button, midX, 1), white) << "inner top edge";
      // The text across the middle rows.
      int drawn = 0, dark = 0, light = 0;
      // Scans seven rows around the middle, 4 pixels in from each side, skipping pixels of the
      // face colour.
      for (int y = midY - 3; y <= midY + 3; ++y) {
        for (int x = 4; x < c.right - 4; ++x) {
          const uint32_t p = ClientPixel(W(), button, x, y);
          if (p == face) continue;
          const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
          ++drawn;
          // A dark pixel has every channel below 0x50; a light one has every channel above 0xE0.
          dark += red < 0x50 && green < 0x50 && blue < 0x50 ? 1 : 0;
          light += red > 0xE0 && green > 0xE0 && blue > 0xE0 ? 1 : 0;
        }
      }
      EXPECT_GT(drawn, 30);
      if (state == 1) {
        EXPECT_EQ(dark, 0);
        EXPECT_GT(light, 5);
      } else {
        EXPECT_GT(dark, 15);
      }
    }
  }, [](MonitoredPort* r) { r->cancelButtonState = 1; });
}

TEST_F(Window, HidingTheWindowWithTheCancelBoxOpenDismissesItOnce) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT1\\smtolm");
  // State 0 enables the button, so the click below opens the cancel box.
  SendMessageA(W(), swm::kCancelButton, 0, reinterpret_cast<LPARAM>("LPT1:"));
  ui::testing::PumpMessages();
  ASSERT_TRUE(ui::testing::ClickControl(W(), inkwatch::ctl::kCancelButton));
  ui::testing::PumpMessages();
  ASSERT_NE(S().cancelDialog, nullptr);
  EXPECT_FALSE(IsWindowEnabled(W())) << "the box is modal to the window";
  EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelRequest);
  // The user's click again on the button does not open a second box.
  const HWND box = S().cancelDialog;
  // A second command goes straight to the page. The same box stays open, yet another cancel
  // request is still sent.
  SendMessageA(S().currentPage, WM_COMMAND, inkwatch::ctl::kCancelButton, 0);
  EXPECT_EQ(S().cancelDialog, box);
  EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelRequest);
  // The hide closes the box, enables the window again and sends exactly one dismissal.
  inkwatch::HideStatusWindow(W());
  EXPECT_FALSE(IsWindowVisible(W()));
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(S().cancelDialog, nullptr);
  EXPECT_TRUE(IsWindowEnabled(W()));
  EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelDismissed);
  EXPECT_TRUE(Next(lm).empty()) << "exactly one";
  // A second hide, with no box open, sends nothing.
  inkwatch::HideStatusWindow(W());
  EXPECT_TRUE(Next(lm).empty()) << "a hide without the box sends none";
}

// Pictures of the status and detail pages, one model per layout kind, for a
// person to look at: written when QZ_PAGE_PICTURES names a folder.
TEST_F(Window, PagePicturesForAPerson) {
  const char* folder = getenv("QZ_PAGE_PICTURES");
  if (folder == nullptr) GTEST_SKIP() << "QZ_PAGE_PICTURES not set";
  // Catalogue name ids of one model for each layout kind, listed in the order of the templates.
  const uint32_t kModels[] = {30004, 30016, 30013, 30019, 30025};
  int n = 0;
  for (uint32_t id : kModels) {
    const qzstatus::CatalogueModel* m = qzstatus::CatalogueByNameId(id);
    ASSERT_NE(m, nullptr);
    const std::string port = "LPT" + std::to_string(++n) + ":";
    Port(port.c_str(), m->displayName);
    Select(port.c_str(), m->displayName);
    QzsNamesPair pair{port.c_str(), m->displayName};
    // An ink code of 60, with its names sent first, so the status page has ink text to show.
    Record a = MakeRecord({60, 4005, 6002, 2003});
    const char names[256] = "(Black, Cyan)";
    SendMessageA(W(), swm::kInkNames, reinterpret_cast<WPARAM>(names), reinterpret_cast<LPARAM>(&pair));
    SendMessageA(W(), swm::kStatusRecord, reinterpret_cast<WPARAM>(a.data()), reinterpret_cast<LPARAM>(&pair));
    Record b = MakeRecord({60, 4005, 0, 0, 2, 6101, 6102, 0, 0, 2101, 2102});
    SendMessageA(W(), swm::kDetailRecord, reinterpret_cast<WPARAM>(b.data()), reinterpret_cast<LPARAM>(&pair));
    SendMessageA(W(), swm::kStatusText, reinterpret_cast<WPARAM>("Ink low"), reinterpret_cast<LPARAM>(port.c_str()));
    MonitoredPort* r = inkwatch::FindMonitoredPort(port.c_str());
    r->cartridgeKinds = {1, 3};
    QzsSlotKind kind{0, 1};
    SendMessageA(W(), swm::kCartridgeKind, reinterpret_cast<WPARAM>(&kind), reinterpret_cast<LPARAM>(port.c_str()));
    SendMessageA(W(), swm::kInkInfoFlag, 1, reinterpret_cast<LPARAM>(&pair));
    SendMessageA(W(), swm::kInkMask, 0x1 | 0x20 | 0x4, reinterpret_cast<LPARAM>(&pair));
    ShowWindow(W(), SW_SHOWNORMAL);
    const int tabs = static_cast<int>(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0));
    for (int tab = 0; tab < tabs; ++tab) {
      SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
      inkwatch::CreatePageDialog();
      inkwatch::RefreshStatusWindow();
      ui::testing::PumpMessages();
      std::string error;
      // The file is named after the layout kind and the tab, e.g. "kind4-ink.png".
      const std::string file = std::string(folder) + "/kind" + std::to_string(S().layoutKind) +
                               (tab == 0 ? "-status.png" : tab == 1 ? "-detail.png" : "-ink.png");
      EXPECT_TRUE(ui::testing::WriteWindowPng(W(), file, &error)) << error;
    }
    // Back to tab 0 before the next model is selected.
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
  }
}

TEST_F(Window, TheInkPageDrawsTanksOverTheButtonFaceAndItsBoxesWriteLargeInkTank) {
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  // LargeInkTank is read and written under this printer name.
  std::strcpy(r->printer, "KV7 P");
  r->cartridgeKinds = {1, 0};
  r->inkMask = 0;
  r->inkInfoFlag = 1;
  Select("USBPRN01:", "Tolvar KV7");
  ShowWindow(W(), SW_SHOWNORMAL);
  // Tab 2 is the ink page of the kind-4 model.
  SendMessageA(Frame().tab, TCM_SETCURSEL, 2, 0);
  inkwatch::CreatePageDialog();
  inkwatch::RefreshStatusWindow();
  ui::testing::PumpMessages();
  ASSERT_NE(S().currentPage, nullptr);
  // The first visit to the page writes 0 where the value was absent.
  EXPECT_EQ(qzstatus::ReadLargeInkTank("KV7 P"), 0) << "the first visit writes 0 for an absent value";
  HWND tank = GetDlgItem(S().currentPage, 1147);
  ASSERT_NE(tank, nullptr);
  RECT t{}, w{};
  GetWindowRect(tank, &t);
  GetWindowRect(W(), &w);
  const ui::Surface* surface = ui::testing::WindowSurface(W());
  ASSERT_NE(surface, nullptr);
  // Reads a pixel relative to the top-left corner of tank control 1147.
  auto pixel = [&](int x, int y) { return surface->row(t.top - w.top + y)[t.left - w.left + x]; };
  // The black tank full (1074): the surround takes the button face, the
  // ink its colour.
  EXPECT_EQ(pixel(0, 0), ui::PixelFromColorRef(GetSysColor(COLOR_BTNFACE)));
  // Inside the full black tank the ink colour is 0x202020.
  EXPECT_EQ(pixel(28, 70), 0x202020u);
  // The colour boxes of slot-0 kind 1: the second writes bit value 2.
  ASSERT_NE(GetDlgItem(S().currentPage, 1166), nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(S().currentPage, 1166)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(S().currentPage, 1165)));
  SendDlgItemMessageA(S().currentPage, 1166, BM_SETCHECK, BST_CHECKED, 0);
  // WM_COMMAND carries only the id, so the handler reads the box's check state; checked writes 2
  // and unchecked writes 0.
  SendMessageA(S().currentPage, WM_COMMAND, 1166, 0);
  EXPECT_EQ(qzstatus::ReadLargeInkTank("KV7 P"), 2);
  EXPECT_EQ(CountContaining(Log(), "StatusAnalysis_SAVE port=\"USBPRN01:\""), 1u);
  SendDlgItemMessageA(S().currentPage, 1166, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageA(S().currentPage, WM_COMMAND, 1166, 0);
  EXPECT_EQ(qzstatus::ReadLargeInkTank("KV7 P"), 0);
}

TEST_F(Window, TheWarningMarksStandWhereTheFontUnitAndTheOutCountPutThem) {
  // The tab font is 8 points at 96 dpi: a line of MulDiv(8, 96, 72) = 11
  // pixels, so a unit n is n * 11 / 8 pixels. The marks are 19 x 19 at
  // (5, 5) units of the warning box; the low mark follows the out mark by
  // 27 units for one ink out (37 pixels), 35 for two (48 pixels).
  struct Case {
    const char* what;
    int32_t k0, k1;
    std::array<int32_t, 6> tanks;
    int32_t mask;
    const char* names;
    std::vector<std::pair<int, int>> marks;  // {picture id, top}
  };
  // Traced from the existing comment: 5 units are 55 / 8 = 6 pixels, 27 units are 297 / 8 = 37 and
  // 35 units are 385 / 8 = 48, all truncated. With one ink out the low mark is 37 pixels below the
  // out mark; with two, 48.
  const Case kCases[] = {
      {"one ink out, one low", 1, 3, {0x20, 0x10}, 0x30, "(Cyan)", {{1130, 6}, {1129, 6 + 37}}},
      {"two inks out, one low", 1, 3, {0x20, 0x10, 0x08}, 0x38, "(Cyan, Magenta)", {{1130, 6}, {1129, 6 + 48}}},
      {"low alone", 0, 2, {0x80}, 0x80, "", {{1129, 6}}},
      {"all fine", 1, 0, {}, 0, "", {}},
  };
  // The catalogue's model with name id 30013.
  const qzstatus::CatalogueModel* m = qzstatus::CatalogueByNameId(30013);
  ASSERT_NE(m, nullptr);
  MonitoredPort* r = Port("LPT1:", m->displayName);
  ASSERT_NE(r, nullptr);
  Select("LPT1:", m->displayName);
  ShowWindow(W(), SW_SHOWNORMAL);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    r->cartridgeKinds = {c.k0, c.k1};
    r->tankSlots = c.tanks;
    r->inkMask = c.mask;
    r->inkInfoFlag = 1;
    r->inkPageFlag = -1;
    std::strcpy(r->inkNames, c.names);
    // ScanInkNameList gives the out flags and count for the names, which are copied into the
    // record as it would hold them.
    const inkwatch::InkOut out = inkwatch::ScanInkNameList(r->inkNames);
    r->inkOutFlags = out.flags;
    r->inkOutCount = out.count;
    // TCM_SETCURSEL and CreatePageDialog build the ink page; RefreshStatusWindow fills it from the
    // record.
    SendMessageA(Frame().tab, TCM_SETCURSEL, 2, 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    ASSERT_NE(S().currentPage, nullptr);
    HWND box = GetDlgItem(S().currentPage, 1177);
    ASSERT_NE(box, nullptr);
    // The warning text lies inside the box's one-pixel frame, so painting
    // it leaves every edge of the frame standing.
    HWND warning = GetDlgItem(S().currentPage, 1173);
    ASSERT_NE(warning, nullptr);
    RECT boxRect{}, textRect{};
    GetWindowRect(box, &boxRect);
    GetWindowRect(warning, &textRect);
    EXPECT_GT(textRect.left, boxRect.left);
    EXPECT_GT(textRect.top, boxRect.top);
    EXPECT_LT(textRect.right, boxRect.right - 1);
    EXPECT_LT(textRect.bottom, boxRect.bottom - 1);
    // The box is invalidated and the queue pumped, so its paint records are in the dump.
    InvalidateRect(box, nullptr, true);
    ui::testing::PumpMessages();
    // The box's own lines of the dump: its paint record follows its
    // "window" line, before the next window's.
    const std::string dump = ui::testing::SceneDump();
    std::vector<std::pair<int, int>> marks;
    std::istringstream lines(dump);
    std::string line;
    bool inBox = false;
    while (std::getline(lines, line)) {
      // Leading blanks are stripped; in the dump they nest windows under their parents.
      const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      // Each "window" line decides whether the paint lines that follow belong to box 1177.
      if (text.rfind("window ", 0) == 0) inBox = text.find(" id=1177 ") != std::string::npos;
      if (!inBox || text.rfind("paint ", 0) != 0) continue;
      int id = 0, left = 0, top = 0, right = 0, bottom = 0;
      const size_t at = text.find(" id=");
      // Only lines that parse to all five numbers count.
      if (at == std::string::npos ||
          std::sscanf(text.c_str() + at, " id=%d rect=%d,%d,%d,%d", &id, &left, &top, &right, &bottom) != 5) {
        continue;
      }
      if (id != 1130 && id != 1129) continue;  // the mask (1131) goes first under each
      // Left 6 is FontUnit(5), 55 / 8 truncated.
      EXPECT_EQ(left, 6) << line;
      EXPECT_EQ(right - left, 19) << line;
      EXPECT_EQ(bottom - top, 19) << line;
      marks.emplace_back(id, top);
    }
    // The out mark comes first and the low mark after it, in paint order.
    EXPECT_EQ(marks, c.marks) << dump;
  }
}

TEST(InkPictures, TheMaskAndPictureTables) {
  using inkwatch::TankMaskId;
  // Every id of the tank range, worked from the six-per-set rule.
  for (uint16_t id = 1072; id <= 1119; ++id) {
    // For example 1079 gives (1079 - 1072) % 6 = 1, so its mask is 1121.
    const int i = (id - 1072) % 6;
    const uint16_t want[] = {1120, 1121, 1122, 1123, 1124, 1125};
    EXPECT_EQ(TankMaskId(id), want[i]) << id;
  }
  for (uint16_t id = 1120; id <= 1125; ++id) EXPECT_EQ(TankMaskId(id), 0) << id;
  EXPECT_EQ(TankMaskId(1126), 1122);
  EXPECT_EQ(TankMaskId(1127), 1125);
  EXPECT_EQ(TankMaskId(1071), 0);
  EXPECT_EQ(TankMaskId(1128), 0);
  using inkwatch::CartridgeKindPicture;
  // Five kinds share picture 1052.
  for (int32_t k : {1, 2, 5, 6, 7}) EXPECT_EQ(CartridgeKindPicture(k).picture, 1052) << k;
  EXPECT_EQ(CartridgeKindPicture(3).mask, 1065);
  EXPECT_EQ(CartridgeKindPicture(9).picture, 1055);
  EXPECT_EQ(CartridgeKindPicture(4).mask, 1067);
  for (int32_t k : {0, 8, 10, 11, -1}) EXPECT_EQ(CartridgeKindPicture(k).picture, 0) << k;
  using inkwatch::InkStatePicture;
  // Each single bit listed has a picture. 0, 3 (two bits) and 2048 have none.
  const std::pair<int32_t, uint16_t> kStates[] = {{1, 1054}, {2, 1054}, {512, 1054}, {4, 1053}, {1024, 1053},
                                                   {8, 1063}, {16, 1062}, {32, 1061}, {64, 1070}, {128, 1069},
                                                   {256, 1064}, {0, 0}, {3, 0}, {2048, 0}};
  for (const auto& [v, id] : kStates) {
    EXPECT_EQ(InkStatePicture(v).picture, id) << v;
    if (id != 0) {
      EXPECT_EQ(InkStatePicture(v).mask, 1066);
    }
  }
  using inkwatch::LargeTankPicture;
  // LargeInkTank 6, kind 1: n = (6 & 2) + ((6 >> 2) & 1) = 3: 1136 over 1142.
  EXPECT_EQ(LargeTankPicture(1, 6).picture, 1136);
  EXPECT_EQ(LargeTankPicture(1, 6).mask, 1142);
  // (7, 4): (4 & 2) + ((4 >> 2) & 1) = 0 + 1 = 1, giving 1134, one above the 1133 that (1, -1)
  // gives.
  EXPECT_EQ(LargeTankPicture(7, 4).picture, 1134);
  EXPECT_EQ(LargeTankPicture(1, -1).picture, 1133);
  EXPECT_EQ(LargeTankPicture(3, 1).picture, 1138);
  EXPECT_EQ(LargeTankPicture(3, 0).mask, 1143);
  // Kind 2 has no large-tank picture.
  EXPECT_EQ(LargeTankPicture(2, 7).picture, 0);
}

// ---- menus and placement ----

TEST_F(Window, PrinterMenuIdsStayWithinTheCommandRange) {
  std::vector<unsigned> ids;
  // Sixteen calls with no record holding an id give 0x7000 to 0x700F in turn.
  for (int i = 0; i < 16; ++i) ids.push_back(inkwatch::NextPrinterMenuId());
  EXPECT_EQ(ids.front(), 0x7000u);
  EXPECT_EQ(ids.back(), 0x700Fu);
  // The run has used all sixteen numbers; with no record holding an id, the
  // 17th takes the lowest free one.
  EXPECT_EQ(inkwatch::NextPrinterMenuId(), 0x7000u);
  MonitoredPort* r = Port("LPT1:", "Tolvar KC1");
  r->menuId = 0x7000;
  EXPECT_EQ(inkwatch::NextPrinterMenuId(), 0x7001u);
  // With sixteen items held, none is added.
  int n = 0;
  // These fifteen records, with 0x7001 to 0x700F, together with LPT1:'s 0x7000 hold all sixteen
  // ids.
  for (const char* p : {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "PA", "PB", "PC", "PD", "PE", "PF"}) {
    MonitoredPort* q = Port(p, "Tolvar KC1");
    q->menuId = static_cast<int32_t>(0x7001 + n++);
  }
  // 0 means that no id is free.
  EXPECT_EQ(inkwatch::NextPrinterMenuId(), 0u);
}

TEST_F(Window, PrinterMenuItemsAndCheckMarks) {
  MonitoredPort* a = Port("LPT1:", "Tolvar KC1");
  // WPARAM 1 adds the port's item; 0, below, removes it.
  SendMessageA(W(), swm::kPrinterMenu, 1, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(a->menuId, 0x7000);
  ASSERT_NE(Frame().printerMenu, nullptr);
  // The printer menu is inserted at position 1 of the menu bar.
  EXPECT_EQ(GetSubMenu(GetMenu(W()), 1), Frame().printerMenu) << "inserted at position 1";
  Select("LPT1:", "Tolvar KC1");
  EXPECT_NE(GetMenuState(Frame().printerMenu, 0x7000, MF_BYCOMMAND) & MF_CHECKED, 0u);
  MonitoredPort* b = Port("USBPRN01:", "Tolvar KV7");
  // The new item's port was selected through its item, so the check mark moves to it.
  SendMessageA(W(), swm::kPrinterMenu, 1, reinterpret_cast<LPARAM>("USBPRN01:"));
  EXPECT_EQ(b->menuId, 0x7001);
  // The current port was watched: the new port was selected through its item.
  EXPECT_EQ(S().current, b);
  EXPECT_EQ(GetMenuState(Frame().printerMenu, 0x7000, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessageA(W(), swm::kPrinterMenu, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(a->menuId, 0);
  // After LPT1:'s item is removed, one item is left.
  EXPECT_EQ(GetMenuItemCount(Frame().printerMenu), 1);
  // The ink items per model: KV7 (30025) has InkChange, no PhotoInk.
  EXPECT_EQ(GetMenuState(GetMenu(W()), inkwatch::menu::kInkChange, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(GetMenu(W()), inkwatch::menu::kPhotoInk, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(Window, OptionsToggleTheirCheckMarks) {
  EXPECT_EQ(S().options.printing, 0);
  // Each command flips the option, so two commands leave it as it started.
  SendMessageA(W(), WM_COMMAND, inkwatch::menu::kPrinting, 0);
  EXPECT_EQ(S().options.printing, 1);
  EXPECT_NE(GetMenuState(GetMenu(W()), inkwatch::menu::kPrinting, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessageA(W(), WM_COMMAND, inkwatch::menu::kPrinting, 0);
  EXPECT_EQ(S().options.printing, 0);
  SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAlwaysTop, 0);
  EXPECT_EQ(S().options.alwaysTop, 1);
  // Each toggle of 1211 to 1214 hands the options to statcore.
  EXPECT_GE(CountContaining(Log(), "SetMenuItem options=1,"), 1u);
  SendMessageA(W(), WM_COMMAND, inkwatch::menu::kHelp, 0);
  // The help command writes a line naming STATCORE.HLP to the debug log.
  EXPECT_GE(CountContaining(Lines(root_.path() + "/debug.log"), "STATCORE.HLP"), 1u);
}

TEST_F(Window, ThePlaceOfTheWindow) {
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  RECT r{};
  GetWindowRect(W(), &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  struct Case {
    int x, y, wantX, wantY;
  };
  // Worked places: an x past the screen width is centred, and x of -1 is centred. (0, -1) is kept,
  // since y of -1 alone does not centre. (40, 30) is kept.
  const Case kCases[] = {
      {sw + 100, 100, (sw - w) / 2, (sh - h) / 2},  // off the screen: centred
      {-1, 100, (sw - w) / 2, (sh - h) / 2},         // -1: centred
      {0, -1, 0, -1},                                 // kept as saved
      {40, 30, 40, 30},
  };
  for (const Case& c : kCases) {
    S().options.orgX = c.x;
    S().options.orgY = c.y;
    // Places the window from the saved origin alone; its size is unchanged.
    inkwatch::PlaceStatusWindow();
    GetWindowRect(W(), &r);
    EXPECT_EQ(r.left, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(r.top, c.wantY) << c.x << "," << c.y;
  }
}

TEST_F(Window, TheInkItemsFollowTheModelAndItsInkPageFlag) {
  // 1213: enabled for 30025 always; for 30023 and 30030 while the port's
  // InkPageFlag is not 0; greyed for every other model. 1214: enabled for
  // 30004, 30005, 30014 and 30015 only.
  auto enabled = [&](unsigned item) { return (GetMenuState(GetMenu(W()), item, MF_BYCOMMAND) & MF_GRAYED) == 0; };
  int n = 0;
  // Runs every catalogue model on its own port: P1, P2 and so on.
  for (const qzstatus::CatalogueModel& m : qzstatus::kCatalogueModels) {
    SCOPED_TRACE(m.nameId);
    char port[16];
    std::snprintf(port, sizeof port, "P%d", ++n);
    Port(port, m.displayName);
    Select(port, m.displayName);
    const bool byFlag = m.nameId == 30023 || m.nameId == 30030;
    const bool photo = m.nameId == 30004 || m.nameId == 30005 || m.nameId == 30014 || m.nameId == 30015;
    for (int flag : {0, 1}) {
      SCOPED_TRACE(flag);
      QzsNamesPair pair{port, m.displayName};
      // Both flag values are sent to each model, so the flag-bound models show both states.
      SendMessageA(W(), swm::kInkPageFlag, static_cast<WPARAM>(flag), reinterpret_cast<LPARAM>(&pair));
      EXPECT_EQ(enabled(inkwatch::menu::kInkChange), m.nameId == 30025 || (byFlag && flag != 0));
      EXPECT_EQ(enabled(inkwatch::menu::kPhotoInk), photo);
    }
  }
}

TEST_F(Window, AlwaysTopMakesTheWindowTopmost) {
  auto topmost = [&] { return (GetWindowLongA(W(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAlwaysTop, 0);
  EXPECT_TRUE(topmost());
  inkwatch::ShowStatusWindow(8);
  // Showing the window again keeps it topmost while the option is set.
  EXPECT_TRUE(topmost()) << "shown and kept on top";
  SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAlwaysTop, 0);
  EXPECT_FALSE(topmost());
  inkwatch::ShowStatusWindow(8);
  EXPECT_FALSE(topmost()) << "topmost only while it is shown";
}

TEST_F(Window, DialogsAreCentredOverTheWindowAndKeptOnTheScreen) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  RECT w{};
  GetWindowRect(W(), &w);
  const int ww = w.right - w.left, wh = w.bottom - w.top;
  // The largest bottom is the caption height plus the full-screen client height.
  const int maxW = GetSystemMetrics(SM_CXFULLSCREEN), maxH = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFULLSCREEN);
  // The window at the top left, in the middle, past the bottom right.
  const POINT kPlaces[] = {{-ww, -wh}, {200, 150}, {maxW - 20, maxH - 20}};
  for (const POINT& at : kPlaces) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    SetWindowPos(W(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(W(), &client);
    POINT origin{0, 0};
    ClientToScreen(W(), &origin);
    auto check = [&](HWND dialog) {
      ASSERT_NE(dialog, nullptr);
      RECT d{};
      GetWindowRect(dialog, &d);
      const int dw = d.right - d.left, dh = d.bottom - d.top;
      // Worked: a client 300 wide and a dialog 200 wide give x = origin.x + 50. y takes 2/5 of the
      // spare height, not half.
      int x = origin.x + (client.right - dw) / 2, y = origin.y + (client.bottom - dh) * 2 / 5;
      // Kept on screen: x is clamped between 0 and maxW - dw, and y between 0 and maxH - dh.
      x = std::min(std::max(x, 0), maxW - dw);
      y = std::min(std::max(y, 0), maxH - dh);
      EXPECT_EQ(d.left, x);
      EXPECT_EQ(d.top, y);
    };
    SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAbout, 0);
    check(S().aboutBox);
    // The about box is closed with IDOK before the cancel box is opened.
    if (S().aboutBox != nullptr) SendMessageA(S().aboutBox, WM_COMMAND, IDOK, 0);
    // State 0 enables the cancel button, so the page command below opens the cancel dialog.
    SendMessageA(W(), swm::kCancelButton, 0, reinterpret_cast<LPARAM>("LPT1:"));
    SendMessageA(S().currentPage, WM_COMMAND, inkwatch::ctl::kCancelButton, 0);
    check(S().cancelDialog);
    if (S().cancelDialog != nullptr) SendMessageA(S().cancelDialog, WM_COMMAND, IDCANCEL, 0);
  }
}

TEST_F(Window, TheWindowsPlaceIsRememberedWhileItIsShownAndNotMinimised) {
  inkwatch::ShowStatusWindow(8);
  // Moved while shown and not minimised, so the origin is remembered.
  SetWindowPos(W(), nullptr, 123, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(S().options.orgX, 123);
  EXPECT_EQ(S().options.orgY, 45);
  ShowWindow(W(), SW_MINIMIZE);
  // While minimised the move is not stored.
  SetWindowPos(W(), nullptr, 300, 310, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(S().options.orgX, 123) << "minimised";
  ShowWindow(W(), SW_RESTORE);
  // Restored and then hidden; the move below is not stored either.
  ShowWindow(W(), SW_HIDE);
  SetWindowPos(W(), nullptr, 200, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(S().options.orgX, 123) << "hidden";
  EXPECT_EQ(S().options.orgY, 45);
}

TEST_F(Window, ARestoreThroughTheFrameBuildsThePageAgain) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  ShowWindow(W(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(W()));
  // 0x39 in the page's user data marks the old page.
  SetWindowLongPtrA(S().currentPage, GWL_USERDATA, 0x39);
  // The frame's restore asks WM_QUERYOPEN, which posts SWM_RECREATE_PAGE.
  ASSERT_TRUE(ui::testing::FrameCommand(W(), SC_RESTORE));
  // Pumped twice, so messages posted while the first round was handled are handled as well.
  ui::testing::PumpMessages();
  ui::testing::PumpMessages();
  EXPECT_FALSE(IsIconic(W()));
  ASSERT_NE(S().currentPage, nullptr);
  EXPECT_TRUE(IsWindowVisible(S().currentPage));
  EXPECT_NE(GetWindowLongPtrA(S().currentPage, GWL_USERDATA), 0x39) << "a new page";
}

TEST_F(Window, ShowStatusWindowByReason) {
  struct Case {
    int printing, requestMode;
    bool visibleBefore;
    int reason;
    bool visible, iconic;
  };
  const Case kCases[] = {
      {0, 1, false, 8, true, false},   // 8: always shown normally
      {1, 1, false, 1, true, false},   // printing starts, option set
      {1, 1, false, 2, true, false},
      {0, 1, false, 1, true, true},    // option clear: a hidden window shows minimised
      {0, 1, true, 3, true, false},    // shown: left as it is
      {0, 0, true, 4, false, false},   // 4 after a port-only start hides it
      {0, 1, true, 4, true, false},    // 4 after a full request leaves it
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    S().options.printing = c.printing;
    S().requestMode = c.requestMode;
    ShowWindow(W(), c.visibleBefore ? SW_SHOWNORMAL : SW_HIDE);
    inkwatch::ShowStatusWindow(c.reason);
    EXPECT_EQ(IsWindowVisible(W()), c.visible);
    EXPECT_EQ(IsIconic(W()), c.iconic);
    // Restored between cases, so no case starts minimised.
    ShowWindow(W(), SW_RESTORE);
  }
}

TEST_F(Window, TheAboutTextFollowsTheOsKind) {
  const char* kTexts[] = {"This Status Monitor runs on Windows 95.", "This Status Monitor runs on Windows 98.",
                          "This Status Monitor runs on Windows Me."};
  for (int kind = 0; kind < 3; ++kind) {
    S().osKind = kind;
    // The command opens the box and returns with it open and the status window disabled.
    SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAbout, 0);
    ASSERT_NE(S().aboutBox, nullptr);
    char text[128] = {0};
    GetDlgItemTextA(S().aboutBox, inkwatch::ctl::kAboutText, text, sizeof text);
    EXPECT_STREQ(text, kTexts[kind]);
    EXPECT_FALSE(IsWindowEnabled(W())) << "the status window waits for the box";
    // IDOK closes the box and enables the window again.
    SendMessageA(S().aboutBox, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(S().aboutBox, nullptr);
    EXPECT_TRUE(IsWindowEnabled(W()));
  }
}

TEST_F(Window, AskedWhetherTheSessionMayEndItSavesTheOptions) {
  S().options.printing = 1;
  S().options.orgX = 40;
  S().options.orgY = 30;
  EXPECT_EQ(SendMessageA(W(), WM_QUERYENDSESSION, 0, 0), 1);
  qzstatus::MonitorOptions read = qzstatus::DefaultOptions();
  qzstatus::LoadOptions(&read);
  EXPECT_EQ(read.printing, 1);
  EXPECT_EQ(read.orgX, 40);
  EXPECT_EQ(read.orgY, 30);
}

TEST_F(Window, ProgressRepeatsOnlyAtZero) {
  MonitoredPort* r = Port("LPT1:", "Tolvar KB1");
  Select("LPT1:", "Tolvar KB1");
  // With the gauge hidden, the percent text is still written.
  r->gaugeVisible = 0;
  SendMessageA(W(), swm::kProgress, 40, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "40%");
  // The field is overwritten with "x" to see whether a repeated percent writes it again.
  SetDlgItemTextA(S().currentPage, 1183, "x");
  SendMessageA(W(), swm::kProgress, 40, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "x") << "the same percent again is ignored";
  SendMessageA(W(), swm::kProgress, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "0%");
  SetDlgItemTextA(S().currentPage, 1183, "x");
  SendMessageA(W(), swm::kProgress, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "0%") << "0 is shown every time";
}

// ---- close and job end ----

TEST_F(Window, AUsersCloseWithOneWatchedPortEndsTheWindow) {
  HANDLE smToCom = PlayCourier();
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  HWND w = W();
  // The handle was copied into w, because after this close W() is expected to read null.
  SendMessageA(w, WM_CLOSE, 0, 0);
  const std::vector<uint8_t> stop = Next(smToCom);
  EXPECT_EQ(CommandOf(stop), qzstatus::watch::kStop);
  EXPECT_EQ(CountContaining(Log(), "StatPortClose port=\"USBPRN01:\""), 1u);
  EXPECT_FALSE(IsWindow(w)) << "no record left: the window is destroyed";
}

TEST_F(Window, AUsersCloseOfAPortOnlyReportedHidesTheWindow) {
  // Both zeros leave this record neither requested nor watched.
  Port("LPT1:", "Tolvar KC1", 0, 0);
  Select("LPT1:", "Tolvar KC1");
  ShowWindow(W(), SW_SHOWNORMAL);
  SendMessageA(W(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(W()));
  EXPECT_FALSE(IsWindowVisible(W()));
  EXPECT_EQ(S().closePending, 1);
  EXPECT_EQ(CountContaining(Log(), "ComCloseCheck port=\"LPT1:\""), 1u);
}

TEST_F(Window, JobEndBThenARestartsTheWatchAtOnce) {
  HANDLE smToCom = PlayCourier();
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  r->watched = 0;  // the language monitor reports during the job
  // Half B alone, with the port name as a C string in LPARAM.
  SendMessageA(W(), swm::kJobEndB, 0, reinterpret_cast<LPARAM>("USBPRN01:"));
  EXPECT_TRUE(Next(smToCom).empty()) << "nothing until A";
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  // Completing the pair restarts the watch inside this call.
  SendMessageA(W(), swm::kJobEndA, 0, reinterpret_cast<LPARAM>(&pair));
  EXPECT_EQ(CommandOf(Next(smToCom)), qzstatus::watch::kRestart);
  EXPECT_EQ(CountContaining(Log(), "JobEnd port=\"USBPRN01:\""), 1u);
  r = inkwatch::FindMonitoredPort("USBPRN01:");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->watched, 1);
  EXPECT_EQ(r->jobEndHalves, (std::array<int32_t, 2>{0, 0}));
}

TEST_F(Window, JobEndAThenBClosesThroughTimerTwoAndRestarts) {
  HANDLE smToCom = PlayCourier();
  hooks::UseStepClock(1000);
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  r->watched = 0;
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  // Half A first; half B then leaves the restart to timer 2.
  SendMessageA(W(), swm::kJobEndA, 0, reinterpret_cast<LPARAM>(&pair));
  SendMessageA(W(), swm::kJobEndB, 0, reinterpret_cast<LPARAM>("USBPRN01:"));
  EXPECT_TRUE(Next(smToCom).empty());
  // Ticks are taken after both halves, so the difference measures timer 2 alone.
  const uint32_t begin = GetTickCount();
  // Timer 2 (3000 ms) posts the close; the close restarts the watch.
  std::vector<uint8_t> got;
  // Stops at the first command; if none arrives, got stays empty and the check below fails.
  PumpUntil([&] { return !(got = Next(smToCom)).empty(); });
  EXPECT_EQ(CommandOf(got), qzstatus::watch::kRestart);
  EXPECT_GE(GetTickCount() - begin, 3000u);
  EXPECT_TRUE(IsWindow(W())) << "the program stays";
  hooks::UseEnvironmentClock();
}

TEST_F(Window, AUsersCloseRewritesTheLogOnValues) {
  PlayCourier();
  // With startUp set, the close writes the log-on values and the start-up shortcut.
  S().options.startUp = 1;
  Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  SendMessageA(W(), WM_CLOSE, 0, 0);
  EXPECT_EQ(S().statusWindow, nullptr);
  char value[300] = {0};
  ASSERT_EQ(qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, "ResParams", REG_SZ, value,
                                        sizeof value),
            1);
  // Port, driver and printer, each ended by ';'; "P" is the printer name Port gave the record.
  EXPECT_STREQ(value, "USBPRN01:;Tolvar KV7;P;");
  char title[300] = {0};
  ASSERT_EQ(qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, "ResTitle", REG_SZ, title,
                                        sizeof title),
            1);
  EXPECT_STREQ(title, "QZ Printer Status Monitor.lnk");
  EXPECT_TRUE(std::filesystem::exists(platform::WindowsDirectory() +
                                      "/Start Menu/Programs/StartUp/QZ Printer Status Monitor.lnk"));
}

TEST_F(Window, JobEndAWhileACloseIsPendingEndsTheProgram) {
  HANDLE smToCom = PlayCourier();
  MonitoredPort* r = Port("USBPRN01:", "Tolvar KV7");
  Select("USBPRN01:", "Tolvar KV7");
  // Shown with reason 8, so the hide by the close can be seen.
  inkwatch::ShowStatusWindow(8);
  r->watched = 0;  // the language monitor reports while the job prints
  // The user's close: nothing watched to close, so the window hides.
  SendMessageA(W(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(W()));
  EXPECT_EQ(S().closePending, 1);
  EXPECT_TRUE(Next(smToCom).empty());
  // Half A of the job's end: the posted close closes the port and the window.
  QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  HWND w = W();
  SendMessageA(w, swm::kJobEndA, 0, reinterpret_cast<LPARAM>(&pair));
  // Up to 100 pumping rounds for the close that half A posted.
  for (int i = 0; i < 100 && IsWindow(w); ++i) ui::testing::PumpMessages();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(CommandOf(Next(smToCom)), qzstatus::watch::kStop);
  EXPECT_EQ(CountContaining(Log(), "StatPortClose port=\"USBPRN01:\""), 1u);
  // No JobEnd: with a close pending, half A ends the program.
  EXPECT_EQ(CountContaining(Log(), "JobEnd port="), 0u) << "no restart";
}

// ---- the port list ----

TEST_F(Window, CloseAllPortsStopsEveryWatchedPort) {
  HANDLE smToCom = PlayCourier();
  Port("LPT1:", "Tolvar KC1");
  Port("USBPRN01:", "Tolvar KV7");
  Port("USBPRN02:", "Tolvar KV7");
  Port("LPT2:", "Tolvar KC1", 0, 0);  // only reported: stays
  // CloseAllPorts returns 0 here.
  EXPECT_EQ(inkwatch::CloseAllPorts(), 0);
  int stops = 0;
  for (std::vector<uint8_t> m = Next(smToCom); !m.empty(); m = Next(smToCom)) {
    stops += CommandOf(m) == qzstatus::watch::kStop ? 1 : 0;
  }
  // The three watched ports are stopped.
  EXPECT_EQ(stops, 3);
  // Only LPT2:, which is merely reported, keeps its record.
  EXPECT_EQ(S().ports.size(), 1u);
  EXPECT_EQ(CountContaining(Log(), "StatPortClose"), 3u);
}

// ---- a watch that cannot be asked for ----

TEST_F(Window, WithoutAWatchStatcoreHearsWhyWithTheRequestsNames) {
  HANDLE smToCom = PlayCourier();
  // Lower-case hex, two digits per byte, as the log writes record bytes.
  auto hex = [](const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
    return out;
  };
  // Versions that differ (JOBTALK.DLL missing): code 35; portcourier not
  // ready: code 1. The kind-1 request (256 + code) of 524 bytes names the
  // request's driver and port; the pair holds two null pointers.
  struct Case {
    const char* what;
    const char* command;  // the record's first four bytes, as hex
  } kCases[] = {{"not ready", "0c020101"}, {"versions differ", "0c022301"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "versions differ") {
      S().link.courierNotReady = 0;
      // Removing JOBTALK.DLL is what gives the versions-differ case.
      root_.Remove("JOBTALK.DLL");
    } else {
      S().link.courierNotReady = 1;
    }
    // The log is removed so that each case counts its own request.
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q{};
    std::strcpy(q.port, "LPT1:");
    std::strcpy(q.driver, "Tolvar KC1");
    std::strcpy(q.printer, "P");
    // The 1 is passed as the call's second argument; the checks below need no watch command at
    // all.
    inkwatch::StartPortMonitoring(&q, 1);
    EXPECT_TRUE(Next(smToCom).empty()) << "no watch";
    size_t found = 0;
    for (const std::string& l : Log()) {
      if (l.find("StatusAnalysis record=" + std::string(c.command)) == std::string::npos) continue;
      ++found;
      // The driver and then the port, each followed by a 00 byte.
      EXPECT_NE(l.find(hex("Tolvar KC1") + "00" + hex("LPT1:") + "00"), std::string::npos) << l;
      // " pair=null,null" is the line's last 15 characters.
      EXPECT_EQ(l.substr(l.size() - 15), " pair=null,null") << l;
    }
    EXPECT_EQ(found, 1u);
  }
}

// ---- a later request for a port ----

TEST_F(Window, ALaterRequestIsAppliedByWhatItsPortsRecordHolds) {
  HANDLE smToCom = PlayCourier();
  auto request = [](const char* port, const char* driver, const char* printer) {
    inkwatch::Request q{};
    std::strcpy(q.port, port);
    std::strcpy(q.driver, driver);
    std::strcpy(q.printer, printer);
    return q;
  };
  // The commands portcourier got since the last look.
  auto commands = [&] {
    std::vector<uint16_t> out;
    for (std::vector<uint8_t> m = Next(smToCom); !m.empty(); m = Next(smToCom)) out.push_back(CommandOf(m));
    return out;
  };
  // Unlinks every record, clears current, drains the courier and removes the log, so each block
  // starts empty.
  auto fresh = [&] {
    while (!S().ports.empty()) inkwatch::UnlinkPort(S().ports.front().port);
    S().current = nullptr;
    commands();
    std::filesystem::remove(root_.File("statcore.log"));
  };
  // A record with its printer-menu item.
  auto listed = [&](const char* port, const char* driver, int watched) {
    MonitoredPort* r = Port(port, driver, 1, watched);
    SendMessageA(W(), swm::kPrinterMenu, 1, reinterpret_cast<LPARAM>(port));
    return r;
  };
  using qzstatus::watch::kRestart;
  using qzstatus::watch::kStart;
  {
    SCOPED_TRACE("2: no record, none at all: the name normalised, the watch started, statcore told");
    fresh();
    // "lpt1" comes back as "LPT1:" in the CurDispPort line.
    inkwatch::Request q = request("lpt1", "Tolvar KC1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kStart});
    EXPECT_EQ(CountContaining(Log(), "CurDispPort pair=\"LPT1:\",\"Tolvar KC1\""), 1u);
    // There is no hold when no record exists at all.
    EXPECT_EQ(S().displayHold, 0);
  }
  {
    SCOPED_TRACE("2: no record, the current one not watched: the display held while starting");
    fresh();
    // The current record is not watched.
    listed("LPT1:", "Tolvar KC1", 0);
    Select("LPT1:", "Tolvar KC1");
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q = request("USBPRN01:", "Tolvar KV7", "V");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kStart});
    // No CurDispPort line: with the current port not watched, the display is held during the
    // start.
    EXPECT_EQ(CountContaining(Log(), "CurDispPort"), 0u);
    EXPECT_EQ(S().displayHold, 0) << "cleared after the start";
    EXPECT_EQ(S().displayedPortWatched, 0);
  }
  {
    SCOPED_TRACE("2: no record, the current one watched: shown to statcore");
    fresh();
    listed("LPT1:", "Tolvar KC1", 1);
    Select("LPT1:", "Tolvar KC1");
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q = request("USBPRN01:", "Tolvar KV7", "V");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kStart});
    EXPECT_EQ(CountContaining(Log(), "CurDispPort pair=\"USBPRN01:\""), 1u);
    EXPECT_EQ(S().displayedPortWatched, 1);
  }
  {
    SCOPED_TRACE("3: watched, another driver, data came: nothing");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    // hasData set to 1 means the record already received data.
    r->hasData = 1;
    inkwatch::Request q = request("LPT1:", "Tolvar KB1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_STREQ(r->remembered.driver, "Tolvar KC1");
  }
  {
    SCOPED_TRACE("3: watched, another driver, no data: the codes cleared, the watch restarted");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    // Codes 24 and selector 4006 in both records, so the clearing can be seen word by word.
    r->recordA = MakeRecord({24, 4006, 6004});
    r->recordB = MakeRecord({24, 4006, 0, 0, 2});
    inkwatch::Request q = request("LPT1:", "Tolvar KB1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kRestart});
    EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 0);
    // Only word 1, the code, is cleared; word 2 keeps 4006.
    EXPECT_EQ(inkwatch::RecordWord(r->recordA, 2), 4006) << "only the code";
    EXPECT_EQ(inkwatch::RecordWord(r->recordB, 1), 0);
    EXPECT_STREQ(r->remembered.driver, "Tolvar KB1");
    EXPECT_STREQ(r->driver, "Tolvar KB1");
  }
  {
    SCOPED_TRACE("4: watched, the same driver, another printer, not shown: the ink forgotten, restarted");
    fresh();
    listed("USBPRN01:", "Tolvar KV7", 1);
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    // Another port is shown, so LPT1:'s ink is forgotten.
    Select("USBPRN01:", "Tolvar KV7");
    r->inkMask = 0x21;
    r->cartridgeSlots = {1, 4};
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "New");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kRestart});
    EXPECT_STREQ(r->printer, "New");
    EXPECT_STREQ(r->remembered.printer, "New");
    // -32768 is the mask a new record starts with.
    EXPECT_EQ(r->inkMask, -32768);
    EXPECT_EQ(r->cartridgeSlots, (std::array<int32_t, 2>{0, 0}));
    EXPECT_STREQ(S().current->port, "USBPRN01:") << "the page stays";
  }
  {
    SCOPED_TRACE("4: the same, the port shown: its ink stays");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    Select("LPT1:", "Tolvar KC1");
    // Here the port is shown, so its ink mask is kept.
    r->inkMask = 0x21;
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "New");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kRestart});
    EXPECT_EQ(r->inkMask, 0x21);
  }
  {
    SCOPED_TRACE("5: watched, the same driver and printer, shown elsewhere: it is selected");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    listed("USBPRN01:", "Tolvar KV7", 1);
    // USBPRN01: is shown, so the request selects LPT1: without a command.
    Select("USBPRN01:", "Tolvar KV7");
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(S().current, r);
  }
  {
    SCOPED_TRACE("5: the port already shown: nothing");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    Select("LPT1:", "Tolvar KC1");
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(S().current, r);
    // The log stays empty: the request causes no statcore call.
    EXPECT_TRUE(Log().empty());
  }
  {
    SCOPED_TRACE("6: not watched, the same driver, not shown: remembered and selected");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 0);
    // Not requested before the request.
    r->requested = 0;
    listed("USBPRN01:", "Tolvar KV7", 1);
    Select("USBPRN01:", "Tolvar KV7");
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "Other");
    inkwatch::ApplyMonitorRequest(&q);
    // The language monitor reports for this port, so no watch is started.
    EXPECT_TRUE(commands().empty()) << "the language monitor reports: no watch";
    // The request marks the record requested and remembers its printer.
    EXPECT_EQ(r->requested, 1);
    EXPECT_STREQ(r->remembered.printer, "Other");
    EXPECT_EQ(S().current, r);
  }
  {
    SCOPED_TRACE("6: not watched, another driver: remembered only");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 0);
    MonitoredPort* shown = listed("USBPRN01:", "Tolvar KV7", 1);
    Select("USBPRN01:", "Tolvar KV7");
    inkwatch::Request q = request("LPT1:", "Tolvar KB1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_STREQ(r->remembered.driver, "Tolvar KB1");
    // Another driver: the request is only remembered, and the page stays.
    EXPECT_EQ(S().current, shown);
  }
}

struct RenameCase {
  const char* what;
  const char* printers;  // name,driver,port;...
  const char* port;
  const char* printer;
  // 1 when a printer was found and the request's name set; 0 when the name is left as it was.
  int result;
  // The request's printer name after the call.
  const char* renamed;
};

TEST_F(Window, PrinterRenameTable) {
  const RenameCase kCases[] = {
      {"one printer of the driver", "New,Tolvar KC1,LPT1:;Other,Tolvar KV7,USBPRN01:", "LPT1:", "Old", 1, "New"},
      {"two of the driver, one on the port", "A,Tolvar KC1,LPT1:;B,Tolvar KC1,LPT2:", "LPT2:", "Old", 1, "B"},
      {"two on the port, one of the name", "A,Tolvar KC1,LPT1:;Old,Tolvar KC1,LPT1:", "LPT1:", "Old", 1, "Old"},
      {"two on the port, none of the name: the last of them",
       "A,Tolvar KC1,LPT1:;B,Tolvar KC1,LPT1:;Z,Tolvar KV7,USBPRN01:", "LPT1:", "Old", 1, "B"},
      {"none of the driver", "A,Tolvar KV7,LPT1:", "LPT1:", "Old", 0, "Old"},
      {"two of the driver, none on the port", "A,Tolvar KC1,LPT1:;B,Tolvar KC1,LPT2:", "LPT3:", "Old", 0, "Old"},
      {"a name beginning with a blank", "A,Tolvar KC1,LPT1:", "LPT1:", " Old", 0, " Old"},
  };
  for (const RenameCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // In REGEDIT4, "[-key]" deletes the key and all below it, so each case sees only its own
    // printers.
    std::string text = "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers]\n";
    std::string all = c.printers;
    size_t at = 0;
    // Splits "name,driver,port;..." at ';' into rows and each row at its two commas.
    while (at < all.size()) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      const std::string row = all.substr(at, end - at);
      const size_t a = row.find(','), b = row.find(',', a + 1);
      const std::string name = row.substr(0, a);
      text += "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\" + name + "]\n\"Name\"=\"" +
              name + "\"\n\"Printer Driver\"=\"" + row.substr(a + 1, b - a - 1) + "\"\n\"Port\"=\"" +
              row.substr(b + 1) + "\"\n\"Attributes\"=dword:00000000\n";
      at = end + 1;
    }
    root_.Import(text);
    inkwatch::Request request{};
    std::strcpy(request.port, c.port);
    std::strcpy(request.driver, "Tolvar KC1");
    std::strcpy(request.printer, c.printer);
    // The call returns 0 or 1 and may rewrite request.printer in place.
    EXPECT_EQ(inkwatch::CheckPrinterRename(&request), c.result);
    EXPECT_STREQ(request.printer, c.renamed);
  }
}

// ---- messages to the language monitor ----

TEST_F(Window, LanguageMonitorDataIsBoundedAndTheStopStillChangesTheWatch) {
  MonitoredPort* r = Port("LPT1:", "Tolvar KC1");
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT1\\smtolm");
  const uint8_t bytes[3] = {1, 2, 3};
  QzsDataRef ok{bytes, 3};
  // Three bytes, inside the bound, so an analysis-data notice goes out.
  SendMessageA(W(), swm::kLmData, reinterpret_cast<WPARAM>(&ok), reinterpret_cast<LPARAM>("LPT1:"));
  const std::vector<uint8_t> got = Next(lm);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(CommandOf(got), qzstatus::lmnotice::kAnalysisData);
  std::vector<uint8_t> big(129, 7);
  QzsDataRef tooLong{big.data(), 129};
  // 129 bytes is one over the 128-byte bound; this sends nothing.
  SendMessageA(W(), swm::kLmData, reinterpret_cast<WPARAM>(&tooLong), reinterpret_cast<LPARAM>("LPT1:"));
  SendMessageA(W(), swm::kLmData, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_TRUE(Next(lm).empty()) << "over 128 bytes or a null pointer: nothing";
  SendMessageA(W(), swm::kLmDataStop, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_TRUE(Next(lm).empty());
  // The stop clears watched even though it sends nothing.
  EXPECT_EQ(r->watched, 0) << "the stop's change of the watch still happens";
}

// Data, its stop, the option word and the driver notice go to the slots of
// a port the window shows, by the key the language monitor gave for it;
// for any other port nothing is sent. The command falls back on the name.
TEST_F(Window, NoticesGoOnlyToTheSlotsOfAShownPort) {
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\XYZ9\\smtolm");
  HANDLE drv = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\XYZ9\\smtodrv");
  HANDLE keyLm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\QZP0001\\smtolm");
  HANDLE keyDrv = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\QZP0001\\smtodrv");
  const uint8_t bytes[3] = {1, 2, 3};
  QzsDataRef data{bytes, 3};
  const auto port = reinterpret_cast<LPARAM>("XYZ9:");
  // The same five messages in the same order each time.
  auto sendAll = [&] {
    SendMessageA(W(), swm::kLmData, reinterpret_cast<WPARAM>(&data), port);
    SendMessageA(W(), swm::kLmDataStop, reinterpret_cast<WPARAM>(&data), port);
    SendMessageA(W(), swm::kLmOption, 0, port);
    SendMessageA(W(), swm::kDriverNotice, 0, port);
    SendMessageA(W(), swm::kLmCommand, qzstatus::lmnotice::kCancelDismissed, port);
  };
  auto commands = [&](HANDLE slot) {
    std::vector<uint16_t> out;
    for (std::vector<uint8_t> m = Next(slot); !m.empty(); m = Next(slot)) out.push_back(CommandOf(m));
    return out;
  };
  namespace n = qzstatus::lmnotice;
  // Not shown: the command alone, to the port's own slot.
  sendAll();
  EXPECT_EQ(commands(lm), std::vector<uint16_t>{n::kCancelDismissed});
  EXPECT_TRUE(commands(drv).empty());
  // Shown without a key: all by the port's name.
  Port("XYZ9:", "Tolvar KC1");
  sendAll();
  EXPECT_EQ(commands(lm),
            (std::vector<uint16_t>{n::kAnalysisData, n::kAnalysisDataStop, n::kOptionWord, n::kCancelDismissed}));
  EXPECT_EQ(commands(drv).size(), 1u);
  // Shown with a key: all by the key.
  SendMessageA(W(), swm::kPortKey, reinterpret_cast<WPARAM>("XYZ9:"), reinterpret_cast<LPARAM>("QZP0001"));
  sendAll();
  EXPECT_EQ(commands(keyLm),
            (std::vector<uint16_t>{n::kAnalysisData, n::kAnalysisDataStop, n::kOptionWord, n::kCancelDismissed}));
  EXPECT_EQ(commands(keyDrv).size(), 1u);
  // Once a key is set, the slot named after the port gets nothing.
  EXPECT_TRUE(commands(lm).empty());
}

TEST_F(Window, ACancelRequestOrdersItsNoticesByDirectPrinting) {
  hooks::UseStepClock(1000);
  Port("LPT1:", "Tolvar KC1");
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT1\\smtolm");
  for (uint32_t attributes : {0u, 2u}) {
    SCOPED_TRACE(attributes);
    char value[16];
    std::snprintf(value, sizeof value, "%08x", attributes);
    // Imports printer P with this round's Attributes, written as eight hex digits.
    root_.Import(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\"
                             "P]\n\"Attributes\"=dword:") + value + "\n");
    std::filesystem::remove(root_.File("statcore.log"));
    const uint32_t before = GetTickCount();
    QzsNamesPair pair{"LPT1:", "P"};
    SendMessageA(W(), swm::kCancelRequest, 0, reinterpret_cast<LPARAM>(&pair));
    EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelRequest);
    EXPECT_EQ(CommandOf(Next(lm)), qzstatus::lmnotice::kCancelConfirmed);
    EXPECT_EQ(CountContaining(Log(), "GetJobID port=\"LPT1:\""), 1u);
    // Direct printing: the notice, 2 s on the clock, then the cancel; else
    // no wait.
    EXPECT_EQ(GetTickCount() - before, attributes == 2 ? 2000u : 0u);
  }
  hooks::UseEnvironmentClock();
}

}  // namespace

// ---- statcore's script: the window driven from inside statcore's calls ----

class Scripted : public Window {
 protected:
  // One rule, for code 576, sends four messages and posts SWM_CLOSE_TIMER. It is written before
  // Window::SetUp, so the open finds it.
  void SetUp() override {
    const std::string path = root_.File("statcore.script");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "on StatusAnalysis code=576\n"
           "  send SWM_PORT_SEEN 0 pair\n"
           "  send SWM_SELECT_PORT 0 pair\n"
           "  send SWM_STATUS_TEXT text:\"Printer ready\" port\n"
           "  send SWM_STATUS_RECORD record:10,4004,6000,2001 pair\n"
           "  post SWM_CLOSE_TIMER 0 0\n";
    // The value 1 overwrites any path an earlier fixture left.
    setenv("QZ_STATCORE_SCRIPT", path.c_str(), 1);
    rules_ = true;  // the script, not an empty one
    Window::SetUp();
  }
};

TEST_F(Scripted, AShownPortIsDrivenFromInsideTheCall) {
  inkwatch::Request request{};
  std::strcpy(request.port, "USBPRN01:");
  std::strcpy(request.driver, "Tolvar KV7");
  std::strcpy(request.printer, "P");
  // Showing the port makes statcore's call, which runs the rule.
  inkwatch::ShowPortStatus(request);
  MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(S().current, r);
  EXPECT_STREQ(r->statusText, "Printer ready");
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ready.");
  // "0c02" is 524 as in the earlier case. "4002" is 0x0240 = 576 = 512 + 64, low byte first; 576
  // is the code the script's rule answers.
  EXPECT_EQ(CountContaining(Log(), "StatusAnalysis record=0c024002"), 1u) << "the kind-2 request of code 64";
}

// ---- statcore's own rules (no script) ----

class OwnRules : public Window {
 protected:
  void SetUp() override {
    // rules_ is true, but this fixture writes no script of its own.
    rules_ = true;
    Window::SetUp();
  }
};

TEST_F(OwnRules, AShownPortAndItsStatusTextReachTheWindow) {
  // The port is shown: statcore reports it, adds its menu item and selects it.
  inkwatch::Request request{};
  std::strcpy(request.port, "USBPRN01:");
  std::strcpy(request.driver, "Tolvar KV7");
  std::strcpy(request.printer, "P");
  inkwatch::ShowPortStatus(request);
  MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(S().current, r);
  EXPECT_NE(r->menuId, 0);
  // Word 1 is 2 right after the port is shown.
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 2) << "checking";
  // Status text from portcourier: cyan out (error 0x1611), black low
  // (warning 0x1500), cartridges BK and CL.
  const std::string text = "DBS:NO;DWS:1500;DOC:0,0,1611;DSC:NO;CHD:CL,BK;";
  std::vector<uint8_t> message;
  // A slot message of code 4096 carrying portcourier's status text.
  ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KV7", "USBPRN01:",
                                         common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                         &message));
  const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  inkwatch::CallStatusAnalysis(message, &pair);
  // Code 60 for the status record and 61 for the detail record.
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 60);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 3), 6003) << "inks out come before inks low";
  EXPECT_EQ(inkwatch::RecordWord(r->recordB, 1), 61);
  EXPECT_STREQ(r->inkNames, "(Cyan)");
  EXPECT_EQ(r->inkMask, 0x1 | 0x20) << "the low ink and the one out";
  EXPECT_EQ(r->inkInfoFlag, 1);
  EXPECT_EQ(r->cartridgeKinds, (std::array<int32_t, 2>{1, 3}));
  // portcourier's "not answering".
  auto silent = inkwatch::BuildAnalysisRequest(0, 257, "Tolvar KV7", "USBPRN01:");
  inkwatch::CallStatusAnalysis(silent, &pair);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 5);
}

// Each state statcore reports brings its details: the detail page of a
// ready printer, then of one whose ink runs low, shows one entry (its text
// and picture) with both buttons off.
TEST_F(OwnRules, EveryStateHasItsDetailsAndTheDetailButtonsStayOff) {
  inkwatch::Request request{};
  std::strcpy(request.port, "USBPRN01:");
  std::strcpy(request.driver, "Tolvar KV7");
  std::strcpy(request.printer, "P");
  inkwatch::ShowPortStatus(request);
  const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
  ShowWindow(W(), SW_SHOWNORMAL);
  // Tab 1; the loop's CreatePageDialog builds the detail page.
  SendMessageA(Frame().tab, TCM_SETCURSEL, 1, 0);
  struct {
    const char* text;
    const char* detail;
    int picture;
  } kCases[] = {{"DBS:NO;DWS:NO;DOC:NO;DSC:NO;CHD:BK,CL;", "The printer is ready to print.", 2001},
                {"DBS:NO;DWS:1500;DOC:NO;DSC:NO;CHD:BK,CL;", "An ink runs low. The Ink page names it: have a new "
                                                             "cartridge at hand.", 2003}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.text);
    const std::string text = k.text;
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KV7", "USBPRN01:",
                                           common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                           &message));
    inkwatch::CallStatusAnalysis(message, &pair);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    EXPECT_EQ(inkwatch::RecordWord(S().current->recordB, 5), 1) << "one entry";
    EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), k.detail);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(S().currentPage, inkwatch::ctl::kPrevious)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(S().currentPage, inkwatch::ctl::kNext)));
    const std::string dump = ui::testing::SceneDump();
    // The picture is drawn at 120 x 96 with SRCCOPY.
    EXPECT_NE(dump.find("id=" + std::to_string(k.picture) + " rect=0,0,120,96 rop=SRCCOPY"), std::string::npos) << dump;
  }
}

TEST_F(OwnRules, StatcoresInkNamesAreTheWindowsOwn) {
  // Every single ink's error code (0x16XY) reaches the window as a name
  // FindInkName finds.
  const std::pair<const char*, uint16_t> kInks[] = {{"1600", 8200}, {"1613", 8201}, {"1612", 8202}, {"1611", 8203},
                                                    {"1622", 8204}, {"1621", 8205}, {"1623", 8206}};
  Port("USBPRN01:", "Tolvar KV7");
  MonitoredPort* r = inkwatch::FindMonitoredPort("USBPRN01:");
  for (const auto& [letters, id] : kInks) {
    SCOPED_TRACE(letters);
    const std::string text = std::string("DOC:0,0,") + letters + ";";
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KV7", "USBPRN01:",
                                           common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                           &message));
    const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
    inkwatch::CallStatusAnalysis(message, &pair);
    // FindInkName returns 1 when the id's name is in the list.
    EXPECT_EQ(inkwatch::FindInkName(r->inkNames, id), 1) << r->inkNames;
  }
}

// ---- statcore's own rules for the language monitor's job messages ----

namespace {

// A message of the language monitor on "lmtosm", as the window hands it on.
void LmMessage(uint16_t code, const char* port, const char* driver, const std::string& block = "") {
  // Builds a slot message from the code, driver, port and block and hands it to StatusAnalysis
  // with the names pair. The ASSERT in this void helper returns from it on failure.
  std::vector<uint8_t> message;
  ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, code, driver, port,
                                         common::Bytes(reinterpret_cast<const uint8_t*>(block.data()), block.size()),
                                         &message));
  const QzsNamesPair pair{port, driver};
  inkwatch::CallStatusAnalysis(message, &pair);
}

// Copies the three names into a zeroed Request.
inkwatch::Request MakeRequest(const char* port, const char* driver, const char* printer) {
  inkwatch::Request request{};
  std::strcpy(request.port, port);
  std::strcpy(request.driver, driver);
  std::strcpy(request.printer, printer);
  return request;
}

}  // namespace

TEST_F(OwnRules, AJobShowsTheGaugeAndItsEndRestartsTheWatch) {
  HANDLE smToCom = PlayCourier();
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\LPT3\\smtolm");
  hooks::UseStepClock(1000);
  const inkwatch::Request request = MakeRequest("LPT3:", "Tolvar KC1", "P");
  inkwatch::ShowPortStatus(request);  // the record 576: the port is requested
  MonitoredPort* r = inkwatch::FindMonitoredPort("LPT3:");
  ASSERT_NE(r, nullptr);
  // The request is remembered, as a real start would leave it.
  r->remembered = request;
  r->requested = 1;
  r->watched = 1;

  // The job start hands the port to the language monitor.
  LmMessage(qzstatus::lmjob::kJobStart, "LPT3:", "Tolvar KC1");
  EXPECT_EQ(r->watched, 0) << "the language monitor reports now";
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 11);
  EXPECT_EQ(r->gaugeVisible, 1);
  EXPECT_EQ(r->cancelButtonState, 0);
  const std::vector<uint8_t> noteBytes = Next(lm);
  const auto note = qzstatus::ParseLmSlotMessage(noteBytes);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->code, qzstatus::lmnotice::kAnalysisDataStop);
  // The stop notice carries the data "printing".
  EXPECT_EQ(std::string(note->data.begin(), note->data.end()), "printing");

  // "40,2" gives the percent and the page count.
  LmMessage(qzstatus::lmjob::kProgress, "LPT3:", "Tolvar KC1", "40,2");
  EXPECT_EQ(r->percent, 40);
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(ItemText(inkwatch::ctl::kPercent), "40%");
  // Rejected: 140 is over 100, "4x" is not a number, the empty block has no fields and "1,2,3" has
  // three.
  for (const char* bad : {"140", "4x", "", "1,2,3"}) {
    SCOPED_TRACE(bad);
    LmMessage(qzstatus::lmjob::kProgress, "LPT3:", "Tolvar KC1", bad);
    EXPECT_EQ(r->percent, 40);
    EXPECT_EQ(r->count, 2);
  }
  // "100" has no count field, so the count stays.
  LmMessage(qzstatus::lmjob::kProgress, "LPT3:", "Tolvar KC1", "100");
  EXPECT_EQ(r->percent, 100);
  EXPECT_EQ(r->count, 2) << "no page count: the count stays";

  LmMessage(qzstatus::lmjob::kJobEnd, "LPT3:", "Tolvar KC1");
  EXPECT_EQ(r->gaugeVisible, 0);
  EXPECT_EQ(r->cancelButtonState, 1);
  EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 10);
  // Half A and half B both arrive inside the job end.
  EXPECT_EQ(CountContaining(Log(), "JobEnd port=\"LPT3:\""), 1u) << "both halves: A, then B";
  EXPECT_EQ(S().closeRecord, r);
  // Timer 2 three seconds later; its close restarts the watch.
  const uint32_t begin = GetTickCount();
  std::vector<uint8_t> got;
  PumpUntil([&] { return !(got = Next(smToCom)).empty(); });
  EXPECT_EQ(CommandOf(got), qzstatus::watch::kRestart);
  EXPECT_GE(GetTickCount() - begin, 3000u);
  EXPECT_EQ(r->watched, 1);
  EXPECT_TRUE(IsWindow(W()));
  hooks::UseEnvironmentClock();
}

TEST_F(OwnRules, AJobOnAPortOnlyReportedForItLeavesTheListAfterIt) {
  // A watched port, so the window has a record of its own.
  inkwatch::ShowPortStatus(MakeRequest("USBPRN05:", "Tolvar KV7", "P"));
  LmMessage(qzstatus::lmjob::kJobStart, "LPT4:", "Tolvar KC1");
  MonitoredPort* r = inkwatch::FindMonitoredPort("LPT4:");
  ASSERT_NE(r, nullptr) << "reported by the job start";
  EXPECT_EQ(r->requested, 0);
  EXPECT_EQ(r->gaugeVisible, 1);
  // A second job start adds no second record.
  LmMessage(qzstatus::lmjob::kJobStart, "LPT4:", "Tolvar KC1");  // again: reported once
  EXPECT_EQ(S().ports.size(), 2u);
  LmMessage(qzstatus::lmjob::kJobEnd, "LPT4:", "Tolvar KC1");
  EXPECT_EQ(inkwatch::FindMonitoredPort("LPT4:"), nullptr);
  EXPECT_NE(inkwatch::FindMonitoredPort("USBPRN05:"), nullptr);
  // A port only reported for its job gets no JobEnd.
  EXPECT_EQ(CountContaining(Log(), "JobEnd port="), 0u);
}

TEST_F(OwnRules, AJobAloneInTheWindowClosesItAfterwards) {
  hooks::UseStepClock(1000);
  // The job's port is the window's only record.
  LmMessage(qzstatus::lmjob::kJobStart, "LPT4:", "Tolvar KC1");
  ASSERT_NE(inkwatch::FindMonitoredPort("LPT4:"), nullptr);
  const uint32_t begin = GetTickCount();
  LmMessage(qzstatus::lmjob::kJobEnd, "LPT4:", "Tolvar KC1");
  HWND w = W();
  // Pumps until the close posted by the timer ends the window.
  PumpUntil([&] { return !IsWindow(w); });
  EXPECT_FALSE(IsWindow(w)) << "the close timer's close ends the window";
  EXPECT_GE(GetTickCount() - begin, 3000u);
  hooks::UseEnvironmentClock();
}

// A user's close that leaves only a port reported for its job hides the
// window; that job's end then closes it, as it does for a job alone.
TEST_F(OwnRules, AJobEndAfterAUsersCloseEndsTheHiddenWindow) {
  hooks::UseStepClock(1000);
  HANDLE smToCom = PlayCourier();
  const inkwatch::Request request = MakeRequest("USBPRN05:", "Tolvar KV7", "P");
  inkwatch::ShowPortStatus(request);
  MonitoredPort* watched = inkwatch::FindMonitoredPort("USBPRN05:");
  ASSERT_NE(watched, nullptr);
  watched->remembered = request;
  watched->requested = 1;
  watched->watched = 1;
  // A port reported only for the job.
  LmMessage(qzstatus::lmjob::kJobStart, "XYZ9:", "Tolvar KC1");
  ASSERT_NE(inkwatch::FindMonitoredPort("XYZ9:"), nullptr);
  // The user's close stops the watched port; the job's port stays, hidden.
  HWND w = W();
  SendMessageA(w, WM_CLOSE, 0, 0);
  // The close stops the watched port and hides the window.
  EXPECT_EQ(CommandOf(Next(smToCom)), qzstatus::watch::kStop);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(inkwatch::FindMonitoredPort("USBPRN05:"), nullptr);
  const uint32_t begin = GetTickCount();
  LmMessage(qzstatus::lmjob::kJobEnd, "XYZ9:", "Tolvar KC1");
  // The job's end closes the hidden window after timer 2.
  PumpUntil([&] { return !IsWindow(w); });
  EXPECT_FALSE(IsWindow(w)) << "the job's end closes the window three seconds later";
  EXPECT_GE(GetTickCount() - begin, 3000u);
  hooks::UseEnvironmentClock();
}

TEST_F(OwnRules, TheCancelTakesTheFirstJobOfThePortsPrinter) {
  // P on LPT1: (its port written in lower case), Q on LPT2:.
  root_.Import(
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P]\n\"Name\"=\"P\"\n"
      "\"Port\"=\"lpt1:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000000\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Q]\n\"Name\"=\"Q\"\n"
      "\"Port\"=\"LPT2:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000000\n\n");
  const uint32_t q1 = AddSpoolJob("Q", "q one");
  const uint32_t p2 = AddSpoolJob("P", "p two");
  const uint32_t p3 = AddSpoolJob("P", "p three");
  const uint32_t p4 = AddSpoolJob("P", "p four");
  // The spooler numbers the jobs 1 to 4 in order.
  ASSERT_EQ((std::vector<uint32_t>{q1, p2, p3, p4}), (std::vector<uint32_t>{1, 2, 3, 4}));
  // Job 2 has ended, so P's first job is now 3.
  EXPECT_TRUE(EndSpoolJob(p2));  // printed: no longer the current job
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  auto cancelled = [] {
    std::vector<uint32_t> ids;
    for (const SpoolJob& j : ListCancelledJobs()) ids.push_back(j.id);
    return ids;
  };
  // The first cancel takes job 3. P's port is written "lpt1:", yet it is matched to LPT1:.
  SendMessageA(W(), swm::kCancelJob, 0, 0);
  EXPECT_EQ(cancelled(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(S().current->cancelButtonState, 1);
  // The second takes job 4.
  SendMessageA(W(), swm::kCancelJob, 0, 0);
  EXPECT_EQ(cancelled(), (std::vector<uint32_t>{3, 4}));
  SendMessageA(W(), swm::kCancelJob, 0, 0);
  EXPECT_EQ(cancelled(), (std::vector<uint32_t>{3, 4})) << "none left on LPT1:; Q's job stays";
  // The third finds none; result=0 is logged once.
  EXPECT_EQ(CountContaining(Log(), "GetJobID port=\"LPT1:\" result=0"), 1u);
  ASSERT_EQ(ListSpoolJobs().size(), 1u);
  EXPECT_EQ(ListSpoolJobs()[0].printer, "Q");
}

TEST_F(OwnRules, OnePortsOutInksNeverMarkAnothersTanks) {
  // Two gray-and-black printers: inks out on LPT5:, then a ready reply on
  // LPT6: (its record empties and scans its own names). LPT5:'s ink page
  // still lists its own out inks, LPT6:'s lists none.
  for (const char* port : {"LPT5:", "LPT6:"}) inkwatch::ShowPortStatus(MakeRequest(port, "Tolvar KG5", "P"));
  auto reply = [](const char* port, const std::string& text) {
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 4096, "Tolvar KG5", port,
                                           common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                           &message));
    const QzsNamesPair pair{port, "Tolvar KG5"};
    inkwatch::CallStatusAnalysis(message, &pair);
  };
  // Two inks out on LPT5:.
  reply("LPT5:", "DWS:NO;DOC:0,0,1623,0,0,1600;DSC:NO;CHD:CL,BK;");
  // A ready reply on LPT6:.
  reply("LPT6:", "DWS:NO;DOC:NO;DSC:NO;CHD:CL,BK;");
  ShowWindow(W(), SW_SHOWNORMAL);
  auto inkPage = [&](const char* port) {
    Select(port, "Tolvar KG5");
    SendMessageA(Frame().tab, TCM_SETCURSEL, 2, 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    return ItemText(1173);
  };
  // The text lists each out ink on its own line, then ends with two CR LFs.
  EXPECT_EQ(inkPage("LPT5:"), "These inks are out:\r\nGray\r\nBlack\r\n\r\n");
  EXPECT_EQ(inkPage("LPT6:"), "All inks are fine.");
  // LPT5: again, after LPT6:, still lists its own inks.
  EXPECT_EQ(inkPage("LPT5:"), "These inks are out:\r\nGray\r\nBlack\r\n\r\n");
}

// ---- every private message, sent by statcore from inside its call ----

namespace {

// One rule per message: statcore's StatusAnalysis of code 5000 + the row
// sends (or posts) it with the call's port and pair, USBPRN01: of
// Tolvar KV7 (the port shown) unless the row names another.
struct MessageRow {
  // Label for SCOPED_TRACE.
  const char* message;
  // The rule's script line: "send" or "post", the message, WPARAM, LPARAM.
  const char* lines;
};
// Row i answers code 5000 + i. The last row sends 1058, WM_USER (1024) + 34.
const MessageRow kMessageRows[] = {
    {"SWM_PORT_SEEN", "send SWM_PORT_SEEN 0 pair:\"LPT2:\",\"Tolvar KC1\""},
    {"SWM_SELECT_PORT", "send SWM_SELECT_PORT 0 pair:\"LPT1:\",\"Tolvar KC1\""},
    {"SWM_PRINTER_NAME", "send SWM_PRINTER_NAME text:\"New\" port"},
    {"SWM_STATUS_TEXT", "send SWM_STATUS_TEXT text:\"Busy now\" port"},
    {"SWM_DETAIL_TEXT", "send SWM_DETAIL_TEXT text:\"Paper\" port"},
    {"SWM_SHOW_WINDOW", "send SWM_SHOW_WINDOW 8 port"},
    {"SWM_STATUS_RECORD", "send SWM_STATUS_RECORD record:11,4004,6001,2002 pair"},
    {"SWM_DETAIL_RECORD", "send SWM_DETAIL_RECORD record:24,4006,0,0,2,6100,6102,0,0,2101,2102 pair"},
    {"SWM_PROGRESS", "send SWM_PROGRESS 40 port"},
    {"SWM_COUNT", "send SWM_COUNT 7 port"},
    {"SWM_CARTRIDGE_KIND", "send SWM_CARTRIDGE_KIND slotkind:0,3 port"},
    {"SWM_INK_MASK", "send SWM_INK_MASK 0x20 pair"},
    {"SWM_CLOSE_TIMER", "post SWM_CLOSE_TIMER 0 0"},
    {"SWM_LM_DATA", "send SWM_LM_DATA data:010203 port"},
    {"SWM_LM_DATA_STOP", "send SWM_LM_DATA_STOP data:04 port"},
    {"SWM_LM_COMMAND", "send SWM_LM_COMMAND 300 port"},
    {"SWM_DRIVER_NOTICE", "send SWM_DRIVER_NOTICE 0 port"},
    {"SWM_REMOVE_PORT", "send SWM_REMOVE_PORT 0 text:\"LPT2:\""},
    {"SWM_CANCEL_BUTTON", "send SWM_CANCEL_BUTTON 0 port"},
    {"SWM_PRINTER_MENU", "send SWM_PRINTER_MENU 1 port"},
    {"SWM_GAUGE_VISIBLE", "send SWM_GAUGE_VISIBLE 1 port"},
    {"SWM_CANCEL_JOB", "post SWM_CANCEL_JOB 0 0"},
    {"SWM_SUPPRESS_DIALOGS", "post SWM_SUPPRESS_DIALOGS 0 0"},
    {"SWM_INK_PAGE_FLAG", "send SWM_INK_PAGE_FLAG 1 pair"},
    {"SWM_ERROR_CODE", "send SWM_ERROR_CODE 0x51 pair"},
    {"SWM_COUNT_DISABLED", "send SWM_COUNT_DISABLED 1 pair"},
    {"SWM_INK_NAMES", "send SWM_INK_NAMES names:\"(Cyan)\" pair"},
    {"SWM_LM_OPTION", "send SWM_LM_OPTION 0 port"},
    {"SWM_JOB_END_A", "send SWM_JOB_END_A 0 pair"},
    {"SWM_ANALYSIS_REQUEST", "send SWM_ANALYSIS_REQUEST 0 pair"},
    {"SWM_JOB_END_B", "send SWM_JOB_END_B 0 port"},
    {"SWM_UNSUPPRESS", "post SWM_UNSUPPRESS 0 0"},
    {"SWM_PORT_STOPPED", "send SWM_PORT_STOPPED 0 port"},
    {"SWM_RECREATE_PAGE", "post SWM_RECREATE_PAGE 0 0"},
    {"SWM_COMSLOT_PENDING", "post SWM_COMSLOT_PENDING 0 0"},
    {"SWM_INK_INFO_FLAG", "send SWM_INK_INFO_FLAG 1 pair"},
    {"SWM_CANCEL_REQUEST", "send SWM_CANCEL_REQUEST 0 pair:\"USBPRN01:\",\"KV7 A\""},
    {"SWM_PORT_KEY", "send SWM_PORT_KEY port text:\"USB001\""},
    {"SWM_LMSLOT_PENDING", "post SWM_LMSLOT_PENDING 0 0"},
    {"WM_USER+34", "send 1058 0 0"},
};

class MessageTable : public Window {
 protected:
  // The script is written before Window::SetUp, so the open finds it.
  void SetUp() override {
    const std::string path = root_.File("statcore.script");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    int code = 5000;
    // Codes count up from 5000 in row order.
    for (const MessageRow& row : kMessageRows) out << "on StatusAnalysis code=" << code++ << "\n  " << row.lines << "\n";
    out.close();
    // The value 1 overwrites a path left earlier.
    setenv("QZ_STATCORE_SCRIPT", path.c_str(), 1);
    rules_ = true;
    Window::SetUp();
  }
  // statcore's StatusAnalysis of the row's code for USBPRN01:; the names
  // of the calls that followed it inside and after it (the messages'
  // consequences), once the posted messages are handled.
  std::vector<std::string> Trigger(size_t row) {
    // The log is removed so the names belong to this trigger.
    std::filesystem::remove(root_.File("statcore.log"));
    // A kind-0 request whose code selects the row's rule.
    auto record = inkwatch::BuildAnalysisRequest(0, static_cast<uint16_t>(5000 + row),
                                                 "Tolvar KV7", "USBPRN01:");
    const QzsNamesPair pair{"USBPRN01:", "Tolvar KV7"};
    inkwatch::CallStatusAnalysis(record, &pair);
    // Posted messages are handled here, so they reach the log.
    ui::testing::PumpMessages();
    std::vector<std::string> names;
    const std::vector<std::string> log = Log();
    for (size_t i = 1; i < log.size(); ++i) {
      std::istringstream words(log[i]);
      std::string tick, name;
      // A tick and then the call name; the rest is ignored.
      words >> tick >> name;
      names.push_back(name);
    }
    return names;
  }
};

TEST_F(MessageTable, EachMessageStoresItsValueCallsStatcoreSendsAndRepaints) {
  HANDLE smToCom = PlayCourier();
  HANDLE lm = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\USBPRN01\\smtolm");
  HANDLE drv = Listen("\\\\.\\mailslot\\USQZSTATUSMONITOR\\USBPRN01\\smtodrv");
  // The port each row targets; LPT1: next is the one SWM_SELECT_PORT selects.
  MonitoredPort* shown = Port("USBPRN01:", "Tolvar KV7");
  Port("LPT1:", "Tolvar KC1");
  using Calls = std::vector<std::string>;
  auto commands = [&](HANDLE slot) {
    std::vector<uint16_t> out;
    for (std::vector<uint8_t> m = Next(slot); !m.empty(); m = Next(slot)) out.push_back(CommandOf(m));
    return out;
  };
  struct Check {
    std::function<void()> before;
    std::function<void(const Calls&)> after;
  };
  auto none = [] {};
  // kChecks[i] pairs with kMessageRows[i]: before prepares, after checks.
  const Check kChecks[] = {
      // SWM_PORT_SEEN: a new record, its ink mask and InkPageFlag unknown.
      {none, [&](const Calls& c) {
         MonitoredPort* r = inkwatch::FindMonitoredPort("LPT2:");
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->inkMask, -32768);
         EXPECT_EQ(r->inkPageFlag, -1);
         EXPECT_EQ(r->requested, 0);
         EXPECT_EQ(c, Calls{});
       }},
      // SWM_SELECT_PORT: LPT1: shown, its title and printer line.
      {none, [&](const Calls&) {
         ASSERT_NE(S().current, nullptr);
         EXPECT_STREQ(S().current->port, "LPT1:");
         char title[128] = {0};
         GetWindowTextA(W(), title, sizeof title);
         EXPECT_STREQ(title, "Tolvar QZ Status Monitor - LPT1:");
         EXPECT_EQ(ItemText(inkwatch::ctl::kPrinterLine), "P - LPT1:");
       }},
      // SWM_PRINTER_NAME: stored; the large-tank model reads LargeInkTank
      // and tells statcore.
      {none, [&](const Calls& c) {
         EXPECT_STREQ(shown->printer, "New");
         EXPECT_STREQ(shown->remembered.printer, "New");
         EXPECT_EQ(ItemText(inkwatch::ctl::kPrinterLine), "New - USBPRN01:");
         EXPECT_EQ(c, Calls{"SetMenuItem"});
         EXPECT_EQ(qzstatus::ReadLargeInkTank("New"), 0) << "-1 written back as 0";
       }},
      {none, [&](const Calls& c) {
         EXPECT_STREQ(shown->statusText, "Busy now");
         EXPECT_EQ(ItemText(inkwatch::ctl::kStatusLine), "Busy now");
         EXPECT_EQ(c, Calls{});
       }},
      {none, [&](const Calls&) {
         EXPECT_STREQ(shown->detailText, "Paper");
         EXPECT_EQ(ItemText(inkwatch::ctl::kDetailLine), "Paper");
       }},
      // SWM_SHOW_WINDOW 8: shown normally.
      {[&] { ShowWindow(W(), SW_HIDE); }, [&](const Calls&) { EXPECT_TRUE(IsWindowVisible(W())); }},
      {none, [&](const Calls&) {
         EXPECT_EQ(inkwatch::RecordWord(shown->recordA, 1), 11);
         EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Printing.");
       }},
      {[&] { shown->detailIndex = 1; }, [&](const Calls&) {
         EXPECT_EQ(inkwatch::RecordWord(shown->recordB, 5), 2);
         EXPECT_EQ(shown->detailIndex, 0) << "a new code";
       }},
      {[&] { SendMessageA(W(), swm::kGaugeVisible, 1, reinterpret_cast<LPARAM>("USBPRN01:")); },
       [&](const Calls&) {
         EXPECT_EQ(shown->percent, 40);
         EXPECT_EQ(ItemText(1183), "40%");
       }},
      {none, [&](const Calls&) {
         EXPECT_EQ(shown->count, 7);
         EXPECT_EQ(ItemText(1185), "7");
       }},
      // SWM_CARTRIDGE_KIND: kind 3 of slot 0 reads string 4511.
      {none, [&](const Calls&) {
         EXPECT_EQ(shown->cartridgeKinds[0], 3);
         char text[64] = {0};
         LoadStringA(S().uiparts, 4511, text, sizeof text);
         EXPECT_EQ(ItemText(inkwatch::ctl::kCartridgeText0), text);
       }},
      {none, [&](const Calls&) { EXPECT_EQ(shown->inkMask, 0x20); }},
      // SWM_CLOSE_TIMER: timer 2 closes the about box when it posts the close.
      {[&] {
         // The step clock at 500 lets timer 2 run out during the pumping.
         hooks::UseStepClock(500);
         SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAbout, 0);
       },
       [&](const Calls&) {
         // Up to 100 rounds until the about box is gone.
         for (int i = 0; i < 100 && S().aboutBox != nullptr; ++i) {
           ui::testing::PumpMessages();
           Sleep(100);
         }
         EXPECT_EQ(S().aboutBox, nullptr);
         EXPECT_TRUE(IsWindow(W())) << "the close after it keeps the program";
         hooks::UseEnvironmentClock();
       }},
      {none, [&](const Calls&) { EXPECT_EQ(commands(lm), std::vector<uint16_t>{qzstatus::lmnotice::kAnalysisData}); }},
      {none, [&](const Calls&) {
         EXPECT_EQ(commands(lm), std::vector<uint16_t>{qzstatus::lmnotice::kAnalysisDataStop});
         EXPECT_EQ(shown->watched, 0);
         // Set back to 1 for later rows.
         shown->watched = 1;
       }},
      {none, [&](const Calls&) { EXPECT_EQ(commands(lm), std::vector<uint16_t>{300}); }},
      {none, [&](const Calls&) {
         const std::vector<uint8_t> notice = Next(drv);
         EXPECT_TRUE(qzstatus::IsDriverNotice(common::Bytes(notice.data(), notice.size())));
       }},
      // SWM_REMOVE_PORT: the record only reported goes.
      {none, [&](const Calls&) { EXPECT_EQ(inkwatch::FindMonitoredPort("LPT2:"), nullptr); }},
      {[&] { shown->cancelButtonState = 1; }, [&](const Calls&) {
         EXPECT_EQ(shown->cancelButtonState, 0);
         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(S().currentPage, inkwatch::ctl::kCancelButton)));
       }},
      {none, [&](const Calls&) { EXPECT_NE(shown->menuId, 0); }},
      {[&] { shown->gaugeVisible = 0; }, [&](const Calls&) {
         EXPECT_EQ(shown->gaugeVisible, 1);
         ASSERT_NE(Frame().gauge, nullptr);
         EXPECT_TRUE(IsWindowVisible(Frame().gauge));
       }},
      // SWM_CANCEL_JOB: the job statcore names (none here) of the port shown.
      {none, [&](const Calls& c) {
         EXPECT_EQ(c, Calls{"GetJobID"});
         EXPECT_EQ(shown->cancelButtonState, 1);
       }},
      {[&] { SendMessageA(W(), WM_COMMAND, inkwatch::menu::kAbout, 0); }, [&](const Calls&) {
         EXPECT_EQ(S().aboutBox, nullptr);
         EXPECT_EQ(S().dialogsSuppressed, 1);
       }},
      {[&] { shown->inkPageFlag = 0; }, [&](const Calls&) { EXPECT_EQ(shown->inkPageFlag, 1); }},
      {none, [&](const Calls&) { EXPECT_EQ(shown->errorCode, 0x51); }},
      {none, [&](const Calls&) {
         EXPECT_EQ(shown->countDisabled, 1);
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(S().currentPage, 1185)));
       }},
      {none, [&](const Calls&) { EXPECT_STREQ(shown->inkNames, "(Cyan)"); }},
      {none, [&](const Calls&) { EXPECT_EQ(commands(lm), std::vector<uint16_t>{qzstatus::lmnotice::kOptionWord}); }},
      // SWM_JOB_END_A on the watched port: JobEnd and the watch restarted.
      {none, [&](const Calls& c) {
         EXPECT_EQ(std::count(c.begin(), c.end(), "JobEnd"), 1);
         EXPECT_EQ(commands(smToCom), std::vector<uint16_t>{qzstatus::watch::kRestart});
         EXPECT_EQ(shown->jobEndHalves, (std::array<int32_t, 2>{0, 0}));
       }},
      // SWM_ANALYSIS_REQUEST: the kind-1 request of code 12 for this model.
      {none, [&](const Calls& c) {
         ASSERT_EQ(c, Calls{"StatusAnalysis"});
         const auto want = inkwatch::BuildAnalysisRequest(qzstatus::kAnalysisKind1, 12, "Tolvar KV7", "USBPRN01:");
         static const char kDigits[] = "0123456789abcdef";
         std::string hex;
         for (uint8_t b : want) {
           hex += kDigits[b >> 4];
           hex += kDigits[b & 15];
         }
         EXPECT_EQ(CountContaining(Log(), "StatusAnalysis record=" + hex), 1u);
       }},
      // SWM_JOB_END_B after half A: JobEnd, the close record, timer 2.
      {[&] { shown->jobEndHalves = {0, 1}; }, [&](const Calls& c) {
         EXPECT_EQ(c, Calls{"JobEnd"});
         EXPECT_EQ(S().closeRecord, shown);
         // Cleared, and timer 2 killed, so no close fires during later rows.
         S().closeRecord = nullptr;
         S().closeRecordFlag = 0;
         KillTimer(W(), 2);
       }},
      {none, [&](const Calls&) { EXPECT_EQ(S().dialogsSuppressed, 0); }},
      {none, [&](const Calls& c) {
         EXPECT_EQ(shown->watched, 0);
         EXPECT_EQ(c, Calls{"SetStatMode"});
         // Set back to 1 for later rows.
         shown->watched = 1;
       }},
      {[&] { SetWindowLongPtrA(S().currentPage, GWL_USERDATA, 0x39); }, [&](const Calls&) {
         ASSERT_NE(S().currentPage, nullptr);
         EXPECT_NE(GetWindowLongPtrA(S().currentPage, GWL_USERDATA), 0x39) << "a new page";
       }},
      {none, [&](const Calls& c) { EXPECT_EQ(c, Calls{}) << "nothing to read: nothing forwarded"; }},
      {[&] { shown->inkInfoFlag = 0; }, [&](const Calls&) { EXPECT_EQ(shown->inkInfoFlag, 1); }},
      // SWM_CANCEL_REQUEST: the notice, the cancel (not direct), confirmed.
      {none, [&](const Calls& c) {
         EXPECT_EQ(c, Calls{"GetJobID"});
         EXPECT_EQ(commands(lm), (std::vector<uint16_t>{qzstatus::lmnotice::kCancelRequest,
                                                        qzstatus::lmnotice::kCancelConfirmed}));
       }},
      {none, [&](const Calls&) { EXPECT_STREQ(shown->portKey, "USB001"); }},
      {none, [&](const Calls& c) { EXPECT_EQ(c, Calls{}); }},
      {none, [&](const Calls& c) { EXPECT_EQ(c, Calls{}); }},
  };
  // A row without a check, or a check without a row, stops here.
  ASSERT_EQ(std::size(kChecks), std::size(kMessageRows));
  for (size_t i = 0; i < std::size(kChecks); ++i) {
    SCOPED_TRACE(kMessageRows[i].message);
    // The port shown is USBPRN01: on its status page, watched.
    if (S().current != shown) Select("USBPRN01:", "Tolvar KV7");
    if (inkwatch::SelectedTab() != 0) {
      // TCM_SETCURSEL does not notify, so the page is built explicitly.
      SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
      inkwatch::CreatePageDialog();
    }
    inkwatch::ShowStatusWindow(8);
    // Both slots are drained, so each row sees only its own output.
    commands(lm);
    commands(smToCom);
    kChecks[i].before();
    const Calls calls = Trigger(i);
    kChecks[i].after(calls);
  }
}

}  // namespace
