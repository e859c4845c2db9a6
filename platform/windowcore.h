// The window and message core: classes, windows, thread queues, posted and
// sent messages, timers, and windows and messages across the processes of
// the system root.
//
// Callers rely on:
// - RegisterClassA is per process (ERROR_CLASS_ALREADY_EXISTS for a name
//   registered twice; class names compare ignoring ASCII case).
//   CreateWindowExA makes a window owned by the calling thread and sends it
//   WM_NCCREATE (0 fails the creation) and WM_CREATE (-1 fails it: the
//   window is then destroyed); lParam of both is a CREATESTRUCTA. A window
//   without WS_CHILD and without a parent is top-level.
// - DestroyWindow, on the owning thread, sends WM_DESTROY to the window and
//   then to its children, then WM_NCDESTROY; its timers and any message
//   still queued for it go with it. DefWindowProcA: WM_NCCREATE answers 1,
//   WM_CLOSE destroys the window, WM_QUERYENDSESSION answers 1, WM_SETTEXT
//   stores the text (lParam) and answers 1, WM_GETTEXT copies at most
//   wParam - 1 bytes and a zero and answers the bytes copied,
//   WM_GETTEXTLENGTH answers the length, anything else 0 (the
//   user-interface layer answers first where it adds behaviour).
// - SetWindowTextA on a window of this process sends it WM_SETTEXT (so its
//   procedure sees the change); GetWindowTextA reads the stored text.
// - Every thread has a queue. Order of what GetMessageA and PeekMessageA
//   deliver: messages sent from other threads (handled inside the call),
//   posted messages in order, the quit message (after PostQuitMessage:
//   GetMessageA returns 0 and wParam is the code), WM_PAINT from the
//   user-interface layer, then due timers. PM_NOREMOVE leaves the message
//   (and a due timer) where it was. TranslateMessage has no effect on
//   non-keyboard messages.
// - SendMessageA to the calling thread's own window calls its procedure at
//   once; to another thread's window it waits until that thread has
//   handled it, meanwhile handling messages sent to the waiting thread.
// - Timers: WM_TIMER (wParam the timer id) through the owner's queue when
//   due, at most one pending per timer, none after KillTimer; SetTimer of a
//   running timer restarts it. Time is the platform clock's.
// - Across processes (every window of the root has an HWND unique in the
//   root: its owner's process id and a serial): PostMessageA and
//   SendMessageA to another process's window, and PostMessageA to
//   HWND_BROADCAST (every top-level window of the root), carry the message
//   number and the integer values of wParam and lParam, never a pointer. A
//   full queue of the target process makes a post wait up to 1000 ms, then
//   fail. A send waits at most 5000 ms, then gives 0 with ERROR_TIMEOUT;
//   meanwhile the sender handles messages sent to its own thread.
// - FindWindowA searches the top-level windows of every live process of the
//   root (this one included), class and title ignoring ASCII case, a null
//   name matching any. A window whose process died is never found.
// - Records: each top-level window has a record run/win/<hwnd>.win (class,
//   owner process and thread, title), replaced whole on a title change and
//   tied to its owner's lock, so readers never see a torn record and a dead
//   owner's record is known and removed. Child windows have none: their
//   HWND names their owner process. A top-level window whose record cannot
//   be written whole is not made: CreateWindowExA destroys it and gives
//   null with ERROR_HANDLE_DISK_FULL (a full disk) or ERROR_GEN_FAILURE;
//   SetWindowTextA then fails the same way, the window and its record
//   keeping the former title. Without a runtime folder at all the window lives in its process
//   alone.
//
// For the user-interface layer: one record per HWND serves both layers. The
// layer hangs its own state on a window with SetWindowExtension (freed with
// the window), installs its hooks with InstallUiLayer, and reads the core's
// fields with GetWindowCoreInfo. See "The user-interface layer's seam"
// below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/module.h"
#include "platform/rect.h"
#include "platform/styles.h"

namespace platform {

struct WindowTag;
using HWND = WindowTag*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
// The drawing types are the user-interface layer's (platform/ui/gdi.h); the
// core only carries them.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct MenuTag;
using HMENU = MenuTag*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, uint32_t);

inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF));

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_HINSTANCE = -6;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
};

struct CREATESTRUCTA {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  int32_t style;
  const char* lpszName;
  const char* lpszClass;
  uint32_t dwExStyle;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  uint32_t time;
  POINT pt;
};

