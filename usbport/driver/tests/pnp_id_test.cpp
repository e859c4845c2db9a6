// The printer identifier from a device ID: the checksum, the field parse,
// the comparison helpers, the USB identifier and the child identifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "platform/cm/vmm.h"
#include "platform/memory.h"
#include "usbport/driver/pnp.h"
#include "usbport/driver/tests/pnp_model.h"
#include "usbport/driver/usbbidi.h"

namespace {

using namespace usbbidi;
using pnpmodel::ModelChecksum;
using pnpmodel::ModelId;

// The driver and the reference model must both give these fixed values, which also pins the model
// the other tests rely on.
TEST(PnpChecksum, WorkedValues) {
  EXPECT_EQ(UBD_GetPnPChecksum(""), 0);
  EXPECT_EQ(UBD_GetPnPChecksum("123456789"), 0x593C) << "the plain CRC-16 would give 0xBB3D";
  EXPECT_EQ(UBD_GetPnPChecksum("abc"), 0x9738);
  EXPECT_EQ(ModelChecksum("123456789"), 0x593C) << "the model agrees with the worked values";
  EXPECT_EQ(ModelChecksum("abc"), 0x9738);
}

TEST(PnpChecksum, RandomTextsAgainstThePlainModel) {
  // A fixed seed keeps the runs repeatable. Lengths are 0 to 63, and bytes never include 0, so
  // c_str() hands over the whole text.
  std::mt19937 random(35);
  for (int n = 0; n < 2000; ++n) {
    std::string text(random() % 64, ' ');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);  // every byte but NUL
    ASSERT_EQ(UBD_GetPnPChecksum(text.c_str()), ModelChecksum(text)) << n;
  }
}

// A case with ok false only checks for STATUS_UNSUCCESSFUL. Otherwise joined is the manufacturer
// and model text whose model identifier the result must equal.
struct IdCase {
  const char* name;
  std::string deviceId;
  bool ok;
  std::string joined;  // when ok
};

class PnpId : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(platform::cm::hooks::VmmHeapLiveBlocks(), 0); }
};

