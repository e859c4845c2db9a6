// The status and detail pages: which port is shown, the refresh of what it
// shows, the setters of the page controls, the page procedures, the
// printer and detail pictures, and the line-break rule of the message boxes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/styles.h"
#include "platform/ui/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/inkstate.h"

namespace inkwatch {

using namespace platform;

namespace {
// Subclassed controls keep their own procedure here.
struct Subclass {
  // The subclassed control's window.
  HWND control;
  // Its procedure from before the subclass, which receives every message the new procedure passes
  // on.
  WNDPROC previous;
};
// A function-local static, built on first use and shared by every page.
std::vector<Subclass>& Subclasses() {
  static std::vector<Subclass> list;
  return list;
}
}  // namespace

// A control that is not in the list falls back to DefWindowProcA.
WNDPROC PreviousOf(HWND control) {
  for (const Subclass& s : Subclasses()) {
    if (s.control == control) return s.previous;
  }
  return DefWindowProcA;
}
void SubclassControl(HWND page, int id, WNDPROC procedure) {
  HWND control = GetDlgItem(page, id);
  if (control == nullptr) return;
  auto& list = Subclasses();
  // Entries for destroyed controls are dropped first, so the list does not keep growing as pages
  // are rebuilt.
  std::erase_if(list, [](const Subclass& s) { return !IsWindow(s.control); });
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWL_WNDPROC, reinterpret_cast<intptr_t>(procedure)));
  // Appended at the end; PreviousOf returns the first entry that matches.
  list.push_back({control, previous});
}

// The read-only controls refuse the focus by handing it back to the remembered control.
// Right-button messages never reach them, and the cursor stays an arrow; returning 1 for
// WM_SETCURSOR ends the cursor handling there.
bool ReadOnlyMessage(UINT message, LRESULT* result) {
  switch (message) {
    case WM_SETFOCUS:
      FocusRemembered();
      *result = 0;
      return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: *result = 0; return true;
    case WM_SETCURSOR:
      SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      *result = 1;
      return true;
    default: return false;
  }
}

// Falls back to the tab control when nothing is remembered or the remembered window has been
// destroyed.
void FocusRemembered() {
  State& s = TheInkwatch();
  HWND target = s.focusWindow != nullptr && IsWindow(s.focusWindow) ? s.focusWindow : Frame().tab;
  if (target != nullptr) SetFocus(target);
}

namespace {

// The longest message text; buffers add one byte for the terminator.
constexpr size_t kMessageMax = 511;

HWND Page() { return TheInkwatch().currentPage; }
HWND Item(int id) { return Page() != nullptr ? GetDlgItem(Page(), id) : nullptr; }
// The status-page setters do nothing unless tab 0 is shown, because their ids belong to that page.
bool OnStatusTab() { return Page() != nullptr && SelectedTab() == 0; }

void Repaint(int id, bool now) {
  if (HWND w = Item(id)) {
    InvalidateRect(w, nullptr, true);
    if (now) UpdateWindow(w);
  }
}

void SetDefaultStyle(HWND button, bool isDefault) {
  if (button == nullptr) return;
  SendMessageA(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 1);
}

std::string LoadPartsString(uint32_t id, size_t max) {
  // max + 1 leaves room for a string of max characters plus its terminator. A string that is
  // missing gives an empty result.
  std::vector<char> buffer(max + 1, '\0');
  LoadStringA(TheInkwatch().uiparts, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data());
}

// Draws a bitmap of the picture library over the whole control (copy mode).
void StretchPicture(HWND control, HDC dc, uint16_t id) {
  const MonitoredPort* r = TheInkwatch().current;
  // Nothing is drawn for bitmap id 0, without a loaded library, or after the library failed to
  // load.
  if (r == nullptr || r->pictureLibrary == nullptr || r->pictureLibrary == kPictureFailed || id == 0) return;
  HBITMAP bitmap = LoadBitmapA(r->pictureLibrary, id);
  if (bitmap == nullptr) return;
  RECT client{};
  GetClientRect(control, &client);
  StretchBitmap(dc, bitmap, 0, 0, client.right, client.bottom, SRCCOPY);
  // The bitmap is loaded again on every paint and deleted right after drawing.
  DeleteObject(bitmap);
}

LRESULT ReadOnlyTextProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ReadOnlyMessage(message, &result)) return result;
  return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
}

