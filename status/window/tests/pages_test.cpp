// The status and detail pages (pages.cpp): their texts and formats, the
// detail entries and their buttons, the message box's line breaks, the
// cartridge fields, the cancel button, the percent, and a model's picture
// library that fails. Expected values are worked by hand from the rules
// each test names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "status/shared/catalogue.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

class WindowPages : public WindowTest {};

// ---- texts of the pages ----

TEST(PageTexts, StatusAndDetailFormats) {
  using inkwatch::DetailMessageText;
  using inkwatch::StatusMessageText;
  // "%4x": lower-case hex, at least four characters, blanks on the left.
  EXPECT_EQ(StatusMessageText("Error ", 24, 26, "K"), "Error [  1a]");
  EXPECT_EQ(StatusMessageText("Error ", 201, 0x12345, ""), "Error [12345]");
  EXPECT_EQ(StatusMessageText("Low: ", 60, 0, "Black, Cyan"), "Low: Black, Cyan");
  EXPECT_EQ(StatusMessageText("Out: ", 94, 0, "Cyan"), "Out: Cyan");
  EXPECT_EQ(StatusMessageText("Ready 100%", 5, 0, "K"), "Ready 100%") << "other codes: the string as it is";
  EXPECT_EQ(DetailMessageText("Replace: ", 0, 61, "Black", "Tolvar KV7"), "Replace: Black");
  EXPECT_EQ(DetailMessageText("Replace: ", 1, 61, "Black", "Tolvar KV7"), "Replace: ") << "entry 0 only";
  // Code 301: one "%s" takes the driver name after "Tolvar "; any other %
  // prints as it stands.
  EXPECT_EQ(DetailMessageText("The %s at 100% needs %d", 0, 301, "", "Tolvar KV7"), "The KV7 at 100% needs %d");
  EXPECT_EQ(DetailMessageText("The %s.", 0, 301, "", "Tol"), "The .");
  EXPECT_EQ(DetailMessageText(std::string(600, 'x'), 2, 5, "", "").size(), 511u);
}

TEST(PageTexts, CartridgeKindStrings) {
  const std::pair<int32_t, uint16_t> kCases[] = {{0, 4515},  {1, 4512},  {2, 4513}, {3, 4511}, {4, 4514},
                                                 {5, 4517},  {6, 4518},  {7, 4521}, {8, 4519}, {9, 4520},
                                                 {10, 4522}, {11, 4519}, {-1, 4519}};
  for (const auto& [kind, id] : kCases) EXPECT_EQ(inkwatch::CartridgeTextId(kind), id) << kind;
}

TEST(PageTexts, ReflowMovesABreakBeforeAClosingCharacter) {
  using inkwatch::ReflowText;
  // "Paper out (tray" | ") now": the ")" goes down with the "y" before it.
  EXPECT_EQ(ReflowText("Paper out (tray) now", {0, 15}, {false, true}), "Paper out (tra\r\ny) now");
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
  const std::string dbcs = std::string("Ink ") + "\x82\xa0" + ")";
  EXPECT_EQ(ReflowText(dbcs, {0, 6}, {false, true}), std::string("Ink \r\n") + "\x82\xa0" + ")");
  hooks::SetAnsiCodePage(codePage);
  // The text stays within 511 characters.
  const std::string full = std::string(509, 'a') + ")b";
  EXPECT_EQ(ReflowText(full, {0, 509}, {false, true}), std::nullopt);
}

// ---- the detail page ----

