/*
 * Parses a standard (non-extended) dialog template into a DialogTemplate: the header, then the
 * menu, window class and title, an optional font, then `count` item records. LoadDialogTemplate
 * fetches the RT_DIALOG resource bytes and passes them to ParseDialogTemplate. A short read, an
 * extended template, or an item whose class is neither a listed ordinal nor a non-empty name makes
 * the whole parse return nullopt.
 */
#include "platform/ui/dialogtemplate.h"

#include "platform/ui/resource.h"
#include "platform/ui/src/templates.h"

namespace platform::ui {

using detail::ReadText;

namespace {

// 0x0000: nothing; 0xFFFF and an ordinal; else a text.
bool ReadNameOrOrdinal(common::ByteCursor& c, NameOrOrdinal* out) {
  *out = NameOrOrdinal{};
  // The start is kept because a text's first unit is part of the string, so ReadText must reread
  // it from here.
  const size_t at = c.position();
  const uint16_t first = c.U16();
  if (!c.ok()) return false;
  if (first == 0) return true;
  if (first == 0xFFFF) {
    out->ordinal = c.U16();
    out->isOrdinal = true;
    return c.ok();
  }
  c.Seek(at);
  return ReadText(c, &out->name);
}

}  // namespace

const char* ControlClassName(uint16_t ordinal) {
  switch (ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return nullptr;
  }
}

std::optional<DialogTemplate> ParseDialogTemplate(common::Bytes bytes) {
  common::ByteCursor c(bytes);
  DialogTemplate t;
  t.style = c.U32();
  if (c.ok() && (t.style >> 16) == 0xFFFF) return std::nullopt;  // the extended layout
  t.exStyle = c.U32();
  const uint16_t count = c.U16();
  t.x = c.S16();
  t.y = c.S16();
  t.cx = c.S16();
  t.cy = c.S16();
  if (!c.ok() || !ReadNameOrOrdinal(c, &t.menu) || !ReadNameOrOrdinal(c, &t.windowClass) || !ReadText(c, &t.title)) {
    return std::nullopt;
  }
  if ((t.style & DS_SETFONT) != 0) {
    t.hasFont = true;
    t.pointSize = c.U16();
    if (!c.ok() || !ReadText(c, &t.faceName)) return std::nullopt;
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Each item starts on a 4-byte boundary: position 21 rounds to 24, and 24 stays 24. Seek fails
    // when that point lies past the end.
    if (!c.Seek((c.position() + 3) & ~size_t{3})) return std::nullopt;
    DialogItemTemplate item;
    item.style = c.U32();
    item.exStyle = c.U32();
    item.x = c.S16();
    item.y = c.S16();
    item.cx = c.S16();
    item.cy = c.S16();
    item.id = c.U16();
    NameOrOrdinal cls;
    if (!c.ok() || !ReadNameOrOrdinal(c, &cls) || !ReadNameOrOrdinal(c, &item.title)) {
      return std::nullopt;
    }
    if (cls.isOrdinal) {
      const char* name = ControlClassName(cls.ordinal);
      if (name == nullptr) return std::nullopt;
      item.className = name;
    } else if (cls.name.empty()) {
      return std::nullopt;  // an item needs a class
    } else {
      item.className = cls.name;
    }
    // Creation data is a 16-bit length followed by that many bytes, which are copied as they are.
    const uint16_t extra = c.U16();
    common::Bytes data = c.Span(extra);
    if (!c.ok()) return std::nullopt;
    item.creationData.assign(data.begin(), data.end());
    t.items.push_back(std::move(item));
  }
  return t;
}

std::optional<DialogTemplate> LoadDialogTemplate(HINSTANCE instance, uint16_t id) {
  common::Bytes bytes = ResourceBytes(instance, id, RT_DIALOG);
  if (bytes.empty()) return std::nullopt;
  return ParseDialogTemplate(bytes);
}

}  // namespace platform::ui
