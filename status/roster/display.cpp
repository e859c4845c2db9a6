// The display window: menu bar, toolbar by groups, tab control with the
// list (and the tree tab), status-bar help, commands and notifications,
// the refresh timer, hiding on close, and the about box.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/log.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"
#include "platform/ui/trayicon.h"
#include "status/roster/prnroster.h"
#include "status/shared/rosterpictures.h"
#include "status/shared/settings.h"

namespace roster {

using namespace platform;

namespace {

constexpr UINT kMenuSysMenu = 0x2000;  // MF_SYSMENU: an item of the system menu
constexpr int kViewButtons[4] = {id::kButtonLarge, id::kButtonSmall, id::kButtonList, id::kButtonDetails};
constexpr int kViewItems[4] = {id::kViewLarge, id::kViewSmall, id::kViewList, id::kViewDetails};
// The list view style of each view command, in the order above.
constexpr int kViewStyles[4] = {0, 2, 3, 1};

struct Help {
  int id;
  int menuHelp;
  int tooltip;
};
constexpr Help kHelp[] = {
    {id::kHelp, 1360, 1339},        {id::kAbout, 1361, 1340},      {id::kHide, 1346, 0},
    {id::kRefresh, 1359, 1338},     {id::kOpen, 1347, 1331},       {id::kGroup1, 1351, 0},
    {id::kGroup2, 1352, 0},         {id::kGroup4, 1353, 0},        {id::kStatusBarItem, 1354, 0},
    {id::kViewLarge, 1355, 1334},   {id::kViewSmall, 1356, 1335},  {id::kViewList, 1357, 1336},
    {id::kViewDetails, 1358, 1337}, {id::kStartup, 1374, 0},       {id::kButtonHelp, 1360, 1339},
    {id::kButtonAbout, 1361, 1340}, {id::kButtonRefresh, 1359, 1338}, {id::kButtonOpen, 1347, 1331},
    {id::kButtonLarge, 1355, 1334}, {id::kButtonSmall, 1356, 1335}, {id::kButtonList, 1357, 1336},
    {id::kButtonDetails, 1358, 1337},
};
constexpr struct {
  WPARAM command;
  int help;
} kSystemHelp[] = {{SC_RESTORE, 1341}, {SC_MOVE, 1342}, {SC_SIZE, 1343},
                   {SC_MINIMIZE, 1344}, {SC_MAXIMIZE, 1345}, {SC_CLOSE, 1346}};

const Help* FindHelp(int command) {
  for (const Help& h : kHelp) {
    if (h.id == command) return &h;
  }
  return nullptr;
}

HMENU Menu() { return TheRoster().display != nullptr ? GetMenu(TheRoster().display) : nullptr; }

int CurrentTab() {
  State& s = TheRoster();
  if (s.tab == nullptr) return 0;
  return static_cast<int>(SendMessageA(s.tab, TCM_GETCURSEL, 0, 0));
}

HWND CurrentView() {
  State& s = TheRoster();
  return s.list != nullptr ? s.list : s.tree;
}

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
    if (strip.groups != s.groups) continue;
    std::vector<TBBUTTON> buttons;
    int image = 0;
    auto add = [&](int command) {
      TBBUTTON b{};
      b.iBitmap = image++;
      b.idCommand = command;
      b.fsState = TBSTATE_ENABLED;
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
                                   s.instance, strip.bitmap, buttons.data(), static_cast<int>(buttons.size()), 16,
                                   15, 16, 15, sizeof(TBBUTTON));
    if (toolbar != nullptr) {
      HWND tips = reinterpret_cast<HWND>(SendMessageA(toolbar, TB_GETTOOLTIPS, 0, 0));
      if (tips != nullptr) SendMessageA(tips, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    }
    return toolbar;
  }
  return nullptr;
}

int ToolbarHeight() {
  State& s = TheRoster();
  if (s.toolbar == nullptr) return 0;
  RECT r{};
  GetWindowRect(s.toolbar, &r);
  return r.bottom - r.top;
}

void Layout() {
  State& s = TheRoster();
  if (s.display == nullptr || s.tab == nullptr) return;
  RECT client{};
  GetClientRect(s.display, &client);
  if (s.toolbar != nullptr) SendMessageA(s.toolbar, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  int statusHeight = 0;
  if (s.statusBarShown && s.statusBar != nullptr) {
    SendMessageA(s.statusBar, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    RECT r{};
    GetWindowRect(s.statusBar, &r);
    statusHeight = r.bottom - r.top + 1;
  }
  const int top = s.toolbar != nullptr ? ToolbarHeight() + 1 : 1;
  MoveWindow(s.tab, 0, top, client.right, client.bottom - top - statusHeight, true);
}

void DestroyView() {
  State& s = TheRoster();
  if (s.list != nullptr) {
    DestroyWindow(s.list);
    s.list = nullptr;
  }
  if (s.tree != nullptr) {
    DestroyWindow(s.tree);
    s.tree = nullptr;
  }
  if (s.largeImages != nullptr) ImageList_Destroy(s.largeImages);
  if (s.smallImages != nullptr) ImageList_Destroy(s.smallImages);
  if (s.treeImages != nullptr) ImageList_Destroy(s.treeImages);
  s.largeImages = s.smallImages = s.treeImages = nullptr;
}

void ShowTab() {
  State& s = TheRoster();
  const int tab = CurrentTab();
  if (s.win98) {
    if (tab == 1) {
      s.rememberedSelection =
          s.list != nullptr ? static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                            LVNI_SELECTED))
                            : -1;
      EnableOpen(false);
    } else {
      EnableOpen(s.rememberedSelection >= 0);
    }
    DestroyView();
  } else if (s.list != nullptr) {
    return;  // Windows 95: the list is built once
  }
  if (tab == 0) {
    EnableViewButtons(true);
    s.list = CreatePrinterList(s.tab, s.instance, s.layout);
    s.replyRow = 0;
    FillListView();
    if (s.list != nullptr && s.rememberedSelection >= 0) {
      LVITEMA it{};
      it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageA(s.list, LVM_SETITEMSTATE, static_cast<WPARAM>(s.rememberedSelection), reinterpret_cast<LPARAM>(&it));
    }
    if (s.listThread == nullptr) SetTimer(s.display, kRefreshTimer, 100, nullptr);
  } else {
    EnableViewButtons(false);
    s.tree = CreateDeviceTree(s.tab, s.instance);
    s.replyRow = 0;
    // A running tree thread shows the nodes it has at once (a rebuild
    // re-inserts them as it starts).
    if (s.treeThread == nullptr) {
      StartTreeRefresh();
    } else {
      ReinsertTree();
    }
  }
  SetFocus(s.tab);
}

LRESULT TabSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  switch (message) {
    case WM_SIZE:
      if (HWND view = CurrentView()) {
        MoveWindow(view, 0, 22, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)) - 22,
                   true);
      }
      break;
    case WM_GETDLGCODE:
      if (wParam == VK_TAB) return DLGC_WANTTAB;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        if (s.list != nullptr) {
          const bool none = SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0;
          if (none && SendMessageA(s.list, LVM_GETITEMCOUNT, 0, 0) > 0) {
            LVITEMA it{};
            it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(s.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
            EnableOpen(true);
          }
          SetFocus(s.list);
        } else if (s.tree != nullptr) {
          const LRESULT root = SendMessageA(s.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
          if (SendMessageA(s.tree, TVM_GETNEXTITEM, TVGN_CARET, 0) == 0 && root != 0) {
            SendMessageA(s.tree, TVM_SELECTITEM, TVGN_CARET, root);
          }
          SetFocus(s.tree);
        }
        return 2;
      }
      break;
    default:
      break;
  }
  return CallWindowProcA(s.tabProc, window, message, wParam, lParam);
}

