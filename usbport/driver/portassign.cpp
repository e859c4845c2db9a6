// The USB port registry layout: the port assignment at a printer's arrival,
// the rebuild of the device-assignment keys, the device-instance lookup, the
// choice of a port name, the topology string and the recent-ports clean-up.
//
// Values are read into buffers of 255 wide characters ("Instance", the
// devnode's "Driver" and the port name: 128 bytes); a longer value is
// refused, never cut, since a cut name would collide or point elsewhere.
#include <cstring>

#include "platform/log.h"
#include "usbport/driver/portreg.h"

namespace usbbidi {

namespace {

// Character cap passed to ReadString for the longer values (class, paths, IDs, descriptions,
// recent-port entries), and the room given to subkey names in the registry walks.
constexpr USHORT kValueChars = 255;
constexpr USHORT kShortChars = 64;  // "Instance", the devnode's "Driver", the port name: 128 bytes
// "\DosDevices\" + the port name + NUL must fit the 128-byte name buffers.
constexpr USHORT kMaxPortChars = kNameBufferBytes / sizeof(WCHAR) - 12 - 1;
// An MRUList longer than this many letters is left untouched by CleanRecentPorts.
constexpr ULONG kMaxMruLetters = 127;

// Prefix that turns a path relative to the machine hive, such as a driver node's path or a port's
// "DriverPath", into a full registry name.
constexpr WCHAR kMachine[] = u"\\Registry\\Machine\\";
// Class key of the installed USB driver nodes, relative to the machine hive; each subkey is a
// driver node, and "kClassUsb\<subkey>" is what a port key stores as its "DriverPath".
constexpr WCHAR kClassUsb[] = u"System\\CurrentControlSet\\Services\\Class\\USB";
// Root of the port assignment tree, with one subkey per port name; CreateDeviceAssignmentNode
// builds the same path one part at a time.
constexpr WCHAR kTarvel[] = u"\\Registry\\Machine\\SOFTWARE\\Corvane\\USB\\Tarvel";
// Followed by a device ID, this names the key whose subkeys are that ID's device instances,
// searched by GetInstallNodeKey.
constexpr WCHAR kEnumUsb[] = u"\\Registry\\Machine\\Enum\\USB\\";
// The per-user recent-ports list: "MRUList" is a string whose characters each name a value holding
// a port name.
constexpr WCHAR kRecentPorts[] =
    u"\\Registry\\User\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\PrnPortsMRU";

// The result points into `text` without copying it, so the text must outlive the string; the
// literals used here do.
UNICODE_STRING Text(const WCHAR* text) {
  UNICODE_STRING s;
  RtlInitUnicodeString(&s, text);
  return s;
}

// Opens an absolute name, or one relative to `root`, with full access; callers treat null as
// failure.
HANDLE Open(const WCHAR* name, HANDLE root = nullptr) {
  UNICODE_STRING s = Text(name);
  return OpenKey(&s, root, KEY_ALL_ACCESS);
}

// Opens the key, or creates it if it is missing; `created` tells which. The volatile option only
// applies when the key is actually created, and an existing key keeps its own kind. Null on
// failure.
HANDLE Create(const UNICODE_STRING* name, HANDLE root, bool isVolatile, bool* created = nullptr) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, const_cast<UNICODE_STRING*>(name), OBJ_CASE_INSENSITIVE, root, nullptr);
  HANDLE key = nullptr;
  ULONG disposition = 0;
  if (!NT_SUCCESS(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr,
                              isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, &disposition))) {
    return nullptr;
  }
  if (created != nullptr) *created = disposition == REG_CREATED_NEW_KEY;
  return key;
}

