// The test API: input injection, menu and frame commands, answers to held
// boxes, pictures and the scene dump.
#include "platform/ui/testing.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/ui/dialog.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/tray.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::testing {

using namespace detail;

namespace {

// The thread of the window under the point. The places of a top-level
// window and its children change on its own thread, so each one is hit-
// tested there (a test or control-socket thread reading them while the
// owner moves them was a data race).
uint32_t MouseThread(POINT screen) {
  // Walks the top-level windows in listed order and stops at the first shown one whose screen
  // rectangle holds the point. The test runs inside the owner-thread call, so `hit` and `tid` are
  // set by reference from the lambda and read only after that call returns.
  for (HWND top : TopLevelWindows()) {
    uint32_t tid = 0;
    bool hit = false;
    OnOwnerThread(top, [&] {
      UiWindow* t = Get(top);
      if (t == nullptr || !Shown(top)) return;
      RECT r = ScreenRectOf(top);
      if (!PtInRect(&r, screen)) return;
      hit = true;
      // The window under the point decides when it is one of the layer's windows, since a child
      // may belong to another thread than its top-level window; otherwise the top-level window's
      // own thread is used.
      UiWindow* w = Get(WindowFromPoint(screen));
      tid = w != nullptr ? w->tid : t->tid;
    });
    if (hit) return tid;
  }
  // No shown top-level window contains the point, so the event is queued for the calling thread.
  return GetCurrentThreadId();
}

// Key events go to the thread of the foreground window, or to the caller's thread when Get knows
// no such window.
uint32_t KeyThread() {
  if (UiWindow* w = Get(GetForegroundWindow())) return w->tid;
  return GetCurrentThreadId();
}

// Only queues the event on the chosen thread; nothing is dispatched until that thread takes its
// input.
void Mouse(POINT screen, UINT message) {
  InputEvent e{};
  e.key = false;
  e.m = MouseEvent{screen, message};
  QueueInput(MouseThread(screen), e);
}

void KeyEvent(int vk, bool down) {
  InputEvent e{};
  e.key = true;
  e.k = detail::KeyEvent{vk, down};
  QueueInput(KeyThread(), e);
}

// Returns a virtual-key code, or 0 for an unknown name. One letter or digit maps to its upper-case
// character, so "a" gives 'A'. Any other name is matched against the table without regard to case,
// and then against "f1" to "f12".
int KeyCode(std::string name) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return std::toupper(static_cast<unsigned char>(name[0]));
  }
  struct Named {
    const char* name;
    int vk;
  };
  static const Named kNames[] = {
      {"tab", VK_TAB},         {"return", VK_RETURN}, {"enter", VK_RETURN},   {"escape", VK_ESCAPE},
      {"esc", VK_ESCAPE},      {"space", VK_SPACE},   {"backspace", VK_BACK}, {"delete", VK_DELETE},
      {"left", VK_LEFT},       {"right", VK_RIGHT},   {"up", VK_UP},          {"down", VK_DOWN},
      {"home", VK_HOME},       {"end", VK_END},       {"prior", VK_PRIOR},    {"pageup", VK_PRIOR},
      {"next", VK_NEXT},       {"pagedown", VK_NEXT}, {"shift", VK_SHIFT},    {"ctrl", VK_CONTROL},
      {"control", VK_CONTROL}, {"alt", VK_MENU},
  };
  for (const Named& n : kNames) {
    if (lower == n.name) return n.vk;
  }
  // The digits after 'f' give the number, so "f5" gives VK_F1 + 4; "f13" and "fx" (where atoi
  // gives 0) fall through to 0.
  if (lower.size() >= 2 && lower[0] == 'f') {
    const int n = std::atoi(lower.c_str() + 1);
    if (n >= 1 && n <= 12) return VK_F1 + n - 1;
  }
  return 0;
}

// Depth-first search for a visible child control with this id. The recursion stops at depth 32 and
// returns nullptr there. A matching but hidden control is not returned, but its own children are
// still searched.
HWND FindControl(HWND window, int id, int depth = 0) {
  if (depth > 32) return nullptr;
  for (HWND c : GetChildWindows(window)) {
    WindowCoreInfo info;
    // A window whose core info cannot be read, or that lacks WS_CHILD, is skipped together with
    // everything below it.
    if (!GetWindowCoreInfo(c, &info) || (info.style & WS_CHILD) == 0) continue;
    if (info.id == id && IsWindowVisible(c)) return c;
    if (HWND deeper = FindControl(c, id, depth + 1)) return deeper;
  }
  return nullptr;
}

}  // namespace

void MouseMove(POINT screen) { Mouse(screen, WM_MOUSEMOVE); }

void MouseButton(POINT screen, bool right, bool down) {
  Mouse(screen, right ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP));
}

void Click(POINT screen) {
  MouseButton(screen, false, true);
  MouseButton(screen, false, false);
}

// Two full clicks give down, up, down, up; no WM_LBUTTONDBLCLK is queued from here.
void DoubleClick(POINT screen) {
  Click(screen);
  Click(screen);
}

void RightClick(POINT screen) {
  MouseButton(screen, true, true);
  MouseButton(screen, true, false);
}

