// Menus: the objects behind HMENU, building them from templates, their
// items' state, the menu bar in pictures, choosing items and popup menus.
#include "platform/ui/menu.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/ui/font.h"
#include "platform/ui/src/drawingobjects.h"
#include "platform/ui/src/presenter.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Keeps menus as records in one process-wide table keyed by a serial number, which also serves as
// the HMENU, all under the layer's recursive lock. Lookups by command search submenus depth-first,
// bounded by kMaxMenuDepth. Templates become menus through AppendMenuA. The bar and popups are
// measured and painted from the item list. Choosing an item sends WM_MENUSELECT for each level of
// its path and then a closing WM_MENUSELECT, before WM_COMMAND is posted or the id returned. Ids
// queued by QueuePopupChoice answer TrackPopupMenu before the presenter is asked.
struct Item {
  UINT flags = 0;  // MF_ values; MF_POPUP with `sub`
  UINT id = 0;
  std::string text;
  // Destroying the holding menu, or DeleteMenu on this item, also destroys this submenu;
  // RemoveMenu leaves it alive.
  HMENU sub = nullptr;
  // These bitmaps are drawn in the check column in place of the built-in glyph; the handles are
  // stored as given.
  HBITMAP unchecked = nullptr;
  HBITMAP checked = nullptr;
};

struct Menu {
  // Set by CreatePopupMenu, by template submenus, and when a menu is inserted as a submenu.
  bool popup = false;
  std::vector<Item> items;
};

struct Menus {
  std::map<uintptr_t, Menu> live;
  // The serial is pre-incremented, so the first handle is 1, nullptr is never a live handle, and a
  // destroyed handle is never handed out again.
  uintptr_t serial = 0;
  std::deque<UINT> popupChoices;  // queued by the test API
};

Menus& TheMenus() {
  // Never deleted, so the table stays usable during static destruction.
  static auto* m = new Menus;
  return *m;
}

HMENU Handle(uintptr_t serial) { return reinterpret_cast<HMENU>(serial); }

// Lock held.
Menu* Find(HMENU menu) {
  // Unknown or destroyed handles give nullptr.
  auto it = TheMenus().live.find(reinterpret_cast<uintptr_t>(menu));
  return it == TheMenus().live.end() ? nullptr : &it->second;
}

HMENU NewMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  const uintptr_t serial = ++TheMenus().serial;
  TheMenus().live[serial].popup = popup;
  return Handle(serial);
}

// Lock held. The item (and the menu holding it) by command or position.
Item* Locate(HMENU menu, UINT which, UINT flags, Menu** holder = nullptr, size_t* index = nullptr, int depth = 0) {
  Menu* m = Find(menu);
  // The depth bound stops the recursion if submenu links form a cycle.
  if (m == nullptr || depth > kMaxMenuDepth) return nullptr;
  if ((flags & MF_BYPOSITION) != 0) {
    if (which >= m->items.size()) return nullptr;
    if (holder != nullptr) *holder = m;
    if (index != nullptr) *index = which;
    return &m->items[which];
  }
  // The search checks each item before descending into it. A match inside an earlier submenu
  // therefore wins over a later top-level item. Popup and separator entries never match a command
  // id.
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if ((it.flags & MF_POPUP) == 0 && (it.flags & MF_SEPARATOR) == 0 && it.id == which) {
      if (holder != nullptr) *holder = m;
      if (index != nullptr) *index = i;
      return &it;
    }
    if ((it.flags & MF_POPUP) != 0) {
      if (Item* found = Locate(it.sub, which, flags, holder, index, depth + 1)) return found;
    }
  }
  return nullptr;
}

void DestroyLocked(HMENU menu, int depth = 0) {
  Menu* m = Find(menu);
  if (m == nullptr || depth > kMaxMenuDepth) return;
  // Submenu handles are copied out first, because erasing the menu invalidates m and its items.
  std::vector<HMENU> subs;
  for (const Item& it : m->items) {
    if (it.sub != nullptr) subs.push_back(it.sub);
  }
  TheMenus().live.erase(reinterpret_cast<uintptr_t>(menu));
  for (HMENU s : subs) DestroyLocked(s, depth + 1);
}

