// Port kinds: classification by name, the infrared test through the device
// nodes, the selection of a port's operations, and the reply-block and
// device-ID length-word rules the read operations share.
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "status/courier/ports/ports.h"
#include "status/shared/aliases.h"
#include "status/shared/regpaths.h"

namespace courier {

namespace {

using namespace platform;

// True only when text is at least as long as prefix and its first strlen(prefix) bytes match
// without ASCII case; "lpt1:" against "LPT" compares "lpt" and passes.
bool StartsNoCase(const char* text, const char* prefix) {
  size_t n = std::strlen(prefix);
  return std::strlen(text) >= n && common::EqualNoCaseAscii(std::string_view(text, n), prefix);
}

// A string value of at most `limit` bytes, without its NULs; false when it
// is missing, of another type or longer.
bool ReadString(HKEY key, const char* name, uint32_t limit, std::string* out) {
  std::string buf(limit + 1, '\0');
  uint32_t type = 0;
  // The query may fill at most limit bytes, so a longer value fails it and false comes back;
  // afterwards size holds the bytes stored and the string is cut at its first NUL, dropping the
  // terminator.
  uint32_t size = limit;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(buf.data()), &size) != 0 ||
      type != REG_SZ) {
    return false;
  }
  buf.resize(size);
  size_t nul = buf.find('\0');
  if (nul != std::string::npos) buf.resize(nul);
  *out = buf;
  return true;
}

// Empty when the key cannot be opened or the value is missing, not a string or over 255 bytes, so
// callers treat empty as absent.
std::string ReadKeyString(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  std::string value;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != 0) return value;
  if (!ReadString(key, name, 255, &value)) value.clear();
  RegCloseKey(key);
  return value;
}

}  // namespace

int32_t ClassifyPortName(const char* port) {
  if (port == nullptr) return PORT_OTHER;
  const size_t len = std::strlen(port);
  if (len == 5 && StartsNoCase(port, "LPT") && port[4] == ':') return PORT_LPT;
  if (len == 5 && StartsNoCase(port, "COM") && port[4] == ':') {
    // A COM port is infrared only by its registry node; any other 5-character COMx: is PORT_OTHER
    // and never reaches the USB tests.
    return IsInfraredComPort(port) ? PORT_IRCOM : PORT_OTHER;
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (len >= 8 && StartsNoCase(port, "USBPRN") && digit(port[6]) && digit(port[7])) return PORT_USB;
  if (len > 7 && StartsNoCase(port, "LPT-USB")) return PORT_LPT_USB;
  return PORT_OTHER;
}

int IsInfraredComPort(const char* port) {
  if (port == nullptr) return 0;
  HKEY nodes = nullptr;
  if (RegOpenKeyExA(HKEY_DYN_DATA, qzstatus::regpath::kDynEnum, 0, KEY_READ, &nodes) != 0) return 0;
  int result = 0;
  char name[256];
  for (uint32_t i = 0;; ++i) {
    uint32_t size = sizeof name;
    LONG rc = RegEnumKeyExA(nodes, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    // A node name longer than the 256-byte buffer is skipped by moving to the next index; any
    // other error, the end of the list included, ends the walk.
    if (rc == static_cast<LONG>(ERROR_MORE_DATA)) continue;
    if (rc != 0) break;
    HKEY node = nullptr;
    if (RegOpenKeyExA(nodes, name, 0, KEY_READ, &node) != 0) continue;
    std::string hardware;
    // A hardware key over 254 bytes fails ReadString, and the node is passed over like one without
    // it.
    bool haveKey = ReadString(node, "HardWareKey", 254, &hardware);
    RegCloseKey(node);
    if (!haveKey || hardware.empty()) continue;
    // The node's hardware key: a port of class "Ports" named as asked.
    const std::string enumPath = std::string(qzstatus::regpath::kEnum) + "\\" + hardware;
    if (!common::EqualNoCaseAscii(ReadKeyString(HKEY_LOCAL_MACHINE, enumPath, "Class"), "Ports")) continue;
    std::string portName = ReadKeyString(HKEY_LOCAL_MACHINE, enumPath, "PortName");
    // The stored name has no colon, so "COM4" asked without one never matches a PortName of
    // "COM4".
    if (portName.empty() || !common::EqualNoCaseAscii(portName + ":", port)) continue;
    // Its driver key names the port driver.
    std::string driver = ReadKeyString(HKEY_LOCAL_MACHINE, enumPath, "Driver");
    if (!driver.empty()) {
      std::string driverPath = std::string(qzstatus::regpath::kServiceClass) + "\\" + driver;
      result = common::EqualNoCaseAscii(ReadKeyString(HKEY_LOCAL_MACHINE, driverPath, "PortDriver"), "ircomm.vxd") ? 1
                                                                                                                   : 0;
    }
    // The first node with class Ports and the asked name decides, even with no Driver value, which
    // leaves the result 0; later nodes are not looked at.
    break;
  }
  RegCloseKey(nodes);
  return result;
}

int32_t SelectPortOps(const char* port, PortAccess* state) {
  // The vendor monitor is asked first, so a name it claims is type 4 even when it would classify
  // as LPT.
  int32_t type = qzstatus::FindVendorMonitorPort(port) ? PORT_VENDOR_MONITOR : ClassifyPortName(port);
  state->portType = type;
  // Only types 1 to 3 store operations; for the others state->ops stays as it was, so a default
  // PortAccess keeps null pointers.
  switch (type) {
    case PORT_LPT: state->ops = ParallelPortOps(); break;
    case PORT_IRCOM: state->ops = InfraredPortOps(); break;
    case PORT_USB: state->ops = UsbPortOps(); break;
    default: break;
  }
  QZ_LOG("courier", "port %s: type %d", port != nullptr ? port : "(null)", type);
  // Type 4 is returned as is; only 0 and -1 give 0.
  return type == PORT_OTHER || type == PORT_LPT_USB ? 0 : type;
}

uint32_t StripReplyBlocks(uint8_t* buffer, uint32_t count) {
  if (count < 3) return 0;
  // The first block's length, read big-endian from the first two bytes.
  uint32_t first = common::LoadBe16(std::span<const uint8_t, 2>(buffer, 2));
  if (first < 3 || first > count) return 0;
  uint32_t at = first;
  // at never passes count: an accepted block's length is at most count - at, and removing its word
  // cuts count by 2 while at moves by length - 2. With {0,4,A,B,0,4,C,D,EE} and count 9: at 4, the
  // second word goes, count 7, at 6, then 1 byte remains and 6 is returned.
  while (count - at >= 3) {
    uint32_t length = common::LoadBe16(std::span<const uint8_t, 2>(buffer + at, 2));
    if (length < 3 || length > count - at) break;
    std::memmove(buffer + at, buffer + at + 2, count - at - 2);
    count -= 2;
    // The block's own word is gone, so only its length - 2 payload bytes are stepped over.
    at += length - 2;
  }
  return at;
}

uint32_t DropDeviceIdLengthWord(uint8_t* buffer, uint32_t count) {
  // {0,6,M,F,G,:} with count 6 reads 6 and drops to 4; fewer than 2 bytes come back untouched.
  if (count < 2 || common::LoadBe16(std::span<const uint8_t, 2>(buffer, 2)) != count) return count;
  std::memmove(buffer, buffer + 2, count - 2);
  return count - 2;
}

}  // namespace courier