bool CreateTabControl(HWND window) {
  State& s = TheRoster();
  RECT client{};
  GetClientRect(window, &client);
  s.tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                          client.right, client.bottom, window,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id::kTab)), s.instance, nullptr);
  if (s.tab == nullptr) return false;
  const std::string face = UiString(res::kFontFace);
  const int points = std::atoi(UiString(res::kFontPoints).c_str());
  HDC dc = GetDC(window);
  const int perInch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  s.tabFont = CreateFontA(-(points * perInch / 72), 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                          face.c_str());
  SendMessageA(s.tab, WM_SETFONT, reinterpret_cast<WPARAM>(s.tabFont), 1);
  const int tabs = s.win98 ? 2 : 1;
  for (int i = 0; i < tabs; ++i) {
    char text[32] = {0};
    common::CopyBounded(text, sizeof text, UiString(i == 0 ? res::kTabList : res::kTabTree));
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    if (SendMessageA(s.tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) < 0) {
      DestroyWindow(s.tab);
      s.tab = nullptr;
      return false;
    }
  }
  s.tabProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(s.tab, GWL_WNDPROC, reinterpret_cast<intptr_t>(&TabSubclassProc)));
  ShowTab();
  return true;
}

void CheckViewItem(int style) {
  for (int i = 0; i < 4; ++i) {
    CheckMenuItem(Menu(), static_cast<UINT>(kViewItems[i]), MF_BYCOMMAND | (kViewStyles[i] == style ? MF_CHECKED : 0));
  }
}

