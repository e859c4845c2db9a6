#include "platform/ui/codepage.h"

#include <gtest/gtest.h>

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

}  // namespace
