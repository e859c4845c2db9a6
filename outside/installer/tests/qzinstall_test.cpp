// qzinstall printer: the printer's key, then the default through
// PRNHOOK.DLL, run as the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

class QzInstallPrinter : public ::testing::Test {
 protected:
  // Runs qzinstall; its exit code, with its output lines.
  int Run(const std::vector<std::string>& args, std::vector<std::string>* lines) {
    testsupport::Child child(QZINSTALL_PATH, args);
    std::string line;
    while (child.ReadLine(&line)) lines->push_back(line);
    return child.Wait();
  }
  void InstallHook() { std::filesystem::copy_file(QZ_PRNHOOK_PATH, root_.SystemDirectory() + "/PRNHOOK.DLL"); }
  std::string Value(const std::string& printer, const char* name) {
    HKEY key = nullptr;
    const std::string path = "System\\CurrentControlSet\\Control\\Print\\Printers\\" + printer;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return "(no key)";
    uint8_t data[300] = {};
    uint32_t type = 0, size = sizeof data;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != 0) return "(none)";
    if (type == REG_DWORD) return std::to_string(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    return std::string(reinterpret_cast<char*>(data));
  }
  testsupport::TempRoot root_{"qzinstall"};
};

TEST_F(QzInstallPrinter, AddsThePrinterAndMakesItTheDefaultThroughTheHook) {
  InstallHook();
  std::vector<std::string> first, second;
  ASSERT_EQ(Run({"printer", "QZ Old", "--port", "LPT1:"}, &first), 0);
  ASSERT_EQ(Run({"printer", "QZ USB", "--port", "USBPRN01", "--driver", "QZ 100"}, &second), 0);
  EXPECT_EQ(second, (std::vector<std::string>{
                        "printer QZ USB added on USBPRN01 with driver QZ 100",
                        "PRNHOOK.DLL SetDefaultPrinter(\"QZ USB\") returned 1",
                        "printer QZ Old on LPT1: attributes 0x00000000",
                        "printer QZ USB on USBPRN01 attributes 0x00000004 default",
                    }));
  EXPECT_EQ(Value("QZ USB", "Port"), "USBPRN01");
  EXPECT_EQ(Value("QZ USB", "Printer Driver"), "QZ 100");
  EXPECT_EQ(Value("QZ Old", "Printer Driver"), "QZ Printer");
  EXPECT_EQ(Value("QZ Old", "Attributes"), "0");
}

TEST_F(QzInstallPrinter, WithoutTheHookThePrinterIsAddedButNotTheDefault) {
  std::vector<std::string> lines;
  EXPECT_EQ(Run({"printer", "QZ USB", "--port", "USBPRN01"}, &lines), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"printer QZ USB added on USBPRN01 with driver QZ Printer"}));
  EXPECT_EQ(Value("QZ USB", "Attributes"), "0");
}

TEST_F(QzInstallPrinter, BadCommandLinesAndNamesChangeNothing) {
  InstallHook();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"printer"}, {"printer", "A"}, {"printer", "A", "--port"},
                                             {"printer", "A", "--colour", "red"}, {"nothing"}}) {
    std::vector<std::string> lines;
    EXPECT_EQ(Run(args, &lines), 2) << args.size();
  }
  std::vector<std::string> lines;
  EXPECT_EQ(Run({"printer", "..\\Monitors\\X", "--port", "LPT1:"}, &lines), 1);
  EXPECT_EQ(Run({"printer", "", "--port", "LPT1:"}, &lines), 1);
  EXPECT_TRUE(lines.empty());
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers", 0, KEY_READ, &key),
            0)
      << "no printer key was made";
}

}  // namespace