// A UNICODE_STRING carries no terminator, so the text is copied into a temporary block with a NUL
// appended before it is stored as REG_SZ.
NTSTATUS WriteString(HANDLE key, const WCHAR* name, const UNICODE_STRING* value) {
  // The text with its terminating NUL.
  const ULONG bytes = value->Length + sizeof(WCHAR);
  auto* data = static_cast<WCHAR*>(Allocate(bytes));
  if (data == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(data, value->Buffer, value->Length);
  data[value->Length / sizeof(WCHAR)] = 0;
  UNICODE_STRING valueName = Text(name);
  NTSTATUS status = ZwSetValueKey(key, &valueName, 0, REG_SZ, data, bytes);
  Free(data);
  return status;
}

// Presence test only: the whole entry is read and then discarded, so a value that cannot be read
// counts as missing.
bool HasValue(HANDLE key, const WCHAR* name) {
  KEY_VALUE_FULL_INFORMATION* record = nullptr;
  if (!NT_SUCCESS(GetValueEntry(key, name, &record))) return false;
  Free(record);
  return true;
}

// Both overloads fail without changing `to` when the result would exceed its MaximumLength;
// callers take that as a refusal rather than a cut.
bool Append(UNICODE_STRING* to, const UNICODE_STRING* what) {
  return NT_SUCCESS(RtlAppendUnicodeStringToString(to, what));
}
bool Append(UNICODE_STRING* to, const WCHAR* what) { return NT_SUCCESS(RtlAppendUnicodeToString(to, what)); }

bool EqualNoCase(const UNICODE_STRING* a, const WCHAR* b) {
  UNICODE_STRING t = Text(b);
  return RtlEqualUnicodeString(a, &t, TRUE) != 0;
}

// The name of subkey `index` of `key` into `name`; false at the end (or on a failure).
bool SubkeyName(HANDLE key, ULONG index, UNICODE_STRING* name, NTSTATUS* status) {
  // Room for the fixed header plus 255 characters; a longer subkey name fails ZwEnumerateKey and
  // ends the caller's walk just as the end of the list does.
  const ULONG size = sizeof(KEY_BASIC_INFORMATION) + kValueChars * sizeof(WCHAR);
  auto* info = static_cast<KEY_BASIC_INFORMATION*>(Allocate(size));
  if (info == nullptr) {
    *status = STATUS_NO_MEMORY;
    return false;
  }
  ULONG needed = 0;
  *status = ZwEnumerateKey(key, index, KeyBasicInformation, info, size, &needed);
  // A name longer than the caller's buffer is refused, not cut, and reported as
  // STATUS_UNSUCCESSFUL so that it differs from the end-of-list status.
  bool ok = NT_SUCCESS(*status) && info->NameLength <= name->MaximumLength;
  if (ok) {
    std::memcpy(name->Buffer, info->Name, info->NameLength);
    name->Length = static_cast<USHORT>(info->NameLength);
  } else if (NT_SUCCESS(*status)) {
    *status = STATUS_UNSUCCESSFUL;
  }
  Free(info);
  return ok;
}

// An entry of the rebuild's list.
struct DeviceTableEntry {
  // The driver node's "Corvane" value, written as the port key's "Class".
  UNICODE_STRING Class;
  // The device-instance name found under Enum\USB\<ID>; it is written as "DeviceKey" only when it
  // is not empty.
  UNICODE_STRING DeviceKey;
  // The driver node's path relative to the machine hive, written as "DriverPath".
  UNICODE_STRING DriverPath;
  // The port name, which becomes the port key's name under Tarvel; an empty one yields no port
  // key.
  UNICODE_STRING FriendlyName;
  DeviceTableEntry* next;
};
// Singly linked list appended at its tail; BuildDeviceInstallTree fills it and DestroyDeviceTable
// empties it within one rebuild, so it is empty between rebuilds.
DeviceTableEntry* DevTabListHead = nullptr;
DeviceTableEntry* DevTabListEnd = nullptr;

// Appends deep copies of the four strings. Each buffer is sized to its source's length (at least
// one character, through InitStrings), so RtlCopyUnicodeString copies every string whole. When an
// allocation fails, nothing is linked and nothing stays allocated.
NTSTATUS UpdateDeviceTable(const UNICODE_STRING* cls, const UNICODE_STRING* deviceKey, const UNICODE_STRING* driverPath,
                           const UNICODE_STRING* friendlyName) {
  auto* e = static_cast<DeviceTableEntry*>(Allocate(sizeof(DeviceTableEntry)));
  if (e == nullptr) return STATUS_NO_MEMORY;
  StringSlot slots[] = {{&e->Class, static_cast<USHORT>(cls->Length / 2)},
                        {&e->DeviceKey, static_cast<USHORT>(deviceKey->Length / 2)},
                        {&e->DriverPath, static_cast<USHORT>(driverPath->Length / 2)},
                        {&e->FriendlyName, static_cast<USHORT>(friendlyName->Length / 2)}};
  if (!InitStrings(slots, 4)) {
    Free(e);
    return STATUS_NO_MEMORY;
  }
  RtlCopyUnicodeString(&e->Class, cls);
  RtlCopyUnicodeString(&e->DeviceKey, deviceKey);
  RtlCopyUnicodeString(&e->DriverPath, driverPath);
  RtlCopyUnicodeString(&e->FriendlyName, friendlyName);
  e->next = nullptr;
  // An empty list: the new entry becomes the head as well as the tail.
  if (DevTabListEnd == nullptr) {
    DevTabListHead = e;
  } else {
    DevTabListEnd->next = e;
  }
  DevTabListEnd = e;
  return STATUS_SUCCESS;
}

void DestroyDeviceTable() {
  while (DevTabListHead != nullptr) {
    DeviceTableEntry* e = DevTabListHead;
    DevTabListHead = e->next;
    // DestroyStrings ignores the character counts and frees only the buffers.
    StringSlot slots[] = {{&e->Class, 0}, {&e->DeviceKey, 0}, {&e->DriverPath, 0}, {&e->FriendlyName, 0}};
    DestroyStrings(slots, 4);
    Free(e);
  }
  DevTabListEnd = nullptr;
}

// "SOFTWARE", "Corvane", "USB", "Tarvel" (each under the previous) and,
// given an entry, the port's key with its values; the last key opened.
HANDLE CreateDeviceAssignmentNode(const DeviceTableEntry* entry) {
  static const WCHAR* const kParts[] = {u"\\Registry\\Machine\\SOFTWARE", u"Corvane", u"USB", u"Tarvel"};
  HANDLE key = nullptr;
  for (int i = 0; i < 4; ++i) {
    UNICODE_STRING part = Text(kParts[i]);
    // The assignment tree is volatile: it is rebuilt after every restart.
    HANDLE next = Create(&part, key, i == 3);
    // The parent is closed once the child is open, so only one handle is held at a time, and none
    // is left open when a level fails.
    if (key != nullptr) ZwClose(key);
    if (next == nullptr) return nullptr;
    key = next;
  }
  // Without an entry, or for an unnamed port, the Tarvel key itself is returned; the caller closes
  // whichever key comes back.
  if (entry == nullptr || entry->FriendlyName.Length == 0) return key;
  HANDLE port = Create(&entry->FriendlyName, key, true);
  ZwClose(key);
  if (port == nullptr) return nullptr;
  // "Class" and "DriverPath" are always written and "DeviceKey" only when known; any failed write
  // closes the port key and returns null.
  if (!NT_SUCCESS(WriteString(port, u"Class", &entry->Class)) ||
      !NT_SUCCESS(WriteString(port, u"DriverPath", &entry->DriverPath)) ||
      (entry->DeviceKey.Length != 0 && !NT_SUCCESS(WriteString(port, u"DeviceKey", &entry->DeviceKey)))) {
    ZwClose(port);
    return nullptr;
  }
  return port;
}

// Opens Tarvel, or builds the chain down to it when it is missing; either way the caller must
// close the handle.
HANDLE FindDeviceAssignmentNode() {
  HANDLE root = Open(kTarvel);
  return root != nullptr ? root : CreateDeviceAssignmentNode(nullptr);
}

// Sets the port key's values: "Class" (the node's "Corvane"), "DriverPath"
// and "DeviceKey"; the status of the last write.
NTSTATUS WriteAssignment(HANDLE portKey, HANDLE node, const UNICODE_STRING* nodePath, const UNICODE_STRING* instance) {
  UNICODE_STRING cls{};
  // Without a "Corvane" value on the driver node, nothing is written to the port key and the
  // choice fails.
  if (!NT_SUCCESS(ReadString(node, u"Corvane", kValueChars, &cls))) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = WriteString(portKey, u"Class", &cls);
  if (NT_SUCCESS(status)) status = WriteString(portKey, u"DriverPath", nodePath);
  if (NT_SUCCESS(status)) status = WriteString(portKey, u"DeviceKey", instance);
  Free(cls.Buffer);
  return status;
}

// Whether the port key belongs to a live printer: its "DriverPath" names a
// driver node that opens and has a "FriendlyName".
bool TakenByALivePrinter(HANDLE portKey) {
  UNICODE_STRING path{};
  if (!NT_SUCCESS(ReadString(portKey, u"DriverPath", kValueChars, &path))) return false;
  // Room for the machine prefix plus a path of up to 255 characters.
  const USHORT bytes = (kValueChars + 32) * sizeof(WCHAR);
  UNICODE_STRING full{0, bytes, static_cast<WCHAR*>(Allocate(bytes))};
  bool live = false;
  // A port key without "DriverPath", or one whose full path does not fit, counts as free.
  if (full.Buffer != nullptr && Append(&full, kMachine) && Append(&full, &path)) {
    HANDLE node = OpenKey(&full, nullptr, KEY_READ);
    if (node != nullptr) {
      live = HasValue(node, u"FriendlyName");
      ZwClose(node);
    }
  }
  Free(full.Buffer);
  Free(path.Buffer);
  return live;
}

// The port-name choice: "Device" followed by 01, 02, ... (no zero in front
// from 10 on), the first whose assignment key is missing, has no
// "DriverPath", or names a driver node that is gone or unassigned. With
// `fixed` (a "Single" node) that name alone.
NTSTATUS FindNextFriendlyNameSuffixByEnumeration(HANDLE root, HANDLE node, const UNICODE_STRING* nodePath,
                                                 const UNICODE_STRING* instance, const UNICODE_STRING* fixed,
                                                 UNICODE_STRING* port) {
  UNICODE_STRING device{};
  // Only the numbered scheme needs the "Device" prefix; with `fixed`, that text is the whole name.
  if (fixed == nullptr && !NT_SUCCESS(ReadString(node, u"Device", kShortChars, &device))) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // Tries numbers up to 9999, but any failed append, oversized name or failed key creation ends
  // the search with STATUS_UNSUCCESSFUL rather than moving on to the next number. A fixed name
  // passes through the loop just once.
  for (ULONG n = 1; n <= 9999; ++n) {
    port->Length = 0;
    if (fixed != nullptr) {
      if (!Append(port, fixed)) break;
    } else {
      // The suffix for n = 7 is "07" and for n = 12 is "12", so a "Device" of "LPT" gives "LPT07"
      // or "LPT12".
      WCHAR digits[8] = {};
      UNICODE_STRING number{0, sizeof digits, digits};
      if (n < 10) Append(&number, u"0");
      // The number is written into the same buffer after the optional zero: `rest` starts just
      // behind it and gets only the room that is left.
      UNICODE_STRING rest{0, static_cast<USHORT>(sizeof digits - number.Length), digits + number.Length / 2};
      RtlIntegerToUnicodeString(n, 10, &rest);
      number.Length = static_cast<USHORT>(number.Length + rest.Length);
      if (!Append(port, &device) || !Append(port, &number)) break;
    }
    // Longer names would not fit the "\DosDevices\" name buffers, so they end the search.
    if (port->Length / sizeof(WCHAR) > kMaxPortChars) break;
    bool created = false;
    HANDLE key = Create(port, root, true, &created);
    if (key == nullptr) break;
    // A fixed name is always taken over. A numbered one is skipped only when its key already
    // existed and still belongs to a live printer; a new or stale key is overwritten with this
    // printer's assignment.
    if (fixed == nullptr && !created && TakenByALivePrinter(key)) {
      ZwClose(key);
      continue;
    }
    status = WriteAssignment(key, node, nodePath, instance);
    ZwClose(key);
    break;
  }
  Free(device.Buffer);
  return status;
}

}  // namespace

