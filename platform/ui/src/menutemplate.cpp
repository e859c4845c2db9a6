/*
 * Parses a menu resource into a tree of MenuItemTemplate. ParseMenuTemplate requires a zero
 * version and a zero header size, then ReadLevel reads items recursively: each popup reads its
 * children as a nested level, and an item carrying MF_END closes its level. LoadMenuTemplate
 * fetches the RT_MENU bytes and gives up on an empty resource.
 */
#include "platform/ui/menutemplate.h"

#include "platform/ui/resource.h"
#include "platform/ui/src/templates.h"

namespace platform::ui {

namespace {

// Fails once nesting passes kMaxMenuDepth, which bounds the recursion. Popup items have no id,
// only text and children, and the stored flags drop MF_END.
bool ReadLevel(common::ByteCursor& c, int depth, std::vector<MenuItemTemplate>* out) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    const uint16_t flags = c.U16();
    if (!c.ok()) return false;
    MenuItemTemplate item;
    item.flags = static_cast<uint16_t>(flags & ~MF_END);
    if ((flags & MF_POPUP) == 0) item.id = c.U16();
    if (!c.ok() || !detail::ReadText(c, &item.text)) return false;
    if ((flags & MF_POPUP) != 0 && !ReadLevel(c, depth + 1, &item.items)) return false;
    out->push_back(std::move(item));
    if ((flags & MF_END) != 0) return true;
  }
}

}  // namespace

std::optional<MenuTemplate> ParseMenuTemplate(common::Bytes bytes) {
  common::ByteCursor c(bytes);
  const uint16_t version = c.U16(), headerSize = c.U16();
  if (!c.ok() || version != 0 || headerSize != 0) return std::nullopt;
  MenuTemplate t;
  if (!ReadLevel(c, 0, &t.items)) return std::nullopt;
  return t;
}

std::optional<MenuTemplate> LoadMenuTemplate(HINSTANCE instance, uint16_t id) {
  common::Bytes bytes = ResourceBytes(instance, id, RT_MENU);
  if (bytes.empty()) return std::nullopt;
  return ParseMenuTemplate(bytes);
}

}  // namespace platform::ui
