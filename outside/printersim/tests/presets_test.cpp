// The preset profiles generated from the model catalogue: each one parses,
// carries its model's device ID and the status reply of its state (in the
// printers' own form, as prnroster decodes it and statcore reads it), and
// serves on the bus as the "qz" profile does.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "outside/printersim/profile.h"
#include "status/shared/statustext.h"

namespace {

using namespace printersim;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first model of each layout kind in the catalogue, with its first two
// cartridge codes in slot order (the two-cartridge kinds 0 and 2 hold the
// colour one in slot 0, the black one in slot 1), the warning of its first
// ink and the errors of its first two inks (read off models.cat by hand; an
// ink's warning is 0x15XY and its error 0x16XY, XY 00 black, 11 cyan, 21
// photo cyan, 23 gray; DOC gives each error as the third of three items).
struct Expected {
  const char* mdl;
  const char* carts;
  const char* lowWarning;
  const char* outErrors;
};
constexpr Expected kModels[] = {{"KP1", "CL,BK", "1500", "0,0,1600,0,0,1611"},
                                {"KG5", "CL,BK", "1523", "0,0,1623,0,0,1600"},
                                {"KS1", "PB", "1500", "0,0,1600,0,0,1621"},
                                {"KV7", "BK,CL", "1500", "0,0,1600,0,0,1611"},
                                {"KB1", "BK,CL", "1500", "0,0,1600,0,0,1611"}};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Presets, EveryModelAndStateParsesWithItsDeviceIdAndReply) {
  std::map<std::string, std::string> listed;  // name -> "MDL STATE"
  std::istringstream index(ReadText(std::string(QZ_PROFILE_DIR) + "/presets.txt"));
  std::string name, mdl, state;
  while (index >> name >> mdl >> state) listed[name] = mdl + " " + state;
  EXPECT_EQ(listed.size(), 25u);

  const std::set<std::string> kept(qzstatus::kStatusKeys.begin(), qzstatus::kStatusKeys.end());
  for (const Expected& m : kModels) {
    const std::string cart = m.carts, low = m.lowWarning, out = m.outErrors;
    const std::map<std::string, std::string> replies = {
        {"ready", "DBS:NO;DWS:NO;DOC:NO;DSC:NO;CHD:" + cart + ";"},
        {"ink-low", "DBS:NO;DWS:" + low + ";DOC:NO;DSC:NO;CHD:" + cart + ";"},
        {"inks-out", "DBS:NO;DWS:NO;DOC:" + out + ";DSC:NO;CHD:" + cart + ";"},
        {"no-cartridge", "DBS:NO;DWS:NO;DOC:NO;DSC:NO;CHD:NO;"},
        {"error", "DBS:NO;DWS:NO;DOC:NO;DSC:2;CHD:" + cart + ";"}};
    for (const auto& [st, reply] : replies) {
      const std::string file = Lower(m.mdl) + "-" + st;
      SCOPED_TRACE(file);
      EXPECT_EQ(listed[file], std::string(m.mdl) + " " + st);
      PrinterProfile p;
      std::string error;
      ASSERT_TRUE(ParseProfile(ReadText(std::string(QZ_PROFILE_DIR) + "/" + file + ".profile"), &p, &error)) << error;
      EXPECT_EQ(p.deviceId, "MFG:Tolvar;CMD:QZRaster3,BSCC;MDL:" + std::string(m.mdl) + ";CLS:PRINTER;DES:Tolvar " +
                                m.mdl + ";STA:16;");
      EXPECT_EQ(p.status, reply);
      // Every key of the reply is one the courier keeps.
      std::istringstream fields(p.status);
      std::string field;
      while (std::getline(fields, field, ';')) EXPECT_EQ(kept.count(field.substr(0, field.find(':'))), 1u) << field;
      // The "qz" profile's bus identity: the build's vendor, product 0001, release 0100.
      EXPECT_EQ(p.usbVendor, 0);
      EXPECT_EQ(p.usbProduct, 0x0001);
      EXPECT_EQ(p.usbRelease, 0x0100);
      EXPECT_EQ(p.emptyRead, EmptyRead::kHold);
    }
  }
}

}  // namespace