bool IsNum(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Gives each slot an empty buffer of `chars` characters, or one character when `chars` is 0. When
// an allocation fails, the slots already filled are freed and false is returned, so the caller has
// nothing to release.
bool InitStrings(StringSlot* slots, int count) {
  for (int i = 0; i < count; ++i) {
    const USHORT bytes = static_cast<USHORT>((slots[i].chars != 0 ? slots[i].chars : 1) * sizeof(WCHAR));
    *slots[i].string = UNICODE_STRING{0, bytes, static_cast<WCHAR*>(Allocate(bytes))};
    if (slots[i].string->Buffer == nullptr) {
      DestroyStrings(slots, i);
      return false;
    }
  }
  return true;
}

// Frees the first `count` buffers and leaves each string empty with a null buffer.
void DestroyStrings(StringSlot* slots, int count) {
  for (int i = 0; i < count; ++i) {
    Free(slots[i].string->Buffer);
    *slots[i].string = UNICODE_STRING{0, 0, nullptr};
  }
}

// Scans the instance name backwards, from just left of the first "ROOT_HUB", and writes the digits
// before each "USB" in reverse, each group followed by ":". Example: for "12USBROOT_HUB" the scan
// starts at index 4, matches B, S and U at 4, 3 and 2, copies '2' and then '1', and appends ':',
// giving "21:".
void ConstructUsbTopologyString(const UNICODE_STRING* instance, UNICODE_STRING* topology) {
  const WCHAR* s = instance->Buffer;
  const LONG length = instance->Length / sizeof(WCHAR);
  topology->Length = 0;
  // From the first "ROOT_HUB" (or the end) backwards.
  LONG start = length;
  static constexpr WCHAR kRootHub[] = u"ROOT_HUB";
  // The match is case-sensitive; when there is no ROOT_HUB, the whole name is scanned.
  for (LONG i = 0; i + 8 <= length; ++i) {
    if (std::memcmp(s + i, kRootHub, 8 * sizeof(WCHAR)) == 0) {
      start = i;
      break;
    }
  }
  // Characters beyond the topology's capacity are dropped, so its Length never exceeds its
  // MaximumLength.
  const LONG capacity = topology->MaximumLength / sizeof(WCHAR);
  LONG out = 0;
  LONG i = start - 1;
  while (i >= 0) {
    // U, S, B in a row, B tested first; a failed test steps back past
    // every letter tested.
    if (s[i] != u'B') {
      i -= 1;
      continue;
    }
    if (i < 1 || s[i - 1] != u'S') {
      i -= 2;
      continue;
    }
    if (i < 2 || s[i - 2] != u'U') {
      i -= 3;
      continue;
    }
    // The digits right before the U, in the order met going backwards.
    LONG j = i - 3;
    while (j >= 0 && IsNum(s[j])) {
      if (out < capacity) topology->Buffer[out++] = s[j];
      --j;
    }
    if (out < capacity) topology->Buffer[out++] = u':';
    i = j - 1;  // the non-digit is passed over
  }
  // When no "USB" was found, the topology is the instance name itself, which RtlCopyUnicodeString
  // cuts to the topology's MaximumLength.
  if (out == 0) {
    RtlCopyUnicodeString(topology, instance);
    return;
  }
  topology->Length = static_cast<USHORT>(out * sizeof(WCHAR));
}

// Finds the subkey of Enum\USB\<id> whose "Driver" equals the wanted driver key (ignoring case)
// and copies its name to `instance`. The wanted key is read from the device node when one is given
// (64-character cap), otherwise from the driver node (255-character cap), as the rebuild does.
NTSTATUS GetInstallNodeKey(HANDLE devnodeKey, HANDLE driverNode, const UNICODE_STRING* id, UNICODE_STRING* instance) {
  UNICODE_STRING wanted{};
  NTSTATUS status = ReadString(devnodeKey != nullptr ? devnodeKey : driverNode, u"Driver",
                               devnodeKey != nullptr ? kShortChars : kValueChars, &wanted);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING path{}, name{}, driver{};
  StringSlot slots[] = {{&path, kValueChars * 2}, {&name, kValueChars}};
  if (!InitStrings(slots, 2)) {
    Free(wanted.Buffer);
    return STATUS_NO_MEMORY;
  }
  status = STATUS_UNSUCCESSFUL;
  HANDLE usb = nullptr;
  if (Append(&path, kEnumUsb) && Append(&path, id)) usb = OpenKey(&path, nullptr, KEY_READ);
  if (usb != nullptr) {
    NTSTATUS enumStatus = STATUS_SUCCESS;
    // The walk stops at the first subkey that cannot be opened or has no readable "Driver"; when
    // nothing matched, the result is STATUS_UNSUCCESSFUL.
    for (ULONG index = 0; SubkeyName(usb, index, &name, &enumStatus); ++index) {
      HANDLE sub = OpenKey(&name, usb, KEY_ALL_ACCESS);
      if (sub == nullptr) break;
      NTSTATUS read = ReadString(sub, u"Driver", kShortChars, &driver);
      if (!NT_SUCCESS(read)) {
        ZwClose(sub);
        break;
      }
      // During a rebuild every visited device is marked as having no object.
      if (BuildInstallTree && HasValue(sub, u"BrelStatus")) SetBrelStatus(sub, false);
      ZwClose(sub);
      const bool match = RtlEqualUnicodeString(&driver, &wanted, TRUE) != 0;
      Free(driver.Buffer);
      driver.Buffer = nullptr;
      if (match) {
        // An instance name longer than the caller's buffer is a failure, not a cut copy.
        status = instance->MaximumLength >= name.Length ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        if (NT_SUCCESS(status)) RtlCopyUnicodeString(instance, &name);
        break;
      }
    }
    ZwClose(usb);
  }
  DestroyStrings(slots, 2);
  Free(wanted.Buffer);
  return status;
}

// Deletes Tarvel and builds it again from the class key: each driver node that has both "Corvane"
// and "FriendlyName" becomes a port key named by its "FriendlyName".
NTSTATUS BuildDeviceInstallTree(HANDLE) {
  HANDLE old = Open(kTarvel);
  if (old != nullptr) {
    ZwDeleteKey(old);
    ZwClose(old);
  }
  const USHORT bytes = (kValueChars + 32) * sizeof(WCHAR);
  UNICODE_STRING classPath{0, bytes, static_cast<WCHAR*>(Allocate(bytes))};
  if (classPath.Buffer == nullptr) return STATUS_UNSUCCESSFUL;
  Append(&classPath, kMachine);
  Append(&classPath, kClassUsb);
  HANDLE classKey = OpenKey(&classPath, nullptr, KEY_READ);
  Free(classPath.Buffer);
  if (classKey == nullptr) return STATUS_SUCCESS;  // nothing installed: nothing to rebuild
  UNICODE_STRING name{}, full{}, nodePath{}, cls{}, friendly{}, id{}, instance{};
  StringSlot slots[] = {
      {&name, kValueChars}, {&full, kValueChars + 64}, {&nodePath, kValueChars + 64}, {&instance, kValueChars}};
  NTSTATUS status = STATUS_SUCCESS;
  if (!InitStrings(slots, 4)) {
    ZwClose(classKey);
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS enumStatus = STATUS_SUCCESS;
  // A failure on any node stops the walk, and the entries collected so far are then discarded
  // without being written.
  for (ULONG index = 0; NT_SUCCESS(status) && SubkeyName(classKey, index, &name, &enumStatus); ++index) {
    nodePath.Length = 0;
    full.Length = 0;
    if (!Append(&nodePath, kClassUsb) || !Append(&nodePath, u"\\") || !Append(&nodePath, &name) ||
        !Append(&full, kMachine) || !Append(&full, &nodePath)) {
      status = STATUS_UNSUCCESSFUL;
      break;
    }
    HANDLE node = OpenKey(&full, nullptr, KEY_READ);
    if (node == nullptr) {
      status = STATUS_UNSUCCESSFUL;
      break;
    }
    // Driver nodes lacking either value are skipped without failing the rebuild.
    if (NT_SUCCESS(ReadString(node, u"Corvane", kValueChars, &cls)) &&
        NT_SUCCESS(ReadString(node, u"FriendlyName", kShortChars, &friendly))) {
      instance.Length = 0;
      status = ReadString(node, u"ID", kValueChars, &id);
      if (NT_SUCCESS(status)) status = GetInstallNodeKey(nullptr, node, &id, &instance);
      if (NT_SUCCESS(status)) status = UpdateDeviceTable(&cls, &instance, &nodePath, &friendly);
      if (!NT_SUCCESS(status)) QZ_LOG("usbbidi", "rebuild: a driver node without its device instance");
    }
    for (UNICODE_STRING* s : {&cls, &friendly, &id}) {
      Free(s->Buffer);
      s->Buffer = nullptr;
    }
    ZwClose(node);
  }
  ZwClose(classKey);
  // Port keys are created only after the whole walk has succeeded.
  if (NT_SUCCESS(status)) {
    for (DeviceTableEntry* e = DevTabListHead; e != nullptr; e = e->next) {
      HANDLE key = CreateDeviceAssignmentNode(e);
      if (key == nullptr) {
        status = STATUS_UNSUCCESSFUL;
        break;
      }
      ZwClose(key);
    }
  }
  // The list and the string buffers are released on every path once the slots were set up.
  DestroyDeviceTable();
  DestroyStrings(slots, 4);
  return NT_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Removes every letter whose value equals `port` (ignoring case) from MRUList, in place and
// keeping the order of the rest: "bac", with b holding the port, becomes "ac". The lettered values
// themselves stay in the key.
void CleanRecentPorts(const UNICODE_STRING* port) {
  HANDLE key = Open(kRecentPorts);
  if (key == nullptr) return;
  UNICODE_STRING list{};
  if (NT_SUCCESS(ReadString(key, u"MRUList", kValueChars, &list))) {
    const ULONG letters = list.Length / sizeof(WCHAR);
    if (letters <= kMaxMruLetters) {
      ULONG kept = 0;
      for (ULONG i = 0; i < letters; ++i) {
        WCHAR name[2] = {list.Buffer[i], 0};
        UNICODE_STRING value{};
        bool keep = false;
        // A letter whose value cannot be read is dropped from the list as well.
        if (NT_SUCCESS(ReadString(key, name, kValueChars, &value))) {
          keep = RtlEqualUnicodeString(&value, port, TRUE) == 0;
          Free(value.Buffer);
        }
        if (keep) list.Buffer[kept++] = list.Buffer[i];
      }
      // The list is rewritten only when something was removed, and the result of that write is not
      // checked.
      if (kept < letters) {
        list.Length = static_cast<USHORT>(kept * sizeof(WCHAR));
        WriteString(key, u"MRUList", &list);
        QZ_LOG("usbbidi", "recent ports: the port is no longer listed");
      }
    }
    Free(list.Buffer);
  }
  ZwClose(key);
}

// Runs at a printer's arrival with its device node key. It fills assignment->port in the
// structure's own portName buffer and, when an instance is known, deviceKey with an ANSI copy of
// it allocated here; deviceKey stays null otherwise.
NTSTATUS UBD_AssignPort(HANDLE devnodeKey, PortAssignment* assignment) {
  assignment->port = UNICODE_STRING{0, sizeof assignment->portName, assignment->portName};
  assignment->deviceKey = nullptr;
  // 1. The first arrival after each load rebuilds the assignment tree.
  if (BuildInstallTree) {
    if (!NT_SUCCESS(BuildDeviceInstallTree(devnodeKey))) {
      QZ_LOG("usbbidi", "arrival: the rebuild of the assignment keys failed");
      return STATUS_UNSUCCESSFUL;
    }
    // Cleared only after a successful rebuild, so a failed rebuild is tried again at the next
    // arrival.
    BuildInstallTree = FALSE;
  }
  UNICODE_STRING nodePath{}, friendly{}, instance{}, topology{}, id{}, driver{}, desc{}, device{}, mode{};
  StringSlot slots[] = {{&nodePath, kValueChars}, {&instance, kValueChars}, {&topology, kValueChars}};
  if (!InitStrings(slots, 3)) return STATUS_UNSUCCESSFUL;
  // 2. The driver node.
  HANDLE node = OpenDriverNode(devnodeKey, &nodePath);
  if (node == nullptr) {
    DestroyStrings(slots, 3);
    QZ_LOG("usbbidi", "arrival: no driver node");
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  bool fresh = false;
  bool fixed = false;
  auto freeValues = [&]() {
    for (UNICODE_STRING* s : {&friendly, &id, &driver, &desc, &device, &mode}) {
      Free(s->Buffer);
      s->Buffer = nullptr;
    }
  };
  if (NT_SUCCESS(ReadString(node, u"FriendlyName", kShortChars, &friendly))) {
    // 3. Assigned before: that name, and nothing is written.
    status = friendly.Length != 0 && friendly.Length / 2 <= kMaxPortChars && HasValue(devnodeKey, u"BrelStatus") &&
                     Append(&assignment->port, &friendly)
                 ? STATUS_SUCCESS
                 : STATUS_UNSUCCESSFUL;
    UNICODE_STRING key{};
    // The recorded "DeviceKey" becomes the instance; without it the instance stays empty and
    // deviceKey is left null.
    if (NT_SUCCESS(status) && NT_SUCCESS(ReadString(node, u"DeviceKey", kValueChars, &key))) {
      instance.Length = 0;
      RtlCopyUnicodeString(&instance, &key);
      Free(key.Buffer);
    }
  } else {
    // 4. "Device" with "Instance": "Single" names the port itself,
    // "Multiple" numbers it.
    status = STATUS_SUCCESS;
    // With "Device" present, any "Instance" other than Single or Multiple fails the arrival.
    if (HasValue(node, u"Device")) {
      status = ReadString(node, u"Device", kShortChars, &device);
      if (NT_SUCCESS(status)) status = ReadString(node, u"Instance", kShortChars, &mode);
      if (NT_SUCCESS(status)) {
        if (EqualNoCase(&mode, u"Single")) {
          fixed = true;
        } else if (!EqualNoCase(&mode, u"Multiple")) {
          status = STATUS_UNSUCCESSFUL;
        }
      }
    }
    // 5. A new assignment.
    if (NT_SUCCESS(status)) status = ReadString(node, u"ID", kValueChars, &id);
    if (NT_SUCCESS(status)) status = ReadString(devnodeKey, u"Driver", kShortChars, &driver);
    // The device node's "Driver" value is copied to the driver node, which is what a later
    // GetInstallNodeKey on this node matches against.
    if (NT_SUCCESS(status)) status = WriteString(node, u"Driver", &driver);
    if (NT_SUCCESS(status)) status = GetInstallNodeKey(devnodeKey, node, &id, &instance);
    // The description is read before the name is written, so an arrival
    // that fails for want of it leaves no half-made assignment behind.
    if (NT_SUCCESS(status)) status = ReadString(node, u"DeviceDesc", kValueChars, &desc);
    HANDLE root = NT_SUCCESS(status) ? FindDeviceAssignmentNode() : nullptr;
    if (NT_SUCCESS(status) && root == nullptr) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) {
      // With "Single", the "Device" value itself is the port name; otherwise a number is appended
      // to it.
      status = FindNextFriendlyNameSuffixByEnumeration(root, node, &nodePath, &instance, fixed ? &device : nullptr,
                                                       &assignment->port);
    }
    if (root != nullptr) ZwClose(root);
    if (NT_SUCCESS(status)) {
      ConstructUsbTopologyString(&instance, &topology);
      status = WriteString(node, u"FriendlyName", &assignment->port);
      if (NT_SUCCESS(status)) status = WriteString(node, u"DeviceKey", &instance);
      if (NT_SUCCESS(status)) status = WriteString(node, u"UsbPath", &topology);
      if (NT_SUCCESS(status)) {
        // The description gains ":" and the topology string; one too long is refused.
        UNICODE_STRING extended{0, static_cast<USHORT>(kValueChars * sizeof(WCHAR)),
                                static_cast<WCHAR*>(Allocate(kValueChars * sizeof(WCHAR)))};
        status = extended.Buffer != nullptr && Append(&extended, &desc) && Append(&extended, u":") &&
                         Append(&extended, &topology)
                     ? WriteString(node, u"DeviceDesc", &extended)
                     : STATUS_UNSUCCESSFUL;
        Free(extended.Buffer);
      }
    }
    // Only a newly written assignment counts as fresh; a reused name never touches the
    // recent-ports list.
    fresh = NT_SUCCESS(status);
  }
  freeValues();
  ZwClose(node);
  if (NT_SUCCESS(status) && assignment->port.Length / 2 > kMaxPortChars) status = STATUS_UNSUCCESSFUL;
  if (NT_SUCCESS(status)) {
    // 6. The new port leaves the user's recent-ports list.
    if (fresh) CleanRecentPorts(&assignment->port);
    if (instance.Length != 0) {
      const USHORT chars = instance.Length / sizeof(WCHAR);
      // chars + 1 bytes hold the ANSI text and its NUL. MaximumLength matches the block, so the
      // conversion, told not to allocate, writes into it.
      assignment->deviceKey = static_cast<char*>(Allocate(chars + 1u));
      if (assignment->deviceKey != nullptr) {
        ANSI_STRING narrow{0, static_cast<USHORT>(chars + 1), assignment->deviceKey};
        RtlUnicodeStringToAnsiString(&narrow, &instance, FALSE);
        // The NUL goes right after the characters the conversion reported.
        assignment->deviceKey[narrow.Length] = 0;
      }
    }
  } else {
    QZ_LOG("usbbidi", "arrival: no port name");
  }
  DestroyStrings(slots, 3);
  return NT_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace usbbidi