TEST_F(WindowPages, DetailNavigationByCountWithTheFocus) {
  Port("USBPRN01:", "Tolvar KC1");
  Select("USBPRN01:", "Tolvar KC1");
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  QzsNamesPair pair{"USBPRN01:", "Tolvar KC1"};
  auto pump = [&] {
    ui::testing::PumpMessages(TheInkwatch().cancelDialog != nullptr ? std::vector<HWND>{TheInkwatch().cancelDialog}
                                                                    : std::vector<HWND>{});
  };
  auto clickTab = [&](int tab) {
    RECT r{};
    ASSERT_TRUE(SendMessageA(Frame().tab, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&r)));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(Frame().tab, &p);
    ui::testing::Click(p);
    pump();
  };
  auto text = [&](uint16_t id) {
    char t[256] = {0};
    LoadStringA(TheInkwatch().uiparts, id, t, sizeof t);
    return std::string(t);
  };
  for (int count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    // A new code each time: the index starts at 0.
    Record b = MakeRecord({30 + count, 4006, 0, 0, count, 6100, 6101, 6102, 6103, 2101, 2102, 2103, 2104});
    SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(b.data()),
                 reinterpret_cast<LPARAM>(&pair));
    ASSERT_NO_FATAL_FAILURE(clickTab(1));
    HWND page = TheInkwatch().currentPage;
    HWND previous = GetDlgItem(page, inkwatch::ctl::kPrevious), next = GetDlgItem(page, inkwatch::ctl::kNext);
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(IsWindowEnabled(previous));
    EXPECT_EQ(IsWindowEnabled(next), count > 1) << "a count of 1 never enables next";
    EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), text(6100));
    // Forward to the last entry, with the mouse.
    for (int i = 1; i < count; ++i) {
      ASSERT_TRUE(ui::testing::ClickControl(StatusWindow(), inkwatch::ctl::kNext));
      pump();
      EXPECT_EQ(TheInkwatch().current->detailIndex, i);
      EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), text(static_cast<uint16_t>(6100 + i)));
      EXPECT_TRUE(IsWindowEnabled(previous));
      EXPECT_EQ(IsWindowEnabled(next), i < count - 1);
    }
    if (count > 1) {
      EXPECT_EQ(GetFocus(), previous) << "next, greyed at the end, hands the focus to previous";
      // And back to the first.
      for (int i = count - 2; i >= 0; --i) {
        ASSERT_TRUE(ui::testing::ClickControl(StatusWindow(), inkwatch::ctl::kPrevious));
        pump();
        EXPECT_EQ(TheInkwatch().current->detailIndex, i);
        EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), text(static_cast<uint16_t>(6100 + i)));
        EXPECT_EQ(IsWindowEnabled(previous), i > 0);
        EXPECT_TRUE(IsWindowEnabled(next));
      }
      EXPECT_EQ(GetFocus(), next) << "previous, greyed at the start, hands the focus to next";
    } else {
      ASSERT_TRUE(ui::testing::ClickControl(StatusWindow(), inkwatch::ctl::kNext));
      pump();
      EXPECT_EQ(TheInkwatch().current->detailIndex, 0);
    }
    ASSERT_NO_FATAL_FAILURE(clickTab(0));
  }
}

// ---- the message box's line breaks ----

TEST_F(WindowPages, TheStatusMessageBoxMovesAClosingBracketOffALineStart) {
  Port("LPT1:", "Tolvar KC1");
  Select("LPT1:", "Tolvar KC1");
  inkwatch::ShowStatusWindow(8);
  ui::testing::PumpMessages();
  HWND box = GetDlgItem(TheInkwatch().currentPage, inkwatch::ctl::kStatusMessage);
  ASSERT_NE(box, nullptr);
  // The run of a's after which " )b" just no longer fits: the box wraps
  // the ")" to the start of its second line.
  std::string text;
  int k = 1;
  for (; k < 300 && text.empty(); ++k) {
    const std::string t = std::string(static_cast<size_t>(k), 'a') + " )b";
    SetWindowTextA(box, t.c_str());
    if (SendMessageA(box, EM_GETLINECOUNT, 0, 0) == 2 && SendMessageA(box, EM_LINEINDEX, 1, 0) == k + 1) text = t;
  }
  ASSERT_FALSE(text.empty());
  --k;
  // A status record places its message and asks for the reflow at the
  // box's next paint; the text is then this one.
  QzsNamesPair pair{"LPT1:", "Tolvar KC1"};
  Record a = MakeRecord({11, 4004, 6001, 2001});
  SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(a.data()), reinterpret_cast<LPARAM>(&pair));
  SetWindowTextA(box, text.c_str());
  InvalidateRect(box, nullptr, true);
  ui::testing::PumpMessages();
  char now[600] = {0};
  GetWindowTextA(box, now, sizeof now);
  // The break goes before the blank before ")"; the new line is a hard
  // break, left alone.
  EXPECT_EQ(std::string(now), std::string(static_cast<size_t>(k), 'a') + "\r\n )b");
  EXPECT_EQ(Frame().reflow, 0);
}

// ---- the status page's fields, the cancel button and the percent ----

// Every cartridge-kind text of uiparts fits whole in each cartridge field
// of the status pages (a model of each layout kind), measured in the field's
// own font as the layer draws it (the system font; the read-only box keeps a
// margin of 2 pixels on either side).
TEST_F(WindowPages, EveryCartridgeTextFitsItsField) {
  hooks::UseFixedFont(false);  // the shipped font, whatever QZ_UI_FONT says
  ForEachStatusTemplate([&](MonitoredPort*) {
    int fields = 0;
    for (int id :
         {inkwatch::ctl::kCartridgeText0, inkwatch::ctl::kCartridgeText0Pair, inkwatch::ctl::kCartridgeText1}) {
      HWND field = GetDlgItem(TheInkwatch().currentPage, id);
      if (field == nullptr) continue;
      ++fields;
      RECT c{};
      GetClientRect(field, &c);
      const ui::TextFace& face = ui::FaceOf(reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)));
      for (int32_t kind = 0; kind <= 11; ++kind) {
        char text[64] = {0};
        ASSERT_GT(LoadStringA(TheInkwatch().uiparts, inkwatch::CartridgeTextId(kind), text, sizeof text), 0) << kind;
        EXPECT_LE(ui::TextWidth(face, text), c.right - 4) << id << ": \"" << text << "\"";
      }
    }
    EXPECT_GE(fields, 1);
  });
}

