// Message boxes: the script, the desktop, the terminal or nothing; the box
// as a layer dialog with its nested modal loop; the debugger log lines; and
// WinHelp, which only records its calls.
#include "platform/ui/msgbox.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/textwrap.h"

namespace platform::ui::detail {

namespace {

// BoxProc handles this private dialog message by passing wParam to Finish; AnswerBox and
// BoxDescriptorReady post it.
constexpr UINT kBoxAnswer = 0x03F1;  // wParam the answer (0: none)
// Timer id for a scripted "after N" box; when it fires, the box finishes with its scripted answer.
constexpr uintptr_t kAfterTimer = 0x7B00;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMargin = 10;
constexpr int kTextWidth = 360;

// One MessageBoxA call, living on that call's stack. RunBox lists its address in State::boxes only
// while its modal loop runs, so those pointers are valid only during the loop.
struct Box {
  HWND owner = nullptr;
  HWND hwnd = nullptr;
  uint32_t tid = 0;
  std::string caption, text;
  UINT type = 0;
  std::vector<int> buttons;
  std::string how;  // "after 500", "hold", "user", "terminal"
  // The answer from the script that the "after" timer delivers.
  int scripted = 0;
  int answer = 0;
  // Set once by Finish; RunBox's loop stops when it sees it.
  bool done = false;
  bool terminal = false;
  std::string pending;  // terminal input so far
};

struct HelpCall {
  HWND owner;
  std::string file;
  UINT command;
  uintptr_t data;
};

// Shared by all threads and guarded by LayerLock. It holds the open boxes, the recorded WinHelp
// calls (at most 32), and the script lines, which are read lazily; next is the read position.
struct State {
  std::vector<Box*> boxes;  // up, innermost last
  std::vector<HelpCall> help;
  bool scriptRead = false;
  bool scriptNamed = false;
  std::vector<std::string> script;
  size_t next = 0;
};

// Allocated once and never deleted, so the state outlives static destruction.
State& TheBoxes() {
  static auto* s = new State;
  return *s;
}

const char* AnswerName(int id) {
  switch (id) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return "0";
  }
}

int AnswerOf(const std::string& word) {
  if (word == "ok") return IDOK;
  if (word == "cancel") return IDCANCEL;
  if (word == "yes") return IDYES;
  if (word == "no") return IDNO;
  return 0;
}

// Only the low four bits choose the buttons. Any type other than MB_OK, MB_OKCANCEL or MB_YESNO
// gives an empty list, which MessageBoxA logs and answers 0.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & 0x0F) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    default: return {};
  }
}

const char* ButtonsName(UINT type) {
  switch (type & 0x0F) {
    case MB_OK: return "ok";
    case MB_OKCANCEL: return "okcancel";
    case MB_YESNO: return "yesno";
    default: return "unsupported";
  }
}

const char* IconName(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "warning";
    case MB_ICONASTERISK: return "information";
    default: return "none";
  }
}

// Bits 0xF0 choose the icon; 0 means the box gets no icon item and its text starts at the margin.
uint16_t IconId(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return IDI_ERROR;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_WARNING;
    case MB_ICONASTERISK: return IDI_INFORMATION;
    default: return 0;
  }
}

// The next line of the script; nullopt when none is named.
std::optional<std::string> NextScriptLine(bool* ranOut) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  State& s = TheBoxes();
  // The file is read on the first call only, or again after ReloadMessageBoxScript. Trailing CR,
  // spaces and tabs are stripped, leading blanks are dropped, and blank lines or '#' lines are
  // skipped.
  if (!s.scriptRead) {
    s.scriptRead = true;
    const char* path = std::getenv("QZ_MSGBOX_SCRIPT");
    if (path != nullptr) {
      s.scriptNamed = true;
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        s.script.push_back(line.substr(start));
      }
    }
  }
  *ranOut = false;
  // With no script named, the result is nullopt, so MessageBoxA moves on to the desktop or the
  // terminal. A named script that is used up, or whose file could not be opened, returns an empty
  // line with *ranOut set.
  if (!s.scriptNamed) return std::nullopt;
  if (s.next >= s.script.size()) {
    *ranOut = true;
    return std::string();
  }
  return s.script[s.next++];
}

