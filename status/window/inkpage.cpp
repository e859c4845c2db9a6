// The ink page (tab 2) and the ink pictures of the status page: the tank
// pictures with their captions, the warning box with its marks and text,
// the large-tank check boxes and picture of the large-tank model, and the
// cartridge-kind and ink-state pictures. Every paint recomputes from the
// current port's values.
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/shared/catalogue.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/inkstate.h"

namespace inkwatch {

using namespace platform;

namespace {

constexpr int kCheckBlack = 1165;
constexpr int kCheckColour1 = 1166;
constexpr int kCheckColour2 = 1167;
constexpr int kKitLabel = 1168;
constexpr int kLargeTankPicture = 1145;
constexpr int kSingleCaption = 1174;
constexpr int kCaption1 = 1175;
constexpr int kCaption2 = 1176;
constexpr int kWarningBox = 1177;
constexpr int kWarningText = 1173;
// Tank pictures 1146 to 1164 all share TankPictureProc.
constexpr int kFirstTank = 1146;
constexpr int kLastTank = 1164;
constexpr int kMarkSize = 19;

// A single function-static state is shared by every paint of the ink page and is overwritten by
// each Recompute.
InkState& Current() {
  static InkState state;
  return state;
}

// The ink state of the current port, recomputed.
const InkState& Recompute() {
  const MonitoredPort* r = TheInkwatch().current;
  // With no current port the last computed state is returned unchanged.
  if (r != nullptr) UpdateInkState(*r, InkOut{r->inkOutFlags, r->inkOutCount}, &Current());
  return Current();
}

bool IsLargeTankModel() {
  return TheInkwatch().current != nullptr && ModelInGroup(TheInkwatch().current->driver, qzstatus::kGroupLargeTank);
}

// LargeInkTank of the current printer: an absent value (-1) becomes 0 and
// is written so.
int32_t LargeInkTank() {
  MonitoredPort* r = TheInkwatch().current;
  if (r == nullptr) return 0;
  // The setting is read afresh on every call and mirrored into options.largeInkTank.
  int32_t value = qzstatus::ReadLargeInkTank(r->printer);
  if (value == -1) {
    value = 0;
    qzstatus::WriteLargeInkTank(r->printer, 0);
  }
  TheInkwatch().options.largeInkTank = value;
  return value;
}

void SetVisible(HWND w, bool visible) {
  if (w == nullptr) return;
  const uint32_t style = static_cast<uint32_t>(GetWindowLongA(w, GWL_STYLE));
  const uint32_t next = visible ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE);
  // An unchanged style returns early, so a paint that calls this does not invalidate the parent
  // again.
  if (next == style) return;
  SetWindowLongA(w, GWL_STYLE, static_cast<int32_t>(next));
  // The style bit alone leaves the pixels: the parent repaints the place.
  if (HWND parent = GetParent(w)) {
    RECT r{};
    GetWindowRect(w, &r);
    // Converts the two screen corners into the parent's client coordinates for InvalidateRect.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(parent, &r, true);
  }
}

void RepaintItem(HWND page, int id) {
  if (HWND w = GetDlgItem(page, id)) InvalidateRect(w, nullptr, true);
}

void DrawOver(HWND control, HDC dc, MaskedPicture p) {
  RECT c{};
  GetClientRect(control, &c);
  // Picture 0 blanks the whole client area instead of drawing.
  if (p.picture == 0) {
    FillBlank(dc, nullptr, 0, 0, c.right, c.bottom);
  } else {
    DrawMasked(dc, p, 0, 0, c.right, c.bottom);
  }
}

LRESULT TankPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  const int id = GetDlgCtrlID(control);
  const InkState& st = Recompute();
  const TankEntry* entry = nullptr;
  // The list ends at the first entry with picture 0; if several entries name this control, the
  // last one wins.
  for (const TankEntry& t : st.tanks) {
    if (t.picture == 0) break;
    if (t.control == id) entry = &t;
  }
  if (entry == nullptr) return DefWindowProcA(control, message, wParam, lParam);  // a tank not listed: blank
  // kNoTank leaves the painting to the control's own procedure.
  if (entry->picture == kNoTank) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  DrawOver(control, dc, {entry->picture, TankMaskId(entry->picture)});
  EndPaint(control, &ps);
  return 0;
}

