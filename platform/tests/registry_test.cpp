// The registry: names, order, volatile state, processes, the text form,
// hooks and deleted keys.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using testsupport::Child;
using ScratchRoot = testsupport::TempRoot;

// A connection of its own to the root's database, as another process has.
class Observer {
 public:
  explicit Observer(const std::string& root) {
    // SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE fails if registry.db does not exist yet, so
    // each test makes a registry call before building an Observer.
    EXPECT_EQ(sqlite3_open_v2((root + "/registry.db").c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  }
  ~Observer() { sqlite3_close(db_); }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;
  // Changes when another connection commits a change to the file.
  int64_t DataVersion() const { return Single("PRAGMA data_version"); }
  // Whether a value of that name is committed anywhere.
  bool HasValue(const std::string& name) const {
    // The value name is compared as a BLOB, and values of that name under every key count.
    return Single("SELECT count(*) FROM vals WHERE name = CAST('" + name + "' AS BLOB)") > 0;
  }
  // Deletes every value of that name, committed at once.
  bool DeleteValue(const std::string& name) const {
    return sqlite3_exec(db_, ("DELETE FROM vals WHERE name = CAST('" + name + "' AS BLOB)").c_str(), nullptr, nullptr,
                        nullptr) == SQLITE_OK;
  }

 private:
  // Returns the first column of the first row, or -1 when the statement does not prepare or gives
  // no row; sqlite3_finalize accepts a null statement.
  int64_t Single(const std::string& sql) const {
    sqlite3_stmt* s = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      v = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return v;
  }
  sqlite3* db_ = nullptr;
};

class Registry : public ::testing::Test {
 protected:
  // Resets the hooks, so a failing-call or failing-path hook set in one test cannot reach the
  // next.
  void TearDown() override { hooks::ResetRegistryHooks(); }

  // Always under HKEY_LOCAL_MACHINE with full access; options can be, for example,
  // REG_OPTION_VOLATILE. A failure is an EXPECT, so the test goes on with a null key.
  static HKEY Create(const char* path, uint32_t options = 0) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0)
        << path;
    return key;
  }
  static void SetString(HKEY key, const char* name, const char* text) {
    // The size includes the terminating NUL, so "one" is stored as 4 bytes.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text),
                             static_cast<uint32_t>(std::strlen(text) + 1)),
              0);
  }
  static std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    // Walks indexes from 0 and stops at the first nonzero code. The returned size is the name
    // length without its NUL, which sets the string's length; a name longer than 255 characters
    // ends the walk early.
    for (uint32_t i = 0;; ++i) {
      char name[256];
      uint32_t size = sizeof name;
      if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.emplace_back(name, size);
    }
    return names;
  }
  static std::vector<std::string> Values(HKEY key) {
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
      char name[256];
      uint32_t size = sizeof name;
      if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.emplace_back(name, size);
    }
    return names;
  }

  ScratchRoot root_;
};

TEST_F(Registry, NamesFoldAsciiCaseButKeepTheirSpelling) {
  HKEY a = Create("Software\\Tolvar\\MixedCase");
  SetString(a, "ValueName", "one");
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\tolvar\\mixedCASE", 0, KEY_READ, &b), 0);
  uint32_t type = 0, size = 0;
  // Found with the key path and value name both in another case; size 4 is "one" and its NUL.
  ASSERT_EQ(RegQueryValueExA(b, "VALUENAME", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);
  // Rewriting by another spelling keeps the first spelling.
  SetString(b, "valuename", "two");
  EXPECT_EQ(Values(a), std::vector<std::string>{"ValueName"});
  HKEY soft = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &soft), 0);
  // The key is listed with the spelling it was created with, not the spelling used to open it.
  EXPECT_EQ(SubKeys(soft), std::vector<std::string>{"Tolvar"});
  // Bytes other than ASCII letters compare exactly.
  HKEY e = Create("Software\\\xc9t\xe9");
  RegCloseKey(e);
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\\xe9t\xe9", 0, KEY_READ, &missing),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  for (HKEY k : {a, b, soft}) RegCloseKey(k);
}