LRESULT MessageBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // reflow is cleared before the reflow runs. ReflowMessageBox sets it again after moving a break,
  // so the next paint tries once more, and each paint moves at most one break until none is left.
  if (message == WM_PAINT && Frame().reflow != 0) {
    Frame().reflow = 0;
    ReflowMessageBox(control);
  }
  return ReadOnlyTextProc(control, message, wParam, lParam);
}

LRESULT PrinterPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only painting is taken over; every other message goes to the previous procedure.
  if (message != WM_PAINT) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  const MonitoredPort* r = TheInkwatch().current;
  if (r != nullptr && r->pictureLibrary != kPictureFailed) {
    // While blinkPhase is 1 the model's blink bitmap is shown; otherwise the bitmap whose id is
    // word 4 of recordA.
    const uint16_t id = r->blinkPhase == 1 ? GetBlinkBitmapId(r->driver)
                                           : static_cast<uint16_t>(RecordWord(r->recordA, 4));
    StretchPicture(control, dc, id);
  }
  EndPaint(control, &ps);
  return 0;
}

LRESULT DetailPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  const MonitoredPort* r = TheInkwatch().current;
  if (r != nullptr && r->pictureLibrary != kPictureFailed) {
    // The clamp keeps the word offsets read below within 10 to 13 and 6 to 9.
    const int i = std::clamp(r->detailIndex, 0, 3);
    StretchPicture(control, dc, static_cast<uint16_t>(RecordWord(r->recordB, 10 + i) & 0xFFFF));
    const std::string format = LoadPartsString(static_cast<uint32_t>(RecordWord(r->recordB, 6 + i)), kMessageMax);
    const std::string text = DetailMessageText(format, i, RecordWord(r->recordB, 1), r->inkNames, r->remembered.driver);
    // The detail text is rewritten on every paint of the picture, so stepping the index and
    // repainting updates both together.
    SetDlgItemTextA(Page(), ctl::kDetailMessage, text.c_str());
    Frame().reflow = 1;
  }
  EndPaint(control, &ps);
  return 0;
}

}  // namespace

// ---- setters ----

void SetPercent(int32_t percent) {
  if (!OnStatusTab()) return;
  char text[16];
  // Shown as, for example, 45%; the gauge stores the same value in its window word 0, cut to 16
  // bits, and is repainted at once.
  std::snprintf(text, sizeof text, "%d%%", percent);
  SetDlgItemTextA(Page(), ctl::kPercent, text);
  if (HWND g = Frame().gauge) {
    SetWindowWord(g, 0, static_cast<uint16_t>(percent));
    InvalidateRect(g, nullptr, true);
    UpdateWindow(g);
  }
}

void SetCount(int32_t count) {
  if (!OnStatusTab()) return;
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(count));
  SetDlgItemTextA(Page(), ctl::kCount, text);
}

void ResetProgress() {
  SetPercent(0);
  SetCount(0);
  // After the reset the percent label is greyed out.
  if (OnStatusTab()) EnableWindow(Item(ctl::kPercent), false);
}

void SetPrinterLine(const char* text) {
  if (OnStatusTab()) SetDlgItemTextA(Page(), ctl::kPrinterLine, text);
}
void SetStatusLine(const char* text) {
  if (OnStatusTab()) SetDlgItemTextA(Page(), ctl::kStatusLine, text);
}
void SetDetailLine(const char* text) {
  if (OnStatusTab()) SetDlgItemTextA(Page(), ctl::kDetailLine, text);
}

// Flag 1 enables the percent label and shows the gauge only while the status window is visible,
// using SW_SHOWNA so nothing is activated. Any other value resets the gauge and hides it.
void ShowGauge(int32_t flag) {
  HWND g = Frame().gauge;
  if (g == nullptr) return;
  if (flag == 1) {
    EnableWindow(Item(ctl::kPercent), true);
    if (TheInkwatch().statusWindow != nullptr && IsWindowVisible(TheInkwatch().statusWindow) && !IsWindowVisible(g)) {
      ShowWindow(g, SW_SHOWNA);
    }
  } else {
    SetPercent(0);
    EnableWindow(Item(ctl::kPercent), false);
    ShowWindow(g, SW_HIDE);
  }
}

