// The Windows 98 printer enumerator: the printer's identifier from its
// device ID, its USB device node's values, and the printer child node.
#include "usbport/driver/pnp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/cm/vmm.h"
#include "platform/log.h"
#include "usbport/driver/portreg.h"
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

using namespace platform::cm;

BOOLEAN bBB = 0;

namespace {

constexpr char kNibble[] = "0123456789ABCDEF";
constexpr const char* kPortsKey = "System\\CurrentControlSet\\Control\\Print\\Ports\\";
constexpr const char* kEnumPrefix = "Enum\\";
constexpr const char* kLptEnum = "LPTENUM\\";
constexpr const char* kPrinterClass = "Printer";
// Buffers the enumeration reads values into.
constexpr ULONG kIdReadSize = 25;
constexpr ULONG kPortReadSize = 35;
// A description shorter than kDescriptionLimit characters, with its NUL.
constexpr ULONG kDescReadSize = kDescriptionLimit;

// The CRC-16 nibble tables (reflected polynomial 0xA001). Entry 15 of the
// second table is 0x4600, not 0x4400: identifiers computed elsewhere use
// this table, so it is kept exactly.
constexpr uint16_t wCRC16a[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                  0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
constexpr uint16_t wCRC16b[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                  0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600};

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Does `key` (length n) end with `form`? A form longer than the key does not.
bool EndsWith(const char* key, size_t n, const char* form) {
  size_t m = std::strlen(form);
  return m <= n && mystrnicmp(key + n - m, form, m) == 0;
}

// Copies at most `max` characters of `value` into `out` (max + 1 bytes).
void TakeValue(char* out, const char* value, size_t max) {
  size_t n = strnlen(value, max);
  std::memcpy(out, value, n);
  out[n] = 0;
}

// Blocks of the VMM heap, freed together.
struct HeapBlocks {
  void* blocks[kEnumBufferCount + 3] = {};
  int count = 0;
  char* Take(size_t bytes) {
    if (count == static_cast<int>(sizeof blocks / sizeof blocks[0])) return nullptr;
    void* b = VmmHeapAllocate(bytes, HEAPZEROINIT);
    if (b != nullptr) blocks[count++] = b;
    return static_cast<char*>(b);
  }
  ~HeapBlocks() {
    for (int i = 0; i < count; ++i) VmmHeapFree(blocks[i], 0);
  }
};

struct VmmKey {
  platform::HKEY key = nullptr;
  ~VmmKey() {
    if (key != nullptr) VmmRegCloseKey(key);
  }
};

bool KeyExists(const char* path) {
  VmmKey k;
  return VmmRegOpenKey(platform::HKEY_LOCAL_MACHINE, path, &k.key) == 0;
}

// A string value of a HKLM key, with room for `size` bytes (its NUL
// included); false when it is missing, of another type or longer.
bool ReadString(const char* path, const char* name, char* out, uint32_t size) {
  VmmKey k;
  if (VmmRegOpenKey(platform::HKEY_LOCAL_MACHINE, path, &k.key) != 0) return false;
  uint32_t type = 0;
  uint32_t length = size - 1;
  if (VmmRegQueryValueEx(k.key, name, nullptr, &type, out, &length) != 0 || type != platform::REG_SZ) return false;
  out[length] = 0;
  return true;
}

// Appends `text` to `out` (a buffer of `size` bytes); false when it does not fit.
bool Append(char* out, size_t size, const char* text) {
  size_t have = std::strlen(out);
  size_t add = std::strlen(text);
  if (have + add + 1 > size) return false;
  std::memcpy(out + have, text, add + 1);
  return true;
}

// A driver-node string value as narrow text (code units above 0xFF become
// '?'); false when the node or the value is missing or does not fit `size`.
bool ReadDriverNodeString(DEVICE_OBJECT* device, const char16_t* name, char* out, size_t size, bool* present) {
  if (present != nullptr) *present = false;
  PortDeviceExtension* x = Extension(device);
  HANDLE devnodeKey = nullptr;
  if (!NT_SUCCESS(IoOpenDeviceRegistryKey(x->physicalDevice, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &devnodeKey))) {
    return false;
  }
  HANDLE node = OpenDriverNode(devnodeKey, nullptr);
  ZwClose(devnodeKey);
  if (node == nullptr) return false;
  KEY_VALUE_FULL_INFORMATION* record = nullptr;
  NTSTATUS status = GetValueEntry(node, name, &record);
  ZwClose(node);
  if (!NT_SUCCESS(status)) return false;
  bool ok = false;
  if (record->Type == REG_SZ || record->Type == REG_EXPAND_SZ) {
    if (present != nullptr) *present = true;
    const auto* text = reinterpret_cast<const uint8_t*>(record) + record->DataOffset;
    const size_t units = record->DataLength / sizeof(WCHAR);
    size_t n = 0;
    for (; n < units; ++n) {
      WCHAR c;
      std::memcpy(&c, text + n * sizeof(WCHAR), sizeof c);
      if (c == 0) break;
    }
    // Refused, not cut, when the text does not fit.
    if (n + 1 <= size) {
      for (size_t i = 0; i < n; ++i) {
        WCHAR c;
        std::memcpy(&c, text + i * sizeof(WCHAR), sizeof c);
        out[i] = c > 0xFF ? '?' : static_cast<char>(c);
      }
      out[n] = 0;
      ok = true;
    }
  }
  Free(record);
  return ok;
}

void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  platform::OutputDebugStringA(line);
}

void Walk(DEVNODE node, int level, const char* value1, const char* value2, int* perLevel) {
  for (; node != 0 && level < 10;) {
    ++perLevel[level];
    char id[kEnumBufferSize] = {};
    char key[kEnumBufferSize] = {};
    char v1[kEnumBufferSize] = {};
    char v2[kEnumBufferSize] = {};
    CM_Get_Device_ID(node, id, sizeof id, 0);
    CM_Get_DevNode_Key(node, nullptr, key, sizeof key, CM_REGISTRY_HARDWARE);
    ULONG n1 = sizeof v1, n2 = sizeof v2;
    CM_Read_Registry_Value(node, nullptr, value1, CM_REG_SZ, v1, &n1, CM_REGISTRY_HARDWARE);
    CM_Read_Registry_Value(node, nullptr, value2, CM_REG_SZ, v2, &n2, CM_REGISTRY_HARDWARE);
    Debug("%.*s%d %08x %s %s %s=%s %s=%s", level, "----------", level, node, id, key, value1, v1, value2, v2);
    DEVNODE child = 0;
    if (CM_Get_Child(&child, node, 0) == CR_SUCCESS) Walk(child, level + 1, value1, value2, perLevel);
    DEVNODE sibling = 0;
    if (CM_Get_Sibling(&sibling, node, 0) != CR_SUCCESS) break;
    node = sibling;
  }
}

}  // namespace

