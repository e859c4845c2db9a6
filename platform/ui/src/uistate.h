// The user-interface layer's state behind the windows of the core. Internal
// to platform/ui.
//
// Per window (UiWindow, hung on the core's record): geometry, z-order of
// children, paint state, the top-level surface, the control's own data.
// Only the owner thread touches it; other threads reach it through
// OnOwnerThread, a sent message. Process-wide state (threads' input queues
// and focus, the top-level z-order, menus, boxes) is guarded by
// LayerLock(), never held while a window procedure runs (nor while the
// presenter, platform/ui/src/presenter.h, is called).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/dc.h"
#include "platform/ui/surface.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {

// Frame metrics.
inline constexpr int kFrame = 3;
inline constexpr int kCaption = 19;
inline constexpr int kMenuBar = 19;
inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;

// The layer's private message: a call run on the window's owner thread
// (lParam points to a std::function<void()>).
inline constexpr UINT kLayerCall = 0x03F0;

// What a control class keeps beside the window record.
class ControlData {
 public:
  virtual ~ControlData() = default;
  // Lines of the scene dump for this control's state, each without its
  // indentation (the dump indents them).
  virtual void Dump(std::vector<std::string>& /*lines*/) const {}
  // "checked" of the window line: -1 when the control has no check state.
  virtual int Checked() const { return -1; }
};

struct SavedBlock {
  RECT rect;  // surface coordinates
  std::vector<uint32_t> pixels;
};

class UiWindow : public WindowExtension {
 public:
  HWND hwnd = nullptr;
  uint32_t tid = 0;
  bool topLevel = false;
  // Window rectangle: parent client coordinates (child) or screen.
  RECT rect{0, 0, 0, 0};
  HMENU menu = nullptr;      // a top-level window's menu bar
  std::vector<HWND> zorder;  // WS_CHILD children, top first
  RECT invalid{0, 0, 0, 0};  // client coordinates
  bool erase = false;
  bool ncDirty = true;
  bool ready = false;                // WM_CREATE has returned
  std::unique_ptr<Surface> surface;  // top-level windows
  RECT dirty{0, 0, 0, 0};            // top-level: surface area changed, not yet presented
  std::vector<DrawRecord> paintRecord;
  HFONT font = nullptr;  // from WM_SETFONT (controls, dialogs)
  std::unique_ptr<ControlData> control;
  // Dialogs.
  bool dialog = false;
  LRESULT (*dialogProc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
  HWND dialogFocus = nullptr;  // the control to give the focus back to
  int defaultId = 1;           // DM_GETDEFID
  LRESULT msgResult = 0;       // DWL_MSGRESULT
  HFONT ownedFont = nullptr;   // a dialog's template font, deleted with it
};

// Registers the layer's classes and hooks in the core (once).
void InstallLayer();

// The extension of a live window of this process, or null.
UiWindow* Get(HWND hwnd);

struct KeyEvent {
  int vk;
  bool down;
};
struct MouseEvent {
  POINT screen;
  UINT message;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, ...
};
struct InputEvent {
  bool key;
  KeyEvent k;
  MouseEvent m;
};

struct ThreadState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  uint8_t keys[256] = {};  // bit 0x80 down, 0x01 toggled
  std::deque<InputEvent> input;
  // Double clicks.
  HWND lastDownWindow = nullptr;
  uint32_t lastDownTick = 0;
  POINT lastDownPoint{0, 0};
  UINT lastDownMessage = 0;
  bool painted = false;  // paints since the last presentation
  int modalDepth = 0;
};

std::recursive_mutex& LayerLock();
// The calling thread's state (created at first use); and another thread's,
// with LayerLock() held.
ThreadState& Thread();
ThreadState& ThreadOf(uint32_t tid);

// Runs `call` on the window's owner thread (at once when that is the
// calling thread, else as a sent message). False for a dead window.
bool OnOwnerThread(HWND hwnd, const std::function<void()>& call);

