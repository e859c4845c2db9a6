// The display window's toolbar and status bar: the toolbar built for the
// groups shown, the view and open buttons enabled with their menu items,
// and the help of a command, button or system command in the status bar.
#include <string>

#include "platform/ui/menu.h"
#include "status/roster/displaywindow.h"
#include "status/roster/prnroster.h"
#include "status/shared/rosterpictures.h"

namespace roster {

using namespace platform;

namespace {

// Each menu command and its toolbar button share the same help strings. A tooltip id of 0 means
// the command has no tooltip.
constexpr Help kHelp[] = {
    {id::kHelp, 1360, 1339},          {id::kAbout, 1361, 1340},         {id::kHide, 1346, 0},
    {id::kRefresh, 1359, 1338},       {id::kOpen, 1347, 1331},          {id::kGroup1, 1351, 0},
    {id::kGroup2, 1352, 0},           {id::kGroup4, 1353, 0},           {id::kStatusBarItem, 1354, 0},
    {id::kViewLarge, 1355, 1334},     {id::kViewSmall, 1356, 1335},     {id::kViewList, 1357, 1336},
    {id::kViewDetails, 1358, 1337},   {id::kStartup, 1374, 0},          {id::kButtonHelp, 1360, 1339},
    {id::kButtonAbout, 1361, 1340},   {id::kButtonRefresh, 1359, 1338}, {id::kButtonOpen, 1347, 1331},
    {id::kButtonLarge, 1355, 1334},   {id::kButtonSmall, 1356, 1335},   {id::kButtonList, 1357, 1336},
    {id::kButtonDetails, 1358, 1337},
};
// The system menu commands' status-bar help; commands are matched after masking their low four
// bits.
constexpr struct {
  WPARAM command;
  int help;
} kSystemHelp[] = {{SC_RESTORE, 1341},  {SC_MOVE, 1342},     {SC_SIZE, 1343},
                   {SC_MINIMIZE, 1344}, {SC_MAXIMIZE, 1345}, {SC_CLOSE, 1346}};

}  // namespace

// A linear search that answers the first entry with this id, or null when there is none.
const Help* FindHelp(int command) {
  for (const Help& h : kHelp) {
    if (h.id == command) return &h;
  }
  return nullptr;
}

// The four view buttons and menu items are switched together. The menu items are greyed, not
// removed, and the buttons are skipped when there is no toolbar.
void EnableViewButtons(bool enable) {
  State& s = TheRoster();
  for (int i = 0; i < 4; ++i) {
    if (s.toolbar != nullptr) SendMessageA(s.toolbar, TB_ENABLEBUTTON, static_cast<WPARAM>(kViewButtons[i]), enable);
    EnableMenuItem(Menu(), static_cast<UINT>(kViewItems[i]), MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
  }
}

// The toolbar of the groups shown: its buttons with separators, cut from
// the group combination's strip.
HWND CreateToolbar(HWND window) {
  State& s = TheRoster();
  for (const qzstatus::RosterStrip& strip : qzstatus::RosterToolbarStrips()) {
    // Only a strip made for exactly this group combination is used. When none matches, or s.groups
    // is 0, no toolbar is made.
    if (strip.groups != s.groups) continue;
    std::vector<TBBUTTON> buttons;
    int image = 0;
    auto add = [&](int command) {
      TBBUTTON b{};
      // Each button takes the next image of the strip in order, and separators take none, so image
      // ends as the number of images passed to CreateToolbarEx.
      b.iBitmap = image++;
      b.idCommand = command;
      b.fsState = TBSTATE_ENABLED;
      // The four view buttons form a check group, so exactly one stays pressed; details starts
      // pressed, matching viewStyle 1. This relies on the button ids from kButtonLarge to
      // kButtonDetails being contiguous.
      b.fsStyle = command >= id::kButtonLarge && command <= id::kButtonDetails ? TBSTYLE_CHECKGROUP : TBSTYLE_BUTTON;
      if (command == id::kButtonDetails) b.fsState |= TBSTATE_CHECKED;
      buttons.push_back(b);
    };
    auto separator = [&]() {
      TBBUTTON b{};
      b.fsStyle = TBSTYLE_SEP;
      buttons.push_back(b);
    };
    bool first = true;
    // Puts two separators before every group except the first one shown. For example, groups 5
    // gives Open, two separators, About and Help: 3 images and 5 buttons.
    auto gap = [&](int count) {
      if (!first) {
        for (int i = 0; i < count; ++i) separator();
      }
      first = false;
    };
    if ((s.groups & 1) != 0) {
      gap(2);
      add(id::kButtonOpen);
    }
    if ((s.groups & 2) != 0) {
      gap(2);
      for (int b : kViewButtons) add(b);
      separator();
      add(id::kButtonRefresh);
    }
    if ((s.groups & 4) != 0) {
      gap(2);
      add(id::kButtonAbout);
      add(id::kButtonHelp);
    }
    HWND toolbar = CreateToolbarEx(window, WS_CHILD | WS_VISIBLE | WS_BORDER | TBSTYLE_TOOLTIPS, id::kToolbar, image,
                                   s.instance, strip.bitmap, buttons.data(), static_cast<int>(buttons.size()), 16, 15,
                                   16, 15, sizeof(TBBUTTON));
    if (toolbar != nullptr) {
      HWND tips = reinterpret_cast<HWND>(SendMessageA(toolbar, TB_GETTOOLTIPS, 0, 0));
      // The tooltip stays up for 30000 ms instead of the default.
      if (tips != nullptr) SendMessageA(tips, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    }
    return toolbar;
  }
  return nullptr;
}

void EnableOpen(bool enable) {
  State& s = TheRoster();
  EnableMenuItem(Menu(), id::kOpen, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
  if (s.toolbar != nullptr) SendMessageA(s.toolbar, TB_ENABLEBUTTON, id::kButtonOpen, enable ? 1 : 0);
}

void MenuHelpText(int command) {
  State& s = TheRoster();
  if (s.statusBar == nullptr) return;
  std::string text;
  // Command 0, or a command with no help entry, writes an empty text and so clears the status bar.
  if (command != 0) {
    if (const Help* h = FindHelp(command)) text = UiString(h->menuHelp);
  }
  SendMessageA(s.statusBar, SB_SETTEXTA, SB_SIMPLEID | SBT_NOBORDERS, reinterpret_cast<LPARAM>(text.c_str()));
}

void MenuHelpSystem(WPARAM command) {
  State& s = TheRoster();
  std::string text;
  for (const auto& h : kSystemHelp) {
    // The whole table is scanned; the masked command matches at most one entry.
    if (h.command == (command & 0xFFF0)) text = UiString(h.help);
  }
  if (s.statusBar != nullptr) {
    SendMessageA(s.statusBar, SB_SETTEXTA, SB_SIMPLEID | SBT_NOBORDERS, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

}  // namespace roster
