// The kernel's registry face over the platform registry.
#include "platform/kernel/zw.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/registry.h"

namespace platform::kernel {

namespace {

// A handle-table object owning one platform key, which it closes when the object is destroyed.
class KeyObject : public KernelObject {
 public:
  explicit KeyObject(HKEY k) : key(k) {}
  ~KeyObject() override {
    if (key != nullptr) RegCloseKey(key);
  }
  HKEY key;
};

NTSTATUS FromRegistry(LONG rc) {
  // Any registry code not listed becomes STATUS_REGISTRY_CORRUPT.
  switch (static_cast<uint32_t>(rc)) {
    case ERROR_SUCCESS: return STATUS_SUCCESS;
    case ERROR_FILE_NOT_FOUND: return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_ACCESS_DENIED: return STATUS_ACCESS_DENIED;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_NO_MORE_ITEMS: return STATUS_NO_MORE_ENTRIES;
    case ERROR_KEY_DELETED: return STATUS_KEY_DELETED;
    case ERROR_MORE_DATA: return STATUS_BUFFER_OVERFLOW;
    default: return STATUS_REGISTRY_CORRUPT;
  }
}

bool IsStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

bool ToNarrowName(const UNICODE_STRING* name, std::string* out) {
  out->clear();
  // A null name or buffer means the key's default value, an empty name.
  if (name == nullptr || name->Buffer == nullptr) return true;
  for (size_t i = 0; i < name->Length / 2; ++i) {
    WCHAR c = name->Buffer[i];
    // The platform registry takes narrow names, so a unit above 0xFF or an embedded zero makes the
    // name invalid.
    if (c > 0xFF || c == 0) return false;
    *out += static_cast<char>(c);
  }
  return true;
}

HKEY KeyOfHandle(HANDLE handle) {
  // Yields null for unknown handles and for handles that are not key objects.
  auto object = LookupHandleAs<KeyObject>(handle);
  return object ? object->key : nullptr;
}

HANDLE Wrap(HKEY key) { return RegisterHandle(std::make_shared<KeyObject>(key)); }

// The base key and the path below it that attributes name.
NTSTATUS Resolve(const OBJECT_ATTRIBUTES* attributes, HKEY* base, std::string* path) {
  if (attributes == nullptr) return STATUS_INVALID_PARAMETER;
  std::string name;
  if (!ToNarrowName(attributes->ObjectName, &name)) return STATUS_OBJECT_NAME_INVALID;
  if (attributes->RootDirectory != nullptr) {
    *base = KeyOfHandle(attributes->RootDirectory);
    if (*base == nullptr) return STATUS_INVALID_HANDLE;
    // Below a root handle the name must be relative.
    if (!name.empty() && name[0] == '\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
    *path = name;
    return STATUS_SUCCESS;
  }
  static const char kPrefix[] = "\\Registry\\";
  // Absolute names are "\Registry\Machine\..." or "\Registry\User\..."; for example,
  // "\Registry\Machine\System\Foo" gives the machine root and "System\Foo", and
  // "\Registry\Machine" gives an empty path.
  if (strncasecmp(name.c_str(), kPrefix, sizeof kPrefix - 1) != 0) return STATUS_OBJECT_PATH_SYNTAX_BAD;
  std::string rest = name.substr(sizeof kPrefix - 1);
  std::string root = rest.substr(0, rest.find('\\'));
  std::string below = rest.size() > root.size() ? rest.substr(root.size() + 1) : std::string();
  if (strcasecmp(root.c_str(), "Machine") == 0) {
    *base = HKEY_LOCAL_MACHINE;
  } else if (strcasecmp(root.c_str(), "User") == 0) {
    *base = HKEY_CURRENT_USER;  // one user per root
  } else {
    return STATUS_OBJECT_PATH_SYNTAX_BAD;
  }
  *path = below;
  return STATUS_SUCCESS;
}

// Registry bytes as the face shows them: string types widened.
std::vector<uint8_t> FaceData(uint32_t type, const std::vector<uint8_t>& stored) {
  if (!IsStringType(type)) return stored;
  std::vector<uint8_t> out(stored.size() * 2);
  // Each stored byte becomes a little-endian 16-bit unit, so "ab\0" (3 bytes) becomes 6 bytes;
  // ZwSetValueKey does the reverse.
  for (size_t i = 0; i < stored.size(); ++i) out[2 * i] = stored[i];
  return out;
}

// Writes in host byte order.
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Fills a value record; the status says whether it fitted.
NTSTATUS ValueRecord(KEY_VALUE_INFORMATION_CLASS kind, const std::string& name, uint32_t type,
                     const std::vector<uint8_t>& stored, void* buffer, ULONG length, ULONG* resultLength) {
  std::vector<uint8_t> data = FaceData(type, stored);
  const ULONG nameBytes = static_cast<ULONG>(name.size() * 2);
  ULONG fixed = 0;
  ULONG total = 0;
  ULONG dataOffset = 0;
  switch (kind) {
    case KeyValueBasicInformation:
      // The fixed part ends where the variable name or data begins.
      fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
      total = fixed + nameBytes;
      break;
    case KeyValueFullInformation:
      fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
      // Data starts at the next 4-byte boundary after the name; a fixed part of 20 plus a 4-byte
      // name gives offset 24.
      dataOffset = (fixed + nameBytes + 3) & ~3u;
      total = dataOffset + static_cast<ULONG>(data.size());
      break;
    case KeyValuePartialInformation:
      fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
      total = fixed + static_cast<ULONG>(data.size());
      break;
    default: return STATUS_INVALID_PARAMETER;
  }
  // The needed size is reported before any fit check, so a caller can retry with a buffer of this
  // size.
  if (resultLength != nullptr) *resultLength = total;
  // If even the fixed part does not fit, nothing is written.
  if (length < fixed || buffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  auto* out = static_cast<uint8_t*>(buffer);
  // Clearing the fixed part leaves zero in every field not set below.
  std::memset(out, 0, fixed);
  PutU32(out + 4, type);
  if (kind == KeyValueBasicInformation) {
    PutU32(out + 8, nameBytes);
  } else if (kind == KeyValueFullInformation) {
    PutU32(out + 8, dataOffset);
    PutU32(out + 12, static_cast<uint32_t>(data.size()));
    PutU32(out + 16, nameBytes);
  } else {
    PutU32(out + 8, static_cast<uint32_t>(data.size()));
  }
  // With room for the fixed part but not the whole record, the header is filled and the status is
  // BUFFER_OVERFLOW.
  if (length < total) return STATUS_BUFFER_OVERFLOW;
  if (kind != KeyValuePartialInformation) {
    for (size_t i = 0; i < name.size(); ++i) {
      WCHAR c = static_cast<uint8_t>(name[i]);
      std::memcpy(out + fixed + 2 * i, &c, 2);
    }
  }
  if (kind == KeyValueFullInformation) {
    // Zeroes the alignment padding between name and data.
    std::memset(out + fixed + nameBytes, 0, dataOffset - fixed - nameBytes);
    if (!data.empty()) std::memcpy(out + dataOffset, data.data(), data.size());
  } else if (kind == KeyValuePartialInformation && !data.empty()) {
    std::memcpy(out + fixed, data.data(), data.size());
  }
  return STATUS_SUCCESS;
}

}  // namespace

// Opens a platform path such as "HKEY_LOCAL_MACHINE\Enum\..." and hands back a kernel handle.
NTSTATUS ZwOpenPath(const std::string& fullPath, bool create, HANDLE* key) {
  HKEY k = nullptr;
  LONG rc = RegOpenPath(fullPath, create, &k);
  if (rc != 0) return FromRegistry(rc);
  *key = Wrap(k);
  return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes) {
  if (key == nullptr) return STATUS_INVALID_PARAMETER;
  *key = nullptr;
  HKEY base = nullptr;
  std::string path;
  if (NTSTATUS s = Resolve(attributes, &base, &path); !NT_SUCCESS(s)) return s;
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(base, path.c_str(), 0, access, &k);
  if (rc != 0) return FromRegistry(rc);
  *key = Wrap(k);
  return STATUS_SUCCESS;
}

NTSTATUS ZwCreateKey(HANDLE* key, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, ULONG, UNICODE_STRING*,
                     ULONG createOptions, ULONG* disposition) {
  if (key == nullptr) return STATUS_INVALID_PARAMETER;
  *key = nullptr;
  HKEY base = nullptr;
  std::string path;
  if (NTSTATUS s = Resolve(attributes, &base, &path); !NT_SUCCESS(s)) return s;
  HKEY k = nullptr;
  uint32_t how = 0;
  // Only the volatile option is passed on; every other create option is dropped.
  uint32_t options = (createOptions & REG_OPTION_VOLATILE) != 0 ? platform::REG_OPTION_VOLATILE : 0;
  LONG rc = RegCreateKeyExA(base, path.c_str(), 0, nullptr, options, access, nullptr, &k, &how);
  if (rc != 0) return FromRegistry(rc);
  // The disposition is passed through as the platform registry reports it.
  if (disposition != nullptr) *disposition = how;
  *key = Wrap(k);
  return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE key, UNICODE_STRING* name, KEY_VALUE_INFORMATION_CLASS kind, void* buffer, ULONG length,
                         ULONG* resultLength) {
  HKEY k = KeyOfHandle(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  std::string valueName;
  if (!ToNarrowName(name, &valueName)) return STATUS_OBJECT_NAME_INVALID;
  uint32_t type = 0;
  uint32_t size = 0;
  // The first call fetches the size and type, and the second reads the data into a buffer of that
  // size.
  LONG rc = RegQueryValueExA(k, valueName.c_str(), nullptr, &type, nullptr, &size);
  if (rc != 0) return FromRegistry(rc);
  std::vector<uint8_t> data(size);
  rc = RegQueryValueExA(k, valueName.c_str(), nullptr, &type, data.data(), &size);
  if (rc != 0) return FromRegistry(rc);
  data.resize(size);
  return ValueRecord(kind, valueName, type, data, buffer, length, resultLength);
}

NTSTATUS ZwSetValueKey(HANDLE key, UNICODE_STRING* name, ULONG, ULONG type, void* data, ULONG size) {
  HKEY k = KeyOfHandle(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  std::string valueName;
  if (!ToNarrowName(name, &valueName)) return STATUS_OBJECT_NAME_INVALID;
  // No data is allowed only when the size is zero.
  if (data == nullptr && size != 0) return STATUS_INVALID_PARAMETER;
  std::vector<uint8_t> stored;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsStringType(type)) {
    // String data is read as little-endian units; an odd trailing byte is dropped and units above
    // 0xFF become '?'. The bytes 41 00 42 00 00 00 are stored as three bytes.
    for (ULONG i = 0; i + 1 < size; i += 2) {
      uint16_t c = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
      stored.push_back(c > 0xFF ? static_cast<uint8_t>('?') : static_cast<uint8_t>(c));
    }
  } else if (size != 0) {
    stored.assign(bytes, bytes + size);
  }
  return FromRegistry(
      RegSetValueExA(k, valueName.c_str(), 0, type, stored.data(), static_cast<uint32_t>(stored.size())));
}

NTSTATUS ZwDeleteValueKey(HANDLE key, UNICODE_STRING* name) {
  HKEY k = KeyOfHandle(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  std::string valueName;
  if (!ToNarrowName(name, &valueName)) return STATUS_OBJECT_NAME_INVALID;
  return FromRegistry(RegDeleteValueA(k, valueName.c_str()));
}

NTSTATUS ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS kind, void* buffer, ULONG length,
                        ULONG* resultLength) {
  HKEY k = KeyOfHandle(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  if (kind != KeyBasicInformation) return STATUS_INVALID_PARAMETER;
  // Subkey names up to the buffer size are supported; longer names make the platform call fail.
  std::vector<char> name(1024);
  uint32_t nameSize = static_cast<uint32_t>(name.size());
  LONG rc = RegEnumKeyExA(k, index, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
  if (rc != 0) return FromRegistry(rc);
  const ULONG fixed = offsetof(KEY_BASIC_INFORMATION, Name);
  const ULONG total = fixed + nameSize * 2;
  if (resultLength != nullptr) *resultLength = total;
  if (length < fixed || buffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, fixed);
  // The name length goes in the fixed part, so a caller that gets BUFFER_OVERFLOW still learns it.
  PutU32(out + 12, nameSize * 2);
  if (length < total) return STATUS_BUFFER_OVERFLOW;
  // Each name byte is widened to a 16-bit unit.
  for (uint32_t i = 0; i < nameSize; ++i) {
    WCHAR c = static_cast<uint8_t>(name[i]);
    std::memcpy(out + fixed + 2 * i, &c, 2);
  }
  return STATUS_SUCCESS;
}

NTSTATUS ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS kind, void* buffer, ULONG length,
                             ULONG* resultLength) {
  HKEY k = KeyOfHandle(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  std::vector<char> name(1024);
  uint32_t nameSize = static_cast<uint32_t>(name.size());
  uint32_t type = 0;
  uint32_t size = 0;
  // The first call only fetches the data size and type.
  LONG rc = RegEnumValueA(k, index, name.data(), &nameSize, nullptr, &type, nullptr, &size);
  if (rc != 0) return FromRegistry(rc);
  std::vector<uint8_t> data(size);
  // The name size is reset because the first call overwrote it with the name's length.
  nameSize = static_cast<uint32_t>(name.size());
  rc = RegEnumValueA(k, index, name.data(), &nameSize, nullptr, &type, data.data(), &size);
  if (rc != 0) return FromRegistry(rc);
  data.resize(size);
  return ValueRecord(kind, std::string(name.data(), nameSize), type, data, buffer, length, resultLength);
}

NTSTATUS ZwDeleteKey(HANDLE key) {
  HKEY k = KeyOfHandle(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  // The empty subkey name deletes the key the handle refers to; the handle itself stays open until
  // ZwClose.
  return FromRegistry(RegDeleteKeyA(k, ""));
}

// Closes handles of any object type, not just keys.
NTSTATUS ZwClose(HANDLE handle) { return CloseHandle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE; }

}  // namespace platform::kernel