TEST_F(Registry, EnumerationAnswersTheUninstallersCodes) {
  // What a value search and an only-if-empty delete rely on: 234 for a name
  // or data that does not fit (the walk can go on at the next index), 259
  // past the end and for the first sub key of a key without any; 111 comes
  // only from the fault hook.
  HKEY k = Create("Software\\Walk");
  const char kLong[] = "0123456789";
  // sizeof kLong is 11, ten digits and a NUL, which does not fit the 4-byte data buffer.
  ASSERT_EQ(RegSetValueExA(k, "A", 0, REG_SZ, reinterpret_cast<const uint8_t*>(kLong), sizeof kLong), 0);
  ASSERT_EQ(RegSetValueExA(k, "B", 0, REG_SZ, reinterpret_cast<const uint8_t*>("x"), 2), 0);
  char name[8];
  uint8_t data[4];
  uint32_t nameSize = sizeof name, dataSize = sizeof data;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &nameSize, nullptr, nullptr, data, &dataSize),
            static_cast<LONG>(ERROR_MORE_DATA));
  // The failed call still reports the 11 bytes that were needed.
  EXPECT_EQ(dataSize, sizeof kLong);
  // The sizes are set again before each call, because every call overwrites them.
  nameSize = sizeof name;
  dataSize = sizeof data;
  // Index 1 answers normally after index 0 did not fit, so a walk can skip a value that is too
  // large.
  EXPECT_EQ(RegEnumValueA(k, 1, name, &nameSize, nullptr, nullptr, data, &dataSize), 0);
  EXPECT_STREQ(name, "B");
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  // The next registry call fails with 111; the enumeration below is that call.
  hooks::FailRegistryCallAt(1, 111);
  nameSize = sizeof name;
  dataSize = sizeof data;
  EXPECT_EQ(RegEnumValueA(k, 1, name, &nameSize, nullptr, nullptr, data, &dataSize), 111);
  RegCloseKey(k);
}

TEST_F(Registry, QueriesGiveSizesAndMoreData) {
  HKEY k = Create("Software\\Sizes");
  const uint8_t bin[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(RegSetValueExA(k, "Bin", 0, REG_BINARY, bin, 5), 0);
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint32_t size = 4, type = 0;
  // A 4-byte buffer for 5 bytes gives ERROR_MORE_DATA with the needed size, and the buffer is left
  // untouched: out[0] is still 9.
  EXPECT_EQ(RegQueryValueExA(k, "Bin", nullptr, &type, out, &size), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(out[0], 9);
  size = sizeof out;
  EXPECT_EQ(RegQueryValueExA(k, "Bin", nullptr, &type, out, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(out[4], 5);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(RegQueryValueExA(k, "None", nullptr, &type, out, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  char name[3];
  uint32_t nameSize = sizeof name;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));  // "Bin" and its NUL need 4
  // Index 1 is past the only value, so the answer is ERROR_NO_MORE_ITEMS.
  EXPECT_EQ(RegEnumValueA(k, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  uint32_t subKeys = 9, values = 9, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &maxName, &maxData,
                             nullptr, nullptr),
            0);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 1u);
  // The longest value name is counted without its NUL ("Bin" gives 3); the longest data is 5
  // bytes.
  EXPECT_EQ(maxName, 3u);
  EXPECT_EQ(maxData, 5u);
  RegCloseKey(k);
}

TEST_F(Registry, EnumerationFollowsCreationOrderAndTheContentsAtEachCall) {
  HKEY k = Create("Software\\Order");
  for (const char* n : {"zeta", "alpha", "Mid"}) RegCloseKey(Create((std::string("Software\\Order\\") + n).c_str()));
  for (const char* n : {"v3", "v1", "v2"}) SetString(k, n, "x");
  // Sub keys and values are listed in creation order, not sorted.
  EXPECT_EQ(SubKeys(k), (std::vector<std::string>{"zeta", "alpha", "Mid"}));
  EXPECT_EQ(Values(k), (std::vector<std::string>{"v3", "v1", "v2"}));
  // Deleted and made again: last.
  ASSERT_EQ(RegDeleteKeyA(k, "zeta"), 0);
  RegCloseKey(Create("Software\\Order\\ZETA"));
  ASSERT_EQ(RegDeleteValueA(k, "V3"), 0);
  SetString(k, "v3", "y");
  EXPECT_EQ(SubKeys(k), (std::vector<std::string>{"alpha", "Mid", "ZETA"}));
  EXPECT_EQ(Values(k), (std::vector<std::string>{"v1", "v2", "v3"}));
  // Deleting and starting again from index 0 walks what is left.
  std::vector<std::string> seen;
  // Always reads index 0 and deletes what it finds, so each call sees the contents as they are
  // now; the loop ends when no values are left.
  for (;;) {
    char name[64];
    uint32_t size = sizeof name;
    if (RegEnumValueA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    seen.emplace_back(name);
    ASSERT_EQ(RegDeleteValueA(k, name), 0);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"v1", "v2", "v3"}));
  RegCloseKey(k);
}

TEST_F(Registry, DeletingAKeyTakesItsSubKeysAndFailsOpenHandles) {
  HKEY deep = Create("Software\\Tree\\A\\B");
  HKEY tree = Create("Software\\Tree");
  // The whole tree goes, even though handles to Tree and to Tree\A\B are still open.
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"), 0);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueExA(deep, "x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegSetValueExA(tree, "x", 0, REG_SZ, nullptr, 0), static_cast<LONG>(ERROR_KEY_DELETED));
  HKEY again = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tree\\A", 0, KEY_READ, &again),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // A key of the same name made later is another key.
  RegCloseKey(Create("Software\\Tree\\A\\B"));
  EXPECT_EQ(RegQueryValueExA(deep, "x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegCloseKey(deep), 0);
  EXPECT_EQ(RegCloseKey(tree), 0);
  // Closing a deleted key's handle succeeds once; closing the same handle again gives
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegCloseKey(tree), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  // An empty sub key name names the root itself, and deleting it is refused.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), static_cast<LONG>(ERROR_ACCESS_DENIED));
}

TEST_F(Registry, VolatileKeysAndDynDataGoAtTheRestartTheRestStays) {
  HKEY v = Create("Software\\Vol", REG_OPTION_VOLATILE);
  HKEY child = Create("Software\\Vol\\Child");  // below a volatile key: volatile too
  SetString(child, "c", "1");
  HKEY keep = Create("Software\\Keep");
  SetString(keep, "k", "1");
  HKEY dyn = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dyn, nullptr),
      0);
  std::string error;
  // The second argument is true here, and the imported key is gone after the drop below, so this
  // import is volatile.
  ASSERT_EQ(RegImportText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Imported]\n\"a\"=\"b\"\n", true, &error), 0)
      << error;
  for (HKEY k : {v, child, keep, dyn}) RegCloseKey(k);
  // The handles are closed before the drop.
  ASSERT_EQ(RegDropVolatileState(), 0);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vol", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Imported", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Keep", 0, KEY_READ, &k), 0);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "k", nullptr, nullptr, nullptr, &size), 0);
  RegCloseKey(k);
}

