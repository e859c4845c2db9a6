#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/ui/codepage.h"
#include "platform/ui/tests/environment.h"

UI_TEST_ENVIRONMENT()

namespace {

using namespace platform;

TEST(CodePage, DefaultIs1252WithoutLeadBytes) {
  hooks::SetAnsiCodePage(0);
  EXPECT_EQ(GetACP(), 1252u);
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsDBCSLeadByte(static_cast<uint8_t>(b))) << b;
}

TEST(CodePage, LeadBytesOf932) {
  hooks::SetAnsiCodePage(932);
  EXPECT_EQ(GetACP(), 932u);
  for (int b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(IsDBCSLeadByte(static_cast<uint8_t>(b))) << b;
  for (int b : {0x40, 0x7F, 0x80, 0xA0, 0xA1, 0xDF, 0xFD, 0xFF}) {
    EXPECT_FALSE(IsDBCSLeadByte(static_cast<uint8_t>(b))) << b;
  }
  EXPECT_EQ(ui::AnsiCharLength("\x82\xa0", 0), 2u);
  EXPECT_EQ(ui::AnsiCharLength("\x82", 0), 1u);  // a lead byte at the end stands alone
  EXPECT_EQ(ui::AnsiCharLength("a", 1), 0u);
  hooks::SetAnsiCodePage(0);
}

TEST(CodePage, Conversions1252) {
  hooks::SetAnsiCodePage(0);
  EXPECT_EQ(ui::AnsiFromUtf16(u"A\u20AC\u00E9\u0416"), "A\x80\xE9?");
  EXPECT_EQ(ui::Utf8FromAnsi("A\x80\xE9"), "A\xE2\x82\xAC\xC3\xA9");
}

TEST(CodePage, Conversions932) {
  hooks::SetAnsiCodePage(932);
  // HIRAGANA LETTER A is 0x82 0xA0 in code page 932.
  EXPECT_EQ(ui::AnsiFromUtf16(u"a\u3042"), "a\x82\xa0");
  EXPECT_EQ(ui::Utf8FromAnsi("a\x82\xa0"), "a\xE3\x81\x82");
  // A lead byte without its trail byte is not a character.
  EXPECT_EQ(ui::Utf8FromAnsi("\x82"), "\xEF\xBF\xBD");
  hooks::SetAnsiCodePage(0);
}

// The root's setting, HKLM "System\CurrentControlSet\Control\Nls\CodePage"
// "ACP", read again after each change through the hook.
TEST(CodePage, FromTheRootsRegistry) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenPath("HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage", true, &key), 0);
  auto set = [&](const char* text, size_t size) {
    ASSERT_EQ(
        RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(size)), 0);
    hooks::SetAnsiCodePage(0);
  };
  set("932", 4);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  set("1252", 4);  // without its NUL
  EXPECT_EQ(GetACP(), 1252u);
  set("936", 4);
  EXPECT_EQ(GetACP(), 936u);
  set("abc", 4);
  EXPECT_EQ(GetACP(), 1252u);
  set("", 1);
  EXPECT_EQ(GetACP(), 1252u);
  set("99999", 6);
  EXPECT_EQ(GetACP(), 1252u);
  const uint32_t dword = 932;
  ASSERT_EQ(RegSetValueExA(key, "ACP", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&dword), 4), 0);
  hooks::SetAnsiCodePage(0);
  EXPECT_EQ(GetACP(), 1252u);  // a number is not the text the setting is
  ASSERT_EQ(RegDeleteValueA(key, "ACP"), 0);
  hooks::SetAnsiCodePage(0);
  EXPECT_EQ(GetACP(), 1252u);
  RegCloseKey(key);
}

}  // namespace