ATOM RegisterClassA(const WNDCLASSA* windowClass);
bool UnregisterClassA(const char* className, HINSTANCE instance);
bool GetClassInfoA(HINSTANCE instance, const char* className, WNDCLASSA* out);

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
bool DestroyWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostThreadMessageA(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// 1 with a message, 0 for the quit message, -1 on a bad window filter.
int GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
bool PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlag);
// Waits until the calling thread's queue holds something GetMessageA would
// deliver (a sent or posted message, the quit message, a paint, a due
// timer) or one of `handles` is signalled, at most `milliseconds` of the
// platform clock (INFINITE: no limit). Here the handles are mailslot read
// handles (CreateMailslotA), signalled while a message waits on them.
// WAIT_OBJECT_0 + i for handle i, WAIT_OBJECT_0 + count for the queue,
// WAIT_TIMEOUT, or WAIT_FAILED (ERROR_INVALID_HANDLE for another kind of
// handle; ERROR_INVALID_PARAMETER for waitAll or more than 16 handles).
// wakeMask is accepted (QS_ALLINPUT) and not used. Nothing is taken off the
// queue or the slots; a message sent from another thread is handled inside
// the wait, as GetMessageA does.
inline constexpr uint32_t QS_ALLINPUT = 0x04FF;
uint32_t MsgWaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t milliseconds,
                                   uint32_t wakeMask);
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC procedure);
bool KillTimer(HWND window, uintptr_t id);

HWND FindWindowA(const char* className, const char* title);
bool IsWindow(HWND window);
HWND GetParent(HWND window);
uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId);

int32_t GetWindowLongA(HWND window, int index);
int32_t SetWindowLongA(HWND window, int index, int32_t value);
intptr_t GetWindowLongPtrA(HWND window, int index);
intptr_t SetWindowLongPtrA(HWND window, int index, intptr_t value);
uint16_t GetWindowWord(HWND window, int index);
uint16_t SetWindowWord(HWND window, int index, uint16_t value);
int GetWindowTextA(HWND window, char* buffer, int size);
int GetWindowTextLengthA(HWND window);
bool SetWindowTextA(HWND window, const char* text);

// The top-level windows of the root's live processes (for listings and the
// end of session), this process's first.
struct WindowInfo {
  HWND hwnd;
  std::string className;
  std::string title;
  uint32_t processId;
  uint32_t threadId;
};
std::vector<WindowInfo> ListTopLevelWindows();
std::string FormatHwnd(HWND window);
bool ParseHwnd(const std::string& text, HWND* window);

// ---- The user-interface layer's seam ----

// State a layer hangs on a window; freed (its destructor runs) when the
// window's record goes, after WM_NCDESTROY.
class WindowExtension {
 public:
  virtual ~WindowExtension();
};
WindowExtension* GetWindowExtension(HWND window);
void SetWindowExtension(HWND window, std::unique_ptr<WindowExtension> extension);

struct WindowCoreInfo {
  HWND parent;
  std::string className;
  uint32_t style;
  uint32_t exStyle;
  int id;  // a child's id (the menu argument of CreateWindowExA)
  HINSTANCE instance;
  uint32_t threadId;
  WNDCLASSA windowClass;  // as registered
  CREATESTRUCTA create;   // the position and size asked for (names not kept)
};
// False for a window of another process or none.
bool GetWindowCoreInfo(HWND window, WindowCoreInfo* info);
// The children of a window of this process, in creation order.
std::vector<HWND> GetChildWindows(HWND parent);

// Hooks of the user-interface layer; any may be null.
struct UiLayerHooks {
  // Asked first by DefWindowProcA; true when it handled the message.
  bool (*defWindowProc)(HWND, UINT, WPARAM, LPARAM, LRESULT* result);
  // After the record exists (before WM_NCCREATE), after a successful
  // WM_CREATE (the window is then complete), and before it goes (after
  // WM_NCDESTROY).
  void (*windowCreated)(HWND, const CREATESTRUCTA*);
  void (*windowReady)(HWND);
  void (*windowDestroyed)(HWND);
  // A WM_PAINT (or another message the layer makes) for the thread, asked
  // when no sent, posted or quit message waits; true when it gave one.
  // `first` and `last` are the caller's message range (both 0: any).
  bool (*nextPaint)(uint32_t threadId, HWND filter, UINT first, UINT last, bool remove, MSG* msg);
  // A descriptor the thread's message wait watches besides its queue (the
  // desktop connection), -1 for none; and what to do when it is readable.
  int (*waitDescriptor)(uint32_t threadId);
  void (*descriptorReady)(uint32_t threadId);
  // TranslateMessage of keyboard messages; true when it posted a message.
  bool (*translateMessage)(const MSG*);
};
void InstallUiLayer(const UiLayerHooks* hooks);
// Wakes a thread's message wait so that it asks the layer again.
void WakeThreadQueue(uint32_t threadId);

}  // namespace platform
