// Which INF files are the package's, by hand-worked texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/uninst/uninst.h"
#include "testsupport/root.h"

namespace {

using uninst::IsVendorUsbInfText;

// One hand-worked text. `why` is printed when the case fails, and `vendor` is the answer
// IsVendorUsbInfText must give for `text`.
struct Case {
  const char* why;
  std::string text;
  bool vendor;
};

// Each case differs from a passing text in one point, so a failure names the rule that broke:
// exact names, carriage-return line ends, comments passed over, section bounds, and the string-key
// lookup.
TEST(VendorInf, VersionSectionDecides) {
  using namespace std::string_literals;
  // `text` is a std::string so the zero-byte case, built with the s literal, keeps the bytes after
  // its \0. The checked function then has to cut the text at that zero itself.
  const Case cases[] = {
      {"class and provider given directly", "[Version]\r\nSignature=\"$CHICAGO$\"\r\nClass=USB\r\nProvider=Tolvar\r\n",
       true},
      {"the provider through a string key",
       "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n[Strings]\r\nMfg=\"Tolvar\"\r\n", true},
      {"the strings section before the version section",
       "[Strings]\r\nMfg=\"Tolvar\"\r\n[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n", true},
      {"values ended by a blank and a comment", "[Version]\r\nClass=USB ;printers\r\nProvider=Tolvar;x\r\n", true},
      {"another class", "[Version]\r\nClass=USBPrinter\r\nProvider=Tolvar\r\n", false},
      {"a one-character string key", "[Version]\r\nClass=USB\r\nProvider=%M%\r\n[Strings]\r\nM=\"Tolvar\"\r\n", false},
      {"an empty string key", "[Version]\r\nClass=USB\r\nProvider=%%\r\n[Strings]\r\n=\"Tolvar\"\r\n", false},
      {"another provider", "[Version]\r\nClass=USB\r\nProvider=TolvarX\r\n", false},
      {"a provider at the end of the text, with nothing after it", "[Version]\r\nClass=USB\r\nProvider=Tolvar", false},
      {"line feeds alone end no value", "[Version]\nClass=USB\nProvider=Tolvar\n", false},
      {"no version section", "[Strings]\r\nClass=USB\r\nProvider=Tolvar\r\n", false},
      {"the class in another section", "[Version]\r\nProvider=Tolvar\r\n[Other]\r\nClass=USB\r\n", false},
      {"only the first class counts, comments passed over",
       "[Version]\r\n;Class=USB\r\nClass=Printer\r\nClass=USB\r\nProvider=Tolvar\r\n", false},
      {"a header in a comment is passed over", ";[Version]\r\n[Version]\r\nClass=USB\r\nProvider=Tolvar\r\n", true},
      {"a bracket in a comment ends no section", "[Version]\r\nClass=USB ; [x\r\nProvider=Tolvar\r\n", true},
      {"names compare exactly", "[version]\r\nclass=USB\r\nprovider=Tolvar\r\n", false},
      {"the key must be followed directly by =",
       "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n[Strings]\r\nMfg = \"Tolvar\"\r\n", false},
      {"the quoted text must be exactly Tolvar",
       "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n[Strings]\r\nMfg=\"Tolvar Inc\"\r\n", false},
      {"a key only in a comment", "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n[Strings]\r\n;Mfg=\"Tolvar\"\r\n",
       false},
      {"a key in another section",
       "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n[Strings]\r\n[More]\r\nMfg=\"Tolvar\"\r\n", false},
      {"a key without its closing %", "[Version]\r\nClass=USB\r\nProvider=%Mfg\r\n[Strings]\r\nMfg=\"Tolvar\"\r\n",
       false},
      {"the text ends at a zero byte", "[Version]\r\nClass=USB\r\n\0Provider=Tolvar\r\n"s, false},
      {"an empty file", "", false},
  };
  // A plain loop rather than a parameterised test. `why` tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(IsVendorUsbInfText(c.text), c.vendor) << c.why;
}

// The 70000 blanks push the strings section past 64 KiB. A read that stopped short of the whole
// file would miss the key and return false.
TEST(VendorInf, ReadsTheWholeFile) {
  testsupport::TempRoot root("inf");
  const std::string dir = root.path() + "/windows/inf";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/QVD1.INF", std::ios::binary)
      << "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n"
      << std::string(70000, ' ') << "\r\n[Strings]\r\nMfg=\"Tolvar\"\r\n";
  // The file is written as QVD1.INF under the root's windows/inf and looked up by a lower-case
  // Windows path. This holds only if the platform layer maps C:\WINDOWS\INF onto that folder and
  // matches names regardless of case.
  EXPECT_TRUE(uninst::IsVendorUsbInf("C:\\WINDOWS\\INF\\qvd1.inf"));
  EXPECT_FALSE(uninst::IsVendorUsbInf("C:\\WINDOWS\\INF\\MISSING.INF"));
  // A folder opens as no readable INF, so the answer is false whichever of the open, size or read
  // steps fails.
  EXPECT_FALSE(uninst::IsVendorUsbInf("C:\\WINDOWS\\INF")) << "a folder";
}

}  // namespace