TEST_F(PnpId, FieldsKeysAndBounds) {
  // The bound cases show the joined text keeps up to 150 manufacturer characters and adds model
  // characters only while the total is 149 or less. So 148 + 1 = 149, 149 + 0 = 149, a
  // manufacturer of 160 gives 150, and "Ab" plus 147 gives 149.
  const std::string m148(148, 'm'), m149(149, 'm'), m150(150, 'm');
  const IdCase cases[] = {
      {"short keys", "MFG:Maker;MDL:Model 1;", true, "MakerModel 1"},
      {"long keys", "MANUFACTURER:Maker;MODEL:Model 1;", true, "MakerModel 1"},
      {"keys in any case", "mfg:Maker;Mdl:Model 1;", true, "MakerModel 1"},
      {"other order and fields", "CMD:ESC;MDL:Model 1;CLS:PRINTER;MFG:Maker;", true, "MakerModel 1"},
      {"a later field wins", "MFG:Old;MDL:Model 1;MFG:Maker;", true, "MakerModel 1"},
      {"last field without ;", "MFG:Maker;MDL:Model 1", true, "MakerModel 1"},
      {"a key is matched by its end", " XMFG:Maker;MDL:Model 1;", true, "MakerModel 1"},
      {"blanks", "MFG:A B ;MDL: C D;", true, "A B  C D"},
      {"longer than 20", "MFG:Maker Company;MDL:Colour Printer 900;", true, "Maker CompanyColour Printer 900"},
      {"exactly 20", "MFG:Maker12345;MDL:Model1;", true, "Maker12345Model1"},
      {"manufacturer 148: one model character", "MFG:" + m148 + ";MDL:XYZ;", true, m148 + "X"},
      {"manufacturer 149: no model", "MFG:" + m149 + ";MDL:XYZ;", true, m149},
      {"manufacturer of 160 is taken to 150", "MFG:" + m150 + "0123456789;MDL:XYZ;", true, m150},
      {"model cut at 149 in all", "MFG:Ab;MDL:" + m150 + ";", true, "Ab" + m150.substr(0, 147)},
      {"no model", "MFG:Maker;CMD:ESC;", false, ""},
      {"no manufacturer", "MDL:Model 1;", false, ""},
      {"empty model", "MFG:Maker;MDL:;", false, ""},
      {"a key form longer than the key", "FG:Maker;DL:Model;", false, ""},
      {"no colon", "MFG Maker MDL Model", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    // Eight spare bytes filled with '#' show that nothing is written at or past index
    // kIdPrinterPnpSize.
    char id[kIdPrinterPnpSize + 8];
    std::memset(id, '#', sizeof id);
    char description[kDescriptionBufferSize] = {};
    NTSTATUS status = UBD_GetIdPrinterPNP(id, description, c.deviceId.c_str());
    if (!c.ok) {
      EXPECT_EQ(status, STATUS_UNSUCCESSFUL) << c.name;
      continue;
    }
    ASSERT_EQ(status, STATUS_SUCCESS) << c.name;
    EXPECT_EQ(std::string(id), ModelId(c.joined)) << c.name;
    EXPECT_LE(std::strlen(id), kIdPrinterPnpSize - 1) << c.name;
    EXPECT_EQ(id[kIdPrinterPnpSize], '#') << c.name;
  }
  // Worked by hand: the first case's identifier is the joined text with
  // its blank made "_", then the digits.
  char id[kIdPrinterPnpSize];
  char description[kDescriptionBufferSize] = {};
  ASSERT_EQ(UBD_GetIdPrinterPNP(id, description, "MFG:Maker;MDL:Model 1;"), STATUS_SUCCESS);
  EXPECT_EQ(std::string(id).substr(0, 12), "MakerModel_1");
  // 16 is the 12 characters "MakerModel_1" plus 4 more.
  EXPECT_EQ(std::strlen(id), 16u);
}

TEST_F(PnpId, TheChecksumTakesTheDevicesBytesAsTheyAre) {
  char id[kIdPrinterPnpSize];
  char description[kDescriptionBufferSize] = {};
  // Bytes above 0x7F must reach the checksum unchanged, so the driver and the model have to agree
  // on them.
  const std::string text = "MFG:M\xE4ker;MDL:\xFF\xF0;";
  ASSERT_EQ(UBD_GetIdPrinterPNP(id, description, text.c_str()), STATUS_SUCCESS);
  EXPECT_EQ(std::string(id), ModelId("M\xE4ker\xFF\xF0"));
}

// A DES or DESCRIPTION text of 128 characters or fewer is copied. At 129 the buffer keeps what it
// held. With no DES it becomes empty. DES is returned even when the missing model makes the call
// fail.
TEST_F(PnpId, TheDescriptionIsReturnedWhenShorterThan129) {
  struct {
    std::string deviceId;
    std::string expected;
  } cases[] = {
      {"MFG:A;MDL:B;DES:Colour printer;", "Colour printer"},
      {"MFG:A;MDL:B;DESCRIPTION:Colour printer;", "Colour printer"},
      {"MFG:A;MDL:B;DES:" + std::string(128, 'd') + ";", std::string(128, 'd')},
      {"MFG:A;MDL:B;DES:" + std::string(129, 'd') + ";", "(former)"},
      {"MFG:A;MDL:B;", ""},
      {"DES:Without a model;", "Without a model"},
  };
  for (const auto& c : cases) {
    char id[kIdPrinterPnpSize];
    char description[kDescriptionBufferSize] = "(former)";
    UBD_GetIdPrinterPNP(id, description, c.deviceId.c_str());
    EXPECT_EQ(std::string(description), c.expected) << c.deviceId.substr(0, 40);
  }
}

TEST_F(PnpId, EveryAllocationFailureGivesUnsuccessfulAndLeavesNothing) {
  // The n-th allocation fails, with n rising, until a call succeeds. Success must need at least
  // one allocation, and no more than 19 may be tried.
  for (long n = 1;; ++n) {
    char id[kIdPrinterPnpSize] = {};
    char description[kDescriptionBufferSize] = {};
    platform::hooks::FailAllocationAt(n, platform::cm::kVmmHeapAllocator);
    NTSTATUS status = UBD_GetIdPrinterPNP(id, description, "MFG:Maker;MDL:Model 1;");
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(platform::cm::hooks::VmmHeapLiveBlocks(), 0) << n;
    if (status == STATUS_SUCCESS) {
      EXPECT_GT(n, 1);
      break;
    }
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL) << n;
    ASSERT_LT(n, 20);
  }
}

