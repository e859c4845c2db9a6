/*
 * Works out the ANSI code page and converts text between it, UTF-16 and UTF-8. GetACP returns a
 * code page set through hooks::SetAnsiCodePage if there is one; otherwise it reads the registry
 * setting once and caches it. Code page 1252 is converted with a built-in table for the bytes 0x80
 * to 0x9F. Every other code page goes through iconv under the name "CP<number>". When iconv does
 * not know that name, the converters fall back to ASCII or to the 1252 table. IsDBCSLeadByte and
 * AnsiCharLength use the same current code page to step over double-byte characters.
 */
#include "platform/ui/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/registry.h"

namespace platform {

namespace {

// A code page set by hooks::SetAnsiCodePage; 0 means no override, and GetACP then uses the
// registry setting.
std::atomic<uint32_t> g_override{0};
std::atomic<uint32_t> g_setting{0};  // 0: not read yet

constexpr uint32_t kDefaultCodePage = 1252;

// The root's "ACP" setting: a text of decimal digits (its NUL, when stored,
// ends it); anything else, or no value, is the default.
uint32_t ReadAnsiCodePageSetting() {
  HKEY key = nullptr;
  // A missing key, or one that cannot be opened, gives 1252 without looking further.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Nls\\CodePage", 0, KEY_QUERY_VALUE,
                    &key) != 0) {
    return kDefaultCodePage;
  }
  uint8_t text[16] = {};
  // Asking for one byte less than the buffer keeps a zero after any stored text, so the digit loop
  // below always stops inside the buffer.
  uint32_t size = sizeof text - 1, type = REG_NONE;
  const LONG rc = RegQueryValueExA(key, "ACP", nullptr, &type, text, &size);
  RegCloseKey(key);
  if (rc != 0 || type != REG_SZ) return kDefaultCodePage;
  uint32_t cp = 0;
  uint32_t i = 0;
  for (; i < size && text[i] != 0; ++i) {
    // Checking cp > 6553 before multiplying keeps the value at most 6553 * 10 + 9 = 65539, so it
    // cannot wrap. For "65536", cp is 6553 before the last digit and becomes 65536, which the
    // range check below then rejects.
    if (text[i] < '0' || text[i] > '9' || cp > 6553) return kDefaultCodePage;
    cp = cp * 10 + (text[i] - '0');
  }
  // An empty text, "0", or a value above 65535 gives 1252. For "1252" plus its NUL (size 5), the
  // loop stops at the NUL and returns 1252.
  return (i == 0 || cp == 0 || cp > 65535) ? kDefaultCodePage : cp;
}

}  // namespace

uint32_t GetACP() {
  const uint32_t o = g_override.load(std::memory_order_relaxed);
  if (o != 0) return o;
  uint32_t cp = g_setting.load(std::memory_order_acquire);
  // Two threads may both find 0 here and both read the registry; each then stores its own result.
  if (cp == 0) {
    cp = ReadAnsiCodePageSetting();
    g_setting.store(cp, std::memory_order_release);
  }
  return cp;
}

bool IsDBCSLeadByte(uint8_t byte) { return ui::IsLeadByteOf(GetACP(), byte); }

namespace hooks {
void SetAnsiCodePage(uint32_t codePage) {
  g_override.store(codePage, std::memory_order_relaxed);
  // Clearing the override also drops the cached setting, so the next GetACP reads the registry
  // again.
  if (codePage == 0) g_setting.store(0, std::memory_order_release);
}
}  // namespace hooks

}  // namespace platform

