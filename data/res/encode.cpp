/*
 * Turns a parsed Script into binary resources (strings, menus, dialogs, bitmaps and icons),
 * writing little-endian 16-bit units and UTF-16 text. Compile drives the whole path, calling one
 * encoder per kind and reading picture files or the standard output of generator programs. It
 * checks that the layer's own parsers accept every bitmap and icon image, and returns the
 * resources sorted by type and id. Errors are thrown as ScriptError, and picture errors get their
 * script line put in front.
 */
#include "data/res/encode.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/bytes.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/dib.h"
#include "platform/ui/menutemplate.h"
#include "platform/ui/resource.h"

extern char** environ;

namespace qzres {

namespace {

using common::AppendLe16;
using common::AppendLe32;

// Writes UTF-16LE units followed by a zero terminator; Utf16 throws on malformed input.
void PutText(std::vector<uint8_t>& b, const std::string& utf8) {
  for (char16_t u : Utf16(utf8)) AppendLe16(b, u);
  AppendLe16(b, 0);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScriptError("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a generator and takes its standard output.
std::vector<uint8_t> RunProgram(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw ScriptError("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and both original descriptors are closed in
  // the child, so its stdout is its only copy of the write end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH when the name has no slash, which fits the bare program names the
  // parser keeps.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end right after spawning; otherwise read would never see end of
  // file when the child exits.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    throw ScriptError("cannot run " + argv[0]);
  }
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  // Reads until end of file or a read error, then reaps the child. A child that exits non-zero or
  // dies on a signal makes the call throw, and the output is dropped.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw ScriptError(argv[0] + " failed");
  return out;
}

void EncodeItems(std::vector<uint8_t>& b, const std::vector<MenuNode>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuNode& n = items[i];
    const bool last = i + 1 == items.size();
    // Each level of the tree marks only its last item with MF_END. Popups carry no id, and their
    // children are encoded recursively right after their text.
    AppendLe16(b, n.flags | (last ? platform::MF_END : 0));
    if ((n.flags & platform::MF_POPUP) == 0) AppendLe16(b, n.id);
    PutText(b, n.text);
    if ((n.flags & platform::MF_POPUP) != 0) EncodeItems(b, n.items);
  }
}

uint16_t ClassOrdinal(const std::string& name) {
  // The predefined classes have ordinals 0x80 to 0x85 and names are compared case-insensitively. A
  // result of 0 means the class is written out as text.
  for (uint16_t o = 0x80; o <= 0x85; ++o) {
    if (strcasecmp(name.c_str(), platform::ui::ControlClassName(o)) == 0) return o;
  }
  return 0;
}

}  // namespace

std::u16string Utf16(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
    // three. A stray continuation byte, or a lead of 0xF8 and above, throws.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) throw ScriptError("a text that is not UTF-8");
    // 0x3F >> extra keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07.
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) {
        throw ScriptError("a text that is not UTF-8");
      }
      cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    i += extra + 1;
    // Above U+FFFF a code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // Only a high surrogate directly followed by a low one is combined. A lone surrogate falls
    // through and is written in the three-byte form.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::map<uint16_t, std::vector<uint8_t>> EncodeStrings(const std::map<uint16_t, std::string>& strings) {
  std::map<uint16_t, std::vector<std::u16string>> blocks;
  for (const auto& [id, text] : strings) {
    // A block holds 16 consecutive ids: id 35 goes to block 3, slot 3. Every block is padded to 16
    // entries, so unused slots encode as a zero length.
    auto& block = blocks[static_cast<uint16_t>(id / 16 + 1)];
    block.resize(16);
    block[id % 16] = Utf16(text);
    if (block[id % 16].size() > 0xFFFF) throw ScriptError("string " + std::to_string(id) + " is too long");
  }
  std::map<uint16_t, std::vector<uint8_t>> out;
  for (const auto& [blockId, entries] : blocks) {
    std::vector<uint8_t> b;
    for (const auto& e : entries) {
      // Each entry is its length in units followed by the units, with no terminator. The 0xFFFF
      // check above keeps the length within 16 bits.
      AppendLe16(b, static_cast<uint32_t>(e.size()));
      for (char16_t u : e) AppendLe16(b, u);
    }
    out.emplace(blockId, std::move(b));
  }
  return out;
}

std::vector<uint8_t> EncodeMenu(const std::vector<MenuNode>& items) {
  std::vector<uint8_t> b;
  // Two zero words form the menu header before the items.
  AppendLe16(b, 0);
  AppendLe16(b, 0);
  EncodeItems(b, items);
  return b;
}

std::vector<uint8_t> EncodeDialog(const DialogSpec& d) {
  std::vector<uint8_t> b;
  AppendLe32(b, d.style);
  AppendLe32(b, d.exStyle);
  // The control count takes 16 bits; the parser rejects more than 65535 controls.
  AppendLe16(b, static_cast<uint32_t>(d.controls.size()));
  for (int16_t v : {d.x, d.y, d.cx, d.cy}) AppendLe16(b, static_cast<uint16_t>(v));
  // The menu is written as 0xFFFF plus its id, or as a single zero word for none. The class is
  // written the same way, as a zero word or as text.
  if (d.hasMenu) {
    AppendLe16(b, 0xFFFF);
    AppendLe16(b, d.menuId);
  } else {
    AppendLe16(b, 0);
  }
  if (d.className.empty()) {
    AppendLe16(b, 0);
  } else {
    PutText(b, d.className);
  }
  PutText(b, d.caption);
  // The font fields appear only when DS_SETFONT is in the style, and the parser adds that bit
  // whenever FONT is given.
  if ((d.style & platform::DS_SETFONT) != 0) {
    AppendLe16(b, d.pointSize);
    PutText(b, d.face);
  }
  // Each control starts on a 4-byte boundary, counted from the start of the template.
  for (const ControlSpec& c : d.controls) {
    while (b.size() % 4 != 0) b.push_back(0);
    AppendLe32(b, c.style);
    AppendLe32(b, c.exStyle);
    for (int16_t v : {c.x, c.y, c.cx, c.cy}) AppendLe16(b, static_cast<uint16_t>(v));
    AppendLe16(b, c.id);
    if (const uint16_t ordinal = ClassOrdinal(c.className)) {
      AppendLe16(b, 0xFFFF);
      AppendLe16(b, ordinal);
    } else {
      PutText(b, c.className);
    }
    // The title is either a resource ordinal (an ICON control's icon id) or text.
    if (c.titleOrdinal) {
      AppendLe16(b, 0xFFFF);
      AppendLe16(b, c.titleId);
    } else {
      PutText(b, c.text);
    }
    AppendLe16(b, 0);  // no creation data
  }
  return b;
}

std::vector<uint8_t> DibFromBmpFile(const std::vector<uint8_t>& file) {
  const common::Bytes f(file);
  uint32_t bitsAt = 0, headerSize = 0, used = 0;
  uint16_t bits = 0;
  // The offsets come from the file header and the info header: the pixel offset at 10, the header
  // size at 14, the bit count at 28 and the palette entries used at 46.
  if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M' || !common::LoadLe32At(f, 10, &bitsAt) ||
      !common::LoadLe32At(f, 14, &headerSize) || !common::LoadLe16At(f, 14 + 14, &bits) ||
      !common::LoadLe32At(f, 14 + 32, &used)) {
    throw ScriptError("not a bitmap file");
  }
  // The header and colour table, then the rows from where the file puts them.
  const size_t table = bits <= 8 ? (used != 0 ? used : (1u << bits)) : used;
  const size_t headEnd = 14 + static_cast<size_t>(headerSize) + table * 4;
  if (headerSize < 40 || headEnd > file.size() || bitsAt < headEnd || bitsAt > file.size()) {
    throw ScriptError("a bitmap file with a broken header");
  }
  // The DIB is the info header and palette followed by the rows from bitsAt, so any gap before the
  // rows is dropped.
  std::vector<uint8_t> dib(file.begin() + 14, file.begin() + static_cast<std::ptrdiff_t>(headEnd));
  dib.insert(dib.end(), file.begin() + bitsAt, file.end());
  platform::ui::Surface check;
  // The parse only validates; the decoded surface is thrown away.
  if (!platform::ui::ParseDib(dib, &check)) {
    throw ScriptError("a bitmap the layer cannot read (1, 4, 8, 24 or 32 bits, uncompressed)");
  }
  return dib;
}

