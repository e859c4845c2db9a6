// The window core's classes and windows: registration, creation and
// destruction, the default procedure, window words and texts, and the seam
// the user-interface layer builds on.
#include "platform/windowcore.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/src/windowstate.h"

namespace platform {

using namespace windowcore;

WindowExtension::~WindowExtension() = default;

namespace windowcore {

// Every function in this file reaches the shared tables (classes, windows, order, queues, UI
// hooks) through this one object, and it holds the object's lock while reading or changing them.
Core& TheCore() {
  static Core* core = new Core;  // outlives the threads that may still use it at exit
  return *core;
}

// Looks up a handle in the core's window map without locking, so the caller must already hold the
// core lock; any handle not in the map gives null.
std::shared_ptr<Window> FindLocal(HWND hwnd) {
  Core& c = TheCore();
  auto it = c.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == c.windows.end() ? nullptr : it->second;
}

// Locking form of FindLocal. The returned shared_ptr keeps the Window alive after the lock is
// dropped, even if Destroy erases it from the map in the meantime.
std::shared_ptr<Window> LocalWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(TheCore().lock);
  return FindLocal(hwnd);
}

}  // namespace windowcore

namespace {

// On 64-bit builds the process id fills the high 32 bits and the serial the low 32, so pid 1234
// with serial 5 gives 0x000004D200000005. On 32-bit builds only the low 12 bits of the serial are
// kept: pid 3 with serial 5 gives 0x3005.
HWND MakeHwnd(uint32_t serial) {
  if constexpr (sizeof(uintptr_t) == 8) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((static_cast<uint64_t>(OwnPid()) << 32) | serial));
  } else {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((OwnPid() << 12) | (serial & 0xFFF)));
  }
}

// Destroys a window and its children (on the owner thread).
void Destroy(const std::shared_ptr<Window>& w) {
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    // The flag is set under the lock, so the destruction runs once. A nested call, from a
    // WM_DESTROY handler or from a child's procedure, returns at once.
    if (w->destroying) return;
    w->destroying = true;
  }
  // Not visible to FindWindow from here on.
  RemoveRecord(*w);
  // WM_DESTROY reaches the parent before any child is destroyed. WM_NCDESTROY comes only after all
  // children are gone.
  if (w->proc != nullptr) w->proc(w->hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    // The child list is copied and the lock released before recursing. Each child's Destroy takes
    // the lock itself, calls procedures, and removes its own handle from this list.
    children = w->children;
  }
  for (HWND child : children) {
    auto cw = LocalWindow(child);
    if (cw) Destroy(cw);
  }
  if (w->proc != nullptr) w->proc(w->hwnd, WM_NCDESTROY, 0, 0);
  // The UI layer is told after WM_NCDESTROY, while the window is still in the map, so the hook can
  // still look it up.
  const UiLayerHooks* ui = TheCore().ui;
  if (ui != nullptr && ui->windowDestroyed != nullptr) ui->windowDestroyed(w->hwnd);
  // The extension is moved into this local, declared outside the locked block. Its destructor
  // therefore runs only after the guard has released the core lock.
  std::unique_ptr<WindowExtension> extension;
  {
    Core& c = TheCore();
    std::lock_guard<std::mutex> guard(c.lock);
    // The window is dropped from the map, the order list and its parent's children. Its timers and
    // posted messages leave the owner thread's queue, so none of them is delivered for this handle
    // later.
    c.windows.erase(reinterpret_cast<uintptr_t>(w->hwnd));
    c.order.erase(std::remove(c.order.begin(), c.order.end(), w->hwnd), c.order.end());
    if (auto parent = FindLocal(w->parent)) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), w->hwnd), siblings.end());
    }
    auto q = QueueOf(w->tid);
    auto& timers = q->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                 timers.end());
    auto& posted = q->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == w->hwnd; }),
                 posted.end());
    extension = std::move(w->extension);
  }
}