void Build(HMENU menu, const std::vector<MenuItemTemplate>& items) {
  for (const auto& t : items) {
    if (t.popup()) {
      HMENU sub = NewMenu(true);
      Build(sub, t.items);
      // The submenu is built before it is appended. Template flags are cut to the low 16 bits and
      // MF_POPUP is forced on. Separators ignore template flags.
      AppendMenuA(menu, (t.flags & ~MF_POPUP & 0xFFFFu) | MF_POPUP, reinterpret_cast<uintptr_t>(sub), t.text.c_str());
    } else if (t.separator()) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, t.flags, t.id, t.text.c_str());
    }
  }
}

std::string BitmapName(HBITMAP bitmap) {
  // Yields "-" for no bitmap, "dead" for a handle that is no longer a bitmap, and otherwise the
  // quoted module name and resource id.
  if (bitmap == nullptr) return "-";
  auto* b = As<Bitmap>(bitmap, Kind::Bitmap);
  if (b == nullptr) return "dead";
  const char* module = ModuleName(b->module);
  return Quote(module != nullptr ? module : "") + ":" + std::to_string(b->id);
}

// The path of popups to the item with `id`: each level's menu and the
// position in it. Lock held.
bool PathTo(HMENU menu, UINT id, std::vector<std::pair<HMENU, size_t>>& path, int depth = 0) {
  Menu* m = Find(menu);
  if (m == nullptr || depth > kMaxMenuDepth) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    // Each item is pushed before it is tested and popped on a miss. On success the path ends at
    // the item and includes every enclosing popup entry.
    path.emplace_back(menu, i);
    if ((it.flags & (MF_POPUP | MF_SEPARATOR)) == 0 && it.id == id) return true;
    if ((it.flags & MF_POPUP) != 0 && PathTo(it.sub, id, path, depth + 1)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

int MenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  // Returns 0 for an unknown menu, where GetMenuItemCount returns -1.
  return m != nullptr ? static_cast<int>(m->items.size()) : 0;
}

std::string MenuItemTextForBar(HMENU menu, int position, uint32_t* flags) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  // When out of range, returns an empty string and leaves *flags untouched, so callers preset it.
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return {};
  *flags = m->items[position].flags;
  return m->items[position].text;
}

void DrawMenuBarInto(HWND hwnd, HDC dc, const RECT& bar) {
  FillSurfaceRect(dc, bar, SysPixel(COLOR_MENU));
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const int th = LineHeight(dc);
  UiWindow* w = Get(hwnd);
  for (const MenuBarItem& item : MenuBarLayout(hwnd)) {
    uint32_t flags = 0;
    const std::string text = MenuItemTextForBar(w->menu, item.position, &flags);
    // Centres the label vertically: a 20-pixel slot with a 13-pixel line gives top+3. Labels start
    // 6 pixels in and are greyed when MF_GRAYED or MF_DISABLED is set.
    const int y = item.rect.top + (item.rect.bottom - item.rect.top - th) / 2;
    DrawLabel(dc, item.rect.left + 6, y, text, (flags & (MF_GRAYED | MF_DISABLED)) == 0, true);
  }
  SelectObject(dc, old);
}

void DumpMenu(HMENU menu, const std::string& indent, std::vector<std::string>& lines) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  // Writes one line per item; each submenu level indents by two more spaces.
  std::function<void(HMENU, const std::string&, int)> walk = [&](HMENU h, const std::string& in, int depth) {
    Menu* m = Find(h);
    if (m == nullptr || depth > kMaxMenuDepth) return;
    for (const Item& it : m->items) {
      if ((it.flags & MF_SEPARATOR) != 0) {
        lines.push_back(in + "separator");
        continue;
      }
      std::string line = in + ((it.flags & MF_POPUP) != 0 ? "popup" : "item id=" + std::to_string(it.id));
      line += " text=" + Quote(it.text) + " checked=" + ((it.flags & MF_CHECKED) != 0 ? "1" : "0") +
              " grey=" + ((it.flags & (MF_GRAYED | MF_DISABLED)) != 0 ? "1" : "0");
      if (it.checked != nullptr || it.unchecked != nullptr) {
        line += " checkmarks=" + BitmapName(it.unchecked) + "," + BitmapName(it.checked);
      }
      lines.push_back(line);
      if ((it.flags & MF_POPUP) != 0) walk(it.sub, in + "  ", depth + 1);
    }
  };
  walk(menu, indent, 0);
}