void SetView(int index) {
  State& s = TheRoster();
  const int style = kViewStyles[index];
  if (s.list != nullptr) {
    if (s.viewStyle == 1 && style != 1) TakeColumnWidths(&s.layout);
    const uint32_t old = static_cast<uint32_t>(GetWindowLongA(s.list, GWL_STYLE));
    SetWindowLongA(s.list, GWL_STYLE, static_cast<int32_t>((old & ~LVS_TYPEMASK) | static_cast<uint32_t>(style)));
  }
  s.viewStyle = style;
  CheckViewItem(style);
}

int ViewIndexOfStyle(int style) {
  for (int i = 0; i < 4; ++i) {
    if (kViewStyles[i] == style) return i;
  }
  return 3;
}

void ToggleGroup(HWND window, int item, int group) {
  State& s = TheRoster();
  if ((GetMenuState(Menu(), static_cast<UINT>(item), MF_BYCOMMAND) & MF_CHECKED) != 0) {
    CheckMenuItem(Menu(), static_cast<UINT>(item), MF_BYCOMMAND | MF_UNCHECKED);
    s.groups &= ~group;
  } else {
    CheckMenuItem(Menu(), static_cast<UINT>(item), MF_BYCOMMAND | MF_CHECKED);
    s.groups |= group;
  }
  if (s.toolbar != nullptr) DestroyWindow(s.toolbar);
  s.toolbar = nullptr;
  if (s.groups != 0) {
    s.toolbar = CreateToolbar(window);
    if (CurrentTab() == 1) {
      if ((s.groups & 1) != 0) EnableOpen(OpenTreeItem(s.tree, false) == 1);
      if ((s.groups & 2) != 0) EnableViewButtons(false);
    } else if ((s.groups & 1) != 0 && GetSelectedPrinter() == nullptr) {
      if (s.toolbar != nullptr) SendMessageA(s.toolbar, TB_ENABLEBUTTON, id::kButtonOpen, 0);
    }
    if ((s.groups & 2) != 0) {
      PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(kViewButtons[ViewIndexOfStyle(s.viewStyle)]), 0);
    }
  }
  Layout();
}

void EnsureCourier() {
  State& s = TheRoster();
  if (qzstatus::StartCourier(&s.link) == 1) qzstatus::WaitCourierReady(&s.link);
}

