// Word wrap with the fixed-metrics font (6 pixels a character), so every
// break is worked by hand: at 60 pixels a line holds 10 characters.
#include <gtest/gtest.h>

#include "platform/ui/codepage.h"
#include "platform/ui/textwrap.h"

namespace {

using namespace platform;

struct WrapCase {
  const char* text;
  int width;
  std::vector<size_t> starts;  // EM_LINEINDEX of each line; its size is EM_GETLINECOUNT
};

// Test names: the text (line ends as \r \n) and the width.
void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << '"';
  for (const char* p = c.text; *p != '\0'; ++p) {
    *os << (*p == '\r' ? "\\r" : *p == '\n' ? "\\n" : std::string(1, *p));
  }
  *os << "\" at " << c.width;
}

class Wrap : public ::testing::TestWithParam<WrapCase> {
 protected:
  void SetUp() override { hooks::UseFixedFont(true); }
};

TEST_P(Wrap, LineCountAndLineStarts) {
  const WrapCase& c = GetParam();
  auto lines = ui::WrapText(ui::FaceOf(nullptr), c.text, c.width);
  std::vector<size_t> starts;
  for (const auto& l : lines) starts.push_back(l.start);
  EXPECT_EQ(starts, c.starts) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wrap,
    ::testing::Values(WrapCase{"", 60, {0}},                            // one empty line
                      WrapCase{"hello", 60, {0}},                       // fits
                      WrapCase{"aaaaa bbbb", 60, {0}},                  // exactly 60 pixels
                      WrapCase{"aaaa bbbb cccc", 60, {0, 10}},          // "cccc" moves; the blank stays
                      WrapCase{"aaaa      bbbb", 60, {0, 10}},          // blanks hang past the edge
                      WrapCase{"aaaa bbbbbbbbbbbbbb", 60, {0, 5, 15}},  // the long word alone, then cut
                      WrapCase{"abcdefghijklmno", 60, {0, 10}},         // a word wider than the line is cut
                      WrapCase{"ab\r\ncd", 60, {0, 4}},                 // a hard break
                      WrapCase{"ab\r\n", 60, {0, 4}},                   // ends in a break: an empty last line
                      WrapCase{"\r\n\r\n", 60, {0, 2, 4}},              // empty lines
                      WrapCase{"aaaa bbbb cccc\r\ndd", 60, {0, 10, 16}},
                      WrapCase{"abc", 0, {0, 1, 2}}));  // at least one character a line

TEST(WrapDoubleByte, NeverCutsACharacter) {
  hooks::UseFixedFont(true);
  hooks::SetAnsiCodePage(932);
  // Six double-byte characters (12 pixels each). At 66 pixels five fit (60);
  // the sixth would need 72.
  const std::string text = "\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0\x82\xa0";
  auto lines = ui::WrapText(ui::FaceOf(nullptr), text, 66);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].start, 10u);
  EXPECT_EQ(lines[0].length, 10u);
  // Narrower than one character: one character a line.
  lines = ui::WrapText(ui::FaceOf(nullptr), "\x82\xa0\x82\xa0", 4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].start, 2u);
  hooks::SetAnsiCodePage(0);
}

// EndEllipsis with the fixed-metrics font: 6 pixels a character, so "..."
// takes 18 and "Service required" (16 characters) 96.
struct EllipsisCase {
  const char* text;
  int width;
  const char* shown;
};

class Ellipsis : public ::testing::TestWithParam<EllipsisCase> {
 protected:
  void SetUp() override { hooks::UseFixedFont(true); }
};

TEST_P(Ellipsis, ShowsWhatFits) {
  const EllipsisCase& c = GetParam();
  EXPECT_EQ(ui::EndEllipsis(ui::FaceOf(nullptr), c.text, c.width), c.shown) << c.text << " at " << c.width;
}

INSTANTIATE_TEST_SUITE_P(Cases, Ellipsis,
                         ::testing::Values(EllipsisCase{"Service required", 96, "Service required"},  // fits
                                           EllipsisCase{"Service required", 95, "Service requ..."},   // 12 + 3
                                           EllipsisCase{"Service required", 54, "Servic..."},         // 6 + 3
                                           EllipsisCase{"Service required", 18, "..."},
                                           EllipsisCase{"Service required", 17, ".."},  // dots that fit
                                           EllipsisCase{"Service required", 5, ""},
                                           EllipsisCase{"Service required", -4, ""}, EllipsisCase{"", 0, ""}));

TEST(EllipsisDoubleByte, NeverCutsACharacter) {
  hooks::UseFixedFont(true);
  hooks::SetAnsiCodePage(932);
  // Four double-byte characters (12 pixels each, 48 in all). At 41 pixels
  // one character and "..." fit (30); a second would need 42.
  const std::string text = "\x82\xa0\x82\xa1\x82\xa2\x82\xa3";
  EXPECT_EQ(ui::EndEllipsis(ui::FaceOf(nullptr), text, 41), "\x82\xa0...");
  EXPECT_EQ(ui::EndEllipsis(ui::FaceOf(nullptr), text, 48), text);
  hooks::SetAnsiCodePage(0);
}

}  // namespace