TEST_F(Registry, TwoProcessesWriteAndEnumerateTheSameKeys) {
  // Each writer is given a letter and a count of 40; together they make 80 sub keys and 80 values
  // under Software\Shared.
  Child a(QZ_HELPER_PATH, {"reg-writer", "a", "40"});
  Child b(QZ_HELPER_PATH, {"reg-writer", "b", "40"});
  std::string line;
  ASSERT_TRUE(a.ReadLine(&line));
  EXPECT_EQ(line, "done 40");
  ASSERT_TRUE(b.ReadLine(&line));
  EXPECT_EQ(line, "done 40");
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &shared), 0);
  auto keys = SubKeys(shared);
  auto values = Values(shared);
  ASSERT_EQ(keys.size(), 80u);
  ASSERT_EQ(values.size(), 80u);
  int nextA = 0, nextB = 0;
  for (const auto& k : keys) {
    // Key names are the writer's letter followed by a number. Keys from the two writers may
    // interleave, but each writer's own numbers must ascend from 0, as in a0, b0, a1.
    int& next = k[0] == 'a' ? nextA : nextB;
    EXPECT_EQ(std::atoi(k.c_str() + 1), next++) << "each writer's keys in its order";
  }
  RegCloseKey(shared);
}

TEST_F(Registry, TextFormRoundTrip) {
  // The text covers a default value (@), escaped quotes and backslashes in a name and in data, a
  // dword, binary data, hex(7) and hex(1) types, an empty value, an empty sub key and an
  // HKEY_CURRENT_USER key.
  const std::string text =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Text]\n"
      "@=\"default\"\n"
      "\"Quote\\\"Back\\\\\"=\"a \\\"b\\\" c\\\\\"\n"
      "\"Num\"=dword:0000002a\n"
      "\"Bin\"=hex:00,ff,10\n"
      "\"Multi\"=hex(7):61,00,62,00,00\n"
      "\"Empty\"=hex:\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Text\\Sub]\n\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "\"Raw\"=hex(1):61,62\n\n";
  std::string error;
  ASSERT_EQ(RegImportText(text, false, &error), 0) << error;
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Text", 0, KEY_READ, &k), 0);
  uint8_t data[16];
  uint32_t size = sizeof data, type = 0;
  // The escaped name in the text comes back as Quote"Back\, and its data is 9 bytes including the
  // NUL.
  ASSERT_EQ(RegQueryValueExA(k, "Quote\"Back\\", nullptr, &type, data, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("a \"b\" c\\\0", 9));
  size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(k, "Num", nullptr, &type, data, &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  // dword:0000002a is 42, and its low byte comes first.
  EXPECT_EQ(data[0], 42);
  RegCloseKey(k);
  std::string lm, cu;
  ASSERT_EQ(RegExportText("HKEY_LOCAL_MACHINE\\Software\\Text", &lm), 0);
  // Both the full root name and HKCU are accepted. Each export starts with the header and puts one
  // blank line after every key, with a key's sub keys after its values.
  ASSERT_EQ(RegExportText("HKCU\\Software\\Other", &cu), 0);
  EXPECT_EQ(lm,
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Text]\n"
            "@=\"default\"\n"
            "\"Quote\\\"Back\\\\\"=\"a \\\"b\\\" c\\\\\"\n"
            "\"Num\"=dword:0000002a\n"
            "\"Bin\"=hex:00,ff,10\n"
            "\"Multi\"=hex(7):61,00,62,00,00\n"
            "\"Empty\"=hex:\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Text\\Sub]\n\n");
  EXPECT_EQ(cu, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Raw\"=hex(1):61,62\n\n");
  // Deletions in the text form.
  ASSERT_EQ(
      RegImportText(
          "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Text]\n\"Num\"=-\n[-HKEY_LOCAL_MACHINE\\Software\\Text\\Sub]\n",
          false, &error),
      0);
  ASSERT_EQ(RegExportText("HKEY_LOCAL_MACHINE\\Software\\Text", &lm), 0);
  EXPECT_EQ(lm.find("Num"), std::string::npos);
  EXPECT_EQ(lm.find("Sub"), std::string::npos);
}