// Logs one debug-string line per box once it has finished; answer 0 is printed as "0".
void Log(const Box& b) {
  const std::string line = "MessageBox owner=" + HwndText(b.owner) + " caption=" + Quote(b.caption) +
                           " text=" + Quote(b.text) + " buttons=" + ButtonsName(b.type) + " icon=" + IconName(b.type) +
                           " answer=" + AnswerName(b.answer) + (b.how.empty() ? "" : " by=" + Quote(b.how));
  OutputDebugStringA(line.c_str());
}

// Only the first call counts, and an answer that is not one of the box's buttons becomes 0. Waking
// the thread queue lets GetMessageA in RunBox return so the loop sees done.
void Finish(Box& b, int answer) {
  if (b.done) return;
  b.done = true;
  b.answer = std::find(b.buttons.begin(), b.buttons.end(), answer) != b.buttons.end() ? answer : 0;
  WakeThreadQueue(b.tid);
}

// Null until WM_INITDIALOG stores the Box pointer in GWL_USERDATA, which is why the other cases
// check it.
Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(GetWindowLongPtrA(hwnd, GWL_USERDATA)); }

intptr_t BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      Box* b = reinterpret_cast<Box*>(lParam);
      SetWindowLongPtrA(hwnd, GWL_USERDATA, lParam);
      // MB_DEFBUTTON2 picks the second button only if there is one. buttons is never empty here,
      // because MessageBoxA returns before showing a box with no buttons.
      const int def = (b->type & MB_DEFBUTTON2) != 0 && b->buttons.size() > 1 ? b->buttons[1] : b->buttons[0];
      SendMessageA(hwnd, DM_SETDEFID, static_cast<WPARAM>(def), 0);
      SetFocus(GetDlgItem(hwnd, def));
      return 0;
    }
    case WM_COMMAND: {
      Box* b = BoxOf(hwnd);
      if (b == nullptr) return 0;
      const int id = LOWORD(wParam);
      if (std::find(b->buttons.begin(), b->buttons.end(), id) != b->buttons.end()) {
        Finish(*b, id);
      } else if (id == IDCANCEL && b->buttons.size() == 1) {
        Finish(*b, b->buttons[0]);  // Esc closes an OK box
      }
      return 1;
    }
    case WM_TIMER:
      if (wParam == kAfterTimer) {
        // Killed at once, so the scripted answer is delivered only once.
        KillTimer(hwnd, kAfterTimer);
        if (Box* b = BoxOf(hwnd)) Finish(*b, b->scripted);
        return 1;
      }
      return 0;
    case kBoxAnswer:
      if (Box* b = BoxOf(hwnd)) Finish(*b, static_cast<int>(wParam));
      return 1;
    default: return 0;
  }
}

