// The scene dump (the window tree with every control's state, the paint
// records, the boxes and help calls) and the pictures of windows and of the
// screen, written after each burst of paints when QZ_UI_SNAPSHOTS names a
// folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/ui/codepage.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/tray.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Gives left,top,right,bottom with no spaces, the form of the dump's rect= and client= fields.
std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// Icon draws are named "icon" whatever their rop; only three rops have names, any other is
// "other".
const char* RopName(uint32_t rop, bool icon) {
  if (icon) return "icon";
  if (rop == SRCCOPY) return "SRCCOPY";
  if (rop == MERGECOPY) return "MERGECOPY";
  if (rop == SRCPAINT) return "SRCPAINT";
  return "other";
}

// Appends the window's line, its control's own state lines, its menu (top-level windows only), one
// line per paint record and then its children in z-order, each level indented two more spaces. It
// touches the UiWindow, so callers run it on the owner thread (OnOwnerThread) or first check that
// the window's tid is theirs.
void WindowLines(HWND hwnd, int depth, std::vector<std::string>& lines) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return;
  const std::string in(static_cast<size_t>(depth) * 2, ' ');
  const RECT r = ScreenRectOf(hwnd);
  const RECT c = ClientInWindow(*w);
  // The client offsets are relative to the window, so adding the window's screen origin puts them
  // on the screen. A window at 100,50 with client offset 4,23 gives a client left of 104 and top
  // of 73.
  const RECT client{r.left + c.left, r.top + c.top, r.left + c.right, r.top + c.bottom};
  const uint32_t style = StyleOf(hwnd);
  // -1 marks a window with no control data, printed as "-".
  const int checked = w->control ? w->control->Checked() : -1;
  std::string line = in + "window " + HwndText(hwnd) + " class=" + Quote(ClassOf(hwnd)) +
                     " id=" + std::to_string(w->topLevel ? 0 : GetDlgCtrlID(hwnd)) + " rect=" + RectText(r) +
                     " client=" + RectText(client) + " style=" + Hex(style) + " exstyle=" + Hex(ExStyleOf(hwnd)) +
                     " text=" + Quote(TextOf(hwnd)) + " visible=" + (IsWindowVisible(hwnd) ? "1" : "0") +
                     " enabled=" + ((style & WS_DISABLED) == 0 ? "1" : "0") +
                     " focus=" + (GetFocus() == hwnd ? "1" : "0") +
                     " checked=" + (checked < 0 ? std::string("-") : std::to_string(checked));
  if (w->topLevel) {
    line += std::string(" iconic=") + ((style & WS_MINIMIZE) != 0 ? "1" : "0") +
            " topmost=" + ((ExStyleOf(hwnd) & WS_EX_TOPMOST) != 0 ? "1" : "0") +
            " active=" + (GetActiveWindow() == hwnd ? "1" : "0");
  }
  lines.push_back(line);
  if (w->control) {
    std::vector<std::string> state;
    w->control->Dump(state);
    for (auto& s : state) lines.push_back(in + "  " + s);
  }
  if (w->topLevel && w->menu != nullptr) {
    lines.push_back(in + "  menu");
    DumpMenu(w->menu, in + "    ", lines);
  }
  for (const DrawRecord& d : w->paintRecord) {
    lines.push_back(in + "  paint module=" + Quote(d.module) + " id=" + std::to_string(d.resourceId) +
                    " rect=" + RectText(d.target) + " rop=" + RopName(d.rop, d.icon));
  }
  // Walks a copy of the z-order list, so the recursion iterates a fixed list.
  const std::vector<HWND> children = w->zorder;
  for (HWND child : children) WindowLines(child, depth + 1, lines);
}

std::string SnapshotFolder() {
  const char* d = std::getenv("QZ_UI_SNAPSHOTS");
  return d != nullptr ? d : "";
}