TEST_F(Registry, LongHexListsContinueOverLines) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  HKEY k = Create("Software\\Long");
  ASSERT_EQ(RegSetValueExA(k, "B", 0, REG_BINARY, bytes.data(), 100), 0);
  RegCloseKey(k);
  std::string text;
  ASSERT_EQ(RegExportText("HKLM\\Software\\Long", &text), 0);
  // The 100 bytes do not fit on one line, so the export continues them with a backslash and a
  // newline.
  EXPECT_NE(text.find("\\\n"), std::string::npos);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Long"), 0);
  std::string error;
  // The key was deleted first, so the value found below comes only from reading the continued
  // lines back.
  ASSERT_EQ(RegImportText(text, false, &error), 0) << error;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Long", 0, KEY_READ, &k), 0);
  uint8_t out[128];
  uint32_t size = sizeof out;
  ASSERT_EQ(RegQueryValueExA(k, "B", nullptr, nullptr, out, &size), 0);
  ASSERT_EQ(size, 100u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 100), bytes);
  RegCloseKey(k);
}

TEST_F(Registry, MalformedTextIsRefusedWholeWithItsLine) {
  const char* cases[] = {
      "[HKEY_LOCAL_MACHINE\\X]\n",      // no header
      "REGEDIT4\n\"a\"=\"b\"\n",        // value outside a key
      "REGEDIT4\n[HKEY_NOWHERE\\X]\n",  // unknown root
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=dword:123456789\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=hex:0g\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"unterminated\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\na=\"b\"\n",
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_EQ(RegImportText(text, false, &error), static_cast<LONG>(ERROR_INVALID_PARAMETER)) << text;
    EXPECT_NE(error.find("line "), std::string::npos) << text;
  }
  HKEY k = nullptr;
  // Some cases have a valid header and key before their bad line, yet none of them created X: a
  // refusal applies nothing.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "X", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, ImportRefusesToDeleteARootKeyAndAppliesNothing) {
  RegCloseKey(Create("Software\\Kept"));
  // A bare root, a root with one or two trailing backslashes and HKEY_DYN_DATA all count as a root
  // key.
  const char* roots[] = {"[-HKEY_LOCAL_MACHINE]", "[-HKEY_CURRENT_USER\\]", "[-HKLM\\\\]", "[-HKEY_DYN_DATA]"};
  for (const char* root : roots) {
    const std::string text = std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Before]\n\"a\"=\"b\"\n") + root +
                             "\n";
    std::string error;
    EXPECT_EQ(RegImportText(text, false, &error), static_cast<LONG>(ERROR_INVALID_PARAMETER)) << root;
    EXPECT_EQ(error, "line 5: cannot delete a root key") << root;
    HKEY k = nullptr;
    // The key written before the bad line was not created either.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Before", 0, KEY_READ, &k),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        << root;
  }
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kept", 0, KEY_READ, &k), 0);
  RegCloseKey(k);
  // One level below a root is an ordinary key and goes.
  std::string error;
  ASSERT_EQ(RegImportText("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\Kept]\n", false, &error), 0) << error;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kept", 0, KEY_READ, &k),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, FailureHooksGiveTheirCodesAndWritesAreCounted) {
  HKEY k = Create("Software\\Hooked\\Inner");
  // Counting from here, call 1 answers normally (the value is missing), call 2 gives
  // ERROR_ACCESS_DENIED and call 3 is normal again.
  hooks::FailRegistryCallAt(2, static_cast<LONG>(ERROR_ACCESS_DENIED));
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The path matches without case and covers the key and everything below it, for writes and for
  // opens.
  hooks::FailRegistryUnder("HKEY_LOCAL_MACHINE\\software\\hooked", static_cast<LONG>(ERROR_BADDB));
  EXPECT_EQ(RegSetValueExA(k, "v", 0, REG_DWORD, reinterpret_cast<const uint8_t*>("abcd"), 4),
            static_cast<LONG>(ERROR_BADDB));
  HKEY other = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Hooked\\Inner", 0, KEY_READ, &other),
            static_cast<LONG>(ERROR_BADDB));
  HKEY free = Create("Software\\Free");
  // An empty path with code 0 clears the path hook.
  hooks::FailRegistryUnder("", 0);
  for (int i = 0; i < 3; ++i) SetString(k, "Counted", "x");
  SetString(free, "Counted", "x");
  // Writes are counted per key and value name; the path may use HKLM and the name may differ in
  // case.
  EXPECT_EQ(hooks::RegistryValueWrites("HKLM\\Software\\Hooked\\Inner", "counted"), 3);
  EXPECT_EQ(hooks::RegistryValueWrites("HKEY_LOCAL_MACHINE\\Software\\Free", "Counted"), 1);
  EXPECT_EQ(hooks::RegistryValueWrites("HKEY_LOCAL_MACHINE\\Software\\Free", "Other"), 0);
  RegCloseKey(k);
  RegCloseKey(free);
}

