// The kernel's registry face.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/tests/fixture.h"
#include "platform/kernel/zw.h"
#include "platform/registry.h"

namespace {

using namespace platform::kernel;

// Checks the kernel's registry calls against the same store the user-mode registry calls use:
// named opens under \Registry, value records and the retry on a too-small buffer, wide text stored
// as narrow, enumeration and deletion. Each test imports its keys as .reg text and opens them
// through OpenName, which builds a case-insensitive, kernel-handle attribute block with an
// optional root handle; with create set it creates the key with full access, otherwise it opens it
// for reading.
class Zw : public kerneltest::KernelTest {
 protected:
  NTSTATUS OpenName(const std::u16string& name, HANDLE* key, HANDLE root = nullptr, bool create = false,
                    ULONG options = 0, ULONG* disposition = nullptr) {
    std::u16string copy = name;
    UNICODE_STRING text{static_cast<USHORT>(copy.size() * 2), static_cast<USHORT>(copy.size() * 2), copy.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    if (create) return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, options, disposition);
    return ZwOpenKey(key, KEY_READ, &attributes);
  }
};

// The string is taken by non-const reference because the result points into its buffer; it has to
// outlive the result. Lengths are in bytes, two per character.
UNICODE_STRING Name(std::u16string& s) {
  return UNICODE_STRING{static_cast<USHORT>(s.size() * 2), static_cast<USHORT>(s.size() * 2), s.data()};
}

TEST_F(Zw, MachineAndUserRootsAndRelativeNames) {
  kerneltest::ImportRegistry(
      "[HKEY_LOCAL_MACHINE\\System\\Node]\n\"Device\"=\"USBPRN\"\n"
      "[HKEY_CURRENT_USER\\Software\\Mine]\n\"Count\"=dword:00000007\n");
  HANDLE node = nullptr;
  ASSERT_EQ(OpenName(u"\\Registry\\Machine\\System\\Node", &node), STATUS_SUCCESS);
  HANDLE user = nullptr;
  // The root and "user" are written in other cases here, and the key imported under
  // HKEY_CURRENT_USER opens through the "user" name.
  ASSERT_EQ(OpenName(u"\\REGISTRY\\user\\Software\\Mine", &user), STATUS_SUCCESS);
  HANDLE system = nullptr;
  ASSERT_EQ(OpenName(u"\\Registry\\Machine\\System", &system), STATUS_SUCCESS);
  HANDLE relative = nullptr;
  // A relative name is resolved against the open System key given as the root.
  EXPECT_EQ(OpenName(u"Node", &relative, system), STATUS_SUCCESS);
  HANDLE missing = nullptr;
  EXPECT_EQ(OpenName(u"\\Registry\\Machine\\System\\Nothing", &missing), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(OpenName(u"\\Somewhere\\Else", &missing), STATUS_OBJECT_PATH_SYNTAX_BAD);
  // A character outside ASCII in the name gives STATUS_OBJECT_NAME_INVALID.
  EXPECT_EQ(OpenName(u"\\Registry\\Machine\\Sys\u0142", &missing), STATUS_OBJECT_NAME_INVALID);
  for (HANDLE h : {node, user, system, relative}) EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
  // The handle was already closed by the loop, so closing it again fails.
  EXPECT_EQ(ZwClose(node), STATUS_INVALID_HANDLE);
}

// The record sizes, worked by hand: partial = 12 + data, basic = 12 + name,
// full = 20 + name, then the data at a 4-byte boundary. "Device" is 6
// characters (12 bytes); "USBPRN" with its NUL is 7 characters, 14 bytes.
TEST_F(Zw, ValueRecordsWithTheSizeRetry) {
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\System\\Node]\n\"Device\"=\"USBPRN\"\n\"Flags\"=dword:00000105\n");
  HANDLE key = nullptr;
  ASSERT_EQ(OpenName(u"\\Registry\\Machine\\System\\Node", &key), STATUS_SUCCESS);
  std::u16string device = u"Device";
  UNICODE_STRING name = Name(device);
  ULONG needed = 0;
  uint8_t small[24];
  std::memset(small, 0xEE, sizeof small);
  // 8 bytes do not hold the 12-byte fixed part: nothing is written and the size needed, 12 + 14 =
  // 26, is still returned.
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, small, 8, &needed), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 12u + 14u);
  EXPECT_EQ(small[0], 0xEE) << "nothing written when the fixed part does not fit";
  // 24 bytes hold the fixed part but not the data, so the status becomes STATUS_BUFFER_OVERFLOW
  // and the fixed fields are filled.
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, small, 24, &needed), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(needed, 26u);
  auto* partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(small);
  EXPECT_EQ(partial->Type, REG_SZ);
  EXPECT_EQ(partial->DataLength, 14u) << "the fixed part is filled";
  EXPECT_EQ(small[12], 0xEE) << "no data";
  std::vector<uint8_t> record(needed + 256);
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, record.data(), needed + 256, &needed),
            STATUS_SUCCESS);
  partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(record.data());
  std::u16string text(reinterpret_cast<const char16_t*>(partial->Data), partial->DataLength / 2);
  EXPECT_EQ(text, std::u16string(u"USBPRN\0", 7));

  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, record.data(), 200, &needed), STATUS_SUCCESS);
  auto* full = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(record.data());
  // Full record: 20 + 12 bytes of name = 32, already on a 4-byte boundary, so the data starts at
  // 32 and 32 + 14 = 46 bytes are needed.
  EXPECT_EQ(needed, 32u + 14u);
  EXPECT_EQ(full->NameLength, 12u);
  EXPECT_EQ(full->DataOffset, 32u);
  EXPECT_EQ(full->DataLength, 14u);
  EXPECT_EQ(std::u16string(full->Name, 6), u"Device");
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValueBasicInformation, record.data(), 200, &needed), STATUS_SUCCESS);
  // Basic record: 12 + 12 bytes of name.
  EXPECT_EQ(needed, 24u);

  std::u16string flags = u"flags";
  // Looked up as "flags" but imported as "Flags", so the lookup ignores case; 12 + 4 data bytes
  // fit the 16-byte buffer exactly.
  name = Name(flags);
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, record.data(), 16, &needed), STATUS_SUCCESS);
  partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(record.data());
  EXPECT_EQ(partial->Type, REG_DWORD);
  uint32_t v = 0;
  std::memcpy(&v, partial->Data, 4);
  EXPECT_EQ(v, 0x105u) << "other types pass as bytes";
  std::u16string none = u"Nothing";
  name = Name(none);
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, record.data(), 100, &needed),
            STATUS_OBJECT_NAME_NOT_FOUND);
  ZwClose(key);
}