// Writes to path.tmp and renames it over path, so a reader finds either the previous file or a
// complete new one. Returns false when the open, the close or the rename fails.
bool WriteText(const std::string& path, const std::vector<std::string>& lines) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  for (const auto& l : lines) {
    std::fputs(l.c_str(), f);
    std::fputc('\n', f);
  }
  const bool ok = std::fclose(f) == 0;
  return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Uses the same tmp-then-rename scheme as WriteText; the error text is dropped.
bool WritePng(const std::string& path, const Surface& s) {
  const std::string tmp = path + ".tmp";
  std::string error;
  return WriteSurfacePng(s, tmp, &error) && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

// Escapes the quote, the backslash, \n, \r and \t by name. Other bytes below 0x20, and 0x7F,
// become \xNN (0x01 gives \x01). Bytes from 0x80 up pass unchanged, so the UTF-8 stays intact.
std::string Quote(const std::string& ansi) {
  const std::string text = Utf8FromAnsi(ansi);
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// A null handle prints as "0".
std::string HwndText(HWND hwnd) { return hwnd == nullptr ? "0" : FormatHwnd(hwnd); }

// Emits a header line with pid, presenter name and screen size. Each top-level window's lines are
// gathered on its owner thread. Boxes, help calls, tray and the presenter's additions follow.
void SceneLines(std::vector<std::string>& lines) {
  lines.push_back("qzui 1 pid=" + std::to_string(GetCurrentProcessId()) + " mode=" + ThePresenter().Name() +
                  " screen=" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                  std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  for (HWND top : TopLevelWindows()) {
    std::vector<std::string> part;
    OnOwnerThread(top, [&] { WindowLines(top, 0, part); });
    lines.insert(lines.end(), part.begin(), part.end());
  }
  DumpBoxes(lines);
  DumpHelpCalls(lines);
  DumpTray(lines);
  ThePresenter().DumpState(lines);
}

Surface ComposeScreen() {
  Surface screen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), SysPixel(COLOR_BACKGROUND));
  std::vector<HWND> tops = TopLevelWindows();
  // Walks the list from last to first, so each earlier window's pixels land over those of later
  // ones; pixels outside the screen are skipped.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    HWND top = *it;
    OnOwnerThread(top, [&] {
      UiWindow* w = Get(top);
      if (w == nullptr || !Shown(top)) return;
      const Surface& s = SurfaceOf(*w);
      for (int y = 0; y < s.height(); ++y) {
        const int sy = w->rect.top + y;
        if (sy < 0 || sy >= screen.height()) continue;
        for (int x = 0; x < s.width(); ++x) {
          const int sx = w->rect.left + x;
          if (sx >= 0 && sx < screen.width()) screen.row(sy)[sx] = s.at(x, y);
        }
      }
    });
  }
  DrawTray(screen);
  ThePresenter().DrawOnScreen(screen);
  return screen;
}

// Does nothing unless QZ_UI_SNAPSHOTS is set. Writes pid-<hwnd>.png and .txt for each shown
// top-level window owned by the calling thread, then pid-screen.png and .txt for the whole scene.
// Windows of other threads get no files of their own here but still appear in the screen files.
void WriteSnapshots() {
  const std::string folder = SnapshotFolder();
  if (folder.empty()) return;
  const std::string prefix = folder + "/" + std::to_string(GetCurrentProcessId()) + "-";
  const uint32_t me = GetCurrentThreadId();
  for (HWND top : TopLevelWindows()) {
    UiWindow* w = Get(top);
    if (w == nullptr || w->tid != me || !Shown(top)) continue;
    std::vector<std::string> lines;
    WindowLines(top, 0, lines);
    WritePng(prefix + FormatHwnd(top) + ".png", SurfaceOf(*w));
    WriteText(prefix + FormatHwnd(top) + ".txt", lines);
  }
  std::vector<std::string> all;
  SceneLines(all);
  WritePng(prefix + "screen.png", ComposeScreen());
  WriteText(prefix + "screen.txt", all);
}

}  // namespace platform::ui::detail