// The same type and bytes again leave the file as it is; another type or
// other bytes are written. Every call counts for the hooks.
TEST_F(Registry, RewritingTheStoredBytesWritesNothing) {
  HKEY k = Create("Software\\Same");
  SetString(k, "v", "one");
  // Made after the first write, so registry.db already exists.
  Observer other(root_.path());
  // SQLite's data_version on this connection changes only when another connection commits a change
  // to the file.
  const int64_t before = other.DataVersion();
  SetString(k, "v", "one");
  EXPECT_EQ(other.DataVersion(), before);
  // The same 4 bytes with another type is a real change and is written.
  ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_BINARY, reinterpret_cast<const uint8_t*>("one"), 4), 0);
  const int64_t retyped = other.DataVersion();
  EXPECT_NE(retyped, before);
  SetString(k, "v", "two");
  EXPECT_NE(other.DataVersion(), retyped);
  uint32_t type = 0, size = 8;
  char data[8] = {};
  ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, &type, reinterpret_cast<uint8_t*>(data), &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(data, "two");
  // Four calls are counted, including the rewrite that left the file alone.
  EXPECT_EQ(hooks::RegistryValueWrites("HKLM\\Software\\Same", "v"), 4);
  RegCloseKey(k);
}

// Calls inside a transaction are seen by the thread that makes them at
// once and by other connections at the outermost end only; an end without
// a beginning is refused.
TEST_F(Registry, ATransactionShowsItsWritesAtItsOutermostEnd) {
  HKEY k = Create("Software\\Grouped");
  Observer other(root_.path());
  // Nothing has begun, so an end is refused.
  EXPECT_EQ(RegEndTransaction(), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(RegBeginTransaction(), 0);
  SetString(k, "first", "1");
  {
    // A nested transaction whose end at the close of this scope commits nothing by itself.
    RegTransaction inner;
    SetString(k, "second", "2");
    HKEY made = Create("Software\\Grouped\\Made");
    SetString(made, "third", "3");
    RegCloseKey(made);
  }
  uint32_t size = 0;
  // This thread already sees its own write, while the other connection sees none of the three.
  EXPECT_EQ(RegQueryValueExA(k, "second", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_FALSE(other.HasValue("first"));
  EXPECT_FALSE(other.HasValue("second"));
  EXPECT_FALSE(other.HasValue("third"));
  // The outermost end commits all three writes at once.
  ASSERT_EQ(RegEndTransaction(), 0);
  EXPECT_TRUE(other.HasValue("first"));
  EXPECT_TRUE(other.HasValue("second"));
  EXPECT_TRUE(other.HasValue("third"));
  EXPECT_EQ(RegEndTransaction(), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  RegCloseKey(k);
}

// A call that fails inside a transaction leaves the others to commit.
TEST_F(Registry, AFailedCallInsideATransactionLeavesTheRest) {
  HKEY k = Create("Software\\Partly");
  // Resets here, after Create, so the count of commits below starts at zero.
  hooks::ResetRegistryHooks();
  {
    RegTransaction cycle;
    SetString(k, "kept", "1");
    // The next call, the write of "lost", fails; calls before and after it go through.
    hooks::FailRegistryCallAt(1, static_cast<LONG>(ERROR_BADDB));
    EXPECT_EQ(RegSetValueExA(k, "lost", 0, REG_SZ, reinterpret_cast<const uint8_t*>("2"), 2),
              static_cast<LONG>(ERROR_BADDB));
    // A value that is not there gives ERROR_FILE_NOT_FOUND without undoing the transaction.
    EXPECT_EQ(RegDeleteValueA(k, "missing"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    SetString(k, "also", "3");
  }
  // Only the two successful writes remain, in the order they were made.
  EXPECT_EQ(Values(k), (std::vector<std::string>{"kept", "also"}));
  EXPECT_EQ(hooks::RegistryCommits(), 1) << "the one transaction";
  RegCloseKey(k);
}

// A read group reads one view of the database: a change another connection
// commits meanwhile shows after its end. It commits nothing of its own.
TEST_F(Registry, AReadGroupReadsOneView) {
  HKEY k = Create("Software\\Viewed");
  SetString(k, "v", "1");
  Observer other(root_.path());
  // Resets here so the commit count starts at zero.
  hooks::ResetRegistryHooks();
  uint32_t size = 0;
  {
    RegReadTransaction group;
    ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), 0);
    // Committed at once by the other connection, but the open group keeps its earlier view.
    ASSERT_TRUE(other.DeleteValue("v"));
    EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), 0) << "the group's view";
  }
  // After the group ends, the deletion shows.
  EXPECT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(hooks::RegistryCommits(), 0);
  RegCloseKey(k);
}

// A write inside a read group: from there on the group sees the database as
// it is (another connection's change included), and other connections see
// the write at the group's end, in one commit.
TEST_F(Registry, AWriteTurnsAReadGroupIntoAWriteTransaction) {
  HKEY k = Create("Software\\Upgraded");
  SetString(k, "v", "1");
  SetString(k, "w", "2");
  Observer other(root_.path());
  hooks::ResetRegistryHooks();
  uint32_t size = 0;
  // Begins as a read group; the query below reads its view.
  ASSERT_EQ(RegBeginReadTransaction(), 0);
  ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, &size), 0);
  ASSERT_TRUE(other.DeleteValue("w"));
  // The first write turns the group into a write transaction, and from here on it sees the
  // database as it is, with "w" gone.
  SetString(k, "x", "3");
  EXPECT_EQ(RegQueryValueExA(k, "w", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  SetString(k, "y", "4");
  // The group's writes stay unseen by other connections until the end below commits both in one
  // commit.
  EXPECT_FALSE(other.HasValue("x"));
  ASSERT_EQ(RegEndTransaction(), 0);
  EXPECT_TRUE(other.HasValue("x"));
  EXPECT_TRUE(other.HasValue("y"));
  EXPECT_EQ(hooks::RegistryCommits(), 1) << "the one transaction";
  EXPECT_EQ(RegEndTransaction(), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  RegCloseKey(k);
}

TEST_F(Registry, AnUnusableDatabaseGivesBadDb) {
  std::string db = root_.path() + "/registry.db";
  // A directory at the database's path makes the first registry call answer ERROR_BADDB.
  ASSERT_EQ(mkdir(db.c_str(), 0700), 0);  // a folder where the file should be
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            static_cast<LONG>(ERROR_BADDB));
}

}  // namespace