void OnCommand(HWND window, int command) {
  State& s = TheRoster();
  switch (command) {
    case id::kHelp:
    case id::kButtonHelp:
      WinHelpA(window, kHelpFile, HELP_FINDER, 0);
      return;
    case id::kAbout:
    case id::kButtonAbout:
      if (s.about == nullptr) {
        s.about = CreateDialogParamA(s.uiparts, res::kAboutDialog, window,
                                     [](HWND d, UINT m, WPARAM w, LPARAM l) -> intptr_t {
                                       return static_cast<intptr_t>(AboutDlgProc(d, m, w, l));
                                     },
                                     0);
        if (s.about != nullptr) ShowWindow(s.about, SW_SHOW);
      }
      return;
    case id::kHide:
      ShowWindow(window, SW_HIDE);
      return;
    case id::kRefresh:
    case id::kButtonRefresh:
      EnsureCourier();
      if (CurrentTab() == 1 && s.treeThread != nullptr) return;
      KillTimer(window, kRefreshTimer);
      if (CurrentTab() == 1) {
        if (s.treeThread == nullptr) StartTreeRefresh();
        return;
      }
      if (CurrentTab() == 0 && s.listThread == nullptr) {
        if (s.list != nullptr) SendMessageA(s.list, LVM_DELETEALLITEMS, 0, 0);
        RebuildPrinterList();
      }
      return;
    case id::kOpen:
    case id::kButtonOpen:
      if (CurrentTab() == 1) {
        OpenTreeItem(s.tree, true);
      } else if (const PrinterRecord* p = GetSelectedPrinter()) {
        LaunchStatusMonitor(p);
      }
      return;
    case id::kGroup1:
      ToggleGroup(window, command, 1);
      return;
    case id::kGroup2:
      ToggleGroup(window, command, 2);
      return;
    case id::kGroup4:
      ToggleGroup(window, command, 4);
      return;
    case id::kStatusBarItem:
      s.statusBarShown = !s.statusBarShown;
      if (s.statusBar != nullptr) ShowWindow(s.statusBar, s.statusBarShown ? SW_SHOW : SW_HIDE);
      CheckMenuItem(Menu(), id::kStatusBarItem, MF_BYCOMMAND | (s.statusBarShown ? MF_CHECKED : MF_UNCHECKED));
      Layout();
      return;
    case id::kViewLarge:
    case id::kViewSmall:
    case id::kViewList:
    case id::kViewDetails: {
      const int index = command - id::kViewLarge;
      if (s.toolbar != nullptr) SendMessageA(s.toolbar, TB_CHECKBUTTON, static_cast<WPARAM>(kViewButtons[index]), 1);
      SetView(index);
      return;
    }
    case id::kButtonLarge:
    case id::kButtonSmall:
    case id::kButtonList:
    case id::kButtonDetails:
      SetView(command - id::kButtonLarge);
      return;
    case id::kStartup: {
      const bool checked = (GetMenuState(Menu(), id::kStartup, MF_BYCOMMAND) & MF_CHECKED) != 0;
      CheckMenuItem(Menu(), id::kStartup, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
      const int32_t value = checked ? 0 : 1;
      qzstatus::SaveStartupOption(&value);
      return;
    }
    default:
      return;
  }
}

LRESULT OnNotify(HWND window, const NMHDR* n, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  const UINT code = n->code;
  if (n->idFrom == static_cast<uintptr_t>(id::kToolbar) && (code == TBN_QUERYINSERT || code == TBN_QUERYDELETE)) {
    return 1;
  }
  if (n->idFrom == static_cast<uintptr_t>(id::kList) && !s.win95Early) {
    if (code == NM_CLICK || code == NM_RCLICK) {
      s.selectedRow =
          static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
      EnableOpen(s.selectedRow >= 0);
      return 0;
    }
    if (code == NM_DBLCLK) {
      LaunchStatusMonitor(GetSelectedPrinter());
      return 0;
    }
  }
  if (n->idFrom == static_cast<uintptr_t>(id::kTree) && code == TVN_SELCHANGEDA) {
    EnableOpen(OpenTreeItem(s.tree, false) == 1);
    return 0;
  }
  switch (code) {
    case HDN_ENDTRACKA:
      if (s.list != nullptr) InvalidateRect(s.list, nullptr, true);
      TakeColumnWidths(&s.layout);
      return 0;
    case TTN_NEEDTEXTA: {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(const_cast<NMHDR*>(n));
      const int button = static_cast<int>(n->idFrom);
      const Help* h = FindHelp(button);
      if (h != nullptr && h->tooltip != 0 && (button == id::kButtonOpen || (button >= 1444 && button <= 1450))) {
        common::CopyBounded(info->szText, sizeof info->szText, UiString(h->tooltip));
        info->lpszText = info->szText;
        return 0;
      }
      break;
    }
    case TTN_SHOW:
      MenuHelpText(static_cast<int>(n->idFrom));
      return 0;
    case TTN_POP:
      MenuHelpText(0);
      return 0;
    case TCN_SELCHANGING:
      if (CurrentTab() == 0) TakeColumnWidths(&s.layout);
      return 0;
    case TCN_SELCHANGE:
      ShowTab();
      if (CurrentTab() == 0 && s.list != nullptr) InvalidateRect(s.list, nullptr, true);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, WM_NOTIFY, wParam, lParam);
}

}  // namespace