// Turns each bare \n into \r\n and leaves existing pairs alone: "a\nb\r\nc" becomes "a\r\nb\r\nc".
std::string HardBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Lays out the box in the default GUI font. Text wraps at kTextWidth, and its width is the widest
// line without trailing spaces. A 32-pixel icon sits at the margin, with the text to its right,
// centred against the icon when shorter. The button row goes below both. For a one-line,
// 16-pixel-high text with an icon: textY = 10 + 8 = 18, buttonsY = max(42, 34) + 12 = 54, height =
// 54 + 23 + 10 = 87.
HWND MakeBoxWindow(Box& b, HWND owner) {
  const TextFace& face = FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  const int th = face.Metrics().tmHeight;
  const std::string text = HardBreaks(b.text);
  int textWidth = 0;
  const auto lines = WrapText(face, text, kTextWidth);
  for (const TextLine& l : lines) {
    std::string s = text.substr(l.start, l.length);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    textWidth = std::max(textWidth, TextWidth(face, s));
  }
  const int textHeight = static_cast<int>(lines.size()) * th;
  const uint16_t icon = IconId(b.type);
  const int textX = icon != 0 ? kMargin + 32 + kMargin : kMargin;
  const int textY = icon != 0 && textHeight < 32 ? kMargin + (32 - textHeight) / 2 : kMargin;
  const int n = static_cast<int>(b.buttons.size());
  // Buttons are 75 wide with 6-pixel gaps, so two buttons make a 156-pixel row and a width of at
  // least 176.
  const int row = n * kButtonWidth + (n - 1) * 6;
  const int width = std::max({textX + textWidth + kMargin, row + 2 * kMargin, 120});
  const int buttonsY = std::max(icon != 0 ? kMargin + 32 : 0, textY + textHeight) + 12;
  const int height = buttonsY + kButtonHeight + kMargin;

  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.title = b.caption;
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, t.style, false, WS_EX_DLGMODALFRAME);
  const int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  t.style |= DS_ABSALIGN;
  // With DS_ABSALIGN, the framed size centres the whole window on the screen; subtracting
  // frame.left, which is negative, moves the position to the client origin.
  t.x = static_cast<int16_t>((GetSystemMetrics(SM_CXSCREEN) - fw) / 2 - frame.left);
  t.y = static_cast<int16_t>((GetSystemMetrics(SM_CYSCREEN) - fh) / 2 - frame.top);
  t.cx = static_cast<int16_t>(width);
  t.cy = static_cast<int16_t>(height);
  if (icon != 0) {
    DialogItemTemplate i;
    i.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    i.x = kMargin;
    i.y = kMargin;
    i.cx = 32;
    i.cy = 32;
    // The static items share id 0xFFFF, kept apart from the button ids that WM_COMMAND checks.
    i.id = 0xFFFF;
    i.className = WC_STATIC;
    i.title.isOrdinal = true;
    i.title.ordinal = icon;
    t.items.push_back(i);
  }
  DialogItemTemplate label;
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  label.x = static_cast<int16_t>(textX);
  label.y = static_cast<int16_t>(textY);
  label.cx = static_cast<int16_t>(std::max(textWidth, 1));
  label.cy = static_cast<int16_t>(std::max(textHeight, th));
  label.id = 0xFFFF;
  label.className = WC_STATIC;
  label.title.name = text;
  t.items.push_back(label);
  int x = (width - row) / 2;
  for (size_t k = 0; k < b.buttons.size(); ++k) {
    DialogItemTemplate button;
    const bool def = (b.type & MB_DEFBUTTON2) != 0 && b.buttons.size() > 1 ? k == 1 : k == 0;
    // WS_GROUP on the first button only makes the whole row one group.
    button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (k == 0 ? WS_GROUP : 0) |
                   (def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    button.x = static_cast<int16_t>(x);
    button.y = static_cast<int16_t>(buttonsY);
    button.cx = kButtonWidth;
    button.cy = kButtonHeight;
    button.id = static_cast<uint16_t>(b.buttons[k]);
    button.className = WC_BUTTON;
    const int id = b.buttons[k];
    button.title.name = id == IDOK ? "OK" : id == IDCANCEL ? "Cancel" : id == IDYES ? "&Yes" : "&No";
    t.items.push_back(button);
    x += kButtonWidth + 6;
  }
  return CreateDialogFromTemplate(nullptr, t, owner, BoxProc, reinterpret_cast<LPARAM>(&b));
}

// Written to stderr, and written again after every line that names no button of the box.
void Prompt(const Box& b) {
  std::string choices = (b.type & 0x0F) == MB_YESNO ? "yes/no" : (b.type & 0x0F) == MB_OKCANCEL ? "ok/cancel" : "ok";
  std::fprintf(stderr, "\n[%s] %s\n(%s)? ", b.caption.c_str(), b.text.c_str(), choices.c_str());
  std::fflush(stderr);
}

