// The model catalogue: the shipped one is sound and its generated table
// carries it; the validator rejects each kind of fault.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "status/data/cataloguereader.h"
#include "status/shared/catalogue.h"

namespace {

// Reads the catalogue file at the path given by QZ_CATALOGUE in binary mode, so its bytes reach
// the parser unchanged; a file that cannot be opened gives an empty string.
std::string Shipped() {
  std::ifstream in(QZ_CATALOGUE, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns a parse failure into a single "parse: " fault line, so every test can compare one vector.
// The bare error text also goes to parseError when one is given. Validation runs only on a
// catalogue that parsed.
std::vector<std::string> Faults(const std::string& text, std::string* parseError = nullptr) {
  qzcatalog::Catalogue c;
  std::string error;
  if (!qzcatalog::ParseCatalogue(text, &c, &error)) {
    if (parseError != nullptr) *parseError = error;
    return {"parse: " + error};
  }
  return qzcatalog::ValidateCatalogue(c);
}

// The shipped text with one regular-expression replacement.
std::string Edited(const std::string& pattern, const std::string& replacement) {
  std::string text = Shipped();
  std::string edited = std::regex_replace(text, std::regex(pattern), replacement);
  // Guards each fault case. A pattern that no longer matches would leave the text unchanged, and
  // the case would then quietly check the sound catalogue instead.
  EXPECT_NE(edited, text) << pattern;
  return edited;
}

// A sound catalogue gives an empty fault list; on failure the message shows every fault line.
TEST(Catalogue, TheShippedCatalogueIsSound) { EXPECT_EQ(Faults(Shipped()), std::vector<std::string>()); }

TEST(Catalogue, TheGeneratedTableCarriesTheCatalogue) {
  // Name id 30025 is looked up three ways (name id, display name, mdl) and each must give the same
  // table entry.
  const qzstatus::CatalogueModel* kv7 = qzstatus::CatalogueByNameId(30025);
  ASSERT_NE(kv7, nullptr);
  EXPECT_STREQ(kv7->displayName, "Tolvar KV7");
  EXPECT_STREQ(kv7->mdl, "KV7");
  EXPECT_EQ(kv7->layoutKind, 4);
  EXPECT_EQ(kv7->groups, qzstatus::kGroupLargeTank | qzstatus::kGroupCode268);
  EXPECT_EQ(qzstatus::CatalogueByDisplayName("Tolvar KV7"), kv7);
  // Display-name lookup is case-sensitive, so the lowercase spelling finds nothing.
  EXPECT_EQ(qzstatus::CatalogueByDisplayName("tolvar kv7"), nullptr) << "names compare with case";
  EXPECT_EQ(qzstatus::CatalogueByMdl("KV7"), kv7);
  // A short-name id that is not the name id plus 100.
  EXPECT_EQ(qzstatus::CatalogueByNameId(30023)->shortId, 30130u);
  // Command 3, "SSR=PID,DBS,DWS,DOC,DSC;" (24 characters), worked by hand:
  // ESC [ K, count 28 little-endian, 00 1E, length 26 big-endian, the text.
  const qzstatus::CatalogueCommand& c3 = qzstatus::kCatalogueCommands[2];
  const std::string text = "SSR=PID,DBS,DWS,DOC,DSC;";
  // Nine header bytes followed by the 24 text characters make 33 bytes, which the generated
  // command's length must equal.
  std::vector<uint8_t> expected = {0x1B, 0x5B, 0x4B, 28, 0, 0x00, 0x1E, 0, 26};
  expected.insert(expected.end(), text.begin(), text.end());
  ASSERT_EQ(c3.length, expected.size());
  EXPECT_EQ(std::vector<uint8_t>(c3.bytes, c3.bytes + c3.length), expected);
  size_t kind3 = 0;
  // Counts every model of layout kind 3 in the whole generated table; there must be exactly 8.
  for (const auto& m : qzstatus::kCatalogueModels) kind3 += m.layoutKind == 3 ? 1 : 0;
  EXPECT_EQ(kind3, 8u);
}

// One fault case. The pattern is a regular expression over the shipped text, the replacement may
// use $1 to keep the matched line's prefix, and expected is a substring that some fault line must
// contain.
struct Fault {
  const char* pattern;
  const char* replacement;
  const char* expected;  // a part of one fault line
};

TEST(Catalogue, TheValidatorRejectsEachFault) {
  // Patterns of the form "(id=N [^\n]*)" anchor the edit to a single model's line. Entries without
  // that anchor rely on their text occurring in the shipped catalogue.
  const Fault kFaults[] = {
      {"(id=30025 [^\\n]*)kind=4", "$1kind=2", "30025: layout kind must be 4"},
      {"(id=30019 [^\\n]*)groups=S,T", "$1groups=T", "30019: must be in group S"},
      {"(id=30013 [^\\n]*)groups=T", "$1groups=S,T", "30013: must not be in group S"},
      {"(id=30010 [^\\n]*)groups=flag", "$1groups=flag,code268", "30010: must not be in the code-268 models"},
      {"(id=30030 [^\\n]*)groups=flag,code268", "$1groups=code268", "30030: must be in the ink-page-by-flag"},
      {"(id=30041 [^\\n]*)handler=one-cartridge", "$1handler=none", "30041: ink handler must be one-cartridge"},
      {"library=QZKVPICT.DLL", "library=QZKVPICTURES.DLL", "30025: library name empty or wider than 15"},
      {"short=30142", "short=30141", "short-name id given twice"},
      {"short=30142", "short=30150", "30042: short-name id outside"},
      {"lib=30204", "lib=30304", "30004: library-name id outside"},
      {"mdl=KB9", "mdl=kb9", "30042: the model must be capital letters"},
      {"mdl=KB9", "mdl=KB8", "model KB8 given twice"},
      {"command 10 \"[^\"]*\"",
       "command 10 \"SSR=PID,DBS,DWS,DOC,DSC,CHD,SPS,OPT,LVR,HCU,MID,DJS,CIL,PID,DBS,DWS,DOC,DSC,CHD,SPS,OPT,LVR,HCU;\"",
       "command 10: longer than its 100-byte buffer"},
      {"command 10 \"[^\"]*\"", "command 10 \"PID;\"", "command 10: the text must be"},
      {"model id=30042[^\\n]*\\n", "", "exactly 29 models"},
      {"carts=BK:Black,CL:Colour inks=K,C,M,Y\\n", "carts=ZZ:Black inks=K,C,M,Y\n", "unknown cartridge code ZZ"},
  };
  // Each case edits a fresh copy of the shipped text, so edits never accumulate. A case passes
  // when any fault line contains the expected part, so extra faults from the same edit do not fail
  // it.
  for (const Fault& f : kFaults) {
    std::vector<std::string> faults = Faults(Edited(f.pattern, f.replacement));
    bool found = false;
    for (const std::string& line : faults) found = found || line.find(f.expected) != std::string::npos;
    EXPECT_TRUE(found) << f.expected;
  }
}

// Parse errors carry a 1-based line number; the unknown field is on the second line.
TEST(Catalogue, FaultsOfFormNameTheirLine) {
  std::string error;
  Faults("command 1 \"SSR=PID;\"\nmodel id=30004 colour=blue\n", &error);
  EXPECT_EQ(error, "line 2: unknown field colour");
  // With a single command present, the required numbering range is "1 to 1", so a lone command 2
  // fails.
  Faults("command 2 \"SSR=PID;\"\n", &error);
  EXPECT_EQ(error, "the commands must be numbered 1 to 1 once each");
  // A bad number is reported with the field exactly as written.
  Faults("model id=3000x\n", &error);
  EXPECT_EQ(error, "line 1: not a number: id=3000x");
}

}  // namespace
