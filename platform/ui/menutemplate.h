// Menu templates (RT_MENU) in the classic layout, and their parsed form,
// from which menus are built.
//
// Layout: a header of two u16 (version 0, header size 0), then items; an
// item is u16 flags, for a command item (no MF_POPUP) a u16 id, then its
// text (16-bit units ending in 0). A popup's items follow it at once; the
// item with MF_END ends its level. A separator is a command item with flags
// 0, id 0 and an empty text.
//
// Callers rely on: ParseMenuTemplate reads only inside the span and fails
// (nullopt) on anything malformed: a short item, a text without its end, a
// level without its MF_END item, popups nested deeper than kMaxMenuDepth, a
// header other than (0, 0). Bytes after the top level's end are ignored.
// Texts come out in the system code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/module.h"

namespace platform {
inline constexpr uint16_t MF_GRAYED = 0x0001;
inline constexpr uint16_t MF_DISABLED = 0x0002;
inline constexpr uint16_t MF_CHECKED = 0x0008;
inline constexpr uint16_t MF_POPUP = 0x0010;
inline constexpr uint16_t MF_MENUBARBREAK = 0x0020;
inline constexpr uint16_t MF_MENUBREAK = 0x0040;
inline constexpr uint16_t MF_END = 0x0080;
inline constexpr uint16_t MF_HELP = 0x4000;
}  // namespace platform

namespace platform::ui {

inline constexpr int kMaxMenuDepth = 16;

struct MenuItemTemplate {
  uint16_t flags = 0;  // MF_END cleared
  uint16_t id = 0;     // 0 for popups
  std::string text;
  std::vector<MenuItemTemplate> items;  // a popup's items
  bool popup() const { return (flags & MF_POPUP) != 0; }
  bool separator() const { return flags == 0 && id == 0 && text.empty(); }
};

struct MenuTemplate {
  std::vector<MenuItemTemplate> items;
};

std::optional<MenuTemplate> ParseMenuTemplate(common::Bytes bytes);
std::optional<MenuTemplate> LoadMenuTemplate(HINSTANCE instance, uint16_t id);

}  // namespace platform::ui