std::string UiString(int id) {
  if (TheRoster().uiparts == nullptr) return std::string();
  return platform::ui::LoadResourceString(TheRoster().uiparts, static_cast<uint32_t>(id)).value_or(std::string());
}

bool ListTabShown() {
  State& s = TheRoster();
  return !s.win98 || CurrentTab() == 0;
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
  if (command != 0) {
    if (const Help* h = FindHelp(command)) text = UiString(h->menuHelp);
  }
  SendMessageA(s.statusBar, SB_SETTEXTA, SB_SIMPLEID | SBT_NOBORDERS, reinterpret_cast<LPARAM>(text.c_str()));
}

void MenuHelpSystem(WPARAM command) {
  State& s = TheRoster();
  std::string text;
  for (const auto& h : kSystemHelp) {
    if (h.command == (command & 0xFFF0)) text = UiString(h.help);
  }
  if (s.statusBar != nullptr) {
    SendMessageA(s.statusBar, SB_SETTEXTA, SB_SIMPLEID | SBT_NOBORDERS, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

POINT AboutBoxPlace(const RECT& client, int boxWidth, int boxHeight, int screenWidth, int screenHeight,
                    int captionHeight) {
  POINT p{};
  p.x = client.left + (client.right - client.left - boxWidth) / 2;
  p.y = client.top + (client.bottom - client.top - boxHeight) * 2 / 5;
  if (p.x + boxWidth > screenWidth) p.x = screenWidth - boxWidth;
  if (p.y + boxHeight > screenHeight + captionHeight) p.y = screenHeight + captionHeight - boxHeight;
  if (p.x < 0) p.x = 0;
  if (p.y < 0) p.y = 0;
  return p;
}

LRESULT AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheRoster();
  switch (message) {
    case WM_INITDIALOG: {
      RECT client{};
      GetClientRect(s.display, &client);
      POINT origin{0, 0};
      ClientToScreen(s.display, &origin);
      client.left += origin.x;
      client.right += origin.x;
      client.top += origin.y;
      client.bottom += origin.y;
      RECT box{};
      GetWindowRect(dialog, &box);
      const POINT at = AboutBoxPlace(client, box.right - box.left, box.bottom - box.top,
                                     GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN),
                                     GetSystemMetrics(SM_CYCAPTION));
      SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      const int text = s.systemKind == 1 ? 1376 : s.systemKind == 2 ? 1377 : 1375;
      char line[128] = {0};
      common::CopyBounded(line, sizeof line, UiString(text));
      SetDlgItemTextA(dialog, id::kAboutText, line);
      EnableWindow(s.display, false);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EnableWindow(s.display, true);
        SetFocus(s.display);
        DestroyWindow(dialog);
        s.about = nullptr;
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

bool RegisterDisplayClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RosterWndProc;
  wc.cbWndExtra = 30;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, res::kProgramIcon);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_MENU + 1));
  wc.lpszClassName = kDisplayClass;
  return RegisterClassA(&wc) != 0;
}

HWND CreateDisplayWindow(HINSTANCE instance) {
  State& s = TheRoster();
  LoadListLayout(&s.layout);
  const std::string title = UiString(res::kCaption);
  return CreateWindowExA(0, kDisplayClass, title.c_str(), WS_POPUP | WS_OVERLAPPEDWINDOW, s.layout.left, s.layout.top,
                         s.layout.width, s.layout.height, nullptr, nullptr, instance, nullptr);
}

