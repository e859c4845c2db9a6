// Test support for the user-interface layer: byte builders written from the
// formats' descriptions, independent of the parsers under test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialogtemplate.h"
#include "platform/ui/menutemplate.h"
#include "testsupport/bytes.h"

namespace uitest {

using testsupport::AppendLe16;
using testsupport::AppendLe32;

inline void PutText(std::vector<uint8_t>& b, const std::u16string& s) {
  for (char16_t c : s) AppendLe16(b, c);
  AppendLe16(b, 0);
}

// A BITMAPINFOHEADER DIB, bottom-up. `values` are given top row first: for
// 1, 4 and 8 bits palette indexes, for 24 bits 0x00RRGGBB. `heightSign` -1
// writes a top-down DIB.
inline std::vector<uint8_t> MakeDib(int w, int h, int bits, const std::vector<uint32_t>& palette,
                                    const std::vector<uint32_t>& values, int heightSign = 1, int storedHeight = 0,
                                    const std::vector<uint8_t>& tail = {}) {
  std::vector<uint8_t> b;
  AppendLe32(b, 40);
  AppendLe32(b, static_cast<uint32_t>(w));
  AppendLe32(b, static_cast<uint32_t>(heightSign * (storedHeight ? storedHeight : h)));
  AppendLe16(b, 1);
  AppendLe16(b, static_cast<uint32_t>(bits));
  AppendLe32(b, 0);  // BI_RGB
  AppendLe32(b, 0);
  AppendLe32(b, 2835);
  AppendLe32(b, 2835);
  AppendLe32(b, static_cast<uint32_t>(palette.size()));
  AppendLe32(b, 0);
  for (uint32_t c : palette) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(0);
  }
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  for (int k = 0; k < h; ++k) {
    const int y = heightSign > 0 ? h - 1 - k : k;  // stored row k shows picture row y
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = values[static_cast<size_t>(y) * w + x];
      switch (bits) {
        case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((v & 0xF) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        default:
          row[3 * x] = static_cast<uint8_t>(v);
          row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
          break;
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// An icon image: 24-bit colour `colours` (top row first) and the AND mask
// `mask` (1 = transparent), both stored bottom-up after a header of twice
// the height.
inline std::vector<uint8_t> MakeIconImage(int size, const std::vector<uint32_t>& colours,
                                          const std::vector<uint8_t>& mask) {
  std::vector<uint8_t> tail;
  const size_t stride = ((static_cast<size_t>(size) + 31) / 32) * 4;
  for (int k = 0; k < size; ++k) {
    const int y = size - 1 - k;
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < size; ++x) {
      if (mask[static_cast<size_t>(y) * size + x]) row[x / 8] |= static_cast<uint8_t>(1 << (7 - x % 8));
    }
    tail.insert(tail.end(), row.begin(), row.end());
  }
  return MakeDib(size, size, 24, {}, colours, 1, 2 * size, tail);
}

// An icon group of 24-bit images: (size, RT_ICON id) each.
inline std::vector<uint8_t> IconGroup(const std::vector<std::pair<int, uint16_t>>& images) {
  std::vector<uint8_t> g;
  AppendLe16(g, 0);
  AppendLe16(g, 1);
  AppendLe16(g, static_cast<uint16_t>(images.size()));
  for (auto [size, id] : images) {
    g.push_back(static_cast<uint8_t>(size));
    g.push_back(static_cast<uint8_t>(size));
    g.push_back(0);
    g.push_back(0);
    AppendLe16(g, 1);
    AppendLe16(g, 24);
    AppendLe32(g, 0);
    AppendLe16(g, id);
  }
  return g;
}

// Resource samples of the layouts, built field by field.
inline std::vector<uint8_t> StringBlock(const std::vector<std::u16string>& entries) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < 16; ++i) {
    const std::u16string s = i < entries.size() ? entries[i] : u"";
    AppendLe16(b, static_cast<uint32_t>(s.size()));
    for (char16_t c : s) AppendLe16(b, c);
  }
  return b;
}

constexpr uint32_t kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsPopup = 0x80000000;

// A dialog of three items: a button (class ordinal 0x80), an icon static
// (class 0x82, title ordinal 1059) and a tab control (class by name).
inline std::vector<uint8_t> SampleDialog() {
  std::vector<uint8_t> b;
  AppendLe32(b, kWsPopup | platform::DS_SETFONT);
  AppendLe32(b, 0x8);  // extended style
  AppendLe16(b, 3);
  AppendLe16(b, 10);
  AppendLe16(b, 20);
  AppendLe16(b, 300);
  AppendLe16(b, static_cast<uint16_t>(-5));
  AppendLe16(b, 0xFFFF);  // menu ordinal 7
  AppendLe16(b, 7);
  PutText(b, u"MyClass");
  PutText(b, u"Caf\u00e9");
  AppendLe16(b, 9);
  PutText(b, u"MS Sans Serif");
  auto item = [&](uint32_t style, int16_t x, uint16_t id) {
    while (b.size() % 4) b.push_back(0);
    AppendLe32(b, style);
    AppendLe32(b, 0);
    AppendLe16(b, static_cast<uint16_t>(x));
    AppendLe16(b, 2);
    AppendLe16(b, 50);
    AppendLe16(b, 14);
    AppendLe16(b, id);
  };
  item(kWsChild | kWsVisible | 1, 4, 1);
  AppendLe16(b, 0xFFFF);
  AppendLe16(b, 0x80);
  PutText(b, u"OK");
  AppendLe16(b, 0);
  item(kWsChild | 3, 60, 1180);
  AppendLe16(b, 0xFFFF);
  AppendLe16(b, 0x82);
  AppendLe16(b, 0xFFFF);
  AppendLe16(b, 1059);
  AppendLe16(b, 2);  // two bytes of creation data
  b.push_back(0xAB);
  b.push_back(0xCD);
  item(kWsChild, 0, 1300);
  PutText(b, u"SysTabControl32");
  PutText(b, u"");
  AppendLe16(b, 0);
  return b;
}

inline void MenuItem(std::vector<uint8_t>& b, uint16_t flags, uint16_t id, const std::u16string& text) {
  AppendLe16(b, flags);
  if ((flags & platform::MF_POPUP) == 0) AppendLe16(b, id);
  PutText(b, text);
}

inline std::vector<uint8_t> SampleMenu() {
  std::vector<uint8_t> b;
  AppendLe16(b, 0);
  AppendLe16(b, 0);
  MenuItem(b, platform::MF_POPUP, 0, u"&File");
  MenuItem(b, 0, 100, u"&Open");
  MenuItem(b, 0, 0, u"");  // separator
  MenuItem(b, platform::MF_GRAYED | platform::MF_END, 101, u"E&xit");
  MenuItem(b, platform::MF_POPUP | platform::MF_END, 0, u"&Help");
  MenuItem(b, platform::MF_CHECKED | platform::MF_END, 200, u"&About");
  return b;
}

}  // namespace uitest