// The cancel button on the page's picture, disabled and enabled, for a
// model of each status page template, the page built while the window is
// shown (as a port's selection and a tab change build it): a raised frame
// (black right and bottom edges, white inner top and left) around the
// face, and its text in the middle, light and gray (embossed) while
// disabled, dark while enabled.
TEST_F(WindowPages, TheCancelButtonIsDrawnWithItsFrameAndText) {
  const uint32_t black = ui::PixelFromColorRef(RGB(0, 0, 0)), white = ui::PixelFromColorRef(RGB(255, 255, 255)),
                 face = ui::PixelFromColorRef(GetSysColor(COLOR_BTNFACE));
  inkwatch::ShowStatusWindow(8);
  ForEachStatusTemplate(
      [&](MonitoredPort* r) {
        for (int state : {1, 0}) {
          SCOPED_TRACE(state == 1 ? "disabled" : "enabled");
          SendMessageA(StatusWindow(), swm::kCancelButton, static_cast<WPARAM>(state),
                       reinterpret_cast<LPARAM>(r->port));
          SendMessageA(StatusWindow(), swm::kRecreatePage, 0, 0);
          ui::testing::PumpMessages();
          HWND button = GetDlgItem(TheInkwatch().currentPage, inkwatch::ctl::kCancelButton);
          ASSERT_NE(button, nullptr);
          EXPECT_EQ(IsWindowEnabled(button), state == 0);
          RECT c{};
          GetClientRect(button, &c);
          const int midX = c.right / 2, midY = c.bottom / 2;
          EXPECT_EQ(ClientPixel(StatusWindow(), button, c.right - 1, midY), black) << "right edge";
          EXPECT_EQ(ClientPixel(StatusWindow(), button, midX, c.bottom - 1), black) << "bottom edge";
          EXPECT_EQ(ClientPixel(StatusWindow(), button, 1, midY), white) << "inner left edge";
          EXPECT_EQ(ClientPixel(StatusWindow(), button, midX, 1), white) << "inner top edge";
          // The text across the middle rows.
          int drawn = 0, dark = 0, light = 0;
          for (int y = midY - 3; y <= midY + 3; ++y) {
            for (int x = 4; x < c.right - 4; ++x) {
              const uint32_t p = ClientPixel(StatusWindow(), button, x, y);
              if (p == face) continue;
              const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
              ++drawn;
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
      },
      [](MonitoredPort* r) { r->cancelButtonState = 1; });
}

TEST_F(WindowPages, ProgressRepeatsOnlyAtZero) {
  MonitoredPort* r = Port("LPT1:", "Tolvar KB1");
  Select("LPT1:", "Tolvar KB1");
  r->gaugeVisible = 0;
  SendMessageA(StatusWindow(), swm::kProgress, 40, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "40%");
  SetDlgItemTextA(TheInkwatch().currentPage, 1183, "x");
  SendMessageA(StatusWindow(), swm::kProgress, 40, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "x") << "the same percent again is ignored";
  SendMessageA(StatusWindow(), swm::kProgress, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "0%");
  SetDlgItemTextA(TheInkwatch().currentPage, 1183, "x");
  SendMessageA(StatusWindow(), swm::kProgress, 0, reinterpret_cast<LPARAM>("LPT1:"));
  EXPECT_EQ(ItemText(1183), "0%") << "0 is shown every time";
}

// ---- picture libraries ----

TEST_F(WindowPages, APictureLibraryThatFailsShowsOneBoxAndBlankPictures) {
  const std::string boxes = root_.File("boxes.txt");
  std::ofstream(boxes) << "ok\nok\n";
  setenv("QZ_MSGBOX_SCRIPT", boxes.c_str(), 1);
  ShowWindow(StatusWindow(), SW_SHOWNORMAL);
  auto paints = [&](const char* module) {
    ui::testing::PumpMessages();
    const std::string dump = ui::testing::SceneDump(), line = "paint module=\"" + std::string(module) + "\"";
    size_t n = 0;
    for (size_t at = dump.find(line); at != std::string::npos; at = dump.find(line, at + 1)) ++n;
    return n;
  };
  auto boxLines = [&] { return CountContaining(Lines(root_.path() + "/debug.log"), "MessageBox"); };
  auto show = [&](const char* port, const char* driver) {
    QzsNamesPair pair{port, driver};
    Record a = MakeRecord({10, 4004, 6000, 2001});
    SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(a.data()),
                 reinterpret_cast<LPARAM>(&pair));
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
  EXPECT_EQ(CountContaining(log,
                            "caption=\"Tolvar QZ Status Monitor\" text=\"The printer pictures of this model "
                            "cannot be loaded.\\r\\nReinstall the QZ Printer Driver.\" buttons=ok icon=warning"),
            1u)
      << log.back();
  show("LPT1:", "Tolvar KC1");
  show("LPT1:", "Tolvar KC1");
  EXPECT_EQ(paints("QZKCPICT.DLL"), 0u);
  EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "");
  EXPECT_EQ(boxLines(), 1u) << "once per selection";
  unsetenv("QZ_MSGBOX_SCRIPT");
}

// Pictures of the status and detail pages, one model per layout kind, for a
// person to look at: written when QZ_PAGE_PICTURES names a folder.
TEST_F(WindowPages, PagePicturesForAPerson) {
  const char* folder = getenv("QZ_PAGE_PICTURES");
  if (folder == nullptr) GTEST_SKIP() << "QZ_PAGE_PICTURES not set";
  const uint32_t kModels[] = {30004, 30016, 30013, 30019, 30025};
  int n = 0;
  for (uint32_t id : kModels) {
    const qzstatus::CatalogueModel* m = qzstatus::CatalogueByNameId(id);
    ASSERT_NE(m, nullptr);
    const std::string port = "LPT" + std::to_string(++n) + ":";
    Port(port.c_str(), m->displayName);
    Select(port.c_str(), m->displayName);
    QzsNamesPair pair{port.c_str(), m->displayName};
    // Black and cyan out, the colour cartridge low, as statcore reports
    // it: the status record of inks out, whose text the names follow, and
    // two detail entries, the first with the names too.
    Record a = MakeRecord({60, 4006, 6003, 2004});
    const char names[256] = "(Black, Cyan)";
    SendMessageA(StatusWindow(), swm::kInkNames, reinterpret_cast<WPARAM>(names), reinterpret_cast<LPARAM>(&pair));
    SendMessageA(StatusWindow(), swm::kStatusRecord, reinterpret_cast<WPARAM>(a.data()),
                 reinterpret_cast<LPARAM>(&pair));
    Record b = MakeRecord({61, 4006, 0, 0, 2, 6101, 6102, 0, 0, 2101, 2102});
    SendMessageA(StatusWindow(), swm::kDetailRecord, reinterpret_cast<WPARAM>(b.data()),
                 reinterpret_cast<LPARAM>(&pair));
    SendMessageA(StatusWindow(), swm::kStatusText, reinterpret_cast<WPARAM>("Ink out"),
                 reinterpret_cast<LPARAM>(port.c_str()));
    MonitoredPort* r = inkwatch::FindMonitoredPort(port.c_str());
    r->cartridgeKinds = {1, 3};
    QzsSlotKind kind{0, 1};
    SendMessageA(StatusWindow(), swm::kCartridgeKind, reinterpret_cast<WPARAM>(&kind),
                 reinterpret_cast<LPARAM>(port.c_str()));
    SendMessageA(StatusWindow(), swm::kInkInfoFlag, 1, reinterpret_cast<LPARAM>(&pair));
    SendMessageA(StatusWindow(), swm::kInkMask, 0x1 | 0x20 | 0x4, reinterpret_cast<LPARAM>(&pair));
    ShowWindow(StatusWindow(), SW_SHOWNORMAL);
    const int tabs = static_cast<int>(SendMessageA(Frame().tab, TCM_GETITEMCOUNT, 0, 0));
    for (int tab = 0; tab < tabs; ++tab) {
      SendMessageA(Frame().tab, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
      inkwatch::CreatePageDialog();
      inkwatch::RefreshStatusWindow();
      ui::testing::PumpMessages();
      if (tab == 0) {
        EXPECT_EQ(ItemText(inkwatch::ctl::kStatusMessage), "Ink is out: (Black, Cyan)");
      }
      if (tab == 1) {
        EXPECT_EQ(ItemText(inkwatch::ctl::kDetailMessage), "Replace the cartridge of: (Black, Cyan)");
      }
      std::string error;
      const std::string file = std::string(folder) + "/kind" + std::to_string(TheInkwatch().layoutKind) +
                               (tab == 0   ? "-status.png"
                                : tab == 1 ? "-detail.png"
                                           : "-ink.png");
      EXPECT_TRUE(ui::testing::WriteWindowPng(StatusWindow(), file, &error)) << error;
    }
    SendMessageA(Frame().tab, TCM_SETCURSEL, 0, 0);
  }
}

}  // namespace