namespace platform::ui {

namespace {

// Code page 1252 from 0x80 to 0x9F; the five unassigned bytes keep their
// own value, as Windows maps them.
constexpr char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 to 0xFF map to the same code point; only 0x80 to 0x9F use the
// table.
char16_t Unicode1252(uint8_t b) { return (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : b; }

// The reverse of Unicode1252: a linear search of the 32 table entries. It returns -1 when 1252 has
// no byte for the unit, and callers then write '?'.
int Byte1252(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == u) return 0x80 + i;
  }
  return -1;
}

// Standard UTF-8 encoding in one to four bytes. For example, 0x20AC gives E2 82 AC: 0xE0 | 2, then
// 0x80 | 0x02, then 0x80 | 0x2C.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Converts through iconv; an input unit that cannot be converted (`unit`
// bytes) becomes `replacement`. False when iconv knows neither side.
bool Convert(const char* to, const char* from, const char* in, size_t inLeft, size_t unit, std::string_view replacement,
             std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes per input byte plus 16 is a buffer size. If it is ever not enough, iconv
  // reports E2BIG and the loop flushes the buffer and continues.
  std::vector<char> buffer(inLeft * 4 + 16);
  char* src = const_cast<char*>(in);
  while (inLeft > 0) {
    char* dst = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    // Whatever was converted before success, a full buffer or an error is kept before the next
    // step is decided. Output is appended, so `out` is never cleared here.
    out->append(buffer.data(), dst);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or incomplete unit: replace it and go on.
    const size_t skip = inLeft < unit ? inLeft : unit;
    src += skip;
    inLeft -= skip;
    out->append(replacement);
  }
  iconv_close(cd);
  return true;
}

// For example, 932 becomes "CP932". Sixteen bytes hold "CP" plus any 32-bit decimal number and the
// NUL.
std::string IconvName(uint32_t codePage) {
  char name[16];
  std::snprintf(name, sizeof name, "CP%u", codePage);
  return name;
}

}  // namespace

// Double-byte lead-byte ranges for the listed code pages. For any other code page no byte is a
// lead byte, so every character is one byte.
bool IsLeadByteOf(uint32_t codePage, uint8_t byte) {
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

size_t AnsiCharLength(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  // A lead byte counts as two bytes only when a second byte follows it. A lead byte in the last
  // position counts as one byte.
  if (at + 1 < text.size() && IsDBCSLeadByte(static_cast<uint8_t>(text[at]))) return 2;
  return 1;
}

std::string AnsiFromUtf16(std::u16string_view text) {
  std::string out;
  const uint32_t cp = GetACP();
  // 1252 skips iconv: each UTF-16 unit becomes one byte, or '?' when 1252 has no byte for it.
  if (cp == 1252) {
    out.reserve(text.size());
    for (char16_t u : text) {
      const int b = Byte1252(u);
      out.push_back(b >= 0 ? static_cast<char>(b) : '?');
    }
    return out;
  }
  // Builds UTF-16LE bytes by hand so iconv gets a fixed byte order whatever the host's byte order.
  std::vector<char> le;
  le.reserve(text.size() * 2);
  for (char16_t u : text) {
    le.push_back(static_cast<char>(u & 0xFF));
    le.push_back(static_cast<char>(u >> 8));
  }
  // A unit of 2 means each UTF-16 unit iconv rejects, such as a lone surrogate, becomes a single
  // '?'.
  if (!Convert(IconvName(cp).c_str(), "UTF-16LE", le.data(), le.size(), 2, "?", &out)) {
    out.clear();
    // When iconv does not know the code page, ASCII passes through and every other unit becomes
    // '?'.
    for (char16_t u : text) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
  }
  return out;
}

std::string Utf8FromAnsi(std::string_view text) {
  std::string out;
  const uint32_t cp = GetACP();
  // Each byte iconv rejects is replaced with the given sequence. A 1252 code page, or one iconv
  // does not know, goes to the table below instead.
  if (cp != 1252 && Convert("UTF-8", IconvName(cp).c_str(), text.data(), text.size(), 1, "\xEF\xBF\xBD", &out)) {
    return out;
  }
  out.clear();
  for (char c : text) AppendUtf8(&out, Unicode1252(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace platform::ui