// Reads or writes a window word: the named indexes, or extra bytes.
bool WindowWord(HWND hwnd, int index, size_t width, intptr_t* value, bool write) {
  // A non-negative index addresses the extra bytes sized by the class's cbWndExtra. A negative
  // index selects one of the named fields below.
  auto w = LocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> guard(TheCore().lock);
  intptr_t old = 0;
  if (index >= 0) {
    // The whole span must fit: index 4 with width 4 needs at least 8 extra bytes, or the call
    // fails with ERROR_INVALID_PARAMETER.
    if (static_cast<size_t>(index) + width > w->extra.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // Bytes are assembled little-endian. A 4-byte read is sign-extended, so bytes FF FF FF FF give
    // -1, not 0xFFFFFFFF.
    for (size_t i = 0; i < width; ++i) old |= static_cast<intptr_t>(w->extra[index + i]) << (8 * i);
    if (width == 4) old = static_cast<int32_t>(old);
    // The old value is always returned through *value. A write stores the low width bytes of the
    // new value.
    if (write) {
      for (size_t i = 0; i < width; ++i)
        w->extra[index + i] = static_cast<uint8_t>(static_cast<uintptr_t>(*value) >> (8 * i));
    }
    *value = old;
    return true;
  }
  switch (index) {
    case GWL_WNDPROC:
      old = reinterpret_cast<intptr_t>(w->proc);
      if (write) w->proc = reinterpret_cast<WNDPROC>(*value);
      break;
    case GWL_HINSTANCE:
      old = reinterpret_cast<intptr_t>(w->instance);
      if (write) w->instance = reinterpret_cast<HINSTANCE>(*value);
      break;
    case GWL_ID:
      old = w->id;
      if (write) w->id = static_cast<int>(*value);
      break;
    case GWL_STYLE:
      old = static_cast<int32_t>(w->style);
      if (write) w->style = static_cast<uint32_t>(*value);
      break;
    case GWL_EXSTYLE:
      old = static_cast<int32_t>(w->exStyle);
      if (write) w->exStyle = static_cast<uint32_t>(*value);
      break;
    case GWL_USERDATA:
      old = w->userData;
      if (write) w->userData = *value;
      break;
    // An unknown negative index fails without touching *value.
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  *value = old;
  return true;
}

// The title is changed under the lock but the record is rewritten outside it. A null text stores
// an empty title.
bool StoreWindowText(HWND hwnd, const char* text) {
  auto w = LocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::string former;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    former = w->title;
    w->title = text != nullptr ? text : "";
  }
  // A record that cannot be replaced keeps the former title for other
  // processes, and so does the window: the change fails (the last error
  // says why).
  if (w->topLevel && w->recordFd >= 0 && !WriteRecord(*w)) {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    w->title = former;
    return false;
  }
  return true;
}

}  // namespace