LRESULT WarningBoxProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT handled = 0;
  if (ReadOnlyMessage(message, &handled)) return handled;
  switch (message) {
    case WM_PAINT: {
      const InkState& st = Recompute();
      // The warning text is set from the fresh state before the box paints.
      if (HWND page = GetParent(control)) SetDlgItemTextA(page, kWarningText, st.warning.c_str());
      // The box paints itself first; the marks go over it.
      const LRESULT result = CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
      // Bit 1 draws the out mark and bit 2 the low mark. When both are set, the low mark sits one
      // step lower, and the step comes from inkOutCount through MarkStepUnits; all offsets are in
      // font units.
      if ((st.warningFlags & 3) != 0) {
        HDC dc = GetDC(control);
        int y = FontUnit(5);
        const int x = FontUnit(5);
        const int step = FontUnit(
            MarkStepUnits(TheInkwatch().current != nullptr ? TheInkwatch().current->inkOutCount : 0));
        if ((st.warningFlags & 1) != 0) {
          DrawMasked(dc, {kMarkOut, kMarkMask}, x, y, kMarkSize, kMarkSize);
          y += step;
        }
        if ((st.warningFlags & 2) != 0) DrawMasked(dc, {kMarkLow, kMarkMask}, x, y, kMarkSize, kMarkSize);
        ReleaseDC(control, dc);
      }
      return result;
    }
    default: return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  }
}

LRESULT LargeTankCheckProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT keyed = 0;
  // Keyboard handling comes first; a taken key ends the call.
  if (PageKeyMessage(control, message, wParam, lParam, &keyed)) return keyed;
  if (message == WM_PAINT && TheInkwatch().current != nullptr) {
    const int id = GetDlgCtrlID(control);
    const int32_t k0 = TheInkwatch().current->cartridgeKinds[0];
    const int32_t lt = LargeInkTank();
    bool visible = false;
    int32_t bit = 0;
    // The black box is visible only for first cartridge kind 3 and tracks bit 1. The colour boxes
    // are visible for kinds 1 and 7 and track bit 2 (1166) or bit 4 (1167). For example,
    // LargeInkTank 5 with kind 1 leaves 1166 unchecked and 1167 checked.
    if (id == kCheckBlack) {
      visible = k0 == 3;
      bit = 1;
    } else {
      visible = k0 == 1 || k0 == 7;
      bit = id == kCheckColour1 ? 2 : 4;
    }
    SetVisible(control, visible);
    if (visible) SendMessageA(control, BM_SETCHECK, (lt & bit) != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // The paint is still passed on so the button draws itself with the new check state.
  return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
}

LRESULT KitLabelProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && TheInkwatch().current != nullptr) {
    const int32_t k0 = TheInkwatch().current->cartridgeKinds[0];
    // The label shows for kinds 1, 3 and 7, the union of the check boxes' kinds.
    SetVisible(control, k0 == 1 || k0 == 3 || k0 == 7);
  }
  return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
}

LRESULT LargeTankPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT || TheInkwatch().current == nullptr) {
    return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  }
  const int32_t lt = LargeInkTank();
  const MaskedPicture p = LargeTankPicture(TheInkwatch().current->cartridgeKinds[0], lt);
  // With no picture for this kind and value, the control paints itself.
  if (p.picture == 0) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  DrawOver(control, dc, p);
  EndPaint(control, &ps);
  return 0;
}

// ---- the status page ----

LRESULT CartridgeKindPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  if (const MonitoredPort* r = TheInkwatch().current) {
    // kCartridgePicture1 shows slot 1; both other subclassed ids show slot 0.
    const int slot = GetDlgCtrlID(control) == ctl::kCartridgePicture1 ? 1 : 0;
    DrawOver(control, dc, CartridgeKindPicture(r->cartridgeKinds[slot]));
  }
  EndPaint(control, &ps);
  return 0;
}

// The small ink-state picture of one slot; the first picture also keeps
// the ink note when it has nothing to show.
void PaintInkState(HWND control, int32_t value, bool first) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  const MonitoredPort* r = TheInkwatch().current;
  if (r != nullptr) {
    const bool byFlag = ModelInGroup(r->driver, qzstatus::kGroupInkPageByFlag);
    // Models in the by-flag group show a picture only while inkPageFlag is positive; other models
    // always do.
    const bool shown = !byFlag || r->inkPageFlag > 0;
    const MaskedPicture p = shown ? InkStatePicture(value) : MaskedPicture{};
    DrawOver(control, dc, p);
    // Only the first picture, with nothing drawn and a model for which IsInkTabModel returns 1,
    // sets the note. It uses string 4519 when inkMask is -32768, else 4515, and empty when the
    // picture is not shown.
    if (first && p.picture == 0 && IsInkTabModel(r->driver) == 1) {
      char note[64] = {0};
      if (shown) LoadStringA(TheInkwatch().uiparts, r->inkMask == -32768 ? 4519 : 4515, note, sizeof note);
      if (HWND page = GetParent(control)) SetDlgItemTextA(page, ctl::kInkNote, note);
    }
  }
  EndPaint(control, &ps);
}

LRESULT CartridgeInkPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  // 1202 reads cartridge slot 0, and any other id subclassed here reads slot 1.
  const bool first = GetDlgCtrlID(control) == 1202;
  const MonitoredPort* r = TheInkwatch().current;
  PaintInkState(control, r != nullptr ? r->cartridgeSlots[first ? 0 : 1] : 0, first);
  return 0;
}