int RunBox(Box& b) {
  HWND top = b.owner != nullptr ? TopLevelOf(b.owner) : nullptr;
  if (top == nullptr) top = b.owner;
  // True only when this call disabled an enabled window, so only this box re-enables it
  // afterwards.
  const bool disabledHere = top != nullptr && IsWindow(top) && !EnableWindow(top, false);
  b.hwnd = MakeBoxWindow(b, top);
  if (b.hwnd == nullptr) {
    if (disabledHere) EnableWindow(top, true);
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    TheBoxes().boxes.push_back(&b);
  }
  ShowWindow(b.hwnd, SW_SHOWNORMAL);
  ThePresenter().Foreground(b.hwnd);
  // The delay is the number after the six-character "after " prefix, in milliseconds.
  if (b.how.rfind("after ", 0) == 0)
    SetTimer(b.hwnd, kAfterTimer, static_cast<UINT>(std::atol(b.how.c_str() + 6)), nullptr);
  if (b.terminal) Prompt(b);
  ThreadState& t = Thread();
  // Raised for the length of the nested loop, so other code can tell a modal box is running.
  ++t.modalDepth;
  bool quit = false;
  WPARAM quitCode = 0;
  while (!b.done) {
    MSG m;
    const int r = GetMessageA(&m, nullptr, 0, 0);
    // A result of 0 is WM_QUIT. Its code is kept and posted again after cleanup, so the outer loop
    // also ends; an error result does not repost.
    if (r <= 0) {
      quit = r == 0;
      quitCode = m.wParam;
      break;
    }
    // The dialog's keyboard handling goes first, and whatever it does not take is dispatched
    // normally. A destroyed box window also ends the loop, leaving the answer 0.
    if (!IsWindow(b.hwnd) || !IsDialogMessageA(b.hwnd, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (!IsWindow(b.hwnd)) break;
  }
  --t.modalDepth;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    auto& boxes = TheBoxes().boxes;
    // Removed before returning, because b is about to leave MessageBoxA's stack.
    boxes.erase(std::remove(boxes.begin(), boxes.end(), &b), boxes.end());
  }
  if (!b.done) b.answer = 0;
  if (disabledHere && IsWindow(top)) EnableWindow(top, true);
  if (IsWindow(b.hwnd)) DestroyWindow(b.hwnd);
  // Gives the foreground back to the owner's top-level window if it is still visible.
  if (top != nullptr && IsWindow(top) && (StyleOf(top) & WS_VISIBLE) != 0) SetForegroundWindow(top);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return b.answer;
}

}  // namespace

// Writes one line per open box, outermost first.
void DumpBoxes(std::vector<std::string>& lines) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  for (const Box* b : TheBoxes().boxes) {
    lines.push_back("msgbox window=" + HwndText(b->hwnd) + " owner=" + HwndText(b->owner) +
                    " caption=" + Quote(b->caption) + " text=" + Quote(b->text) + " buttons=" + ButtonsName(b->type) +
                    " icon=" + IconName(b->type) + " by=" + Quote(b->how));
  }
}

void DumpHelpCalls(std::vector<std::string>& lines) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  for (const HelpCall& h : TheBoxes().help) {
    lines.push_back("winhelp owner=" + HwndText(h.owner) + " file=" + Quote(h.file) +
                    " command=" + std::to_string(h.command) + " data=" + std::to_string(h.data));
  }
}

// Targets the innermost box that is held by the script or is waiting for a person; "after" boxes
// are skipped. Posting makes the box's own thread handle the answer. Returns false when no box
// qualifies.
bool AnswerBox(int answer) {
  HWND target = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    for (auto it = TheBoxes().boxes.rbegin(); it != TheBoxes().boxes.rend(); ++it) {
      if ((*it)->how == "hold" || (*it)->how == "user" || (*it)->how == "terminal") {
        target = (*it)->hwnd;
        break;
      }
    }
  }
  return target != nullptr && PostMessageA(target, kBoxAnswer, static_cast<WPARAM>(answer), 0);
}

int AnswerFromText(const std::string& word) { return AnswerOf(word); }

// Standard input is the descriptor to poll while this thread has an unfinished terminal box;
// otherwise -1.
int BoxWaitDescriptor(uint32_t tid) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  for (const Box* b : TheBoxes().boxes) {
    if (b->terminal && b->tid == tid && !b->done) return STDIN_FILENO;
  }
  return -1;
}

// Serves the innermost terminal box of the thread, since the loop keeps the last match. End of
// input or a read error answers 0. Each full line is trimmed and lowercased, then accepted as a
// non-empty prefix of yes, no, ok or cancel (tried in that order) that names one of the box's
// buttons. "Y" answers yes, "c" on an OK/Cancel box answers cancel, and anything else prompts
// again. Bytes after an accepted line stay in pending.
bool BoxDescriptorReady(uint32_t tid) {
  Box* box = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    for (Box* b : TheBoxes().boxes) {
      if (b->terminal && b->tid == tid && !b->done) box = b;
    }
  }
  if (box == nullptr) return false;
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    PostMessageA(box->hwnd, kBoxAnswer, 0, 0);
    return true;
  }
  box->pending.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = box->pending.find('\n')) != std::string::npos) {
    std::string word = box->pending.substr(0, end);
    box->pending.erase(0, end + 1);
    while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    int answer = 0;
    for (const char* full : {"yes", "no", "ok", "cancel"}) {
      const std::string f = full;
      if (!word.empty() && f.compare(0, word.size(), word) == 0 && AnswerOf(f) != 0 &&
          std::find(box->buttons.begin(), box->buttons.end(), AnswerOf(f)) != box->buttons.end()) {
        answer = AnswerOf(f);
        break;
      }
    }
    if (answer != 0) {
      PostMessageA(box->hwnd, kBoxAnswer, static_cast<WPARAM>(answer), 0);
      return true;
    }
    Prompt(*box);
  }
  return true;
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