// Clicks the centre of the control's window rectangle in screen coordinates; a rectangle
// (10,20)-(30,40) gives (20,30). Returns false, with nothing sent, when no visible control has the
// id or its rectangle cannot be read.
bool ClickControl(HWND window, int id) {
  HWND control = FindControl(window, id);
  if (control == nullptr) return false;
  RECT r;
  if (!GetWindowRect(control, &r)) return false;
  Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  return true;
}

void KeyDown(int virtualKey) { KeyEvent(virtualKey, true); }
void KeyUp(int virtualKey) { KeyEvent(virtualKey, false); }

// Chords are separated by spaces and keys within a chord by '+'. The whole string is parsed before
// any key is sent, so one unknown name returns false with nothing sent. Each chord presses its
// keys in order and releases them in reverse: "ctrl+s" gives down CONTROL, down 'S', up 'S', up
// CONTROL.
bool Keys(const std::string& keys) {
  std::vector<std::vector<int>> parsed;
  size_t i = 0;
  while (i < keys.size()) {
    while (i < keys.size() && keys[i] == ' ') ++i;
    size_t j = keys.find(' ', i);
    if (j == std::string::npos) j = keys.size();
    // After leading blanks are skipped, j equals i only at the end of the string, so trailing
    // blanks end the parse.
    if (j == i) break;
    const std::string chord = keys.substr(i, j - i);
    std::vector<int> codes;
    size_t k = 0;
    // `<=` makes an empty part after a trailing '+' get parsed too: in "ctrl+" the second part is
    // "", KeyCode gives 0 and the call returns false.
    while (k <= chord.size()) {
      size_t plus = chord.find('+', k);
      if (plus == k) plus = chord.find('+', k + 1);  // "+" itself is not a key name here
      if (plus == std::string::npos) plus = chord.size();
      const int vk = KeyCode(chord.substr(k, plus - k));
      if (vk == 0) return false;
      codes.push_back(vk);
      k = plus + 1;
    }
    parsed.push_back(codes);
    i = j;
  }
  for (const auto& codes : parsed) {
    for (int vk : codes) KeyDown(vk);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) KeyUp(*it);
  }
  return true;
}

// Runs on the window's own thread. It stays false when the window has no menu or when the menu
// item is not chosen.
bool ChooseMenuCommand(HWND window, UINT id) {
  bool chosen = false;
  OnOwnerThread(window, [&] {
    UiWindow* w = Get(window);
    if (w->menu != nullptr) chosen = ChooseMenuItem(window, w->menu, id, true);
  });
  return chosen;
}

void QueuePopupChoice(UINT id) { detail::QueuePopupChoice(id); }

// The command is only posted, so it runs when the window's thread pumps messages; true means only
// that the post succeeded.
bool FrameCommand(HWND window, WPARAM command) {
  return IsWindow(window) && PostMessageA(window, WM_SYSCOMMAND, command, 0);
}

// The presenter gets the first chance at the click; the layer's own TrayClick, at the icon's place
// in the picture, is used only when the presenter returns false.
bool TrayDoubleClick(UINT id) { return ThePresenter().TrayClick(id, false) || TrayClick(id, false, nullptr); }
bool TrayRightClick(UINT id) { return ThePresenter().TrayClick(id, true) || TrayClick(id, true, nullptr); }

bool AnswerHeldBox(int answer) { return AnswerBox(answer); }
bool AnswerHeldBox(const std::string& answer) { return AnswerBox(AnswerFromText(answer)); }

std::string SceneDump() {
  std::vector<std::string> lines;
  SceneLines(lines);
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

const Surface* WindowSurface(HWND window) {
  UiWindow* w = Get(window);
  if (w == nullptr || !w->topLevel) return nullptr;
  return &SurfaceOf(*w);
}

// When OnOwnerThread reports failure, the error becomes "no such window"; a window that exists but
// is not top-level sets its own error inside. Both cases return false.
bool WriteWindowPng(HWND window, const std::string& path, std::string* error) {
  bool ok = false;
  if (!OnOwnerThread(window, [&] {
        UiWindow* w = Get(window);
        if (w == nullptr || !w->topLevel) {
          if (error != nullptr) *error = "not a top-level window";
          return;
        }
        ok = WriteSurfacePng(SurfaceOf(*w), path, error);
      })) {
    if (error != nullptr) *error = "no such window";
  }
  return ok;
}

bool WriteScreenPng(const std::string& path, std::string* error) {
  return WriteSurfacePng(ComposeScreen(), path, error);
}

// Empties the calling thread's queue and returns how many messages were handled. Each message goes
// to the first live dialog whose IsDialogMessageA takes it; any other message is translated and
// dispatched.
int PumpMessages(const std::vector<HWND>& dialogs) {
  int handled = 0;
  MSG m;
  // A bound, so that a window that never validates cannot hold a test. A
  // second look catches what taking input posted (a frame button's command).
  while (handled < 100000 &&
         (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) || PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))) {
    // WM_QUIT is posted again so that the caller's own loop still sees it; it is not counted.
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    ++handled;
    bool taken = false;
    for (HWND d : dialogs) {
      if (IsWindow(d) && IsDialogMessageA(d, &m)) {
        taken = true;
        break;
      }
    }
    if (!taken) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  return handled;
}

}  // namespace platform::ui::testing