TEST(PnpHelpers, Mystrnicmp) {
  EXPECT_EQ(mystrnicmp("abc", "ABC", 3), 0);
  // Both sides are folded to upper case before subtracting: 'D' - 'C' is 1.
  EXPECT_EQ(mystrnicmp("abd", "ABC", 3), 'D' - 'C');
  EXPECT_EQ(mystrnicmp("abc", "abd", 2), 0) << "only n characters";
  // A shorter text compares its NUL, so "ab" against "a" gives 'B' - 0 = 66.
  EXPECT_EQ(mystrnicmp("ab", "a", 2), 'B' - 0);
  // '[' and '{' are 32 apart, as 'Z' + 1 and 'z' + 1 are, so folding outside a to z would make
  // them equal.
  EXPECT_EQ(mystrnicmp("[", "{", 1), '[' - '{') << "only a to z fold";
  // Both texts end together: nothing behind their NULs is read.
  const char a[2] = {'a', 0};
  const char b[2] = {'A', 0};
  EXPECT_EQ(mystrnicmp(a, b, 100), 0);
}

TEST(PnpHelpers, Findchar) {
  char text[] = "MFG:Maker";
  // The found character is overwritten with a NUL and a pointer to it is returned, which splits
  // "MFG:Maker" into key and value.
  char* at = findchar(text, ':');
  ASSERT_EQ(at, text + 3);
  EXPECT_STREQ(text, "MFG");
  EXPECT_STREQ(at + 1, "Maker");
  // When the character is missing the result is nullptr and the text is left as it is.
  EXPECT_EQ(findchar(text, ';'), nullptr);
  EXPECT_STREQ(text, "MFG");
}

TEST(PnpHelpers, BuildDeviceId) {
  char buffer[kUsbIdBufferSize];
  // Filling with 'z' after the template means the terminating NUL in the result must come from
  // BuildDeviceID itself.
  std::memset(buffer, 'z', sizeof buffer);
  std::memcpy(buffer, kUsbIdTemplate, kUsbIdTemplateLength);
  BuildDeviceID(0x1A2B, 0x00F0, buffer);
  // Each id becomes four upper-case hex digits, so 0x00F0 gives "00F0".
  EXPECT_STREQ(buffer, "USB\\VID_1A2B&PID_00F0");
}

TEST(PnpHelpers, ChildIdentifier) {
  char out[kEnumBufferSize];
  ASSERT_TRUE(FormChildIdentifier("MakerModel_1593C", "USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB", out, sizeof out));
  EXPECT_STREQ(out, "LPTENUM\\MakerModel_1593C\\MakerModel_1593CUSB&VID_1A2B&PID_00011&2USB&ROOT_HUB");
  const std::string prefix = "USB\\VID_1A2B&PID_0001\\";
  // An instance name of 100 characters is the longest that gives a child.
  EXPECT_TRUE(FormChildIdentifier("X", (prefix + std::string(100, 'i')).c_str(), out, sizeof out));
  std::memset(out, '#', sizeof out);
  EXPECT_FALSE(FormChildIdentifier("X", (prefix + std::string(101, 'i')).c_str(), out, sizeof out))
      << "an instance name longer than 100 gives no child";
  EXPECT_FALSE(FormChildIdentifier("X", "USB\\VID_1A2B&PID_0001", out, sizeof out)) << "no instance name";
  EXPECT_FALSE(FormChildIdentifier("X", "USB\\VID_1A2B&PID_0001\\", out, sizeof out));
  // The full name is 77 characters plus its NUL, so 40 bytes are too few and the call fails.
  EXPECT_FALSE(FormChildIdentifier("MakerModel_1593C", "USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB", out, 40))
      << "does not fit";
}

}  // namespace
