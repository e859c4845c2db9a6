// Shared pieces of the template parsers. Internal to platform/ui.
#pragma once

#include <string>

#include "common/bytes.h"
#include "platform/ui/codepage.h"

namespace platform::ui::detail {

// A text of 16-bit units ending in 0, in the system code page.
inline bool ReadText(common::ByteCursor& c, std::string* out) {
  std::u16string units;
  for (;;) {
    const uint16_t u = c.U16();
    if (!c.ok()) return false;
    if (u == 0) break;
    units.push_back(static_cast<char16_t>(u));
  }
  *out = AnsiFromUtf16(units);
  return true;
}

}  // namespace platform::ui::detail