void SetCountDisabled(int32_t flag) {
  if (Frame().gauge == nullptr) return;
  // A nonzero flag clears the count and disables it.
  if (flag != 0) {
    SetCount(0);
    EnableWindow(Item(ctl::kCount), false);
  } else {
    EnableWindow(Item(ctl::kCount), true);
  }
}

// State 1 disables the cancel button. It first closes an open cancel dialog and sends the
// dismissed notice, and moves a remembered focus off the button to the tab control. Any other
// state enables the button.
void SetCancelState(int32_t state) {
  State& s = TheInkwatch();
  HWND button = Item(ctl::kCancelButton);
  if (state == 1) {
    if (s.cancelDialog != nullptr) {
      DestroyWindow(s.cancelDialog);
      s.cancelDialog = nullptr;
      if (s.statusWindow != nullptr) {
        EnableWindow(s.statusWindow, true);
        SetFocus(s.statusWindow);
      }
      if (s.current != nullptr) SendLmNotice(qzstatus::lmnotice::kCancelDismissed, s.current->port);
    }
    if (button != nullptr && s.focusWindow == button) {
      s.focusWindow = Frame().tab;
      if (Frame().tab != nullptr) SetFocus(Frame().tab);
    }
    // The frame is removed and painted before the button is disabled.
    SetDefaultStyle(button, false);
    if (button != nullptr) UpdateWindow(button);
    if (button != nullptr) EnableWindow(button, false);
  } else {
    if (button != nullptr && s.focusWindow == Frame().tab) {
      SetDefaultStyle(button, false);
      UpdateWindow(button);
    }
    if (button != nullptr) EnableWindow(button, true);
  }
}

// Maps a cartridge kind to a parts string id. Kind 8 and every kind not listed use the last one.
uint16_t CartridgeTextId(int32_t kind) {
  switch (kind) {
    case 0: return 4515;
    case 1: return 4512;
    case 2: return 4513;
    case 3: return 4511;
    case 4: return 4514;
    case 5: return 4517;
    case 6: return 4518;
    case 7: return 4521;
    case 9: return 4520;
    case 10: return 4522;
    default: return 4519;
  }
}

// Slot 1 has its own text. Slot 0 uses the pair controls on layout kinds 0 and 2 and the single
// controls otherwise. The text is limited to 63 characters, and only the matching picture is
// invalidated.
void SetCartridgeText(int slot, int32_t kind) {
  if (!OnStatusTab()) return;
  const std::string text = LoadPartsString(CartridgeTextId(kind), 63);
  if (slot == 1) {
    SetDlgItemTextA(Page(), ctl::kCartridgeText1, text.c_str());
    Repaint(ctl::kCartridgePicture1, false);
  } else if (TheInkwatch().layoutKind == 0 || TheInkwatch().layoutKind == 2) {
    SetDlgItemTextA(Page(), ctl::kCartridgeText0Pair, text.c_str());
    Repaint(ctl::kCartridgePicture0Pair, false);
  } else {
    SetDlgItemTextA(Page(), ctl::kCartridgeText0, text.c_str());
    Repaint(ctl::kCartridgePicture0, false);
  }
}

// The ink pictures of the status page, the ones its page procedure
// subclassed: the two cartridge pictures of the large-tank model and of the
// kind-3 models whose ink page follows the flag, the six tank pictures of
// kinds 0 and 2 and of the other kind-3 models. Kind 0 has no ink page, so
// its Ink frame is the one place its ink shows: it is repainted as the
// others are (the page is not rebuilt when the ink changes). Kind 1's page
// has no ink pictures.
void RepaintInkPictures() {
  if (!OnStatusTab() || TheInkwatch().current == nullptr) return;
  const int kind = TheInkwatch().layoutKind;
  const bool byFlag = ModelInGroup(TheInkwatch().current->driver, qzstatus::kGroupInkPageByFlag);
  // These pictures are invalidated without being painted at once.
  if (kind == 4 || (kind == 3 && byFlag)) {
    Repaint(1203, false);
    Repaint(1202, false);
  } else if (kind == 0 || kind == 2 || kind == 3) {
    for (int id = 1202; id <= 1207; ++id) Repaint(id, false);
  }
}

