// The frame inside the status window: the tab control with two or three
// tabs, one page dialog at a time from uiparts' templates, the window sized
// around the page, the progress gauge, and the cancel-printing dialog.
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icon.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/shared/regpaths.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/frame.h"

namespace inkwatch {

using namespace platform;

namespace {

// The gauge window class is registered in CreateGauge and unregistered in CreatePageDialog when
// the page goes. The next page's CreateGauge can register it again only after that.
constexpr char kGaugeClass[] = "Gauge Window Class";
// FitWindowToPage passes this style to AdjustWindowRect to turn the tab control's rectangle into
// the status window's outer size, so it has to match the style the status window really has.
constexpr uint32_t kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// This bit is tested against the printer's registry "Attributes" value. It picks ConfirmCancel's
// notice-first order.
constexpr uint32_t kDirectPrinting = 0x2;
constexpr uint32_t kDirectCancelWaitMs = 2000;

// Page templates by layout kind and tab: status, detail, ink (0: none).
constexpr uint16_t kTemplates[5][3] = {
    {1034, 1032, 0}, {1031, 1032, 0}, {1046, 1033, 1038}, {1045, 1033, 1038}, {1045, 1033, 1039}};

// The function-local static creates the frame on first use. ResetFrame replaces the object, so a
// StatusFrame& taken from Frame() before that refers to the destroyed one.
std::unique_ptr<StatusFrame>& FrameSlot() {
  static std::unique_ptr<StatusFrame> frame = std::make_unique<StatusFrame>();
  return frame;
}

// This is the tab font's point size, read in CreateTabControl. While it is 0, FontUnit returns 0
// for any n.
int g_tabPoints = 0;
// CreateGauge stores the gauge frame control's own procedure here when it replaces it.
// GaugeFrameSubclassProc forwards every message to it.
WNDPROC g_previousGaugeFrameProc = nullptr;

// This returns null for id 0 (a tab the layout kind lacks), a missing uiparts module or a missing
// resource. CreatePageDialog then makes no page for that cell.
const void* LoadPageTemplate(uint16_t id) {
  HMODULE parts = TheInkwatch().uiparts;
  if (id == 0 || parts == nullptr) return nullptr;
  HRSRC found = FindResourceA(parts, id, RT_DIALOG);
  if (found == nullptr) return nullptr;
  HRESDATA data = LoadResource(parts, found);
  return data != nullptr ? LockResource(data) : nullptr;
}

// The title is cut to 63 characters plus the NUL. iImage -1 shows no image, and TCM_INSERTITEM
// returns -1 on failure, so any index of 0 or more counts as success.
bool InsertTab(HWND tab, int index, uint16_t title) {
  char text[64] = {0};
  LoadStringA(TheInkwatch().uiparts, title, text, sizeof text);
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = text;
  item.iImage = -1;
  return SendMessageA(tab, TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) >= 0;
}

void SetTabFont(HWND tab) {
  if (Frame().font != nullptr) SendMessageA(tab, WM_SETFONT, reinterpret_cast<WPARAM>(Frame().font), 1);
}

// The frame paints first through its original procedure. The gauge is then invalidated and
// repainted at once, so it is drawn after every paint of its frame.
LRESULT GaugeFrameSubclassProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallWindowProcA(g_previousGaugeFrameProc, frame, message, wParam, lParam);
  if (message == WM_PAINT && Frame().gauge != nullptr) {
    InvalidateRect(Frame().gauge, nullptr, true);
    UpdateWindow(Frame().gauge);
  }
  return result;
}

bool ModelHasTrait(const char* model, uint32_t group) { return ModelInGroup(model, group); }

}  // namespace

StatusFrame& Frame() { return *FrameSlot(); }
void ResetFrame() { FrameSlot() = std::make_unique<StatusFrame>(); }

// TCM_GETCURSEL yields -1 when no tab is selected. CreatePageDialog maps that to no page for kinds
// 0 and 1 and to the detail page for kinds 2 to 4.
int SelectedTab() {
  HWND tab = Frame().tab;
  if (tab == nullptr) return 0;
  return static_cast<int>(SendMessageA(tab, TCM_GETCURSEL, 0, 0));
}

