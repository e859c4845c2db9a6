// The driver's registry routines: value records, the printer's driver node
// and "BrelStatus". The port assignment at arrival is in portassign.cpp.
#include "usbport/driver/portreg.h"

#include <cstring>

#include "platform/log.h"

namespace usbbidi {

namespace {

// Bytes of the first query buffer in GetValueEntry; a value whose record is larger is asked for
// again.
constexpr ULONG kFirstTry = 24;
// Bytes added to the size the registry reports before the second query.
constexpr ULONG kMoreRoom = 256;
// Full kernel name of the class root, which OpenDriverNode opens with no root key;
// kClassRootRelative names the same place below HKLM and is what callers get back through `path`.
constexpr WCHAR kClassRoot[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Class\\";
constexpr WCHAR kClassRootRelative[] = u"System\\CurrentControlSet\\Services\\Class\\";
// Limits of the value buffers, in wide characters.
constexpr USHORT kValueChars = 255;
// Limit of the "Driver" value read by OpenDriverNode: 128 characters, a 256-byte buffer.
constexpr USHORT kDriverChars = 128;

// Points the counted string at `text` without copying it, so `text` must outlive the result; the
// length stops at the first NUL.
UNICODE_STRING Text(const WCHAR* text) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, text);
  return s;
}

}  // namespace

// With `root` null, `name` must be a full kernel name; names match regardless of case.
HANDLE OpenKey(const UNICODE_STRING* name, HANDLE root, ACCESS_MASK access) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, const_cast<UNICODE_STRING*>(name), OBJ_CASE_INSENSITIVE, root, nullptr);
  HANDLE key = nullptr;
  return NT_SUCCESS(ZwOpenKey(&key, access, &attributes)) ? key : nullptr;
}

NTSTATUS ReadString(HANDLE key, const WCHAR* name, USHORT chars, UNICODE_STRING* out) {
  KEY_VALUE_FULL_INFORMATION* record = nullptr;
  if (!NT_SUCCESS(GetValueEntry(key, name, &record))) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // Any other value type leaves status unsuccessful and `out` untouched; the record is still freed
  // below.
  if (record->Type == REG_SZ || record->Type == REG_EXPAND_SZ) {
    *out = UNICODE_STRING{0, static_cast<USHORT>(chars * sizeof(WCHAR)),
                          static_cast<WCHAR*>(Allocate(chars * sizeof(WCHAR)))};
    if (out->Buffer == nullptr) {
      status = STATUS_NO_MEMORY;
    } else {
      // MaximumLength caps the copy: with chars 128, text longer than 128 characters fails here
      // and the buffer is freed, so the caller owns Buffer only on success.
      status = GetDataField_1(record, out);
      if (!NT_SUCCESS(status)) {
        Free(out->Buffer);
        out->Buffer = nullptr;
      }
    }
  }
  Free(record);
  // Every failure, STATUS_NO_MEMORY included, reaches the caller as STATUS_UNSUCCESSFUL.
  return NT_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetValueEntry(HANDLE key, const WCHAR* name, KEY_VALUE_FULL_INFORMATION** record) {
  *record = nullptr;
  UNICODE_STRING valueName = Text(name);
  ULONG size = kFirstTry;
  auto* entry = static_cast<KEY_VALUE_FULL_INFORMATION*>(Allocate(size));
  if (entry == nullptr) return STATUS_UNSUCCESSFUL;
  ULONG needed = 0;
  NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, entry, size, &needed);
  // Both statuses mean the record did not fit, and `needed` then holds its full size: 300 bytes
  // gives a 556-byte second buffer.
  if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
    Free(entry);
    size = needed + kMoreRoom;
    entry = static_cast<KEY_VALUE_FULL_INFORMATION*>(Allocate(size));
    if (entry == nullptr) return STATUS_UNSUCCESSFUL;
    status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, entry, size, &needed);
  }
  // Makes sure the data lies wholly inside the buffer, which GetDataField_1 and GetDwordField rely
  // on; a second query that still fails also ends here.
  if (!NT_SUCCESS(status) || entry->DataOffset > size || entry->DataLength > size - entry->DataOffset) {
    Free(entry);
    return STATUS_UNSUCCESSFUL;
  }
  *record = entry;
  return STATUS_SUCCESS;
}