// ---- the pure routines ----

int mystrnicmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = Fold(static_cast<unsigned char>(a[i]));
    unsigned char cb = Fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (ca == 0) return 0;  // both end here: nothing behind either NUL is read
  }
  return 0;
}

char* findchar(char* text, char c) {
  char* at = std::strchr(text, c);
  if (at == nullptr || c == 0) return nullptr;
  *at = 0;
  return at;
}

uint16_t UBD_GetPnPChecksum(const char* text) {
  uint16_t c = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    unsigned i = (*p ^ c) & 0xFFu;
    c = static_cast<uint16_t>((c >> 8) ^ wCRC16a[i & 0x0F] ^ wCRC16b[i >> 4]);
  }
  return c;
}

NTSTATUS UBD_GetIdPrinterPNP(char* identifier, char* description, const char* deviceIdText) {
  HeapBlocks heap;
  const size_t length = std::strlen(deviceIdText);
  char* copy = heap.Take(length + 1);
  char* manufacturer = heap.Take(kFieldMax + 1);
  char* model = heap.Take(kFieldMax + 1);
  char* desc = heap.Take(kFieldMax + 1);
  if (copy == nullptr || manufacturer == nullptr || model == nullptr || desc == nullptr) return STATUS_UNSUCCESSFUL;
  std::memcpy(copy, deviceIdText, length + 1);

  // Fields "key:value;": the key is what stands between the previous ";"
  // and the ":", matched by its end (a later field of a key wins).
  char* at = copy;
  for (;;) {
    char* colon = findchar(at, ':');
    if (colon == nullptr) break;
    char* value = colon + 1;
    char* semicolon = findchar(value, ';');
    const size_t keyLength = static_cast<size_t>(colon - at);
    if (EndsWith(at, keyLength, "MFG") || EndsWith(at, keyLength, "MANUFACTURER")) {
      TakeValue(manufacturer, value, kFieldMax);
    } else if (EndsWith(at, keyLength, "MDL") || EndsWith(at, keyLength, "MODEL")) {
      TakeValue(model, value, kFieldMax);
    } else if (EndsWith(at, keyLength, "DES") || EndsWith(at, keyLength, "DESCRIPTION")) {
      TakeValue(desc, value, kFieldMax);
    }
    if (semicolon == nullptr) break;
    at = semicolon + 1;
  }

  if (std::strlen(desc) < kDescriptionLimit) std::memcpy(description, desc, std::strlen(desc) + 1);
  if (manufacturer[0] == 0 || model[0] == 0) return STATUS_UNSUCCESSFUL;

  // The joined text: the model only behind a manufacturer of fewer than
  // 149 characters, and then up to 149 characters in all.
  char* joined = heap.Take(kFieldMax + 1);
  if (joined == nullptr) return STATUS_UNSUCCESSFUL;
  size_t n = std::strlen(manufacturer);
  std::memcpy(joined, manufacturer, n + 1);
  if (n < kJoinedMax) TakeValue(joined + n, model, kJoinedMax - n);

  // The checksum covers the whole joined text as the device sent it; the
  // identifier is its first 20 characters with blanks made "_".
  const uint16_t sum = UBD_GetPnPChecksum(joined);
  size_t prefix = strnlen(joined, kIdPrinterPnpPrefix);
  for (size_t i = 0; i < prefix; ++i) identifier[i] = joined[i] == ' ' ? '_' : joined[i];
  for (int d = 0; d < 4; ++d) identifier[prefix + d] = kNibble[(sum >> (12 - 4 * d)) & 0xF];
  identifier[prefix + 4] = 0;
  return STATUS_SUCCESS;
}

