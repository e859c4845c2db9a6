/*
 * Reads raw resource bytes and pulls strings out of RT_STRING blocks. String id n lives in block
 * n/16+1 at slot n%16, and each slot is a 16-bit length followed by that many UTF-16 units.
 * LoadResourceString finds the block and converts the slot to ANSI. LoadStringA then copies the
 * result into the caller's buffer, cut at a whole character.
 */
#include "platform/ui/resource.h"

#include <cstring>

#include "platform/ui/codepage.h"

namespace platform::ui {

common::Bytes ResourceBytes(HINSTANCE instance, uint16_t id, const char* type) {
  HRSRC r = FindResourceA(instance, id, type);
  if (r == nullptr) return {};
  const void* data = LockResource(LoadResource(instance, r));
  const uint32_t size = SizeofResource(instance, r);
  if (data == nullptr || size == 0) return {};
  return common::Bytes(static_cast<const uint8_t*>(data), size);
}

// Skips the `index` earlier slots by their own lengths; index 2, for example, skips slots 0 and 1.
// A block too short for the walk leaves the cursor not ok, and an empty slot is treated as absent
// too.
std::optional<std::u16string> StringFromBlock(common::Bytes block, unsigned index) {
  if (index > 15) return std::nullopt;
  common::ByteCursor c(block);
  for (unsigned i = 0; i < index; ++i) c.Skip(2 * static_cast<size_t>(c.U16()));
  const uint16_t length = c.U16();
  common::Bytes units = c.Span(2 * static_cast<size_t>(length));
  if (!c.ok() || length == 0) return std::nullopt;
  std::u16string out(length, u'\0');
  for (uint16_t i = 0; i < length; ++i) out[i] = common::LoadLe16(common::First<2>(units, 2 * i));
  return out;
}

std::optional<std::string> LoadResourceString(HINSTANCE instance, uint32_t id) {
  if (id > 0xFFFF) return std::nullopt;
  // Example: id 35 is in block 3 (35/16+1), slot 3 (35%16).
  common::Bytes block = ResourceBytes(instance, static_cast<uint16_t>(id / 16 + 1), RT_STRING);
  auto text = StringFromBlock(block, id % 16);
  if (!text) return std::nullopt;
  return AnsiFromUtf16(*text);
}

}  // namespace platform::ui

namespace platform {

int LoadStringA(HINSTANCE instance, uint32_t id, char* buffer, int size) {
  // Past this check the buffer holds a terminated string on every path, so a failed lookup still
  // leaves it empty.
  if (buffer == nullptr || size < 1) return 0;
  buffer[0] = '\0';
  auto text = ui::LoadResourceString(instance, id);
  if (!text) return 0;
  // Whole characters only, up to size - 1 bytes.
  const size_t room = static_cast<size_t>(size) - 1;
  // Stops before the first character that would pass room, so a multibyte character is never
  // split. With size 4, room is 3; a two-byte character at offset 2 would end at 4 > 3, so only 2
  // bytes are copied.
  size_t n = 0;
  while (n < text->size()) {
    const size_t len = ui::AnsiCharLength(*text, n);
    if (n + len > room) break;
    n += len;
  }
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace platform