// The point size becomes a pixel height at the tab's DPI, or 96 without a tab or DC, and the
// result is n eighths of it. Example: 9 points at 96 DPI gives MulDiv 12, so FontUnit(2) = 2*12/8
// = 3 pixels, with truncating division.
int32_t FontUnit(int32_t n) {
  int32_t dpi = 96;
  if (HWND tab = Frame().tab) {
    HDC dc = GetDC(tab);
    if (dc != nullptr) {
      dpi = GetDeviceCaps(dc, LOGPIXELSY);
      ReleaseDC(tab, dc);
    }
  }
  const uint16_t h = static_cast<uint16_t>(MulDiv(g_tabPoints, dpi, 72));
  return n * static_cast<int32_t>(h) / 8;
}

// The tab and page handles are cleared first, so a failure leaves both null. On success all
// fifteen template cells are loaded, the layout kind is set to 1, and the page for the selected
// tab is created.
HWND CreateTabControl() {
  State& s = TheInkwatch();
  StatusFrame& f = Frame();
  f.tab = nullptr;
  s.currentPage = nullptr;
  RECT client{};
  GetClientRect(s.statusWindow, &client);
  InitCommonControls();
  // The tab font first: FontUnit(2), the gap above the tab control, needs
  // its point size (a size that is not a number reads 0).
  char face[32] = {0};
  char points[8] = {0};
  LoadStringA(s.uiparts, parts::kTabFace, face, sizeof face);
  LoadStringA(s.uiparts, parts::kTabPoints, points, sizeof points);
  g_tabPoints = std::atoi(points);
  HWND tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                             client.right, client.bottom, s.statusWindow, nullptr, s.instance, nullptr);
  if (tab == nullptr) return nullptr;
  f.tab = tab;
  SubclassTabControl(tab);
  // This moves the tab down by the FontUnit(2) gap. DrawFrameSeparator's two lines lie on rows 0
  // and 1 above it.
  SetWindowPos(tab, nullptr, 0, FontUnit(2), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  HDC dc = GetDC(tab);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc != nullptr) ReleaseDC(tab, dc);
  // The font is made after the window because the DPI comes from the tab's DC. A negative height
  // asks for the character height in pixels. CloseStatusWindow deletes this font.
  f.font = CreateFontA(-MulDiv(g_tabPoints, dpi, 72), 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  SetTabFont(tab);
  // If either insert fails, the tab is destroyed and null returned before the layout kind, the
  // focus window or the templates are set.
  if (!InsertTab(tab, 0, parts::kTab0) || !InsertTab(tab, 1, parts::kTab1)) {
    DestroyWindow(tab);
    f.tab = nullptr;
    return nullptr;
  }
  for (int kind = 0; kind < 5; ++kind) {
    for (int t = 0; t < 3; ++t) f.templates[kind][t] = LoadPageTemplate(kTemplates[kind][t]);
  }
  RECT area{};
  // Adjusting an empty rectangle from window to display area leaves left and top as the display
  // area's inset inside the tab. FitWindowToPage places each page at that origin.
  SendMessageA(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&area));
  f.originX = area.left;
  f.originY = area.top;
  s.layoutKind = 1;
  s.focusWindow = tab;
  CreatePageDialog();
  return tab;
}

// Without a tab the rectangle stays zero, so both lines have width 0. The pens are deleted only
// after the old pen is selected back.
void DrawFrameSeparator() {
  State& s = TheInkwatch();
  if (s.statusWindow == nullptr) return;
  RECT tab{};
  if (Frame().tab != nullptr) GetWindowRect(Frame().tab, &tab);
  const int width = tab.right - tab.left;
  HDC dc = GetDC(s.statusWindow);
  if (dc == nullptr) return;
  HPEN gray = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, gray);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, width, 0);
  SelectObject(dc, white);
  MoveToEx(dc, 0, 1, nullptr);
  LineTo(dc, width, 1);
  SelectObject(dc, old);
  DeleteObject(gray);
  DeleteObject(white);
  ReleaseDC(s.statusWindow, dc);
}

// This returns 1 only for a model with an entry and layout kind 2, 3 or 4, the kinds whose
// template row has an ink page.
int IsInkTabModel(const char* model) {
  const int kind = LayoutKindOf(model);
  return FindModelEntry(model) != nullptr && kind >= 2 && kind <= 4 ? 1 : 0;
}

