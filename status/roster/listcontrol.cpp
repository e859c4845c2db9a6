// The printer list's list view: its creation with its columns and
// pictures, its items brought in line with the rows, and its window
// procedure.
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/msgbox.h"
#include "status/roster/prnroster.h"

namespace roster {

using namespace platform;

namespace {

constexpr int kLargeIcons[6] = {1238, 1239, 1236, 1237, 1234, 1235};
constexpr int kSmallIcons[6] = {1249, 1250, 1247, 1248, 1245, 1246};
constexpr int kColumnHeaders[7] = {1362, 1364, 1365, 1366, 1367, 1368, 1369};
constexpr int kColumnSlots[7] = {0, 2, 3, 4, 5, 6, 7};

// Sets one cell's text: column 0 is the item's label and higher columns are its subitems. The
// caller's text is only read.
void SetItemText(HWND list, int item, int column, const char* text) {
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

std::string ItemText(HWND list, int item, int column) {
  // 520 bytes holds the largest record field (status, 512) plus room. BufferText stops at the
  // first NUL, so the returned string carries no trailing zeros.
  char buffer[520] = {0};
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = buffer;
  it.cchTextMax = sizeof buffer;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return std::string(common::BufferText(buffer, sizeof buffer));
}

// Inserts only the label and the image. Columns 1 to 6 stay empty until SetItemText or
// UpdateListRow fills them.
void InsertItem(HWND list, int item, const PrinterRecord& rec, bool selected) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
  it.iItem = item;
  it.pszText = const_cast<char*>(rec.printer);
  it.iImage = rec.image;
  it.state = selected ? (LVIS_SELECTED | LVIS_FOCUSED) : 0;
  it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

int ItemImage(HWND list, int item) {
  LVITEMA it{};
  it.mask = LVIF_IMAGE;
  it.iItem = item;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return it.iImage;
}

// With a null text only the image changes and the label is left as it is.
void SetItemImage(HWND list, int item, int image, const char* text) {
  LVITEMA it{};
  it.mask = LVIF_IMAGE | (text != nullptr ? LVIF_TEXT : 0);
  it.iItem = item;
  it.iImage = image;
  it.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

}  // namespace

bool NothingSelected() {
  State& s = TheRoster();
  // Starting from -1 searches every item; the list view answers -1 when no item is selected.
  return s.list == nullptr || SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0;
}

void DropSurplusListItem(int rows) {
  State& s = TheRoster();
  // On a first pass the view does not show every row yet, and a shown
  // printer must not vanish.
  if (!ListTabShown() || s.list == nullptr) return;
  // Only one item is deleted per call, and it is always the last one. Each removed row costs one
  // item, and the later rows' texts move up when UpdateListRow rewrites them.
  const int count = static_cast<int>(SendMessageA(s.list, LVM_GETITEMCOUNT, 0, 0));
  if (count > rows) SendMessageA(s.list, LVM_DELETEITEM, count - 1, 0);
}

void ClearListItems() {
  State& s = TheRoster();
  if (ListTabShown() && s.list != nullptr) SendMessageA(s.list, LVM_DELETEALLITEMS, 0, 0);
}

HWND CreatePrinterList(HWND tab, HINSTANCE instance, const ListLayout& layout) {
  State& s = TheRoster();
  RECT rc{};
  GetClientRect(tab, &rc);
  const uint32_t style = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE |
                         static_cast<uint32_t>(s.viewStyle);
  // The view is placed 22 pixels below the top of the tab's client area and fills the rest of it.
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", style, 0, 22, rc.right, rc.bottom - 22, tab,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id::kList)), instance, nullptr);
  if (list == nullptr) {
    MessageBoxA(nullptr, "ListView Create Error!", "ERROR", MB_OK);
    return nullptr;
  }
  // Both lists hold 16 by 16 pictures, and LoadImageA loads each icon at that size. An item's
  // image index is its position in kLargeIcons and kSmallIcons, which SetRowStatus sets to
  // severity plus remote.
  s.largeImages = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 4, 0);
  s.smallImages = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 4, 0);
  for (int i = 0; i < 6; ++i) {
    for (auto [list2, ids] : {std::pair{s.largeImages, kLargeIcons}, std::pair{s.smallImages, kSmallIcons}}) {
      HICON icon = static_cast<HICON>(
          LoadImageA(instance, static_cast<uint16_t>(ids[i]), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
      ImageList_AddIcon(list2, icon);
      // A failed load still reaches ImageList_AddIcon, but only a loaded icon is destroyed.
      if (icon != nullptr) DestroyIcon(icon);
    }
  }
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(s.largeImages));
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(s.smallImages));
  for (int c = 0; c < 7; ++c) {
    std::string header = UiString(kColumnHeaders[c]);
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    // kColumnSlots skips the spare layout slot 1. For example, column 1 (port) takes
    // layout.columns[2], which is 75 by default.
    col.cx = layout.columns[kColumnSlots[c]];
    col.pszText = header.data();
    col.iSubItem = c;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  // The previous procedure is kept in s.listProc; ListViewSubclassProc forwards every message to
  // it. The columns were inserted before this, so those messages reached only the original
  // procedure.
  s.listProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(list, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ListViewSubclassProc)));
  return list;
}

std::string ReadListCell(int row, int column) {
  State& s = TheRoster();
  if (!ListTabShown() || s.list == nullptr) return std::string();
  return ItemText(s.list, row, column);
}