NTSTATUS GetDataField_1(const KEY_VALUE_FULL_INFORMATION* record, UNICODE_STRING* string) {
  const auto* data = reinterpret_cast<const uint8_t*>(record) + record->DataOffset;
  // Drops an odd trailing byte: DataLength 9 gives 8 bytes, at most 4 characters.
  ULONG bytes = record->DataLength & ~1u;
  // Without its terminating NUL (and anything after one).
  ULONG chars = 0;
  while (chars * 2 < bytes) {
    WCHAR c;
    // memcpy reads each character without assuming alignment at DataOffset.
    std::memcpy(&c, data + chars * 2, 2);
    if (c == 0) break;
    ++chars;
  }
  if (chars * 2 > string->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(string->Buffer, data, chars * 2);
  string->Length = static_cast<USHORT>(chars * 2);
  return STATUS_SUCCESS;
}

ULONG GetDwordField(const KEY_VALUE_FULL_INFORMATION* record) {
  if (record->DataLength < 4) return 0;
  ULONG value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + record->DataOffset, 4);
  return value;
}

HANDLE OpenDriverNode(HANDLE devnodeKey, UNICODE_STRING* path) {
  UNICODE_STRING driver{};
  if (!NT_SUCCESS(ReadString(devnodeKey, u"Driver", kDriverChars, &driver))) return nullptr;
  // 255 characters (510 bytes) must hold the class root and the Driver text together; an append
  // that does not fit fails, and then no key is opened.
  const USHORT bytes = kValueChars * sizeof(WCHAR);
  UNICODE_STRING full{0, bytes, static_cast<WCHAR*>(Allocate(bytes))};
  HANDLE node = nullptr;
  if (full.Buffer != nullptr && NT_SUCCESS(RtlAppendUnicodeToString(&full, kClassRoot)) &&
      NT_SUCCESS(RtlAppendUnicodeStringToString(&full, &driver))) {
    node = OpenKey(&full, nullptr, KEY_ALL_ACCESS);
    if (node != nullptr && path != nullptr) {
      // The caller's buffer is overwritten from its start; if it cannot hold the relative path,
      // the opened key is closed and null is returned, so no handle is left open.
      path->Length = 0;
      if (!NT_SUCCESS(RtlAppendUnicodeToString(path, kClassRootRelative)) ||
          !NT_SUCCESS(RtlAppendUnicodeStringToString(path, &driver))) {
        ZwClose(node);
        node = nullptr;
      }
    }
  }
  // Both buffers are freed on every path; only the key handle goes to the caller.
  Free(full.Buffer);
  Free(driver.Buffer);
  return node;
}

NTSTATUS SetBrelStatus(HANDLE devnodeKey, bool set) {
  ULONG value = 0;
  KEY_VALUE_FULL_INFORMATION* record = nullptr;
  // A missing or unreadable value starts from 0.
  if (NT_SUCCESS(GetValueEntry(devnodeKey, u"BrelStatus", &record))) {
    value = GetDwordField(record);
    Free(record);
  }
  // Only bit 0 changes and the other bits are kept: 6 set gives 7, 7 cleared gives 6.
  value = set ? (value | 1u) : (value & ~1u);
  UNICODE_STRING name = Text(u"BrelStatus");
  return ZwSetValueKey(devnodeKey, &name, 0, REG_DWORD, &value, sizeof value);
}

void ResetStatus(PortDeviceExtension* x) {
  HANDLE devnode = nullptr;
  // Without a physical device, or when its devnode key cannot be opened, nothing is written;
  // SetBrelStatus's result is not checked.
  if (x->physicalDevice == nullptr ||
      !NT_SUCCESS(IoOpenDeviceRegistryKey(x->physicalDevice, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &devnode))) {
    return;
  }
  SetBrelStatus(devnode, false);
  ZwClose(devnode);
}

}  // namespace usbbidi