// A flag-governed model with no current record is neither added nor removed. Example: a
// flag-governed ink model whose current record has inkPageFlag -1 is not wanted, and its third tab
// is removed.
void UpdateInkTab(const char* model) {
  State& s = TheInkwatch();
  HWND tab = Frame().tab;
  if (tab == nullptr) return;
  const bool inkModel = IsInkTabModel(model) == 1;
  const bool byFlag = ModelHasTrait(model, qzstatus::kGroupInkPageByFlag);
  // "Set" is greater than 0: a new record's -1 is not.
  const bool flagSet = s.current != nullptr && s.current->inkPageFlag > 0;
  const bool wanted = inkModel && (!byFlag || flagSet);
  const int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
  if (count == 2 && wanted) {
    SetTabFont(tab);
    InsertTab(tab, 2, parts::kTab2);
    return;
  }
  const bool remove = count == 3 && (!inkModel || (s.current != nullptr && !flagSet && inkModel && byFlag));
  if (!remove) return;
  // Selection moves to tab 0 before tab 2 is deleted, so it is not left on the removed tab. No new
  // page is created here.
  if (SelectedTab() == 2) SendMessageA(tab, TCM_SETCURSEL, 0, 0);
  SendMessageA(tab, TCM_DELETEITEM, 2, 0);
}

// Destroying the old gauge also unregisters its class. Kinds 0 and 1 map tabs 0 and 1 directly.
// Kinds 2 to 4 map tab 2 to the ink page and every index other than 0 and 2 to the detail page.
// Example: kind 3, tab 2 gives template 1038 with InkPageDlgProc. A layout kind outside 0 to 4 is
// read as 1.
void CreatePageDialog() {
  State& s = TheInkwatch();
  StatusFrame& f = Frame();
  if (f.tab == nullptr) return;
  const int index = SelectedTab();
  if (s.currentPage != nullptr) {
    if (f.gauge != nullptr) {
      DestroyWindow(f.gauge);
      UnregisterClassA(kGaugeClass, s.instance);
      f.gauge = nullptr;
    }
    DestroyWindow(s.currentPage);
    s.currentPage = nullptr;
  }
  const int kind = s.layoutKind >= 0 && s.layoutKind <= 4 ? s.layoutKind : 1;
  int column = -1;
  DLGPROC procedure = nullptr;
  if (kind <= 1) {
    if (index == 0 || index == 1) column = index;
  } else {
    column = index == 0 ? 0 : index == 2 ? 2 : 1;
  }
  // An unmapped tab (for example tab 2 in kind 1) leaves no page, since the old one is already
  // destroyed.
  if (column < 0) return;
  procedure = column == 0 ? StatusPageDlgProc : column == 1 ? DetailPageDlgProc : InkPageDlgProc;
  const void* dialog = f.templates[kind][column];
  if (dialog == nullptr) return;
  s.currentPage = CreateDialogIndirectParamA(s.uiparts, dialog, f.tab, procedure, 0);
}

// The tab is grown so its display area fits the page's window rectangle (TCM_ADJUSTRECT with 1
// turns a display rectangle into a window rectangle). The status window then gets the outer size
// for that rectangle, with a menu bar, plus the FontUnit(2) gap above the tab.
void FitWindowToPage(HWND page) {
  State& s = TheInkwatch();
  StatusFrame& f = Frame();
  if (page == nullptr || f.tab == nullptr) return;
  s.currentPage = page;
  SetWindowPos(page, HWND_TOP, f.originX, f.originY, 0, 0, SWP_NOSIZE);
  RECT r{};
  GetWindowRect(page, &r);
  SendMessageA(f.tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&r));
  SetWindowPos(f.tab, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(f.tab, &r);
  AdjustWindowRect(&r, kWindowStyle, true);
  if (s.statusWindow != nullptr) {
    SetWindowPos(s.statusWindow, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + FontUnit(2),
                 SWP_NOMOVE | SWP_NOZORDER);
  }
}

LRESULT GaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  // The percent is the first word of the window's extra bytes, above 100 it is clamped to 100, and
  // 0 still draws one pixel. Example: a client width of 200 at 40% gives right = 80.
  int percent = GetWindowWord(window, 0);
  if (percent > 100) percent = 100;
  RECT client{};
  GetClientRect(window, &client);
  const int right = percent == 0 ? 1 : percent * client.right / 100;
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(dc, blue);
  Rectangle(dc, 0, 0, right, client.bottom);
  SelectObject(dc, old);
  DeleteObject(blue);
  EndPaint(window, &ps);
  return 0;
}