void DestroyWindowMenu(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || w->menu == nullptr) return;
  DestroyMenu(w->menu);
  // Clears the handle so the window does not keep a destroyed menu.
  w->menu = nullptr;
}

bool ChooseMenuItem(HWND owner, HMENU root, UINT id, bool post) {
  std::vector<std::pair<HMENU, size_t>> path;
  std::vector<std::pair<WPARAM, HMENU>> selects;
  bool enabled = false;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    if (!PathTo(root, id, path)) return false;
    for (const auto& [menu, index] : path) {
      const Item& it = Find(menu)->items[index];
      // Popup levels are identified by position and command items by id. The high word is the
      // item's low 16 flag bits plus MF_HILITE.
      const uint16_t which = (it.flags & MF_POPUP) != 0 ? static_cast<uint16_t>(index) : static_cast<uint16_t>(it.id);
      selects.emplace_back(MAKEWPARAM(which, static_cast<uint16_t>((it.flags & 0xFFFF) | MF_HILITE)), menu);
    }
    const Item& last = Find(path.back().first)->items[path.back().second];
    enabled = (last.flags & (MF_GRAYED | MF_DISABLED)) == 0;
  }
  for (const auto& [wParam, menu] : selects) {
    SendMessageA(owner, WM_MENUSELECT, wParam, reinterpret_cast<LPARAM>(menu));
  }
  // A high word of 0xFFFF with a null menu signals the end of menu selection.
  SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  // WM_COMMAND is posted only for an enabled item when post is set. The return value reports
  // whether the item was enabled.
  if (enabled && post) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), 0), 0);
  return enabled;
}

namespace {
constexpr int kPopupBorder = 3;
constexpr int kSeparatorHeight = 8;

// A separator is 8 pixels high; any other item is the line height plus 5, so 18 for a 13-pixel
// line.
int ItemHeight(const Item& it, int th) { return (it.flags & MF_SEPARATOR) != 0 ? kSeparatorHeight : th + 5; }

// Drops prefix markers and stops at the first tab, so accelerator text is not measured. For
// example, "&Open\tCtrl+O" becomes "Open".
std::string Shown(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '&' && k + 1 < text.size()) ++k;
    if (text[k] == '\t') break;
    out.push_back(text[k]);
  }
  return out;
}
}  // namespace

SIZE PopupMenuSize(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  const TextFace& face = FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  const int th = face.Metrics().tmHeight;
  // Width is at least 60, or text width plus 44, then borders on both sides. One item with a
  // 30-pixel text and th 13 gives 80 by 24. An unknown menu gives 66 by 6.
  int width = 60, height = 2 * kPopupBorder;
  for (const Item& it : m != nullptr ? m->items : std::vector<Item>{}) {
    width = std::max(width, 20 + TextWidth(face, Shown(it.text)) + 24);
    height += ItemHeight(it, th);
  }
  return SIZE{width + 2 * kPopupBorder, height};
}

// p is in popup-local coordinates. Points outside the bordered band, on a separator, or below the
// last item give -1.
int PopupItemAt(HMENU menu, POINT p) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  if (m == nullptr) return -1;
  const int th = FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))).Metrics().tmHeight;
  const SIZE size = PopupMenuSize(menu);
  if (p.x < kPopupBorder || p.x >= size.cx - kPopupBorder) return -1;
  int y = kPopupBorder;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const int h = ItemHeight(m->items[i], th);
    if (p.y >= y && p.y < y + h) return (m->items[i].flags & MF_SEPARATOR) != 0 ? -1 : static_cast<int>(i);
    y += h;
  }
  return -1;
}

