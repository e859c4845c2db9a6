// Tray icons: the state behind Shell_NotifyIconA, in every mode; their place
// in the screen picture; the callback messages of clicks on them.
#include "platform/ui/src/tray.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/log.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/drawingobjects.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Allocated once and never freed, so it is still valid during static destruction. Every access in
// this file holds LayerLock.
std::vector<TrayIcon>& Icons() {
  static auto* icons = new std::vector<TrayIcon>;
  return *icons;
}

// Gives the name used in the dump: "none" for a null handle, "dead" for a handle that no longer
// resolves to an icon, otherwise the quoted module name, a colon and the icon id.
std::string IconName(HICON icon) {
  auto* i = As<Icon>(icon, Kind::Icon);
  if (i == nullptr) return icon == nullptr ? "none" : "dead";
  const char* m = ModuleName(i->module);
  return Quote(m != nullptr ? m : "") + ":" + std::to_string(i->id);
}

}  // namespace

// Returns a copy taken under the lock, so callers can walk it without holding LayerLock.
std::vector<TrayIcon> TrayIcons() {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  return Icons();
}

RECT TrayIconRect(int index) {
  // A strip at the screen's bottom right, icons right to left... in order.
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  const int n = static_cast<int>(TrayIcons().size());
  // Each icon has a 20-pixel slot, and the strip begins 4 + 20n pixels left of the right edge; the
  // icon sits 2 pixels into its slot. With width 640, n = 3 and index 0: 640 - 4 - 60 + 0 + 2 =
  // 578, giving x 578..594 and y h-20..h-4.
  const int left = w - 4 - 20 * n + 20 * index + 2;
  return RECT{left, h - 20, left + 16, h - 4};
}

// An id of 0 matches the first icon. The result is false only when no icon matches; an icon
// without a callback message still counts as clicked once the cursor has moved.
bool TrayClick(UINT id, bool right, const POINT* at) {
  const std::vector<TrayIcon> icons = TrayIcons();
  for (size_t i = 0; i < icons.size(); ++i) {
    const TrayIcon& t = icons[i];
    if (t.id != id && id != 0) continue;
    POINT p;
    if (at != nullptr) {
      p = *at;
    } else {
      RECT r = TrayIconRect(static_cast<int>(i));
      p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    SetCursorPosition(p);  // without a desktop; on one the pointer itself was moved
    if (t.message == 0) return true;
    const WPARAM w = t.id;
    // A right click posts down then up. A left (double) click posts down, up, double-click, up,
    // the order in which a real double click arrives.
    if (right) {
      PostMessageA(t.owner, t.message, w, WM_RBUTTONDOWN);
      PostMessageA(t.owner, t.message, w, WM_RBUTTONUP);
    } else {
      PostMessageA(t.owner, t.message, w, WM_LBUTTONDOWN);
      PostMessageA(t.owner, t.message, w, WM_LBUTTONUP);
      PostMessageA(t.owner, t.message, w, WM_LBUTTONDBLCLK);
      PostMessageA(t.owner, t.message, w, WM_LBUTTONUP);
    }
    return true;
  }
  return false;
}

void DumpTray(std::vector<std::string>& lines) {
  for (const TrayIcon& t : TrayIcons()) {
    lines.push_back("tray owner=" + HwndText(t.owner) + " id=" + std::to_string(t.id) +
                    " message=" + std::to_string(t.message) + " tip=" + Quote(t.tip) + " icon=" + IconName(t.icon));
  }
}

void DrawTray(Surface& screen) {
  const std::vector<TrayIcon> icons = TrayIcons();
  if (icons.empty()) return;
  const int w = screen.width(), h = screen.height();
  // The strip is 22 pixels high and spans from 4 + 20n pixels left of the right edge to the edge,
  // the same slots that TrayIconRect places the icons in.
  const RECT area{w - 4 - 20 * static_cast<int>(icons.size()), h - 22, w, h};
  HDC dc = CreateSurfaceDC(&screen, POINT{0, 0}, screen.bounds());
  FillSurfaceRect(dc, area, SysPixel(COLOR_BTNFACE));
  Edge(dc, RECT{area.left, area.top + 1, area.right - 1, area.bottom - 1}, false, true);
  for (size_t i = 0; i < icons.size(); ++i) {
    const RECT r = TrayIconRect(static_cast<int>(i));
    if (icons[i].icon != nullptr) DrawIconSized(dc, r.left, r.top, icons[i].icon, 16, 16);
  }
  ReleaseSurfaceDC(dc);
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

// Icons are keyed by owner window and uID. The list changes under LayerLock; logging and the
// presenter's TrayChanged run after the lock is released, and only when the call succeeds.
bool Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data) {
  if (data == nullptr) return false;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    auto& icons = Icons();
    auto it = std::find_if(icons.begin(), icons.end(),
                           [&](const TrayIcon& t) { return t.owner == data->hWnd && t.id == data->uID; });
    // Only fields whose NIF_ flag is set change. The tip is cut at the first NUL or at 63
    // characters, whichever comes first.
    auto apply = [&](TrayIcon& t) {
      if ((data->uFlags & NIF_MESSAGE) != 0) t.message = data->uCallbackMessage;
      if ((data->uFlags & NIF_ICON) != 0) t.icon = data->hIcon;
      if ((data->uFlags & NIF_TIP) != 0) t.tip.assign(data->szTip, strnlen(data->szTip, 63));
    };
    switch (message) {
      case NIM_ADD: {
        // Adding fails for a pair that is already present or for an owner that is not a window.
        if (it != icons.end() || !IsWindow(data->hWnd)) return false;
        TrayIcon t;
        t.owner = data->hWnd;
        t.id = data->uID;
        apply(t);
        icons.push_back(t);
        break;
      }
      case NIM_MODIFY:
        if (it == icons.end()) return false;
        apply(*it);
        break;
      case NIM_DELETE:
        if (it == icons.end()) return false;
        icons.erase(it);
        break;
      default: return false;
    }
  }
  QZ_LOG("ui", "tray %u: %s", data->uID, message == NIM_ADD ? "add" : message == NIM_MODIFY ? "modify" : "delete");
  ThePresenter().TrayChanged();
  return true;
}

}  // namespace platform