// ---- classes ----

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // A class needs a name and a procedure, and its extra byte count must not be negative.
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Core& c = TheCore();
  std::lock_guard<std::mutex> guard(c.lock);
  // Names are compared ASCII case-insensitively, so "Edit" and "EDIT" collide.
  for (const auto& r : c.classes) {
    if (common::EqualNoCaseAscii(r.name, wc->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  ClassRecord r;
  r.wc = *wc;
  r.name = wc->lpszClassName;
  // The name is kept as an owned string and both name pointers are cleared, so the stored copy
  // never points into caller memory. GetClassInfoA therefore hands back null lpszClassName and
  // lpszMenuName.
  r.wc.lpszClassName = nullptr;
  r.wc.lpszMenuName = nullptr;
  // Atoms come from a counter, so UnregisterClassA never frees one for reuse.
  r.atom = c.nextAtom++;
  c.classes.push_back(r);
  return r.atom;
}

// The instance is ignored. A null name fails without setting the last error. Windows already
// created keep their own copy of the class record.
bool UnregisterClassA(const char* className, HINSTANCE) {
  if (className == nullptr) return false;
  Core& c = TheCore();
  std::lock_guard<std::mutex> guard(c.lock);
  for (auto it = c.classes.begin(); it != c.classes.end(); ++it) {
    if (common::EqualNoCaseAscii(it->name, className)) {
      c.classes.erase(it);
      return true;
    }
  }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return false;
}

bool GetClassInfoA(HINSTANCE, const char* className, WNDCLASSA* out) {
  if (className == nullptr || out == nullptr) return false;
  Core& c = TheCore();
  std::lock_guard<std::mutex> guard(c.lock);
  for (const auto& r : c.classes) {
    if (common::EqualNoCaseAscii(r.name, className)) {
      *out = r.wc;
      return true;
    }
  }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return false;
}

// ---- windows ----

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (className == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Core& c = TheCore();
  auto w = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    const ClassRecord* found = nullptr;
    // RegisterClassA refuses duplicate names, so at most one record matches.
    for (const auto& r : c.classes) {
      if (common::EqualNoCaseAscii(r.name, className)) found = &r;
    }
    if (found == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A parent must be a window of this process. With no parent and no WS_CHILD style, the window
    // is top-level.
    if (parent != nullptr && !FindLocal(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    w->cls = *found;
    w->proc = found->wc.lpfnWndProc;
    w->extra.assign(static_cast<size_t>(found->wc.cbWndExtra), 0);
    // The serial is incremented under the lock, so concurrent creations in this process get
    // distinct serials.
    w->hwnd = MakeHwnd(++c.serial);
    w->parent = parent;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->title = title != nullptr ? title : "";
    w->tid = GetCurrentThreadId();
    w->topLevel = parent == nullptr && (style & WS_CHILD) == 0;
    // For a child window the menu argument carries the control id: (HMENU)101 gives id 101. Other
    // windows get 0.
    w->id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
    // The stored create struct leaves name and class null. The caller's pointers are put only into
    // the copy sent with the creation messages.
    w->create = CREATESTRUCTA{param,   instance, menu,   parent, height, width, y, x, static_cast<int32_t>(style),
                              nullptr, nullptr,  exStyle};
    // The window is entered in the map, the order list and its parent's children before any
    // message is sent. Its procedure can use the handle during WM_NCCREATE.
    c.windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
    c.order.push_back(w->hwnd);
    if (auto p = FindLocal(parent)) p->children.push_back(w->hwnd);
    QueueOf(w->tid);
  }
  if (w->topLevel && !EnsureEndpoint()) {
    // Without the runtime folder no other process could reach it; the
    // window still works inside this process.
    QZ_LOG("window", "no endpoint for %s", FormatHwnd(w->hwnd).c_str());
  }
  const UiLayerHooks* ui = c.ui;
  CREATESTRUCTA cs = w->create;
  cs.lpszName = title;
  cs.lpszClass = className;
  if (ui != nullptr && ui->windowCreated != nullptr) ui->windowCreated(w->hwnd, &cs);
  // A WM_NCCREATE result of 0 or a WM_CREATE result of -1 aborts creation. DefWindowProcA answers
  // 1 to WM_NCCREATE, so the default procedure lets creation go on.
  if (w->proc(w->hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
      w->proc(w->hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    Destroy(w);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // If the procedure destroyed its own window while being created, the call returns null.
    if (!FindLocal(w->hwnd) || w->destroying) return nullptr;  // destroyed by its own WM_CREATE
  }
  // A top-level window that other processes cannot find (its record cannot
  // be written: a full disk) is not made at all, so that its program knows.
  if (w->topLevel && !WriteRecord(*w)) {
    // The error is saved because Destroy calls procedures and hooks that may overwrite the last
    // error.
    const uint32_t error = GetLastError();
    Destroy(w);
    SetLastError(error);
    return nullptr;
  }
  // windowReady fires only once the window is sure to be returned to the caller.
  if (ui != nullptr && ui->windowReady != nullptr) ui->windowReady(w->hwnd);
  QZ_LOG("window", "created %s class \"%s\" title \"%s\"", FormatHwnd(w->hwnd).c_str(), w->cls.name.c_str(),
         w->title.c_str());
  return w->hwnd;
}

bool DestroyWindow(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Only the thread that created a window may destroy it.
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Destroy(w);
  return true;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const UiLayerHooks* ui = TheCore().ui;
  LRESULT result = 0;
  // The UI layer gets the first chance at every message. When its hook returns true, its result is
  // used as is.
  if (ui != nullptr && ui->defWindowProc != nullptr && ui->defWindowProc(hwnd, message, wParam, lParam, &result)) {
    return result;
  }
  switch (message) {
    case WM_NCCREATE: return 1;
    // From a thread other than the owner, this DestroyWindow fails with ERROR_ACCESS_DENIED and
    // the window stays.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_QUERYENDSESSION: return 1;
    // This is where a title actually changes. SetWindowTextA sends WM_SETTEXT, so a procedure can
    // intercept or refuse the change.
    case WM_SETTEXT: return StoreWindowText(hwnd, reinterpret_cast<const char*>(lParam)) ? 1 : 0;
    case WM_GETTEXT: return GetWindowTextA(hwnd, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(hwnd);
    default: return 0;
  }
}

HWND GetParent(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  return w ? w->parent : nullptr;
}

// On failure this returns 0, the same as a stored 0. The last error is set only when the lookup or
// the index fails.
int32_t GetWindowLongA(HWND hwnd, int index) {
  intptr_t v = 0;
  return WindowWord(hwnd, index, 4, &v, false) ? static_cast<int32_t>(v) : 0;
}
int32_t SetWindowLongA(HWND hwnd, int index, int32_t value) {
  intptr_t v = value;
  return WindowWord(hwnd, index, 4, &v, true) ? static_cast<int32_t>(v) : 0;
}
intptr_t GetWindowLongPtrA(HWND hwnd, int index) {
  intptr_t v = 0;
  return WindowWord(hwnd, index, sizeof(intptr_t), &v, false) ? v : 0;
}
intptr_t SetWindowLongPtrA(HWND hwnd, int index, intptr_t value) {
  intptr_t v = value;
  return WindowWord(hwnd, index, sizeof(intptr_t), &v, true) ? v : 0;
}
// Named indexes are not available at word width. A negative index returns 0 without setting the
// last error.
uint16_t GetWindowWord(HWND hwnd, int index) {
  intptr_t v = 0;
  return index >= 0 && WindowWord(hwnd, index, 2, &v, false) ? static_cast<uint16_t>(v) : 0;
}
uint16_t SetWindowWord(HWND hwnd, int index, uint16_t value) {
  intptr_t v = value;
  return index >= 0 && WindowWord(hwnd, index, 2, &v, true) ? static_cast<uint16_t>(v) : 0;
}

int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string title;
  if (auto w = LocalWindow(hwnd)) {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    title = w->title;
  } else {
    bool found = false;
    // For handles outside this process, the title comes from RemoteWindows. If several entries
    // match, the last one wins.
    for (const auto& info : RemoteWindows()) {
      if (info.hwnd == hwnd) {
        title = info.title;
        found = true;
      }
    }
    if (!found) {
      buffer[0] = '\0';
      return 0;
    }
  }
  // The copy is cut to fit the terminator: size 5 with title "Hello world" copies "Hell" and
  // returns 4.
  size_t n = title.size() < static_cast<size_t>(size - 1) ? title.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Only local windows are counted, so a remote handle yields 0 here even when GetWindowTextA finds
// its title.
int GetWindowTextLengthA(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> guard(TheCore().lock);
  return static_cast<int>(w->title.size());
}

bool SetWindowTextA(HWND hwnd, const char* text) {
  if (!LocalWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Success follows the WM_SETTEXT result, which DefWindowProcA takes from StoreWindowText.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

// ---- the user-interface layer's seam ----

WindowExtension* GetWindowExtension(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> guard(TheCore().lock);
  // The raw pointer stays valid only until the extension is replaced or the window is destroyed.
  return w->extension.get();
}

void SetWindowExtension(HWND hwnd, std::unique_ptr<WindowExtension> extension) {
  auto w = LocalWindow(hwnd);
  if (!w) return;
  // The previous extension is destroyed when the function returns, after the guard has released
  // the lock.
  std::unique_ptr<WindowExtension> old;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    old = std::move(w->extension);
    w->extension = std::move(extension);
  }
}

// All fields are copied under one lock, so they describe the window at a single moment.
bool GetWindowCoreInfo(HWND hwnd, WindowCoreInfo* info) {
  auto w = LocalWindow(hwnd);
  if (!w || info == nullptr) return false;
  std::lock_guard<std::mutex> guard(TheCore().lock);
  info->parent = w->parent;
  info->className = w->cls.name;
  info->style = w->style;
  info->exStyle = w->exStyle;
  info->id = w->id;
  info->instance = w->instance;
  info->threadId = w->tid;
  info->windowClass = w->cls.wc;
  info->create = w->create;
  return true;
}

std::vector<HWND> GetChildWindows(HWND parent) {
  auto w = LocalWindow(parent);
  if (!w) return {};
  std::lock_guard<std::mutex> guard(TheCore().lock);
  // A copy is returned. Windows created or destroyed later do not change it.
  return w->children;
}

void InstallUiLayer(const UiLayerHooks* hooks) {
  std::lock_guard<std::mutex> guard(TheCore().lock);
  // The pointer is stored as given, so the hooks table must outlive every use. Passing null
  // removes the layer.
  TheCore().ui = hooks;
}

}  // namespace platform