bool PopupItem(HMENU menu, int position, UINT* id, bool* enabled) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return false;
  const Item& it = m->items[position];
  // Separators and submenu entries report false.
  if ((it.flags & (MF_SEPARATOR | MF_POPUP)) != 0) return false;
  *id = it.id;
  *enabled = (it.flags & (MF_GRAYED | MF_DISABLED)) == 0;
  return true;
}

void DrawPopupMenu(HMENU menu, Surface& surface, int highlight) {
  // Items are copied under the lock and painted without it. highlight is a position, and any index
  // that matches no item lights nothing.
  std::vector<Item> items;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    Menu* m = Find(menu);
    if (m != nullptr) items = m->items;
  }
  const SIZE size = PopupMenuSize(menu);
  surface.Resize(size.cx, size.cy, SysPixel(COLOR_MENU));
  HDC dc = CreateSurfaceDC(&surface, POINT{0, 0}, surface.bounds());
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  Edge(dc, RECT{0, 0, size.cx, size.cy}, true);
  const int th = LineHeight(dc);
  int y = kPopupBorder;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const int h = ItemHeight(it, th);
    if ((it.flags & MF_SEPARATOR) != 0) {
      // A separator is two one-pixel lines, shadow over highlight, at offsets 3 and 4 within its
      // 8-pixel slot.
      FillSurfaceRect(dc, RECT{kPopupBorder + 1, y + 3, size.cx - kPopupBorder - 1, y + 4}, SysPixel(COLOR_3DSHADOW));
      FillSurfaceRect(dc, RECT{kPopupBorder + 1, y + 4, size.cx - kPopupBorder - 1, y + 5},
                      SysPixel(COLOR_3DHIGHLIGHT));
      y += h;
      continue;
    }
    const bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    const bool lit = static_cast<int>(i) == highlight;
    if (lit) FillSurfaceRect(dc, RECT{kPopupBorder, y, size.cx - kPopupBorder, y + h}, SysPixel(COLOR_HIGHLIGHT));
    const bool checked = (it.flags & MF_CHECKED) != 0;
    // An item bitmap replaces the glyph and is centred vertically. The built-in glyph appears only
    // when the item is checked and has no bitmap.
    HBITMAP mark = checked ? it.checked : it.unchecked;
    if (mark != nullptr) {
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ previous = SelectObject(memory, mark);
      BITMAP bm{};
      GetObjectA(mark, sizeof bm, &bm);
      BitBlt(dc, kPopupBorder + 2, y + (h - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, previous);
      DeleteDC(memory);
    } else if (checked) {
      DrawCheckGlyph(dc, kPopupBorder + 6, y + (h - 7) / 2, SysPixel(lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    }
    const int ty = y + (h - th) / 2;
    // Text is cut at the tab but keeps its prefixes, so the label still gets its underline.
    const std::string text = it.text.substr(0, it.text.find('\t'));
    // A greyed item keeps the etched look even when highlighted.
    if (lit && !grey) {
      DrawPrefixText(dc, kPopupBorder + 20, ty, text, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      DrawLabel(dc, kPopupBorder + 20, ty, text, !grey, true);
    }
    y += h;
  }
  SelectObject(dc, old);
  ReleaseSurfaceDC(dc);
}

void QueuePopupChoice(UINT id) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  // Each queued id answers one TrackPopupMenu call, in FIFO order.
  TheMenus().popupChoices.push_back(id);
}

void MenuBarClick(HWND hwnd, POINT screen) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr || w->menu == nullptr) return;
  const RECT sr = ScreenRectOf(hwnd);
  // The screen point is made window-relative to match the bar layout rectangles. Only the first
  // item hit is acted on.
  const POINT p{screen.x - sr.left, screen.y - sr.top};
  for (const MenuBarItem& item : MenuBarLayout(hwnd)) {
    if (!PtInRect(&item.rect, p)) continue;
    uint32_t flags = 0;
    MenuItemTextForBar(w->menu, item.position, &flags);
    if ((flags & MF_POPUP) != 0) {
      HMENU sub = GetSubMenu(w->menu, item.position);
      POINT at{sr.left + item.rect.left, sr.top + item.rect.bottom};
      SendMessageA(hwnd, WM_MENUSELECT,
                   MAKEWPARAM(static_cast<uint16_t>(item.position), static_cast<uint16_t>(flags | MF_HILITE)),
                   reinterpret_cast<LPARAM>(w->menu));
      const UINT id = ThePresenter().TrackPopup(sub, TPM_LEFTALIGN | TPM_TOPALIGN, at, hwnd);
      // A nonzero id is chosen within the submenu. Zero means the popup was dismissed, so only the
      // closing select is sent.
      if (id != 0) {
        ChooseMenuItem(hwnd, sub, id, true);
      } else {
        SendMessageA(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
      }
    } else {
      const UINT id = GetMenuItemID(w->menu, item.position);
      ChooseMenuItem(hwnd, w->menu, id, true);
    }
    return;
  }
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

HMENU LoadMenuA(HINSTANCE instance, uint16_t id) {
  auto parsed = ui::LoadMenuTemplate(instance, id);
  if (!parsed) {
    // A missing or malformed template is logged and yields nullptr.
    QZ_LOG("ui", "menu %u of %s: missing or malformed", id, ModuleName(instance) ? ModuleName(instance) : "?");
    return nullptr;
  }
  HMENU menu = NewMenu(false);
  Build(menu, parsed->items);
  return menu;
}

bool DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  // Returns false for an unknown handle; otherwise the menu and its submenus are destroyed.
  if (Find(menu) == nullptr) return false;
  DestroyLocked(menu);
  return true;
}