// Watched 1 disables the job controls and clears both lines and the gauge. When the controls are
// enabled again, percent and count also follow the port's gauge and count flags.
void SetJobControlsState(int watched) {
  State& s = TheInkwatch();
  HWND page = Page();
  if (page == nullptr || SelectedTab() != 0) return;
  const bool enabled = watched != 1;
  for (int id : ctl::kJobControls) {
    if (HWND w = GetDlgItem(page, id)) EnableWindow(w, enabled);
  }
  const MonitoredPort* r = s.current;
  if (HWND w = GetDlgItem(page, ctl::kPercent)) EnableWindow(w, enabled && r != nullptr && r->gaugeVisible != 0);
  if (HWND w = GetDlgItem(page, ctl::kCount)) EnableWindow(w, enabled && r != nullptr && r->countDisabled != 1);
  if (watched == 1) {
    SetDlgItemTextA(page, ctl::kStatusLine, "");
    SetDlgItemTextA(page, ctl::kDetailLine, "");
    if (Frame().gauge != nullptr) ShowWindow(Frame().gauge, SW_HIDE);
  }
}

// ---- texts ----

std::string StatusMessageText(const std::string& format, int32_t code, int32_t errorCode, const char* inkNames) {
  // Leaves room for the format plus the appended part before the cut to kMessageMax.
  char text[kMessageMax + 1 + 16] = {0};
  if (code == 24 || code == 201) {
    // %4x pads with spaces; for example, errorCode 0x1f appends "[  1f]".
    std::snprintf(text, sizeof text, "%s[%4x]", format.c_str(), static_cast<unsigned>(errorCode));
  } else if (code == 60 || code == 94) {
    std::snprintf(text, sizeof text, "%s%s", format.c_str(), inkNames != nullptr ? inkNames : "");
  } else {
    common::CopyBounded(text, sizeof text, format);
  }
  text[kMessageMax] = '\0';
  return text;
}

std::string DetailMessageText(const std::string& format, int index, int32_t code, const char* inkNames,
                              const char* rememberedDriver) {
  std::string text;
  // For detail index 0 with code 61, the port's ink names follow the format.
  if (index == 0 && code == 61) {
    text = format + (inkNames != nullptr ? inkNames : "");
  } else if (index == 0 && code == 301) {
    // The one "%s" becomes the driver name without the maker's word ("Tolvar
    // " is seven characters); any other "%" stays as it stands.
    const std::string driver = rememberedDriver != nullptr ? rememberedDriver : "";
    const std::string model = driver.size() > 7 ? driver.substr(7) : std::string();
    const size_t at = format.find("%s");
    text = at == std::string::npos ? format : format.substr(0, at) + model + format.substr(at + 2);
  } else {
    text = format;
  }
  if (text.size() > kMessageMax) text.resize(kMessageMax);
  return text;
}

// Finds the first soft break whose line starts with one of the listed closing bytes. It moves the
// last character of the line before (two bytes if double-byte) down with it by putting CR LF in
// front. For example, if the line starting at 10 begins with ')' and the line before starts at 0,
// CR LF goes in at 9.
std::optional<std::string> ReflowText(const std::string& text, const std::vector<size_t>& starts,
                                      const std::vector<bool>& soft) {
  for (size_t i = 1; i < starts.size(); ++i) {
    const size_t b = starts[i];
    if (b >= text.size() || !soft[i]) continue;
    const uint8_t c = static_cast<uint8_t>(text[b]);
    if (c != ')' && c != ']' && c != 0xA1 && c != 0xA3 && c != 0xA4) continue;
    // A double-byte character before it moves down whole.
    size_t at = b - 1;
    // The lead byte must lie inside the line before, and the trail byte must be in 0x40 to 0xFC
    // but not 0x7F.
    if (b >= 2 && b - 2 >= starts[i - 1] && IsDBCSLeadByte(static_cast<uint8_t>(text[b - 2]))) {
      const uint8_t trail = static_cast<uint8_t>(text[b - 1]);
      if (trail >= 0x40 && trail != 0x7F && trail <= 0xFC) at = b - 2;
    }
    // A break at the start of the line before would move nothing.
    if (at <= starts[i - 1]) continue;
    std::string out = text.substr(0, at) + "\r\n" + text.substr(at);
    // If the two extra bytes push the text past kMessageMax, nothing changes.
    if (out.size() > kMessageMax) return std::nullopt;
    // Only one break is moved per call; the next paint handles the next one.
    return out;
  }
  return std::nullopt;
}