LRESULT TankInkPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
  // Ids 1202 to 1207 map to tank slots 0 to 5; an id outside that range paints value 0.
  const int slot = GetDlgCtrlID(control) - 1202;
  const MonitoredPort* r = TheInkwatch().current;
  PaintInkState(control, r != nullptr && slot >= 0 && slot < 6 ? r->tankSlots[static_cast<size_t>(slot)] : 0,
                slot == 0);
  return 0;
}

}  // namespace

void SubclassStatusPagePictures(HWND page) {
  const int kind = TheInkwatch().layoutKind;
  const MonitoredPort* r = TheInkwatch().current;
  const bool byFlag = r != nullptr && ModelInGroup(r->driver, qzstatus::kGroupInkPageByFlag);
  // Kinds 1, 3 and 4 have one kind picture; kinds 0 and 2 have a pair.
  if (kind == 1 || kind == 3 || kind == 4) SubclassControl(page, ctl::kCartridgePicture0, CartridgeKindPictureProc);
  if (kind == 0 || kind == 2) {
    SubclassControl(page, ctl::kCartridgePicture0Pair, CartridgeKindPictureProc);
    SubclassControl(page, ctl::kCartridgePicture1, CartridgeKindPictureProc);
  }
  // Kind 4, or kind 3 with a by-flag model, gets two cartridge ink pictures; kinds 0, 2 and other
  // kind-3 models get six tank pictures, and kind 1 gets none.
  if (kind == 4 || (kind == 3 && byFlag)) {
    SubclassControl(page, 1202, CartridgeInkPictureProc);
    SubclassControl(page, 1203, CartridgeInkPictureProc);
  } else if (kind == 0 || kind == 2 || kind == 3) {
    for (int id = 1202; id <= 1207; ++id) SubclassControl(page, id, TankInkPictureProc);
  }
}

intptr_t InkPageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheInkwatch();
  switch (message) {
    case WM_INITDIALOG:
      FitWindowToPage(page);
      SubclassControl(page, kWarningBox, WarningBoxProc);
      for (int id = kFirstTank; id <= kLastTank; ++id) SubclassControl(page, id, TankPictureProc);
      // Large-tank controls are hooked only for large-tank models. LargeInkTank then stores a
      // default for an absent value, and SetMenuItem passes the options to statcore.
      if (IsLargeTankModel()) {
        SubclassControl(page, kKitLabel, KitLabelProc);
        for (int id : {kCheckBlack, kCheckColour1, kCheckColour2}) SubclassControl(page, id, LargeTankCheckProc);
        SubclassControl(page, kLargeTankPicture, LargeTankPictureProc);
        LargeInkTank();
        CallSetMenuItem();
      }
      // The page is shown without activation, and only while the status window is visible.
      if (s.statusWindow != nullptr && IsWindowVisible(s.statusWindow)) ShowWindow(page, SW_SHOWNA);
      return 0;
    case WM_PAINT: {
      const InkState& st = Recompute();
      // Layout 2 shows the two captions; any other value shows the single caption.
      const bool two = st.tankLayout == 2;
      SetVisible(GetDlgItem(page, kSingleCaption), !two);
      SetVisible(GetDlgItem(page, kCaption1), two);
      SetVisible(GetDlgItem(page, kCaption2), two);
      if (two) {
        SetDlgItemTextA(page, kCaption1, st.caption1.c_str());
        SetDlgItemTextA(page, kCaption2, st.caption2.c_str());
      } else {
        SetDlgItemTextA(page, kSingleCaption, st.caption1.c_str());
      }
      return 0;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Only the three check boxes map to bits 1, 2 and 4; any other command is ignored.
      int32_t bit = 0;
      if (id == kCheckBlack) bit = 1;
      if (id == kCheckColour1) bit = 2;
      if (id == kCheckColour2) bit = 4;
      MonitoredPort* r = s.current;
      if (bit == 0 || r == nullptr) return 0;
      int32_t value = qzstatus::ReadLargeInkTank(r->printer);
      // The value is read afresh, and a negative (absent) value counts as 0.
      if (value < 0) value = 0;
      const bool checked = SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
      // For example, value 3 with box 1166 unchecked becomes 3 & ~2 = 1.
      value = checked ? (value | bit) : (value & ~bit);
      qzstatus::WriteLargeInkTank(r->printer, value);
      s.options.largeInkTank = value;
      // The new value is saved, mirrored into the options, passed to statcore, and saved there for
      // the port before anything repaints.
      CallSetMenuItem();
      CallStatusAnalysisSave(r->port);
      // Only the tanks tied to the changed bit repaint: 1146 for black, 1147 for colour 1, and
      // 1148–1150 for colour 2. The warning box and the large-tank picture also depend on the
      // value.
      if (bit == 1) RepaintItem(page, 1146);
      if (bit == 2) RepaintItem(page, 1147);
      if (bit == 4) {
        for (int t : {1148, 1149, 1150}) RepaintItem(page, t);
      }
      RepaintItem(page, kWarningBox);
      RepaintItem(page, kLargeTankPicture);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace inkwatch
