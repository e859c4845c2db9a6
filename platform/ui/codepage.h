// The ANSI code page: lead bytes and the conversions the layer needs.
//
// Callers rely on:
// - Programs' text is ANSI in the system's code page, the root's setting
//   HKLM "System\CurrentControlSet\Control\Nls\CodePage" "ACP" (1252 when
//   it is missing or not a number), read at the first call and kept for
//   the process's life.
// - IsDBCSLeadByte is true only for the lead bytes of a double-byte code
//   page (932: 0x81-0x9F and 0xE0-0xFC; 936, 949 and 950: 0x81-0xFE); never
//   for 1252 or other single-byte pages.
// - Text becomes UTF-8 only to be drawn, and resource texts (stored as
//   16-bit units) become ANSI when loaded; a character the other side lacks
//   becomes '?' (ANSI) or U+FFFD (UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

uint32_t GetACP();
bool IsDBCSLeadByte(uint8_t byte);

namespace hooks {
// Makes GetACP answer `codePage`; 0 goes back to the root's setting, read
// again at the next call.
void SetAnsiCodePage(uint32_t codePage);
}  // namespace hooks

}  // namespace platform

namespace platform::ui {

bool IsLeadByteOf(uint32_t codePage, uint8_t byte);
// Bytes of the character at `at` in the system code page: 2 for a lead byte
// followed by another byte, else 1 (0 at the end).
size_t AnsiCharLength(std::string_view text, size_t at);
std::string AnsiFromUtf16(std::u16string_view text);
std::string Utf8FromAnsi(std::string_view text);

}  // namespace platform::ui