void ReflowMessageBox(HWND box) {
  const int tab = SelectedTab();
  const int id = GetDlgCtrlID(box);
  // Only the status message on tab 0 and the detail message on tab 1 are reflowed.
  if (!((tab == 0 && id == ctl::kStatusMessage) || (tab == 1 && id == ctl::kDetailMessage))) return;
  const int lines = static_cast<int>(SendMessageA(box, EM_GETLINECOUNT, 0, 0));
  // With a single line there are no breaks to adjust.
  if (lines < 2) return;
  char buffer[kMessageMax + 1] = {0};
  GetWindowTextA(box, buffer, sizeof buffer);
  const std::string text = buffer;
  std::vector<size_t> starts;
  std::vector<bool> soft;
  for (int i = 0; i < lines; ++i) {
    const LRESULT at = SendMessageA(box, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
    // EM_LINEINDEX returns -1 for a line past the end, and the scan stops there.
    if (at < 0) break;
    const size_t b = static_cast<size_t>(at);
    starts.push_back(b);
    // A line that follows a CR LF of the text is a hard break.
    soft.push_back(i > 0 && !(b >= 1 && text[b - 1] == '\n'));
  }
  std::optional<std::string> moved = ReflowText(text, starts, soft);
  if (!moved) return;
  SetWindowTextA(box, moved->c_str());
  Frame().reflow = 1;
  UpdateWindow(box);
}

// ---- selection and refreshes ----

void UpdateWindowIcon() {
  const MonitoredPort* r = TheInkwatch().current;
  if (r == nullptr || TheInkwatch().statusWindow == nullptr) return;
  // Word 2 of recordB decides when it is nonzero, and otherwise word 2 of recordA. Any selector
  // not listed leaves the icon unchanged.
  const int32_t b = RecordWord(r->recordB, 2);
  const int32_t selector = b != 0 ? b : RecordWord(r->recordA, 2);
  uint16_t id = 0;
  if (selector == 4004) id = kIconOk;
  if (selector == 4005) id = kIconWarning;
  if (selector == 4006) id = kIconError;
  if (id == 0) return;
  // This changes the icon of the window class, not only of this window.
  SetClassLongPtrA(TheInkwatch().statusWindow, GCL_HICON,
                   reinterpret_cast<intptr_t>(LoadIconA(TheInkwatch().instance, id)));
}

void RefreshStatusText() {
  State& s = TheInkwatch();
  MonitoredPort* r = s.current;
  if (r == nullptr) return;
  UpdateWindowIcon();
  // After the picture library failed to load, only the icon is updated.
  if (r->pictureLibrary == kPictureFailed) return;
  const int tab = SelectedTab();
  if (Page() == nullptr) return;
  if (tab == 0) {
    const std::string format = LoadPartsString(static_cast<uint32_t>(RecordWord(r->recordA, 3)), kMessageMax);
    const std::string text = StatusMessageText(format, RecordWord(r->recordA, 1), r->errorCode, r->inkNames);
    SetDlgItemTextA(Page(), ctl::kStatusMessage, text.c_str());
    Frame().reflow = 1;
    // Each refresh of the status text restarts the blink at phase 0.
    r->blinkPhase = 0;
    if (ModelInGroup(r->driver, qzstatus::kGroupInkPageByFlag)) {
      // Here only a positive flag enables the Ink frame, so -1 keeps it disabled and clears the
      // note.
      EnableWindow(Item(ctl::kInkFrame), r->inkPageFlag > 0);
      if (r->inkPageFlag <= 0) SetDlgItemTextA(Page(), ctl::kInkNote, "");
    } else if (IsInkTabModel(r->driver) == 1) {
      EnableWindow(Item(ctl::kInkFrame), true);
    }
    Repaint(ctl::kPrinterPicture, false);
  } else if (tab == 1) {
    // Invalidated, not painted at once: a page just created paints its own
    // background after this and would cover a picture painted now.
    Repaint(ctl::kDetailPicture, false);
    // The detail count is clamped to 0 to 4, matching the clamp on detailIndex in the picture
    // procedure.
    const int32_t count = std::clamp<int32_t>(RecordWord(r->recordB, 5), 0, 4);
    HWND previous = Item(ctl::kPrevious);
    HWND next = Item(ctl::kNext);
    // Previous may be about to be disabled. With fewer than two details the focus goes to the tab
    // control; otherwise Next is enabled and takes the focus.
    if (previous != nullptr && GetFocus() == previous) {
      if (count < 2) {
        if (Frame().tab != nullptr) SetFocus(Frame().tab);
      } else if (next != nullptr) {
        EnableWindow(next, true);
        SetFocus(next);
      }
    }
    if (previous != nullptr) {
      if (r->detailIndex == 0 && GetFocus() == previous && next != nullptr) SetFocus(next);
      EnableWindow(previous, r->detailIndex != 0);
    }
    if (next != nullptr) {
      // Next is disabled on the last detail; for example, count 3 at index 2 gives 3 - 2 = 1.
      const bool enable = count - r->detailIndex != 1;
      if (!enable && GetFocus() == next && Frame().tab != nullptr) SetFocus(Frame().tab);
      EnableWindow(next, enable);
    }
  } else if (tab == 2) {
    InvalidateRect(Page(), nullptr, true);
  }
}

// Refills the status page from the current port's stored fields, then the message text, and
// finally returns the focus to the tab control.
void RefreshStatusWindow() {
  State& s = TheInkwatch();
  MonitoredPort* r = s.current;
  if (r == nullptr) return;
  if (s.statusWindow != nullptr) SetWindowTextA(s.statusWindow, Frame().windowTitle.c_str());
  if (OnStatusTab()) {
    SetPrinterLine(Frame().printerLine.c_str());
    SetStatusLine(r->statusText);
    SetDetailLine(r->detailText);
    SetCount(r->count);
    SetPercent(r->percent);
    ShowGauge(r->gaugeVisible);
    SetCountDisabled(r->countDisabled);
    SetCartridgeText(0, r->cartridgeKinds[0]);
    // The second cartridge text exists only on the layout kinds with a pair.
    if (s.layoutKind == 0 || s.layoutKind == 2) SetCartridgeText(1, r->cartridgeKinds[1]);
    RepaintInkPictures();
    SetJobControlsState(r->watched);
    SetCancelState(r->cancelButtonState);
  }
  RefreshStatusText();
  if (Frame().tab != nullptr) SetFocus(Frame().tab);
}

// The previous port is unchecked before current changes. GetLayoutKind runs before
// CreatePageDialog and RefreshStatusWindow because SetCartridgeText, RepaintInkPictures and
// MoveFromTab read layoutKind.
void SelectMonitoredPort(const char* port) {
  State& s = TheInkwatch();
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr) return;
  HMENU printers = Frame().printerMenu;
  if (s.current != nullptr && s.current->menuId != 0 && printers != nullptr) {
    CheckMenuItem(printers, static_cast<UINT>(s.current->menuId), MF_BYCOMMAND | MF_UNCHECKED);
  }
  s.current = r;
  // Only a real module is freed; the failure marker is not a handle.
  if (r->pictureLibrary != nullptr && r->pictureLibrary != kPictureFailed) FreeLibrary(r->pictureLibrary);
  r->pictureLibrary = LoadModelPictureDll(r->driver);
  if (r->pictureLibrary == nullptr) {
    char caption[256] = {0};
    char text[512] = {0};
    LoadStringA(s.uiparts, kPartsTitle, caption, sizeof caption);
    LoadStringA(s.uiparts, kPartsPictureFailed, text, sizeof text);
    MessageBoxA(s.statusWindow, text, caption, MB_OK | MB_ICONWARNING);
    // The marker makes the paints and refreshes skip drawing for this port until it is selected
    // again.
    r->pictureLibrary = kPictureFailed;
  }
  if (r->menuId != 0 && printers != nullptr) {
    CheckMenuItem(printers, static_cast<UINT>(r->menuId), MF_BYCOMMAND | MF_CHECKED);
  }
  GetLayoutKind(r->driver);
  UpdateInkMenuItems();
  CreatePageDialog();
  RefreshStatusWindow();
}

