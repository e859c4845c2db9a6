// One run of a resource parser over arbitrary bytes, checking what the
// parser promises of what it returns. Shared by the randomised test and the
// libFuzzer entries; false means a broken promise (a read past the span is
// the sanitizers' to catch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/resdir.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/dib.h"
#include "platform/ui/menutemplate.h"
#include "platform/ui/resource.h"

namespace uitest {

enum class Parser { Dialog, Menu, Strings, Dib, IconImage, IconGroup, ResourceDir };

inline int MenuDepth(const std::vector<platform::ui::MenuItemTemplate>& items) {
  int depth = 0;
  for (const auto& i : items) {
    const int d = i.popup() ? 1 + MenuDepth(i.items) : 0;
    depth = d > depth ? d : depth;
  }
  return depth;
}

inline bool RunParser(Parser parser, const uint8_t* data, size_t size) {
  const common::Bytes bytes(data, size);
  namespace ui = platform::ui;
  switch (parser) {
    case Parser::Dialog: {
      auto t = ui::ParseDialogTemplate(bytes);
      if (!t) return true;
      // Each item takes at least 18 bytes plus its class, title and count.
      return t->items.size() * 24 <= size && (t->hasFont == ((t->style & platform::DS_SETFONT) != 0));
    }
    case Parser::Menu: {
      auto t = ui::ParseMenuTemplate(bytes);
      return !t || (!t->items.empty() && MenuDepth(t->items) <= ui::kMaxMenuDepth);
    }
    case Parser::Strings:
      for (unsigned i = 0; i < 16; ++i) {
        auto s = ui::StringFromBlock(bytes, i);
        if (s && (s->empty() || s->size() * 2 + 2 > size)) return false;
      }
      return true;
    case Parser::Dib: {
      ui::Surface s;
      if (!ui::ParseDib(bytes, &s)) return true;
      return s.width() >= 1 && s.height() >= 1 && s.width() <= ui::kMaxDibSide && s.height() <= ui::kMaxDibSide &&
             static_cast<int64_t>(s.width()) * s.height() <= ui::kMaxDibPixels;
    }
    case Parser::IconImage: {
      ui::Surface s;
      std::vector<uint8_t> mask;
      if (!ui::ParseIconImage(bytes, &s, &mask)) return true;
      return mask.size() == static_cast<size_t>(s.width()) * s.height();
    }
    case Parser::IconGroup: {
      std::vector<ui::IconGroupEntry> entries;
      if (!ui::ParseIconGroup(bytes, &entries)) return true;
      return !entries.empty() && 6 + entries.size() * 14 <= size;
    }
    case Parser::ResourceDir: {
      std::vector<platform::ResourceDirEntry> entries;
      size_t total = 0;
      if (platform::FindResourceDir(bytes, &entries, &total) == SIZE_MAX) return entries.empty();
      for (const auto& e : entries) {
        if (e.offset + e.size > total) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace uitest
