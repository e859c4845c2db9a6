// The script parser's errors (each names its line) and the encoders' layouts
// worked by hand.
#include <gtest/gtest.h>

#include "data/res/encode.h"
#include "data/res/script.h"

namespace {

using qzres::ParseScript;
using qzres::ScriptError;

// One faulty script, with the message expected after "dir/bad.qzr:".
struct BadScript {
  const char* text;
  const char* error;  // the whole message after the path
};

// Lets gtest show a case by its expected message when it fails.
void PrintTo(const BadScript& b, std::ostream* os) { *os << b.error; }

class Errors : public ::testing::TestWithParam<BadScript> {};

TEST_P(Errors, NameTheLine) {
  const BadScript& b = GetParam();
  try {
    // Only "known" is defined, so ${nope} is the single undefined name.
    ParseScript(b.text, "dir/bad.qzr", {{"known", "value"}});
    FAIL() << "no error for: " << b.text;
  } catch (const ScriptError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("dir/bad.qzr:") + b.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        BadScript{"STRINGTABLE BEGIN\n1 \"a\"\n1 \"b\"\nEND", "3: second string 1"},
        BadScript{"STRINGTABLE BEGIN\n1 \"open\nEND", "2: string without its end"},
        BadScript{"STRINGTABLE BEGIN 1 \"${nope}\" END", "1: undefined name ${nope}"},
        BadScript{"STRINGTABLE BEGIN 70000 \"a\" END", "1: an id out of range"},
        BadScript{"STRINGTABLE BEGIN 1 \"\\q\" END", "1: unknown escape \\q"},
        BadScript{"5 MENU BEGIN\n POPUP \"p\" BEGIN END\nEND", "2: a menu or popup without items"},
        BadScript{"5 MENU BEGIN MENUITEM \"a\", 1, BLUE END", "1: unknown menu option"},
        BadScript{"5 MENU BEGIN MENUITEM \"a\" 1 END", "1: expected ,"},
        BadScript{"5 MENU BEGIN MENUITEM \"a\", 1 END\n5 MENU BEGIN MENUITEM \"a\", 1 END", "2: second menu 5"},
        BadScript{"7 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_SHINY\nBEGIN END", "2: unknown style WS_SHINY"},
        BadScript{"7 DIALOG 0, 0, 10, 40000 BEGIN END", "1: a coordinate out of range"},
        BadScript{"7 DIALOG 0, 0, 10, 10 BEGIN\n BUTTON \"x\", 1, 0, 0, 1, 1\nEND", "2: expected a control"},
        BadScript{"7 DIALOG 0, 0, 10, 10 BEGIN CONTROL \"x\", 1, \"\", 0, 0, 0, 1, 1 END",
                  "1: a control needs a class"},
        BadScript{"8 BITMAP\n9 ICON \"a.ico\"", "2: expected a string"},
        BadScript{"8 WINDOW", "1: expected MENU, DIALOG, BITMAP or ICON after the id"},
        BadScript{"@", "1: unexpected character '@'"}));

TEST(Script, RelativeFilesAndProgramsAndDefinitions) {
  auto s = ParseScript(
      "1 BITMAP \"pics/a.bmp\"\n2 BITMAP \"/abs/b.bmp\"\n3 ICON PROGRAM \"gen\" \"${known}\"\n"
      "4 ICON PROGRAM \"tools/gen\"",
      "dir/x.qzr", {{"known", "value"}});
  ASSERT_EQ(s.pictures.size(), 4u);
  // A relative file name is joined to the script's directory, "dir/".
  EXPECT_EQ(s.pictures[0].file, "dir/pics/a.bmp");
  EXPECT_EQ(s.pictures[1].file, "/abs/b.bmp");
  EXPECT_EQ(s.pictures[2].program, (std::vector<std::string>{"gen", "value"}));  // on PATH
  // A program name containing a slash is resolved against the script's directory, like a file.
  EXPECT_EQ(s.pictures[3].program[0], "dir/tools/gen");
  EXPECT_TRUE(s.pictures[2].icon);
}

TEST(Encode, StringBlocksWorkedByHand) {
  // Ids 1 and 17: block 1 entry 1 ("A") and block 2 entry 1 ("\u00e9").
  auto blocks = qzres::EncodeStrings({{1, "A"}, {17, "\xc3\xa9"}});
  ASSERT_EQ(blocks.size(), 2u);
  // A block is 16 entries, each a 16-bit length followed by its UTF-16 units; 16 empty entries
  // take 32 zero bytes. Entry 1's length is at offset 2 and its text at offset 4, giving 34 bytes
  // in all.
  std::vector<uint8_t> one(32, 0);
  one[2] = 1;  // entry 1: length 1, then 'A'
  one.insert(one.begin() + 4, {'A', 0});
  EXPECT_EQ(blocks[1], one);
  // U+00E9 as a little-endian UTF-16 unit is E9 00, right after entry 1's length.
  EXPECT_EQ(blocks[2][4], 0xE9);
  EXPECT_EQ(blocks[2][5], 0x00);
}

TEST(Encode, Utf8ToUnitsAndBack) {
  EXPECT_EQ(qzres::Utf16("a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80"), u"a\u00e9\u3042\U0001F600");
  EXPECT_EQ(qzres::Utf8(u"a\u00e9\u3042\U0001F600"), "a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80");
  // A lone 0xE9 byte followed by ASCII is rejected, and so is a two-byte sequence cut short after
  // its first byte.
  EXPECT_THROW(qzres::Utf16("\xe9t\xe9"), ScriptError);
  EXPECT_THROW(qzres::Utf16("\xc3"), ScriptError);
}

TEST(Encode, IdsVariantAndMissingPicture) {
  qzres::Script s;
  s.strings = {{5, "five"}, {6, "six"}};
  // Ids 5 and 6 both fall in block 5 / 16 + 1 = 1, so the output holds one resource.
  auto out = qzres::Compile(s, qzres::Options{true});
  ASSERT_EQ(out.size(), 1u);
  // Entry 5: "S5"; entry 6: "S6".
  const auto& b = out[0].data;
  // Entries 0 to 4 are empty lengths at bytes 0 to 9, so entry 5's length (2) is at byte 10 and
  // its units "S5" start at byte 12.
  EXPECT_EQ(b[10], 2);
  EXPECT_EQ(b[12], 'S');
  EXPECT_EQ(b[14], '5');
  qzres::PictureSpec p;
  p.id = 3;
  p.file = "/nonexistent/x.bmp";
  p.line = 4;
  s.pictures.push_back(p);
  try {
    // Default options read the picture file, and a failed read is reported with the picture's
    // line.
    qzres::Compile(s, {});
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_EQ(std::string(e.what()), "line 4: cannot read /nonexistent/x.bmp");
  }
}

TEST(Encode, BmpFilesTheLayerCannotReadAreRefused) {
  std::vector<uint8_t> notBmp(80, 0);
  // Zero-filled input of either kind is refused with ScriptError rather than passed on.
  EXPECT_THROW(qzres::DibFromBmpFile(notBmp), ScriptError);
  std::vector<uint8_t> ico(6, 0);
  EXPECT_THROW(qzres::ImagesFromIcoFile(ico), ScriptError);
}

}  // namespace