// ---- styles and geometry ----
uint32_t StyleOf(HWND hwnd);
uint32_t ExStyleOf(HWND hwnd);
void SetStyle(HWND hwnd, uint32_t style);
void SetExStyle(HWND hwnd, uint32_t exStyle);
HWND ParentOf(HWND hwnd);  // the WS_CHILD parent, null for top-level windows
HWND TopLevelOf(HWND hwnd);
// The screen's width or height: the presenter's, else QZ_UI_SCREEN's, else
// the default.
int ScreenDimension(bool height);
// The non-client insets (left, top, right, bottom) of a style.
RECT Insets(uint32_t style, uint32_t exStyle, bool menu);
RECT InsetsOf(const UiWindow& w);
// Client rectangle in the window's own window coordinates.
RECT ClientInWindow(const UiWindow& w);
int ClientWidth(const UiWindow& w);
int ClientHeight(const UiWindow& w);
// The window's top-left in its top-level window's window coordinates.
POINT OriginInTop(HWND hwnd);
RECT ScreenRectOf(HWND hwnd);
POINT ClientOriginOnScreen(HWND hwnd);
// It and every ancestor have WS_VISIBLE, and the top-level is not iconic.
bool Shown(HWND hwnd);
bool Enabled(HWND hwnd);              // it and every ancestor enabled
std::vector<HWND> TopLevelWindows();  // z-order, top first (all threads)
// Pre-order: the window, then its children bottom up (paint order).
void PaintOrder(HWND hwnd, std::vector<HWND>& out);
std::string ClassOf(HWND hwnd);
bool IsClass(HWND hwnd, const char* name);
std::string TextOf(HWND hwnd);

// ---- painting ----
void Invalidate(HWND hwnd, const RECT* clientRect, bool erase);
void InvalidateWhole(HWND hwnd);  // client and frame, with erase
// Invalidates, with erase, every shown descendant (frame and client) under
// `area` of the window's client area, whatever the descendants' own
// clipping styles: what a paint of that area without WS_CLIPCHILDREN covers.
void InvalidateCovered(HWND hwnd, const RECT& area);
// Invalidates the part of a parent's client area (parent client
// coordinates) for a child that moved, appeared or went.
void InvalidateParentArea(HWND parent, const RECT& area);
// Redraws the frame of a window into its surface now (when shown).
void DrawNonClient(HWND hwnd);
void MarkDirty(HWND top, const RECT& surfaceRect);
// The thread's next WM_PAINT, drawing pending frames on the way.
bool NextPaintMessage(uint32_t tid, HWND filter, bool remove, MSG* msg);
// Makes sure a top-level window's surface matches its rectangle.
Surface& SurfaceOf(UiWindow& top);
HDC WindowDC(HWND hwnd, const RECT* clientClip, bool clipChildren);
void ReleaseWindowDC(HDC dc);

// ---- frame and menu bar (pictures) ----
// Draws a window's frame (caption, buttons, menu bar, borders) through a
// context whose origin is the window's top-left.
void PaintFrame(HWND hwnd, HDC dc);
// Menu bar items laid out in window coordinates.
struct MenuBarItem {
  RECT rect;
  int position;
};
std::vector<MenuBarItem> MenuBarLayout(HWND hwnd);
RECT CaptionButtonRect(HWND hwnd, WPARAM command);  // window coordinates; empty if none
int NonClientHitTest(HWND hwnd, POINT screen);

// ---- focus, activation, input ----
void Activate(HWND top, bool focus);
void Deactivate(HWND top);
void SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();
bool NextInputMessage(uint32_t tid, HWND filter, UINT first, UINT last, bool remove, MSG* msg);
void QueueInput(uint32_t tid, const InputEvent& event);
bool TranslateKey(const MSG* msg);
// Where GetCursorPos says the pointer is, without a desktop.
void SetCursorPosition(POINT screen);