std::vector<IconImage> ImagesFromIcoFile(const std::vector<uint8_t>& file) {
  common::ByteCursor c(file);
  const uint16_t reserved = c.U16(), type = c.U16(), count = c.U16();
  if (!c.ok() || reserved != 0 || type != 1 || count == 0) throw ScriptError("not an icon file");
  std::vector<IconImage> images;
  for (uint16_t i = 0; i < count; ++i) {
    // Each 16-byte directory entry contributes only the image's byte count and offset, and the
    // range check keeps the copy inside the file.
    c.Skip(8);  // sizes, colours, planes, depth: taken from the image itself
    const uint32_t size = c.U32(), at = c.U32();
    if (!c.ok() || !common::Within(file.size(), at, size)) throw ScriptError("a broken icon file");
    IconImage img;
    img.bytes.assign(file.begin() + at, file.begin() + at + size);
    platform::ui::Surface colour;
    std::vector<uint8_t> mask;
    if (!platform::ui::ParseIconImage(img.bytes, &colour, &mask)) {
      throw ScriptError("an icon image the layer cannot read (PNG images are not taken)");
    }
    img.width = colour.width();
    img.height = colour.height();
    uint16_t depth = 0;
    // The bit count is read from offset 14 of the image, the bit-count field of its info header.
    common::LoadLe16At(img.bytes, 14, &depth);
    img.bitCount = depth;
    images.push_back(std::move(img));
  }
  return images;
}