LRESULT RosterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  switch (message) {
    case WM_CREATE: {
      s.display = window;
      HMENU menu = LoadMenuA(s.uiparts, res::kMenuBar);
      if (menu == nullptr) return -1;
      SetMenu(window, menu);
      int32_t startup = 0;
      qzstatus::LoadStartupOption(&startup);
      CheckMenuItem(menu, id::kStartup, MF_BYCOMMAND | (startup == 1 ? MF_CHECKED : MF_UNCHECKED));
      s.statusBarShown = true;
      s.viewStyle = 1;
      InitCommonControls();
      s.toolbar = CreateToolbar(window);
      s.statusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, "", window, id::kStatusBar);
      if (s.toolbar == nullptr || s.statusBar == nullptr) return -1;
      SendMessageA(s.statusBar, SB_SIMPLE, 1, 0);
      MenuHelpText(0);
      SendMessageA(s.toolbar, TB_ENABLEBUTTON, id::kButtonOpen, 0);
      for (int item : {id::kGroup1, id::kGroup2, id::kGroup4, id::kStatusBarItem, id::kViewDetails}) {
        CheckMenuItem(menu, static_cast<UINT>(item), MF_BYCOMMAND | MF_CHECKED);
      }
      s.checkMarked = LoadBitmapA(s.instance, res::kCheckMarked);
      s.checkClear = LoadBitmapA(s.instance, res::kCheckClear);
      for (int item : kViewItems) {
        SetMenuItemBitmaps(menu, static_cast<UINT>(item), MF_BYCOMMAND, s.checkClear, s.checkMarked);
      }
      if (!CreateTabControl(window)) return -1;
      Layout();
      return 0;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND:
      OnCommand(window, LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(window, reinterpret_cast<const NMHDR*>(lParam), wParam, lParam);
    case WM_MENUSELECT:
      if ((HIWORD(wParam) & kMenuSysMenu) != 0) {
        MenuHelpSystem(LOWORD(wParam));
      } else {
        MenuHelpText(LOWORD(wParam));
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE && CurrentTab() == 0) TakeColumnWidths(&s.layout);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_TIMER:
      if (wParam != kRefreshTimer) return 0;
      KillTimer(window, kRefreshTimer);
      if (s.listThread != nullptr || s.treeThread != nullptr) return 0;
      EnsureCourier();
      if (ListTabShown()) {
        CheckPrinterList();
      } else {
        CheckDeviceTree();
      }
      return 0;
    case WM_CLOSE:
      if (!IsIconic(window)) {
        TakeWindowRect(&s.layout);
        if (CurrentTab() == 0) TakeColumnWidths(&s.layout);
      }
      SaveListLayout(&s.layout);
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (IsWindowVisible(window) && !IsIconic(window)) TakeWindowRect(&s.layout);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SYSCOLORCHANGE:
      if (HWND view = CurrentView()) SendMessageA(view, message, wParam, lParam);
      return 0;
    case WM_SETFOCUS:
      if (s.tab != nullptr) SetFocus(s.tab);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kRefreshTimer);
      DestroyView();
      if (s.checkMarked != nullptr) DeleteObject(s.checkMarked);
      if (s.checkClear != nullptr) DeleteObject(s.checkClear);
      if (s.tabFont != nullptr) DeleteObject(s.tabFont);
      s.checkMarked = s.checkClear = nullptr;
      s.tabFont = nullptr;
      return 0;
    case kForwardRequest:
      return RosterTrayWndProc(s.tray, message, wParam, lParam);
    case kComSlotPending:
      OnComSlotPending(wParam, lParam);
      return 0;
    case kRefreshDone:
      OnRefreshDone(wParam);
      return 0;
    case kTreeOp:
      return OnTreeMessage(wParam, lParam);
    case kPassRowDone:
    case kPassNoAnswer:
    case kPassEnd:
    case kPassTooLong:
      OnPassMessage(message, wParam);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace roster