// ---- the pages ----

intptr_t StatusPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheInkwatch();
  switch (message) {
    case WM_INITDIALOG: {
      FitWindowToPage(page);
      if (HWND frame = GetDlgItem(page, ctl::kGaugeFrame)) EnableWindow(frame, false);
      CreateGauge(page);
      SubclassControl(page, ctl::kPrinterPicture, PrinterPictureProc);
      SubclassControl(page, ctl::kStatusMessage, MessageBoxProc);
      for (int id : {ctl::kPercent, ctl::kDetailLine, ctl::kCount, ctl::kCartridgeText0, ctl::kCartridgeText0Pair,
                     ctl::kCartridgeText1}) {
        SubclassControl(page, id, ReadOnlyTextProc);
      }
      SubclassStatusPagePictures(page);
      for (int id : {ctl::kPrinterLine, ctl::kStatusLine, ctl::kCancelButton}) SubclassControl(page, id, PageKeyProc);
      // The printer line takes the focus unless the tab control was the remembered focus.
      if (s.focusWindow != Frame().tab) {
        if (HWND line = GetDlgItem(page, ctl::kPrinterLine)) SetFocus(line);
      }
      // The page is shown without activation, and only while the status window is visible.
      if (s.statusWindow != nullptr && IsWindowVisible(s.statusWindow)) ShowWindow(page, SW_SHOWNA);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == ctl::kCancelButton && s.current != nullptr) {
        // Every press sends the request; the cancel dialog is created only once and closed by
        // SetCancelState(1).
        SendLmNotice(qzstatus::lmnotice::kCancelRequest, s.current->port);
        if (s.cancelDialog == nullptr) {
          s.cancelDialog = CreateDialogParamA(s.uiparts, parts::kCancelDialog, page, CancelPrintDlgProc, 0);
          if (s.cancelDialog != nullptr) ShowWindow(s.cancelDialog, SW_SHOW);
        }
      }
      return 0;
    default: return 0;
  }
}