// If registration fails, for example while the class is still registered, no gauge is made and
// f.gauge is left unchanged.
void CreateGauge(HWND page) {
  State& s = TheInkwatch();
  StatusFrame& f = Frame();
  HWND frame = GetDlgItem(page, ctl::kGaugeFrame);
  if (frame == nullptr) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = GaugeWndProc;
  wc.cbWndExtra = 30;
  wc.hInstance = s.instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = kGaugeClass;
  if (RegisterClassA(&wc) == 0) return;
  RECT r{}, inner{};
  GetWindowRect(frame, &r);
  // Both corners of the frame are mapped from screen to page coordinates. The gauge then sits 1
  // pixel right and 2 pixels down from the frame's corner, sized from its client area.
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  GetClientRect(frame, &inner);
  f.gauge = CreateWindowExA(0, kGaugeClass, "Gauge Window", WS_CHILD, r.left + 1, r.top + 2, inner.right + 1,
                            inner.bottom, page, nullptr, s.instance, nullptr);
  g_previousGaugeFrameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(frame, GWL_WNDPROC, reinterpret_cast<intptr_t>(GaugeFrameSubclassProc)));
}

// A null printer, or any read result other than 1, gives 0, so an unreadable key counts as not
// direct.
uint32_t PrinterAttributes(const char* printer) {
  uint32_t value = 0;
  if (printer == nullptr) return 0;
  const std::string key = std::string(qzstatus::regpath::kPrinters) + "\\" + printer;
  if (qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), "Attributes", REG_DWORD, &value, sizeof value) !=
      1) {
    return 0;
  }
  return value;
}

// For a direct-printing printer the confirmation goes out first, then the calling thread sleeps 2
// seconds before the job is cancelled. For any other printer the job is cancelled before the
// notice.
void ConfirmCancel(const char* port, const char* printer) {
  if ((PrinterAttributes(printer) & kDirectPrinting) != 0) {
    SendLmNotice(qzstatus::lmnotice::kCancelConfirmed, port);
    Sleep(kDirectCancelWaitMs);
    CancelCurrentJob(port);
  } else {
    CancelCurrentJob(port);
    SendLmNotice(qzstatus::lmnotice::kCancelConfirmed, port);
  }
}

// The status window is disabled while this modeless dialog is open. close() enables it again,
// destroys the dialog and clears cancelDialog.
intptr_t CancelPrintDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheInkwatch();
  auto close = [&] {
    if (s.statusWindow != nullptr) {
      EnableWindow(s.statusWindow, true);
      SetFocus(s.statusWindow);
    }
    DestroyWindow(dialog);
    s.cancelDialog = nullptr;
  };
  switch (message) {
    case WM_INITDIALOG: {
      CenterDialog(dialog);
      char title[256] = {0};
      LoadStringA(s.uiparts, kPartsTitle, title, sizeof title);
      char caption[600];
      // The caption reads "title - port", with an empty port when there is no current record.
      std::snprintf(caption, sizeof caption, "%s - %s", title, s.current != nullptr ? s.current->port : "");
      SetWindowTextA(dialog, caption);
      if (s.statusWindow != nullptr) EnableWindow(s.statusWindow, false);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(dialog, &ps);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
      TEXTMETRICA tm{};
      GetTextMetricsA(dc, &tm);
      // The icon's position scales with the dialog font. Example: an average width of 8 and a
      // height of 16 place it at (10, 10).
      DrawIcon(dc, tm.tmAveCharWidth * 500 / 400, tm.tmHeight * 500 / 800, LoadIconA(nullptr, IDI_WARNING));
      SelectObject(dc, old);
      EndPaint(dialog, &ps);
      return 0;
    }
    case WM_COMMAND: {
      const char* port = s.current != nullptr ? s.current->port : nullptr;
      if (LOWORD(wParam) == IDOK) {
        std::string portText = port != nullptr ? port : "";
        std::string printer = s.current != nullptr ? s.current->printer : "";
        close();
        // ConfirmCancel runs only after close(), so the status window is enabled again before any
        // 2-second wait.
        if (!portText.empty()) ConfirmCancel(portText.c_str(), printer.c_str());
        return 1;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // Cancel sends the dismissed notice only when a current record gives a port.
        if (port != nullptr) SendLmNotice(qzstatus::lmnotice::kCancelDismissed, port);
        close();
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// The font handle is nulled after deletion, so a second call skips the delete. The options are
// saved before the window is destroyed.
void CloseStatusWindow() {
  State& s = TheInkwatch();
  if (Frame().font != nullptr) DeleteObject(Frame().font);
  Frame().font = nullptr;
  qzstatus::SaveOptions(&s.options);
  if (s.statusWindow != nullptr) DestroyWindow(s.statusWindow);
}

}  // namespace inkwatch
