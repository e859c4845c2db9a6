// The kernel's registry face, over the platform registry (platform/registry.h).
//
// Callers rely on:
// - Names: "\Registry\Machine\..." is HKEY_LOCAL_MACHINE and
//   "\Registry\User\..." the root's HKEY_CURRENT_USER (one user per root),
//   the prefix compared ignoring ASCII case; a name may instead be relative
//   to an open key (OBJECT_ATTRIBUTES.RootDirectory). Code units above 0xFF
//   in a name give STATUS_OBJECT_NAME_INVALID; another absolute name
//   STATUS_OBJECT_PATH_SYNTAX_BAD.
// - Key handles are platform handles; ZwClose (or CloseHandle) closes them.
//   They work from any thread.
// - String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are 16-bit text on
//   this face and 8-bit text in the registry: each code unit is one byte
//   (above 0xFF becomes '?'), so the programs that read the registry
//   directly see the same text. Other types pass as bytes.
// - ZwQueryValueKey fills a basic, partial or full record. A buffer too
//   small for the whole record gives STATUS_BUFFER_OVERFLOW with the fixed
//   part filled when the fixed part fits, else STATUS_BUFFER_TOO_SMALL;
//   both give the length needed. A missing value gives
//   STATUS_OBJECT_NAME_NOT_FOUND.
// - ZwEnumerateKey and ZwEnumerateValueKey end with STATUS_NO_MORE_ENTRIES.
// - ZwCreateKey with REG_OPTION_VOLATILE makes the key volatile; its
//   disposition says whether it was new. ZwDeleteKey deletes the key with
//   everything below it (as Windows 98 does).
// - Registry errors map to: not found STATUS_OBJECT_NAME_NOT_FOUND, key
//   deleted STATUS_KEY_DELETED, access STATUS_ACCESS_DENIED, bad argument
//   STATUS_INVALID_PARAMETER, database STATUS_REGISTRY_CORRUPT.
#pragma once

#include "platform/handle.h"
#include "platform/kernel/ntdef.h"

namespace platform::kernel {

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x200;

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  UNICODE_STRING* ObjectName;
  ULONG Attributes;
  void* SecurityDescriptor;
  void* SecurityQualityOfService;
};

inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name, ULONG flags, HANDLE root,
                                       void* security) {
  attributes->Length = sizeof(OBJECT_ATTRIBUTES);
  attributes->RootDirectory = root;
  attributes->ObjectName = name;
  attributes->Attributes = flags;
  attributes->SecurityDescriptor = security;
  attributes->SecurityQualityOfService = nullptr;
}

inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0;
inline constexpr ULONG REG_OPTION_VOLATILE = 1;
inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;
inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;

inline constexpr ACCESS_MASK KEY_READ = 0x20019;
inline constexpr ACCESS_MASK KEY_WRITE = 0x20006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0xF003F;

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2,
};

struct KEY_VALUE_BASIC_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG NameLength;  // bytes
  WCHAR Name[1];
};
struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;  // from the record's start
  ULONG DataLength;
  ULONG NameLength;
  WCHAR Name[1];
};
struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};

enum KEY_INFORMATION_CLASS { KeyBasicInformation = 0, KeyNodeInformation = 1, KeyFullInformation = 2 };

struct KEY_BASIC_INFORMATION {
  LARGE_INTEGER LastWriteTime;
  ULONG TitleIndex;
  ULONG NameLength;
  WCHAR Name[1];
};

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
NTSTATUS ZwCreateKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, ULONG titleIndex,
                     UNICODE_STRING* className, ULONG createOptions, ULONG* disposition);
NTSTATUS ZwQueryValueKey(HANDLE key, UNICODE_STRING* name, KEY_VALUE_INFORMATION_CLASS kind, void* buffer, ULONG length,
                         ULONG* resultLength);
NTSTATUS ZwSetValueKey(HANDLE key, UNICODE_STRING* name, ULONG titleIndex, ULONG type, void* data, ULONG size);
NTSTATUS ZwDeleteValueKey(HANDLE key, UNICODE_STRING* name);
// KeyBasicInformation only.
NTSTATUS ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS kind, void* buffer, ULONG length,
                        ULONG* resultLength);
NTSTATUS ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS kind, void* buffer, ULONG length,
                             ULONG* resultLength);
NTSTATUS ZwDeleteKey(HANDLE key);
NTSTATUS ZwClose(HANDLE handle);

// ---- for the layer ----

// A key handle for a registry path the layer knows ("HKEY_LOCAL_MACHINE\Enum\...").
NTSTATUS ZwOpenPath(const std::string& fullPath, bool create, HANDLE* key);

}  // namespace platform::kernel