intptr_t DetailPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheInkwatch();
  switch (message) {
    case WM_INITDIALOG:
      FitWindowToPage(page);
      SubclassControl(page, ctl::kDetailPicture, DetailPictureProc);
      SubclassControl(page, ctl::kDetailMessage, MessageBoxProc);
      SubclassControl(page, ctl::kPrevious, PageKeyProc);
      SubclassControl(page, ctl::kNext, PageKeyProc);
      if (s.focusWindow != Frame().tab) {
        if (HWND next = GetDlgItem(page, ctl::kNext)) SetFocus(next);
      }
      if (s.statusWindow != nullptr && IsWindowVisible(s.statusWindow)) ShowWindow(page, SW_SHOWNA);
      return 0;
    case WM_COMMAND: {
      MonitoredPort* r = s.current;
      if (r == nullptr) return 0;
      const int32_t count = std::clamp<int32_t>(RecordWord(r->recordB, 5), 0, 4);
      HWND previous = GetDlgItem(page, ctl::kPrevious);
      HWND next = GetDlgItem(page, ctl::kNext);
      // Previous steps back one detail. When the index reaches 0, the focus and default frame move
      // to Next if Previous had them, and then Previous is disabled. For example, count 3 at index
      // 1 goes to 0.
      if (LOWORD(wParam) == ctl::kPrevious) {
        if (r->detailIndex == 0) return 0;
        --r->detailIndex;
        EnableWindow(next, true);
        if (r->detailIndex != 0) {
          // Painting at once runs DetailPictureProc, which also writes the text for the new index.
          Repaint(ctl::kDetailPicture, true);
          return 0;
        }
        if (GetFocus() == previous) {
          SetFocus(next);
          SetDefaultStyle(next, true);
        }
        if (next != nullptr) UpdateWindow(next);
        EnableWindow(previous, false);
        SetDefaultStyle(previous, false);
        if (previous != nullptr) UpdateWindow(previous);
        Repaint(ctl::kDetailPicture, true);
      } else if (LOWORD(wParam) == ctl::kNext) {
        // Mirrors Previous: for example, count 3 at index 1 goes to 2, the last detail, so Next is
        // disabled and the focus moves to Previous.
        if (r->detailIndex + 1 >= count) return 0;
        ++r->detailIndex;
        EnableWindow(previous, true);
        if (r->detailIndex + 1 < count) {
          Repaint(ctl::kDetailPicture, true);
          return 0;
        }
        if (GetFocus() == next) {
          SetFocus(previous);
          SetDefaultStyle(previous, true);
        }
        if (previous != nullptr) UpdateWindow(previous);
        EnableWindow(next, false);
        SetDefaultStyle(next, false);
        if (next != nullptr) UpdateWindow(next);
        Repaint(ctl::kDetailPicture, true);
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace inkwatch