// Answers in this order: unsupported buttons give 0, then a script line, then the desktop
// presenter, then a terminal on stdin, and otherwise 0. A null caption becomes "Error".
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  Box b;
  b.owner = owner;
  b.tid = GetCurrentThreadId();
  b.text = text != nullptr ? text : "";
  b.caption = caption != nullptr ? caption : "Error";
  b.type = type;
  b.buttons = ButtonsOf(type);
  if (b.buttons.empty()) {
    b.how = "unsupported buttons";
    Log(b);
    return 0;
  }
  bool ranOut = false;
  std::optional<std::string> line = NextScriptLine(&ranOut);
  if (line) {
    if (ranOut) {
      b.how = "script ran out";
      Log(b);
      return 0;
    }
    std::string word, after;
    long ms = -1;
    char extra;
    char w1[16] = {}, w2[16] = {};
    // A line is "hold", "<answer>" or "<answer> after <ms>". A fourth field catches trailing text,
    // so such a line counts as bad. "yes after 500" gives 3 fields, while "yes after" gives 2 and
    // is rejected. Each word keeps at most 15 characters.
    const int fields = std::sscanf(line->c_str(), "%15s %15s %ld %c", w1, w2, &ms, &extra);
    word = w1;
    after = w2;
    if (word == "hold" && fields == 1) {
      // A held box has no scripted answer and waits for a button, AnswerBox or the terminal.
      b.how = "hold";
      const int got = RunBox(b);
      Log(b);
      return got;
    }
    const int answer = AnswerOf(word);
    const bool plain = fields == 1;
    const bool timed = fields == 3 && after == "after" && ms >= 0;
    if (answer == 0 || (!plain && !timed)) {
      b.how = "bad script line " + Quote(*line);
      Log(b);
      return 0;
    }
    // A scripted answer the box has no button for is refused and gives 0.
    if (std::find(b.buttons.begin(), b.buttons.end(), answer) == b.buttons.end()) {
      b.how = "script answer without a button: " + word;
      Log(b);
      return 0;
    }
    b.scripted = answer;
    if (plain) {
      b.how = "script";
      b.answer = answer;
      Log(b);
      return answer;
    }
    // The box is shown, and the timer answers with the scripted value unless a button is pressed
    // first.
    b.how = "after " + std::to_string(ms);
    const int got = RunBox(b);
    Log(b);
    return got;
  }
  if (ThePresenter().Desktop()) {
    b.how = "user";
    const int got = RunBox(b);
    Log(b);
    return got;
  }
  if (isatty(STDIN_FILENO) != 0) {
    b.how = "terminal";
    b.terminal = true;
    const int got = RunBox(b);
    Log(b);
    return got;
  }
  b.how = "no desktop, no terminal";
  Log(b);
  return 0;
}

namespace hooks {
// Makes the next NextScriptLine read QZ_MSGBOX_SCRIPT and its file again from the first line.
void ReloadMessageBoxScript() {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  State& s = TheBoxes();
  s.scriptRead = false;
  s.scriptNamed = false;
  s.script.clear();
  s.next = 0;
}
}  // namespace hooks

// Only records the call: the newest 32 are kept, the oldest is dropped, and a debug line is
// logged. It always returns true.
bool WinHelpA(HWND window, const char* helpFile, UINT command, uintptr_t data) {
  HelpCall call{window, helpFile != nullptr ? helpFile : "", command, data};
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    auto& help = TheBoxes().help;
    help.push_back(call);
    if (help.size() > 32) help.erase(help.begin());
  }
  const std::string line = "WinHelp owner=" + HwndText(window) + " file=" + Quote(call.file) +
                           " command=" + std::to_string(command) + " data=" + std::to_string(data);
  OutputDebugStringA(line.c_str());
  return true;
}

}  // namespace platform
