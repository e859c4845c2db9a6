// Basic types of the kernel layer: status values, counted strings, large
// integers, and the abort used for driver faults.
//
// Callers (drivers, the USB layer, the kernel host) rely on:
// - NTSTATUS is a signed 32-bit value; NT_SUCCESS is "not negative". The
//   named values below are the ones this system uses, with their Windows
//   numbers.
// - UNICODE_STRING counts bytes (Length without a terminator, MaximumLength
//   the buffer's size); WCHAR is a 16-bit code unit. The Rtl string calls
//   never write past MaximumLength: a copy is cut there, an append that does
//   not fit fails with STATUS_BUFFER_TOO_SMALL and changes nothing.
// - ANSI_STRING is the narrow counterpart. RtlUnicodeStringToAnsiString maps
//   code units above 0xFF to '?'; with allocate set it takes the buffer from
//   the pool and RtlFreeAnsiString returns it.
// - KernelFault prints "kernel: <message>" on standard error and on the
//   debug channel and aborts the process: the layer is strict, a driver
//   fault ends the run where it happens instead of corrupting it later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handle.h"

namespace platform::kernel {

// Kernel handles (registry keys) are handles of the platform.
using platform::HANDLE;

using NTSTATUS = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using CCHAR = int8_t;
using BOOLEAN = uint8_t;
using WCHAR = char16_t;
using ULONG_PTR = uintptr_t;
using KIRQL = uint8_t;
using ACCESS_MASK = uint32_t;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }
constexpr NTSTATUS Status(uint32_t value) { return static_cast<NTSTATUS>(value); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
inline constexpr NTSTATUS STATUS_PENDING = 0x103;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = Status(0x80000005u);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = Status(0x80000011u);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = Status(0x8000001Au);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = Status(0xC0000001u);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = Status(0xC0000002u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = Status(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = Status(0xC000000Du);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = Status(0xC000000Eu);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = Status(0xC0000010u);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = Status(0xC0000016u);
inline constexpr NTSTATUS STATUS_NO_MEMORY = Status(0xC0000017u);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = Status(0xC0000022u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = Status(0xC0000023u);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = Status(0xC0000024u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = Status(0xC0000033u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = Status(0xC0000034u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = Status(0xC0000035u);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_SYNTAX_BAD = Status(0xC000003Bu);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = Status(0xC0000056u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = Status(0xC000009Au);
inline constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = Status(0xC000009Cu);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = Status(0xC000009Du);
inline constexpr NTSTATUS STATUS_PIPE_BUSY = Status(0xC00000AEu);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = Status(0xC00000BBu);
inline constexpr NTSTATUS STATUS_CANCELLED = Status(0xC0000120u);
inline constexpr NTSTATUS STATUS_REGISTRY_CORRUPT = Status(0xC000014Cu);
inline constexpr NTSTATUS STATUS_KEY_DELETED = Status(0xC000017Cu);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = Status(0xC0000184u);

union LARGE_INTEGER {
  struct {
    uint32_t LowPart;
    int32_t HighPart;
  } u;
  int64_t QuadPart;
};

struct UNICODE_STRING {
  USHORT Length;         // bytes, no terminator
  USHORT MaximumLength;  // bytes of Buffer
  WCHAR* Buffer;
};

struct ANSI_STRING {
  USHORT Length;
  USHORT MaximumLength;
  char* Buffer;
};

// A constant counted string over a literal: UNICODE_STRING s = RTL_CONSTANT(u"\\Device\\X").
template <size_t N>
UNICODE_STRING RTL_CONSTANT(const char16_t (&text)[N]) {
  return UNICODE_STRING{static_cast<USHORT>((N - 1) * 2), static_cast<USHORT>(N * 2), const_cast<WCHAR*>(text)};
}

void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);
void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source);
NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination, const UNICODE_STRING* source);
NTSTATUS RtlAppendUnicodeToString(UNICODE_STRING* destination, const WCHAR* source);
// Case-insensitive comparison folds ASCII letters only.
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive);
LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive);
// Decimal, hexadecimal (16), octal (8) or binary (2) digits; base 0 means 10.
NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, UNICODE_STRING* string);
NTSTATUS RtlUnicodeStringToInteger(const UNICODE_STRING* string, ULONG base, ULONG* value);
NTSTATUS RtlUnicodeStringToAnsiString(ANSI_STRING* destination, const UNICODE_STRING* source,
                                      BOOLEAN allocateDestination);
NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocateDestination);
void RtlFreeAnsiString(ANSI_STRING* string);
void RtlFreeUnicodeString(UNICODE_STRING* string);

inline void RtlZeroMemory(void* destination, size_t length) { __builtin_memset(destination, 0, length); }
inline void RtlCopyMemory(void* destination, const void* source, size_t length) {
  __builtin_memcpy(destination, source, length);
}
inline void RtlMoveMemory(void* destination, const void* source, size_t length) {
  __builtin_memmove(destination, source, length);
}

// ---- for the layer and its tests ----

[[noreturn]] void KernelFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Narrow text of a counted string (code units above 0xFF become '?') and
// the other way round.
std::string Narrow(const UNICODE_STRING* string);
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view text);

}  // namespace platform::kernel