TEST_F(Zw, WideTextIsNarrowInTheRegistry) {
  HANDLE key = nullptr;
  ULONG disposition = 0;
  ASSERT_EQ(
      OpenName(u"\\Registry\\Machine\\Software\\Made\\Here", &key, nullptr, true, REG_OPTION_VOLATILE, &disposition),
      STATUS_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  std::u16string value = u"PortName";
  UNICODE_STRING name = Name(value);
  const char16_t text[] = u"USBPRN01";
  ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<char16_t*>(text), sizeof text), STATUS_SUCCESS);
  ZwClose(key);
  platform::HKEY direct = nullptr;
  ASSERT_EQ(platform::RegOpenPath("HKLM\\Software\\Made\\Here", false, &direct), 0);
  char buffer[32] = {};
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  ASSERT_EQ(platform::RegQueryValueExA(direct, "PortName", nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &size),
            0);
  platform::RegCloseKey(direct);
  EXPECT_EQ(type, platform::REG_SZ);
  // Nine bytes: the 8 characters narrowed to one byte each, plus the NUL.
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(buffer, "USBPRN01");
  ASSERT_EQ(OpenName(u"\\Registry\\Machine\\Software\\Made\\Here", &key, nullptr, true, 0, &disposition),
            STATUS_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ZwClose(key);
}

TEST_F(Zw, EnumerationEndsAndDeleteTakesTheSubKeys) {
  kerneltest::ImportRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Tree\\First]\n[HKEY_LOCAL_MACHINE\\Software\\Tree\\Second\\Below]\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tree]\n\"A\"=\"x\"\n");
  HANDLE tree = nullptr;
  ASSERT_EQ(OpenName(u"\\Registry\\Machine\\Software\\Tree", &tree), STATUS_SUCCESS);
  std::vector<std::u16string> names;
  uint8_t record[128];
  ULONG needed = 0;
  ULONG index = 0;
  NTSTATUS status;
  while ((status = ZwEnumerateKey(tree, index, KeyBasicInformation, record, sizeof record, &needed)) ==
         STATUS_SUCCESS) {
    auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(record);
    names.emplace_back(info->Name, info->NameLength / 2);
    ++index;
  }
  EXPECT_EQ(status, STATUS_NO_MORE_ENTRIES);
  // Only direct sub-keys are listed; Below sits under Second and is not counted.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"Second"}));
  EXPECT_EQ(ZwEnumerateKey(tree, 0, KeyBasicInformation, record, 10, &needed), STATUS_BUFFER_TOO_SMALL);
  // The basic record is 16 bytes plus the name "First", 5 characters or 10 bytes.
  EXPECT_EQ(needed, 16u + 10u);
  EXPECT_EQ(ZwEnumerateValueKey(tree, 0, KeyValuePartialInformation, record, sizeof record, &needed), STATUS_SUCCESS);
  EXPECT_EQ(ZwEnumerateValueKey(tree, 1, KeyValuePartialInformation, record, sizeof record, &needed),
            STATUS_NO_MORE_ENTRIES);
  HANDLE second = nullptr;
  ASSERT_EQ(OpenName(u"Second", &second, tree), STATUS_SUCCESS);
  EXPECT_EQ(ZwDeleteKey(second), STATUS_SUCCESS);
  // The handle stays open after the delete, but calls through it report the key as deleted.
  EXPECT_EQ(ZwEnumerateKey(second, 0, KeyBasicInformation, record, sizeof record, &needed), STATUS_KEY_DELETED);
  ZwClose(second);
  HANDLE below = nullptr;
  // Deleting Second also removed the sub-key below it.
  EXPECT_EQ(OpenName(u"\\Registry\\Machine\\Software\\Tree\\Second\\Below", &below), STATUS_OBJECT_NAME_NOT_FOUND);
  ZwClose(tree);
}

}  // namespace
