/*
 * Implements counted-string helpers over UNICODE_STRING and ANSI_STRING. Length and MaximumLength
 * count bytes, Buffer need not be terminated, and a trailing zero is written only when
 * MaximumLength leaves room for it. Conversions map each 16-bit unit to one byte, turning units
 * above 0xFF into '?', and widen bytes by zero extension. The allocating conversions take pool
 * memory under kRtlTag, and RtlFreeAnsiString or RtlFreeUnicodeString releases it. KernelFault is
 * the fatal-error path that the pool code calls.
 */
#include "platform/kernel/ntdef.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/pool.h"
#include "platform/log.h"

namespace platform::kernel {

namespace {

// Tag on the buffers that the allocating conversions below take from the pool.
constexpr ULONG kRtlTag = PoolTag("Rtl ");

// Counts 16-bit units up to the first zero unit; the text must be terminated.
size_t WideLength(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Folds only ASCII a-z to upper case; every other unit, including accented letters, compares as it
// is.
WCHAR FoldWide(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

}  // namespace

void KernelFault(const char* format, ...) {
  // Messages longer than the buffer are cut short by vsnprintf rather than overrunning it.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "kernel: %s\n", text);
  std::fflush(stderr);
  QZ_LOG("kernel", "fault: %s", text);
  // Never returns, so callers can treat a fault as the end of the current path.
  std::abort();
}

void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source) {
  if (source == nullptr) {
    *destination = UNICODE_STRING{0, 0, nullptr};
    return;
  }
  size_t bytes = WideLength(source) * 2;
  // Caps the length at 0xFFFC so that MaximumLength, which is two bytes more, still fits in a
  // USHORT.
  if (bytes > 0xFFFC) bytes = 0xFFFC;
  destination->Length = static_cast<USHORT>(bytes);
  destination->MaximumLength = static_cast<USHORT>(bytes + 2);
  // The string aliases the caller's text with no copy, so the text must outlive it; for "abc",
  // Length is 6 and MaximumLength is 8.
  destination->Buffer = const_cast<WCHAR*>(source);
}

void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
  if (source == nullptr || source->Buffer == nullptr) {
    // A null source empties the destination by length only; its buffer and capacity stay
    // untouched.
    destination->Length = 0;
    return;
  }
  USHORT n = source->Length < destination->MaximumLength ? source->Length : destination->MaximumLength;
  // Rounds down to whole units; with source Length 10 and destination MaximumLength 8, 8 bytes are
  // copied and no terminator fits.
  n = static_cast<USHORT>(n & ~1u);
  std::memmove(destination->Buffer, source->Buffer, n);
  destination->Length = n;
  if (n + 2 <= destination->MaximumLength) destination->Buffer[n / 2] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
  if (source == nullptr || source->Length == 0) return STATUS_SUCCESS;
  // Adds in 32 bits so that two lengths near 0xFFFF cannot wrap before the capacity check.
  uint32_t total = static_cast<uint32_t>(destination->Length) + source->Length;
  // On failure the destination is left exactly as it was.
  if (total > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memmove(reinterpret_cast<char*>(destination->Buffer) + destination->Length, source->Buffer, source->Length);
  destination->Length = static_cast<USHORT>(total);
  // Length 6 plus 4 gives 10 bytes; with MaximumLength 12, the zero goes at unit index 5.
  if (total + 2 <= destination->MaximumLength) destination->Buffer[total / 2] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS RtlAppendUnicodeToString(UNICODE_STRING* destination, const WCHAR* source) {
  if (source == nullptr) return STATUS_SUCCESS;
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, source);
  return RtlAppendUnicodeStringToString(destination, &s);
}

LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive) {
  size_t na = a->Length / 2;
  size_t nb = b->Length / 2;
  for (size_t i = 0; i < na && i < nb; ++i) {
    WCHAR x = a->Buffer[i];
    WCHAR y = b->Buffer[i];
    if (caseInsensitive) {
      x = FoldWide(x);
      y = FoldWide(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive) {
  return a->Length == b->Length && RtlCompareUnicodeString(a, b, caseInsensitive) == 0;
}

NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, UNICODE_STRING* string) {
  // A zero base means decimal; any base other than 2, 8, 10 or 16 is rejected.
  if (base == 0) base = 10;
  if (base != 2 && base != 8 && base != 10 && base != 16) return STATUS_INVALID_PARAMETER;
  // Digits are gathered least significant first and then reversed; 32 binary digits is the most a
  // ULONG needs, so 40 is enough.
  char digits[40];
  int n = 0;
  do {
    ULONG d = value % base;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    value /= base;
  } while (value != 0);
  // Checked before any write, so on overflow the string keeps its old contents; 255 in base 16
  // needs "FF", 4 bytes.
  if (static_cast<uint32_t>(n) * 2 > string->MaximumLength) return STATUS_BUFFER_OVERFLOW;
  for (int i = 0; i < n; ++i) string->Buffer[i] = static_cast<WCHAR>(digits[n - 1 - i]);
  string->Length = static_cast<USHORT>(n * 2);
  if (string->Length + 2 <= string->MaximumLength) string->Buffer[n] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToInteger(const UNICODE_STRING* string, ULONG base, ULONG* value) {
  size_t n = string->Length / 2;
  size_t i = 0;
  while (i < n && string->Buffer[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (string->Buffer[i] == u'-' || string->Buffer[i] == u'+')) {
    negative = string->Buffer[i] == u'-';
    ++i;
  }
  if (base == 0) {
    base = 10;
    // A 0x, 0o or 0b prefix (any case) selects the base only when the caller passed 0; "-0x1A"
    // gives base 16, the digits 1A, 26, and a negated result of 0xFFFFFFE6.
    if (i + 1 < n && string->Buffer[i] == u'0') {
      WCHAR p = FoldWide(string->Buffer[i + 1]);
      if (p == u'X') base = 16, i += 2;
      else if (p == u'O') base = 8, i += 2;
      else if (p == u'B') base = 2, i += 2;
    }
  }
  if (base != 2 && base != 8 && base != 10 && base != 16) return STATUS_INVALID_PARAMETER;
  ULONG v = 0;
  for (; i < n; ++i) {
    WCHAR c = FoldWide(string->Buffer[i]);
    ULONG d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else break;
    if (d >= base) break;
    v = v * base + d;
  }
  *value = negative ? static_cast<ULONG>(0u - v) : v;
  return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(ANSI_STRING* destination, const UNICODE_STRING* source,
                                      BOOLEAN allocateDestination) {
  size_t n = source->Length / 2;
  if (allocateDestination) {
    // The allocation adds one byte for a terminator, so the whole size has to fit in a USHORT.
    if (n + 1 > 0xFFFF) return STATUS_INVALID_PARAMETER;
    destination->Buffer = static_cast<char*>(ExAllocatePoolWithTag(PagedPool, n + 1, kRtlTag));
    if (destination->Buffer == nullptr) return STATUS_NO_MEMORY;
    destination->MaximumLength = static_cast<USHORT>(n + 1);
  } else if (n > destination->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  for (size_t i = 0; i < n; ++i) {
    WCHAR c = source->Buffer[i];
    destination->Buffer[i] = c > 0xFF ? '?' : static_cast<char>(c);
  }
  destination->Length = static_cast<USHORT>(n);
  if (n < destination->MaximumLength) destination->Buffer[n] = '\0';
  return STATUS_SUCCESS;
}

NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocateDestination) {
  size_t n = source->Length;
  // The limit holds in both modes, since Length and MaximumLength must stay within a USHORT.
  if (n * 2 + 2 > 0xFFFF) return STATUS_INVALID_PARAMETER;
  if (allocateDestination) {
    destination->Buffer = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, n * 2 + 2, kRtlTag));
    if (destination->Buffer == nullptr) return STATUS_NO_MEMORY;
    destination->MaximumLength = static_cast<USHORT>(n * 2 + 2);
  } else if (n * 2 > destination->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  // Casting through uint8_t stops bytes above 0x7F from sign-extending into units such as 0xFFxx.
  for (size_t i = 0; i < n; ++i) destination->Buffer[i] = static_cast<uint8_t>(source->Buffer[i]);
  destination->Length = static_cast<USHORT>(n * 2);
  if (n * 2 + 2 <= destination->MaximumLength) destination->Buffer[n] = 0;
  return STATUS_SUCCESS;
}

void RtlFreeAnsiString(ANSI_STRING* string) {
  if (string->Buffer != nullptr) ExFreePool(string->Buffer);
  *string = ANSI_STRING{0, 0, nullptr};
}

void RtlFreeUnicodeString(UNICODE_STRING* string) {
  if (string->Buffer != nullptr) ExFreePool(string->Buffer);
  *string = UNICODE_STRING{0, 0, nullptr};
}

std::string Narrow(const UNICODE_STRING* string) {
  if (string == nullptr || string->Buffer == nullptr) return {};
  // Length is halved because it counts bytes, not units.
  return Narrow(std::u16string_view(string->Buffer, string->Length / 2));
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each unit becomes one byte, and units above 0xFF become '?', as in
  // RtlUnicodeStringToAnsiString.
  for (char16_t c : text) out += c > 0xFF ? '?' : static_cast<char>(c);
  return out;
}

std::u16string Widen(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Zero-extends each byte, so Narrow gives back the original text for any input whose units are
  // all at most 0xFF.
  for (char c : text) out += static_cast<char16_t>(static_cast<uint8_t>(c));
  return out;
}

}  // namespace platform::kernel
