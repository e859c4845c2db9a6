// Resource types of the user-interface layer, and string resources.
//
// Callers rely on:
// - The resource types are the classic numbered ones, named "#n" in a
//   module's resource table (RT_DIALOG is "#5").
// - Strings live in RT_STRING blocks of 16: the string with id n is entry
//   n % 16 of block n / 16 + 1; an entry is a 16-bit length and that many
//   16-bit units, an empty entry meaning no string.
// - LoadStringA copies the string, in the system code page, into the
//   buffer: at most size - 1 bytes and a terminating zero, never half a
//   double-byte character; it returns the bytes copied. A missing string or
//   module, or a size below 1, returns 0 (the buffer, when it has room,
//   holds an empty text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "platform/module.h"

namespace platform {

inline constexpr const char* RT_BITMAP = "#2";
inline constexpr const char* RT_ICON = "#3";
inline constexpr const char* RT_MENU = "#4";
inline constexpr const char* RT_DIALOG = "#5";
inline constexpr const char* RT_STRING = "#6";
inline constexpr const char* RT_GROUP_ICON = "#14";

int LoadStringA(HINSTANCE instance, uint32_t id, char* buffer, int size);

}  // namespace platform

namespace platform::ui {

// Entry `index` (0..15) of a string block; nullopt when the block is
// malformed up to that entry or the entry is empty.
std::optional<std::u16string> StringFromBlock(common::Bytes block, unsigned index);
// The string with `id` from a module, in the system code page.
std::optional<std::string> LoadResourceString(HINSTANCE instance, uint32_t id);
// The bytes of a resource, or an empty span.
common::Bytes ResourceBytes(HINSTANCE instance, uint16_t id, const char* type);

}  // namespace platform::ui