void BuildDeviceID(uint16_t vendor, uint16_t product, char* buffer) {
  for (int d = 0; d < 4; ++d) {
    buffer[8 + d] = kNibble[(vendor >> (12 - 4 * d)) & 0xF];
    buffer[17 + d] = kNibble[(product >> (12 - 4 * d)) & 0xF];
  }
  buffer[kUsbIdTemplateLength] = 0;
}

bool FormChildIdentifier(const char* idPrinterPnp, const char* usbNodeId, char* out, size_t size) {
  // "USB\" + "VID_xxxx&PID_xxxx" + "\" + the instance name.
  const size_t idLength = std::strlen(usbNodeId);
  if (idLength <= kUsbIdTemplateLength + 1 || usbNodeId[kUsbIdTemplateLength] != '\\') return false;
  const char* instance = usbNodeId + kUsbIdTemplateLength + 1;
  if (std::strlen(instance) > kChildInstanceMax) return false;
  char vidPid[18];
  std::memcpy(vidPid, usbNodeId + 4, 17);
  vidPid[17] = 0;
  if (size == 0) return false;
  out[0] = 0;
  bool ok = Append(out, size, kLptEnum) && Append(out, size, idPrinterPnp) && Append(out, size, "\\") &&
            Append(out, size, idPrinterPnp) && Append(out, size, "USB&") && Append(out, size, vidPid) &&
            Append(out, size, instance);
  if (!ok) out[0] = 0;
  return ok;
}

// ---- the device node ----