bool SetMenu(HWND hwnd, HMENU menu) {
  bool ok = false;
  // Runs on the window's owner thread. Only top-level windows accept a menu, an unknown non-null
  // handle is rejected, and nullptr detaches the menu.
  OnOwnerThread(hwnd, [&] {
    UiWindow* w = Get(hwnd);
    if (!w->topLevel) return;
    {
      std::lock_guard<std::recursive_mutex> guard(LayerLock());
      if (menu != nullptr && Find(menu) == nullptr) return;
    }
    w->menu = menu;
    ok = true;
    InvalidateWhole(hwnd);
    // Reports the unchanged position and size in WM_WINDOWPOSCHANGED after the menu is attached.
    WINDOWPOS wp{hwnd,
                 nullptr,
                 w->rect.left,
                 w->rect.top,
                 w->rect.right - w->rect.left,
                 w->rect.bottom - w->rect.top,
                 SWP_NOMOVE | SWP_NOZORDER};
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  });
  return ok;
}

HMENU GetMenu(HWND hwnd) {
  HMENU menu = nullptr;
  OnOwnerThread(hwnd, [&] { menu = Get(hwnd)->menu; });
  return menu;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[position].sub;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* m = Find(menu);
  // Returns -1 for submenu entries or a bad position. A separator returns its id, which is 0.
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
  const Item& it = m->items[position];
  return (it.flags & MF_POPUP) != 0 ? static_cast<UINT>(-1) : it.id;
}

bool InsertMenuA(HMENU menu, UINT position, UINT flags, uintptr_t idOrPopup, const char* text) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* target = Find(menu);
  if (target == nullptr) return false;
  size_t at = target->items.size();
  if ((flags & MF_BYPOSITION) != 0) {
    // By position, -1 or an index past the end appends.
    if (position != static_cast<UINT>(-1) && position < target->items.size()) at = position;
  } else {
    Menu* holder = nullptr;
    size_t index = 0;
    // By command, the item goes before the matching item in whichever menu holds it. With no
    // match, it is appended to menu.
    if (Locate(menu, position, MF_BYCOMMAND, &holder, &index) != nullptr) {
      target = holder;
      at = index;
    }
  }
  Item item;
  item.flags = flags & ~MF_BYPOSITION;
  if ((flags & MF_POPUP) != 0) {
    item.sub = reinterpret_cast<HMENU>(idOrPopup);
    // A submenu must already exist and is marked as a popup. Flags are stored without
    // MF_BYPOSITION, and separator text is ignored.
    if (Find(item.sub) == nullptr) return false;
    Find(item.sub)->popup = true;
  } else {
    item.id = static_cast<UINT>(idOrPopup);
  }
  if ((flags & MF_SEPARATOR) == 0 && text != nullptr) item.text = text;
  target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), item);
  return true;
}

