// The export list: every name with its ordinal.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

TEST(ExportList, OrdinalsOfEveryExport) {
  std::map<std::string, int> expected = {
      {"F_SetDIB", 1}, {"F_SetDIBMono", 2}, {"P_SetDIB", 3},      {"P_SetDIBMono", 4},
      {"Q_SetDIB", 5}, {"Q_SetDIBMono", 6}, {"DecodeRLE4DIB", 8}, {"DecodeRLE8DIB", 9},
  };
  // Each reader family takes six ordinals from its base, one per depth.
  const std::pair<const char*, const char*> families[] = {
      {"GetDIB", ""},        {"GetDIB", "Mono"},        {"GetDIB", "Flip"},   {"GetDIB", "MonoFlip"},
      {"Q_GetDIB", ""},      {"Q_GetDIB", "Mono"},      {"Q_GetDIB", "Flip"}, {"Q_GetDIB", "MonoFlip"},
      {"Q_GetDIB", "Tresk"}, {"Q_GetDIB", "FlipTresk"},
  };
  const int depths[] = {1, 4, 8, 16, 24, 32};
  // Bases start at 10 and step by 10, so each family's depths 1 to 32 take base to base + 5:
  // GetDIB 10–15, GetDIB…Mono 20–25, up to Q_GetDIB…FlipTresk at 100–105.
  int base = 10;
  for (const auto& [prefix, suffix] : families) {
    for (int i = 0; i < 6; ++i) expected[std::string(prefix) + std::to_string(depths[i]) + suffix] = base + i;
    base += 10;
  }
  // The 8 fixed names plus 10 families × 6 depths give 68; a name built twice would leave fewer
  // keys.
  ASSERT_EQ(expected.size(), 68u);

  std::ifstream def(QZ_DIBFETCH_DEF);
  ASSERT_TRUE(def.good());
  std::map<std::string, int> listed;
  std::map<int, std::string> byOrdinal;
  // Only indented "name @ordinal" lines count; any other line in the section is skipped.
  const std::regex line(R"(^\s+([A-Za-z_][A-Za-z0-9_]*)\s+@([0-9]+)\s*$)");
  bool inExports = false;
  for (std::string text; std::getline(def, text);) {
    // rfind at position 0 tests for a line starting with EXPORTS; lines before it are ignored.
    if (text.rfind("EXPORTS", 0) == 0) {
      inExports = true;
      continue;
    }
    std::smatch m;
    if (!inExports || !std::regex_match(text, m, line)) continue;
    const int ordinal = std::stoi(m[2]);
    // emplace fails on a repeated key, so a name or an ordinal listed twice is reported.
    EXPECT_TRUE(listed.emplace(m[1], ordinal).second) << "listed twice: " << m[1];
    EXPECT_TRUE(byOrdinal.emplace(ordinal, m[1]).second) << "ordinal used twice: " << ordinal;
  }
  // Map equality needs the same names with the same ordinals, with none missing or extra.
  EXPECT_EQ(listed, expected);
}

}  // namespace