NTSTATUS FieldDrivernodeToDevnode(DEVICE_OBJECT* device, DEVNODE node, const char16_t* driverNodeName,
                                  const char* devnodeName) {
  char text[kEnumBufferSize];
  if (!ReadDriverNodeString(device, driverNodeName, text, sizeof text, nullptr)) return STATUS_UNSUCCESSFUL;
  CONFIGRET r = CM_Write_Registry_Value(node, nullptr, devnodeName, CM_REG_SZ, text,
                                        static_cast<ULONG>(std::strlen(text) + 1), CM_REGISTRY_HARDWARE);
  return r == CR_SUCCESS ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

CONFIGRET GetDeviceID(DEVICE_OBJECT* device, const char* description, char* usbId, DEVNODE* node) {
  PortDeviceExtension* x = Extension(device);
  if (x->deviceDescriptor == nullptr) return CR_FAILURE;
  BuildDeviceID(x->deviceDescriptor->idVendor, x->deviceDescriptor->idProduct, usbId);

  // An override longer than an identifier is refused before anything is
  // written: the uninstaller builds the child's name from this value.
  char override[kIdPrinterPnpSize];
  bool hasOverride = false;
  bool overrideFits = ReadDriverNodeString(device, u"OveridPrinterPnP", override, sizeof override, &hasOverride);
  if (hasOverride && !overrideFits) {
    QZ_LOG("usbbidi", "OveridPrinterPnP longer than %zu characters: refused", kIdPrinterPnpSize - 1);
    return CR_FAILURE;
  }

  // The first instance of this device that has a node, no child yet, and
  // (when the driver knows it) the printer's device-instance name.
  char path[kEnumBufferSize] = "ENUM\\";
  Append(path, sizeof path, usbId);
  VmmKey ids;
  if (VmmRegOpenKey(platform::HKEY_LOCAL_MACHINE, path, &ids.key) != 0) return CR_NO_SUCH_DEVNODE;
  char candidate[kUsbIdBufferSize];
  DEVNODE found = 0;
  for (uint32_t index = 0;; ++index) {
    char name[kInstanceNameSize];
    LONG e = VmmRegEnumKey(ids.key, index, name, sizeof name);
    if (e == static_cast<LONG>(platform::ERROR_MORE_DATA)) continue;  // no instance name this long is ours
    if (e != 0) break;
    std::memcpy(candidate, usbId, kUsbIdTemplateLength + 1);
    Append(candidate, sizeof candidate, "\\");
    Append(candidate, sizeof candidate, name);
    DEVNODE dn = 0;
    DEVNODE child = 0;
    if (CM_Locate_DevNode(&dn, candidate, 0) != CR_SUCCESS) continue;
    if (CM_Get_Child(&child, dn, 0) == CR_SUCCESS) continue;
    if (x->DeviceKey != nullptr && std::strcmp(x->DeviceKey, name) != 0) continue;
    found = dn;
    break;
  }
  if (found == 0) return CR_NO_SUCH_DEVNODE;

  CM_Get_Device_ID(found, usbId, kUsbIdBufferSize, 0);
  FieldDrivernodeToDevnode(device, found, u"FriendlyName", "PortName");
  if (description[0] != 0) {
    CM_Write_Registry_Value(found, nullptr, "DeviceDesc", CM_REG_SZ, description,
                            static_cast<ULONG>(std::strlen(description) + 1), CM_REGISTRY_HARDWARE);
  }
  const char* id = hasOverride ? override : x->idPrinterPNP;
  if (id[0] != 0) {
    CM_Write_Registry_Value(found, nullptr, "idPrinterPNP", CM_REG_SZ, id, static_cast<ULONG>(std::strlen(id) + 1),
                            CM_REGISTRY_HARDWARE);
  }
  *node = found;
  return CR_SUCCESS;
}

BOOLEAN UBD_AddPrinterDevice(DEVICE_OBJECT* device) {
  PortDeviceExtension* x = Extension(device);
  x->idPrinterPNP[0] = 0;
  UCHAR size[2] = {};
  if (!NT_SUCCESS(UBD_GetDeviceIdSize(device, size, sizeof size))) return FALSE;
  const ULONG length = static_cast<ULONG>(size[0]) << 8 | size[1];
  // The length counts its own two bytes: below 3 there is no text.
  if (length < 3) return FALSE;

  HeapBlocks heap;
  auto* deviceId = reinterpret_cast<UCHAR*>(heap.Take(length + 2));
  char* description = heap.Take(kDescriptionBufferSize);
  char* usbId = heap.Take(kUsbIdBufferSize);
  if (deviceId == nullptr || description == nullptr || usbId == nullptr) return FALSE;
  std::memcpy(usbId, kUsbIdTemplate, kUsbIdTemplateLength + 1);

  ULONG transferred = 0;
  if (!NT_SUCCESS(UBD_GetCapabilities(device, deviceId, length, &transferred))) return FALSE;
  // The text runs to the end the length field gives, and no further than
  // the bytes the device sent.
  const ULONG end = transferred < length ? transferred : length;
  deviceId[end < 2 ? 2 : end] = 0;
  if (!NT_SUCCESS(UBD_GetIdPrinterPNP(x->idPrinterPNP, description, reinterpret_cast<const char*>(deviceId + 2)))) {
    QZ_LOG("usbbidi", "the device ID names no manufacturer or model: no printer node");
    return FALSE;
  }
  DEVNODE node = 0;
  if (GetDeviceID(device, description, usbId, &node) != CR_SUCCESS) return FALSE;
  const bool registered = CM_Register_Enumerator(node, OnEnumerate, 3) == CR_SUCCESS;
  if (bBB) WalkDevnodeTree("HTREE\\ROOT\\0", "HardwareID", "Class");
  return registered ? TRUE : FALSE;
}

// ---- the enumerator ----

CONFIGRET OnEnumerate(CONFIGFUNC function, SUBCONFIGFUNC, DEVNODE to, DEVNODE about, uint32_t) {
  HeapBlocks heap;
  char* b[kEnumBufferCount];
  for (auto& buffer : b) {
    buffer = heap.Take(kEnumBufferSize);
    if (buffer == nullptr) return CR_OUT_OF_MEMORY;
  }
  char* key = b[0];
  CONFIGRET r = CR_SUCCESS;
  if (function == CONFIG_ENUMERATE || function == CONFIG_TEST) {
    r = CM_Get_DevNode_Key(to, nullptr, key, kEnumBufferSize, CM_REGISTRY_HARDWARE);
    if (r != CR_SUCCESS) return r;
  } else if (function == CONFIG_SETUP) {
    std::strcpy(key, kEnumPrefix);
    r = CM_Get_Device_ID(about, key + std::strlen(kEnumPrefix),
                         static_cast<ULONG>(kEnumBufferSize - std::strlen(kEnumPrefix)), 0);
    if (r != CR_SUCCESS) return r;
  }

  switch (function) {
    case CONFIG_START: CM_Set_DevNode_PowerCapabilities(about, kChildPowerCapabilities, 0); return CR_SUCCESS;

    case CONFIG_TEST: {
      char* power = b[1];
      if (ReadString(key, "PowerManagement", power, kEnumBufferSize) && std::strcmp(power, "Disable") == 0) {
        return CR_FAILURE;
      }
      return CR_SUCCESS;
    }

    case CONFIG_REMOVE: return CR_SUCCESS;

    case CONFIG_ENUMERATE: {
      char* usbId = b[1];
      char* id = b[2];
      char* port = b[3];
      char* child = b[4];
      char* portKey = b[5];
      char* text = b[6];
      if ((r = CM_Get_Device_ID(to, usbId, kEnumBufferSize, 0)) != CR_SUCCESS) return r;
      ULONG n = kIdReadSize;
      if ((r = CM_Read_Registry_Value(to, nullptr, "idPrinterPNP", CM_REG_SZ, id, &n, CM_REGISTRY_HARDWARE)) !=
          CR_SUCCESS) {
        return r;
      }
      n = kPortReadSize;
      if ((r = CM_Read_Registry_Value(to, nullptr, "PortName", CM_REG_SZ, port, &n, CM_REGISTRY_HARDWARE)) !=
          CR_SUCCESS) {
        return r;
      }
      if (!FormChildIdentifier(id, usbId, child, kEnumBufferSize)) return CR_FAILURE;

      // The port monitor makes the port's key; give it about 2 seconds,
      // then go on without it.
      std::strcpy(portKey, kPortsKey);
      Append(portKey, kEnumBufferSize, port);
      for (int i = 0; i < kPortKeyChecks; ++i) {
        if (KeyExists(portKey)) break;
        VmmSleep(kPortKeyWaitMs);
      }

      // A stale child of another class goes before the new one is made.
      std::strcpy(text, kEnumPrefix);
      Append(text, kEnumBufferSize, child);
      if (KeyExists(text)) {
        char* cls = b[7];
        if (!ReadString(text, "Class", cls, kEnumBufferSize) || std::strcmp(cls, kPrinterClass) != 0) {
          char* parent = b[8];
          std::strcpy(parent, kEnumPrefix);
          Append(parent, kEnumBufferSize, kLptEnum);
          Append(parent, kEnumBufferSize, id);
          VmmKey p;
          if (VmmRegOpenKey(platform::HKEY_LOCAL_MACHINE, parent, &p.key) != 0) return CR_SUCCESS;
          const char* instance = child + std::strlen(kLptEnum) + std::strlen(id) + 1;
          VmmRegDeleteKey(p.key, instance);
        }
      }
      DEVNODE made = 0;
      r = CM_Create_DevNode(&made, child, to, 0);
      return r == CR_ALREADY_SUCH_DEVNODE ? CR_SUCCESS : r;
    }

    case CONFIG_SETUP: {
      if (!KeyExists(key)) return CR_FAILURE;
      char* id = b[1];
      char* desc = b[2];
      ULONG n = kIdReadSize;
      if ((r = CM_Read_Registry_Value(to, nullptr, "idPrinterPNP", CM_REG_SZ, id, &n, CM_REGISTRY_HARDWARE)) !=
          CR_SUCCESS) {
        return r;
      }
      if ((r = CM_Write_Registry_Value(about, nullptr, "HardwareID", CM_REG_SZ, id,
                                       static_cast<ULONG>(std::strlen(id) + 1), CM_REGISTRY_HARDWARE)) != CR_SUCCESS) {
        return r;
      }
      if ((r = CM_Write_Registry_Value(about, nullptr, "Class", CM_REG_SZ, kPrinterClass,
                                       static_cast<ULONG>(std::strlen(kPrinterClass) + 1), CM_REGISTRY_HARDWARE)) !=
          CR_SUCCESS) {
        return r;
      }
      n = kDescReadSize;
      if ((r = CM_Read_Registry_Value(to, nullptr, "DeviceDesc", CM_REG_SZ, desc, &n, CM_REGISTRY_HARDWARE)) !=
          CR_SUCCESS) {
        return r;
      }
      return CM_Write_Registry_Value(about, nullptr, "DeviceDesc", CM_REG_SZ, desc,
                                     static_cast<ULONG>(std::strlen(desc) + 1), CM_REGISTRY_HARDWARE);
    }

    case 11:
    case 14:
    case 16:
    case 17: return CR_DEFAULT;

    default: return function > 18 ? CR_DEFAULT : CR_SUCCESS;
  }
}

// ---- the diagnostic dump ----

void WalkDevnodeTree(const char* startId, const char* valueName1, const char* valueName2) {
  DEVNODE start = 0;
  if (CM_Locate_DevNode(&start, startId, 0) != CR_SUCCESS) {
    Debug("WalkDevnodeTree: no node %s", startId);
    return;
  }
  int perLevel[10] = {};
  Walk(start, 0, valueName1, valueName2, perLevel);
  for (int level = 0; level < 10 && perLevel[level] != 0; ++level) Debug("level %d: %d nodes", level, perLevel[level]);
}

}  // namespace usbbidi