bool AppendMenuA(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text) {
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

namespace {
// sub is read before erase, because erase invalidates item.
bool Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Menu* holder = nullptr;
  size_t index = 0;
  Item* item = Locate(menu, position, flags, &holder, &index);
  if (item == nullptr) return false;
  HMENU sub = item->sub;
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(index));
  if (destroy && sub != nullptr) DestroyLocked(sub);
  return true;
}
}  // namespace

bool DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
bool RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

// Returns the previous MF_CHECKED bit, or -1 when the item is not found. Of flags, only MF_CHECKED
// is applied and MF_BYPOSITION selects the lookup.
uint32_t CheckMenuItem(HMENU menu, UINT id, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return static_cast<uint32_t>(-1);
  const uint32_t old = item->flags & MF_CHECKED;
  item->flags = (item->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

int EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return -1;
  // Returns the previous grey and disabled bits, or -1 when the item is not found.
  const int old = static_cast<int>(item->flags & (MF_GRAYED | MF_DISABLED));
  item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return static_cast<UINT>(-1);
  UINT state = item->flags & 0xFFFF;
  if ((item->flags & MF_POPUP) != 0) {
    Menu* sub = Find(item->sub);
    // For a submenu entry, the low byte holds its flags and bits 8 to 15 its item count. Three
    // items with flags 0x10 give 0x0310.
    state = (item->flags & 0xFF) | (static_cast<UINT>(sub != nullptr ? sub->items.size() & 0xFF : 0) << 8);
  }
  return state;
}

int GetMenuStringA(HMENU menu, UINT id, char* buffer, int size, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Item* item = Locate(menu, id, flags);
  if (item == nullptr) return 0;
  // With no buffer, or a size of 0 or less, only the text length is returned. Otherwise the text
  // is cut to size-1 bytes and terminated: size 4 with "Open" gives "Ope" and returns 3.
  if (buffer == nullptr || size <= 0) return static_cast<int>(item->text.size());
  const size_t n = std::min(item->text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, item->text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

bool SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  Item* item = Locate(menu, position, flags);
  if (item == nullptr) return false;
  item->unchecked = unchecked;
  item->checked = checked;
  return true;
}

bool DrawMenuBar(HWND hwnd) {
  return OnOwnerThread(hwnd, [&] {
    UiWindow* w = Get(hwnd);
    // The bar is not painted here. The frame is marked dirty and the owner's queue is woken.
    w->ncDirty = true;
    WakeThreadQueue(w->tid);
  });
}

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    if (Find(menu) == nullptr) return 0;
  }
  UINT id = 0;
  bool queued = false;
  {
    std::lock_guard<std::recursive_mutex> guard(LayerLock());
    // A queued test choice takes precedence, so the presenter is not asked.
    if (!TheMenus().popupChoices.empty()) {
      id = TheMenus().popupChoices.front();
      TheMenus().popupChoices.pop_front();
      queued = true;
    }
  }
  if (!queued) id = ThePresenter().TrackPopup(menu, flags, POINT{x, y}, owner);
  QZ_LOG("ui", "TrackPopupMenu at %d,%d: %u", x, y, id);
  // On cancel, the owner receives the closing WM_MENUSELECT and the call returns 0.
  if (id == 0) {
    if (owner != nullptr) SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    return 0;
  }
  const bool returnCommand = (flags & TPM_RETURNCMD) != 0;
  if (!ChooseMenuItem(owner, menu, id, !returnCommand)) return 0;
  // With TPM_RETURNCMD the id is returned and no WM_COMMAND is posted; otherwise it is posted and
  // 1 returned. A disabled choice gives 0.
  return returnCommand ? static_cast<int>(id) : 1;
}

}  // namespace platform