void UpdateListRow(int row) {
  State& s = TheRoster();
  HWND list = s.list;
  Row* r = RowAt(row);
  if (list == nullptr || r == nullptr) return;
  const PrinterRecord& rec = r->record;
  bool changed = false;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  // When the view has fewer items than row + 1, the item is inserted at index row. This assumes
  // the rows arrive in order, so that the count equals row at that point.
  if (count < row + 1) {
    InsertItem(list, row, rec, row == s.selectedRow);
    changed = true;
  } else {
    // A matching label means only the image may be out of date. A different label means the item
    // now shows another printer, so label and image are set together.
    if (ItemText(list, row, 0) == Text(rec.printer)) {
      if (ItemImage(list, row) != rec.image) {
        SetItemImage(list, row, rec.image, nullptr);
        changed = true;
      }
    } else {
      SetItemImage(list, row, rec.image, rec.printer);
      changed = true;
    }
    // Selection is only ever added, and only for the remembered selectedRow. Other items keep
    // whatever state they have.
    if (row == s.selectedRow) {
      const UINT mask = LVIS_SELECTED | LVIS_FOCUSED;
      if ((static_cast<UINT>(SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask)) & mask) != mask) {
        LVITEMA it{};
        it.state = mask;
        it.stateMask = mask;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        changed = true;
      }
    }
  }
  // Columns 1 to 4 and 6 are compared as text. Column 5 (jobs) is compared as a number below.
  const std::pair<int, const char*> texts[] = {
      {1, rec.port}, {2, rec.status}, {3, rec.cartridge}, {4, rec.ink}, {6, rec.other}};
  for (const auto& [column, text] : texts) {
    if (ItemText(list, row, column) != text) {
      SetItemText(list, row, column, text);
      changed = true;
    }
  }
  const std::string shown = ItemText(list, row, 5);
  // An empty cell is always written. Without the emptiness check, atoi("") gives 0, which would
  // match a job count of 0 and leave the cell blank.
  if (shown.empty() || std::atoi(shown.c_str()) != rec.jobs) {
    SetItemText(list, row, 5, std::to_string(rec.jobs).c_str());
    changed = true;
  }
  // The item is redrawn only when at least one cell, the image or the selection actually changed.
  if (changed) SendMessageA(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

void FillListView() {
  State& s = TheRoster();
  if (!ListTabShown() || s.list == nullptr) return;
  SendMessageA(s.list, LVM_DELETEALLITEMS, 0, 0);
  for (int row = 0; row < static_cast<int>(s.rows.size()); ++row) {
    const PrinterRecord& rec = s.rows[static_cast<size_t>(row)]->record;
    // The fill stops at the first row without a status text. That row and every row after it stay
    // out of the view, even if a later row already has a status.
    if (rec.status[0] == 0) break;
    InsertItem(s.list, row, rec, row == s.selectedRow);
    SetItemText(s.list, row, 1, rec.port);
    SetItemText(s.list, row, 2, rec.status);
    SetItemText(s.list, row, 3, rec.cartridge);
    SetItemText(s.list, row, 4, rec.ink);
    SetItemText(s.list, row, 5, std::to_string(rec.jobs).c_str());
    SetItemText(s.list, row, 6, rec.other);
    SendMessageA(s.list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
  }
}

const PrinterRecord* GetSelectedPrinter() {
  State& s = TheRoster();
  if (s.list == nullptr) return nullptr;
  // The selected item is mapped back to a record by its label. The first row with that printer
  // name wins, and null comes back when nothing is selected or no name matches.
  const int item = static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (item < 0) return nullptr;
  const std::string name = ItemText(s.list, item, 0);
  for (const auto& r : s.rows) {
    if (Text(r->record.printer) == name) return &r->record;
  }
  return nullptr;
}

// For WM_GETDLGCODE, wParam carries the key code, so the view claims only the Tab key and dialog
// handling of other keys is unchanged.
bool ViewTabKey(HWND view, UINT message, WPARAM wParam, LRESULT* answer) {
  if (wParam != VK_TAB) return false;
  if (message == WM_GETDLGCODE) {
    *answer = DLGC_WANTTAB;
    return true;
  }
  if (message != WM_KEYDOWN) return false;
  SetFocus(TheRoster().tab);
  UpdateWindow(view);
  *answer = 2;
  return true;
}

LRESULT ListViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  LRESULT answer = 0;
  // A Tab handled here never reaches the original procedure. Every other message falls through to
  // it at the end.
  if (ViewTabKey(window, message, wParam, &answer)) return answer;
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) LaunchStatusMonitor(GetSelectedPrinter());
      break;
    case WM_KEYUP:
      // Releasing a key can enable the open command but never disables it. Disabling happens in
      // OnPassMessage.
      if (!NothingSelected()) EnableOpen(true);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Here the hit test runs through the original procedure before the click itself is handled.
      // It records the clicked item, or -1 on empty space, as selectedRow.
      if (s.win95Early) {
        LVHITTESTINFO hit{};
        // The cast to int16_t keeps the sign of a negative coordinate, for example a click left of
        // the client area.
        hit.pt.x = static_cast<int16_t>(lParam & 0xFFFF);
        hit.pt.y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        const int item = static_cast<int>(
            CallWindowProcA(s.listProc, window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        s.selectedRow = item;
        EnableOpen(item >= 0);
      }
      break;
    case WM_LBUTTONDBLCLK:
      if (s.win95Early) LaunchStatusMonitor(GetSelectedPrinter());
      break;
    default: break;
  }
  return CallWindowProcA(s.listProc, window, message, wParam, lParam);
}

}  // namespace roster
