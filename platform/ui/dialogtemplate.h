// Dialog templates (RT_DIALOG) in the classic in-memory layout, with pixel
// coordinates, and their parsed form, from which dialogs are built.
//
// Layout (little-endian 16-bit words; texts are 16-bit units ending in 0):
//   style u32, extended style u32, item count u16, x, y, cx, cy s16;
//   menu, class: 0x0000 (none), 0xFFFF and a 16-bit ordinal, or a text;
//   title: a text; with DS_SETFONT: point size u16 and the face text.
//   Each item starts on a 4-byte boundary (from the template's start):
//   style u32, extended style u32, x, y, cx, cy s16, id u16; class (0xFFFF
//   and an ordinal 0x80-0x85, or a text), title (0xFFFF and an ordinal, or
//   a text), a u16 count of creation bytes and those bytes.
//
// Callers rely on: ParseDialogTemplate reads only inside the span and fails
// (nullopt) on anything malformed: a short template, a text without its
// end, an item count the bytes do not hold, the extended layout (0xFFFF
// signature). Texts come out in the system code page; class ordinals come
// out as their names ("BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR",
// "COMBOBOX").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/module.h"
#include "platform/styles.h"

namespace platform::ui {

// A menu or class reference: a name, an ordinal, or neither.
struct NameOrOrdinal {
  std::string name;
  uint16_t ordinal = 0;
  bool isOrdinal = false;
  bool empty() const { return !isOrdinal && name.empty(); }
};

struct DialogItemTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::string className;  // ordinals mapped to their names
  NameOrOrdinal title;    // a text, or a resource ordinal (an icon's id)
  std::vector<uint8_t> creationData;
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  std::string title;
  bool hasFont = false;
  uint16_t pointSize = 0;
  std::string faceName;
  std::vector<DialogItemTemplate> items;
};

std::optional<DialogTemplate> ParseDialogTemplate(common::Bytes bytes);
// Finds RT_DIALOG `id` in the module and parses it.
std::optional<DialogTemplate> LoadDialogTemplate(HINSTANCE instance, uint16_t id);
// The name of a predefined control class ordinal, or null.
const char* ControlClassName(uint16_t ordinal);

}  // namespace platform::ui