// ---- menus ----
void DrawMenuBarInto(HWND hwnd, HDC dc, const RECT& bar);
void DumpMenu(HMENU menu, const std::string& indent, std::vector<std::string>& lines);
void DestroyWindowMenu(HWND hwnd);
std::string MenuItemTextForBar(HMENU menu, int position, uint32_t* flags);
// Chooses the item with `id` under `root` for `owner`: WM_MENUSELECT down
// the path and at the close, then, when enabled and `post`, WM_COMMAND.
// True when the item exists and is enabled.
bool ChooseMenuItem(HWND owner, HMENU root, UINT id, bool post);
void QueuePopupChoice(UINT id);
// A popup menu drawn by the layer (raised frame, check marks or the items'
// check-mark bitmaps, grey items, one item highlighted or -1); its size;
// the item position at a point of it (-1 for none or a separator); an
// item's id and whether it can be chosen (false for separators and popups).
SIZE PopupMenuSize(HMENU menu);
void DrawPopupMenu(HMENU menu, Surface& surface, int highlight);
int PopupItemAt(HMENU menu, POINT p);
bool PopupItem(HMENU menu, int position, UINT* id, bool* enabled);
// A click on a window's menu bar at a screen point.
void MenuBarClick(HWND hwnd, POINT screen);
int MenuItemCount(HMENU menu);

// ---- dialogs ----
LRESULT DialogDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool IsDialogWindow(HWND hwnd);

// ---- pictures and the scene dump ----
// Writes the snapshot PNGs and dumps when QZ_UI_SNAPSHOTS names a folder.
void WriteSnapshots();
void SceneLines(std::vector<std::string>& lines);
Surface ComposeScreen();
std::string Quote(const std::string& ansi);
std::string HwndText(HWND hwnd);

// ---- drawing helpers (look.cpp) ----
uint32_t SysPixel(int colour);
void FillSurfaceRect(HDC dc, const RECT& r, uint32_t pixel);
void Edge(HDC dc, RECT r, bool raised, bool outerOnly = false);
void DrawBorderRect(HDC dc, const RECT& r, uint32_t pixel);
void DrawFocusRectangle(HDC dc, const RECT& r);
void PlotPixel(HDC dc, int x, int y, uint32_t pixel);
// Text with '&' prefixes: the letter after a single '&' underlined, "&&"
// an '&'. Width of the text as drawn.
int PrefixTextWidth(HDC dc, const std::string& text);
void DrawPrefixText(HDC dc, int x, int y, const std::string& text, COLORREF colour);
// Text drawn greyed (embossed) or plain.
void DrawLabel(HDC dc, int x, int y, const std::string& text, bool enabled, bool prefix);
HFONT ControlFont(HWND hwnd);
// What every control drawn by the layer answers alike: WM_SETFONT (kept,
// repainted when asked) and WM_GETFONT, WM_ERASEBKGND (nothing: the paint
// covers it), and a repaint on WM_ENABLE, WM_SIZE, WM_SETFOCUS,
// WM_KILLFOCUS and WM_SYSCOLORCHANGE. True when it handled the message.
bool ControlBasics(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// WM_PAINT of a layer control: `draw` paints the whole control through the
// paint context with the control's font selected.
void PaintControl(HWND hwnd, const std::function<void(HDC)>& draw);
int LineHeight(HDC dc);
void DrawCheckGlyph(HDC dc, int x, int y, uint32_t pixel);

// ---- the layer's own classes and the message boxes ----
// The dialog class (dialog.cpp), then the controls' (controls.cpp).
void RegisterDialogClass();
void RegisterStandardClasses();
void DumpBoxes(std::vector<std::string>& lines);
// Answers the innermost box waiting for an answer (held, the user's, the
// terminal's); false when none is up. An answer it has no button for ends
// it with 0.
bool AnswerBox(int answer);
int AnswerFromText(const std::string& word);  // "ok", "cancel", "yes", "no"; else 0
// The terminal of a box up on the thread (its descriptor, -1 when none), and
// what to do when it is readable (false when no such box is up).
int BoxWaitDescriptor(uint32_t tid);
bool BoxDescriptorReady(uint32_t tid);
void DumpHelpCalls(std::vector<std::string>& lines);

}  // namespace platform::ui::detail
