// The display window's tab control: the list tab and, from Windows 98,
// the tree tab, the view of the tab shown built on every change, and the
// control's Tab key.
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "status/roster/displaywindow.h"
#include "status/roster/prnroster.h"

namespace roster {

using namespace platform;

namespace {

// WM_SIZE keeps the view 22 pixels below the tab headers, and the control's own procedure still
// runs. Tab is claimed by the control and moves the focus into the view. On the list it selects
// row 0 first when no row is selected; on the tree it selects the root when there is no caret.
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
        // The Tab key is consumed here and never reaches the original procedure.
        return 2;
      }
      break;
    default: break;
  }
  return CallWindowProcA(s.tabProc, window, message, wParam, lParam);
}

}  // namespace

int CurrentTab() {
  State& s = TheRoster();
  if (s.tab == nullptr) return 0;
  // TCM_GETCURSEL answers -1 when no tab is selected.
  return static_cast<int>(SendMessageA(s.tab, TCM_GETCURSEL, 0, 0));
}

HWND CurrentView() {
  State& s = TheRoster();
  // The list is preferred. ShowTab destroys the old view before building a new one, so at most one
  // view exists when s.win98 is set.
  return s.list != nullptr ? s.list : s.tree;
}

// Frees both views and all three image lists, and clears every handle so the next ShowTab builds
// them anew.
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
  // Going to the tree tab remembers the list's selection and disables Open. Coming back enables
  // Open only when a row was selected, and the row is selected again after the rebuild.
  if (s.win98) {
    if (tab == 1) {
      s.rememberedSelection = s.list != nullptr ? static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM,
                                                                                static_cast<WPARAM>(-1), LVNI_SELECTED))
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
    // The list is built with the saved layout. The refresh timer fires once after 100 ms unless a
    // list thread is already running.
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
  // Focus goes to the tab control so the subclassed Tab key can move it into the view.
  SetFocus(s.tab);
}

bool CreateTabControl(HWND window) {
  State& s = TheRoster();
  RECT client{};
  GetClientRect(window, &client);
  s.tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                          client.right, client.bottom, window, reinterpret_cast<HMENU>(static_cast<intptr_t>(id::kTab)),
                          s.instance, nullptr);
  if (s.tab == nullptr) return false;
  const std::string face = UiString(res::kFontFace);
  // The font's height comes from its point size and the screen's pixels per inch, negated to ask
  // for character height. For example, 8 points at 96 per inch gives -(768/72) = -10 after integer
  // division.
  const int points = std::atoi(UiString(res::kFontPoints).c_str());
  HDC dc = GetDC(window);
  const int perInch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  s.tabFont = CreateFontA(-(points * perInch / 72), 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
  SendMessageA(s.tab, WM_SETFONT, reinterpret_cast<WPARAM>(s.tabFont), 1);
  // Two tabs are made only when s.win98 is set; otherwise there is just the list tab.
  const int tabs = s.win98 ? 2 : 1;
  for (int i = 0; i < tabs; ++i) {
    char text[32] = {0};
    common::CopyBounded(text, sizeof text, UiString(i == 0 ? res::kTabList : res::kTabTree));
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // If an insert fails, the control is destroyed and false is answered, which makes WM_CREATE
    // fail.
    if (SendMessageA(s.tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) < 0) {
      DestroyWindow(s.tab);
      s.tab = nullptr;
      return false;
    }
  }
  // The old procedure is saved before the first view is built, since TabSubclassProc passes every
  // other message to it.
  s.tabProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(s.tab, GWL_WNDPROC, reinterpret_cast<intptr_t>(&TabSubclassProc)));
  ShowTab();
  return true;
}

bool ListTabShown() {
  State& s = TheRoster();
  // Without s.win98 there is no tree tab, so the list is always the tab shown.
  return !s.win98 || CurrentTab() == 0;
}

}  // namespace roster