std::vector<uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
  std::vector<uint8_t> b;
  AppendLe16(b, 0);
  AppendLe16(b, 1);
  AppendLe16(b, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& img = images[i];
    // Group entries match the .ico directory, except that the last field is the 16-bit id of the
    // RT_ICON resource, numbered firstId, firstId + 1 and so on. Sizes of 256 and above are
    // written as 0.
    b.push_back(static_cast<uint8_t>(img.width >= 256 ? 0 : img.width));
    b.push_back(static_cast<uint8_t>(img.height >= 256 ? 0 : img.height));
    b.push_back(0);  // colour count
    b.push_back(0);
    AppendLe16(b, 1);
    AppendLe16(b, img.bitCount);
    AppendLe32(b, static_cast<uint32_t>(img.bytes.size()));
    AppendLe16(b, static_cast<uint32_t>(firstId + i));
  }
  return b;
}

std::vector<platform::ResourceDirInput> Compile(const Script& script, const Options& options) {
  std::vector<platform::ResourceDirInput> out;
  std::map<uint16_t, std::string> strings = script.strings;
  // The ids variant replaces every text by S and its id, so id 12 becomes S12. The 8-byte buffer
  // fits S65535 with its terminator.
  if (options.ids) {
    for (auto& [id, text] : strings) {
      char ids[8];
      std::snprintf(ids, sizeof ids, "S%u", static_cast<unsigned>(id));
      text.assign(ids);
    }
  }
  for (auto& [block, bytes] : EncodeStrings(strings)) {
    out.push_back({platform::RT_STRING, block, std::move(bytes)});
  }
  for (const auto& [id, items] : script.menus) out.push_back({platform::RT_MENU, id, EncodeMenu(items)});
  for (const auto& d : script.dialogs) out.push_back({platform::RT_DIALOG, d.id, EncodeDialog(d)});
  // Icon image ids are numbered from 1 across every icon of the script, so RT_ICON ids never
  // repeat between groups.
  uint32_t nextImage = 1;
  for (const auto& p : script.pictures) {
    std::vector<uint8_t> bytes;
    try {
      bytes = p.program.empty() ? ReadFile(p.file) : RunProgram(p.program);
      if (!p.icon) {
        out.push_back({platform::RT_BITMAP, p.id, DibFromBmpFile(bytes)});
        continue;
      }
      std::vector<IconImage> images = ImagesFromIcoFile(bytes);
      // The check keeps the last id within 16 bits: with nextImage at 65535 and two images, 65537
      // exceeds 0x10000 and throws.
      if (nextImage + images.size() > 0x10000) throw ScriptError("too many icon images");
      out.push_back({platform::RT_GROUP_ICON, p.id, EncodeIconGroup(images, static_cast<uint16_t>(nextImage))});
      for (auto& img : images) {
        out.push_back({platform::RT_ICON, static_cast<uint16_t>(nextImage++), std::move(img.bytes)});
      }
    } catch (const ScriptError& e) {
      throw ScriptError("line " + std::to_string(p.line) + ": " + e.what());
    }
  }
  // The stable sort keeps entries with the same type and id in the order they were produced.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.type != b.type ? a.type < b.type : a.id < b.id; });
  return out;
}

}  // namespace qzres
