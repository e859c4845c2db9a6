// Every preset profile's status text through the three views a user sees:
// inkwatch's status page and ink page (the real statcore by its own rules,
// the window in this process) and prnroster's list columns (its decoder,
// with uiparts' strings). For each preset the three tell its state's story:
// ready, one ink low, inks out, no cartridge, a printer error. Where the
// window's rules themselves differ, the test says so (see the cases).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "outside/printersim/profile.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "status/roster/decoder.h"
#include "status/shared/catalogue.h"
#include "status/shared/records.h"
#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/inkwatch.h"
#include "status/window/tests/statusroot.h"
#include "status/window/tests/windowroot.h"

namespace {

using namespace platform;
using inkwatch::TheInkwatch;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Preset {
  std::string name, mdl, state;
};
void PrintTo(const Preset& p, std::ostream* os) { *os << p.name; }

std::vector<Preset> ListedPresets() {
  std::vector<Preset> out;
  std::istringstream index(ReadText(std::string(QZ_PROFILE_DIR) + "/presets.txt"));
  for (Preset p; index >> p.name >> p.mdl >> p.state;) out.push_back(p);
  return out;
}

// What the three views show.
struct Views {
  std::string statusPage, inkPage;  // inkPage "(no ink page)" for models without one
  // The status page's cartridge rows: each label (uiparts' 1186 for slot 0,
  // 1190 for slot 1) and the text of the field beside it.
  std::vector<std::pair<std::string, std::string>> cartridgeRows;
  std::string listStatus, listCartridge, listInk;
};

class PresetViews : public ::testing::TestWithParam<Preset> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(statustest::OpenStatusWindow(root_, &module_, true)); }
  void TearDown() override { statustest::CloseStatusWindow(module_); }

  std::string ItemText(int id) {
    char text[600] = {0};
    if (TheInkwatch().currentPage != nullptr) GetDlgItemTextA(TheInkwatch().currentPage, id, text, sizeof text);
    return text;
  }

  // The preset's profile, as the simulated printer reads it.
  static void Profile(const Preset& p, printersim::PrinterProfile* profile) {
    std::string error;
    ASSERT_TRUE(
        printersim::ParseProfile(ReadText(std::string(QZ_PROFILE_DIR) + "/" + p.name + ".profile"), profile, &error))
        << error;
  }

  // The window: the port shown (statcore reports it), then the status text
  // as portcourier hands it on; the status page's text, then the ink page's
  // warning.
  void Window(const Preset& p, const std::string& text, Views* v) {
    const std::string driver = "Tolvar " + p.mdl;
    inkwatch::Request request{};
    std::strcpy(request.port, "LPT1:");
    std::strcpy(request.driver, driver.c_str());
    std::strcpy(request.printer, "P");
    inkwatch::ShowPortStatus(request);
    std::vector<uint8_t> message;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(
        qzstatus::SlotForm::kNoTrailingNul, 4096, driver,
        "LPT1:", common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &message));
    const QzsNamesPair pair{"LPT1:", driver.c_str()};
    inkwatch::CallStatusAnalysis(message, &pair);
    ShowWindow(TheInkwatch().statusWindow, SW_SHOWNORMAL);
    ui::testing::PumpMessages();
    v->statusPage = ItemText(inkwatch::ctl::kStatusMessage);
    for (const auto& [label, field] :
         {std::pair{1186, inkwatch::ctl::kCartridgeText0}, std::pair{1186, inkwatch::ctl::kCartridgeText0Pair},
          std::pair{1190, inkwatch::ctl::kCartridgeText1}}) {
      if (GetDlgItem(TheInkwatch().currentPage, field) != nullptr) {
        v->cartridgeRows.emplace_back(ItemText(label), ItemText(field));
      }
    }
    const int tabs = static_cast<int>(SendMessageA(inkwatch::Frame().tab, TCM_GETITEMCOUNT, 0, 0));
    if (tabs < 3) {
      v->inkPage = "(no ink page)";
      return;
    }
    SendMessageA(inkwatch::Frame().tab, TCM_SETCURSEL, 2, 0);
    inkwatch::CreatePageDialog();
    inkwatch::RefreshStatusWindow();
    ui::testing::PumpMessages();
    v->inkPage = ItemText(1173);
  }

  // prnroster's list: the decoder with the model's cartridge texts, the
  // large-tank option absent (0), uiparts' strings.
  static void List(const Preset& p, const std::string& text, Views* v) {
    const qzstatus::CatalogueModel* m = qzstatus::CatalogueByMdl(p.mdl);
    ASSERT_NE(m, nullptr);
    roster::InkName inks[roster::kInkNames] = {};
    for (int i = 0; i < m->cartridgeCount && i < roster::kInkNames; ++i) {
      std::snprintf(inks[i].name, sizeof inks[i].name, "%s", m->cartridges[i].code);
      std::snprintf(inks[i].text, sizeof inks[i].text, "%s", m->cartridges[i].text);
    }
    roster::ReplyFacts facts;
    facts.largeTankModel = p.mdl == "KV7";
    facts.inks = inks;
    roster::ReplySink sink;
    sink.context = v;
    sink.loadString = [](void*, int id) {
      char s[256] = {0};
      LoadStringA(TheInkwatch().uiparts, static_cast<UINT>(id), s, sizeof s);
      return std::string(s);
    };
    sink.putStatus = [](void* c, const std::string& t, int) { static_cast<Views*>(c)->listStatus = t; };
    sink.putCartridge = [](void* c, const std::string& t) { static_cast<Views*>(c)->listCartridge = t; };
    sink.listOwner = true;
    sink.setInk = [](void* c, const std::string& t) { static_cast<Views*>(c)->listInk = t; };
    sink.setOther = [](void*, const std::string&) {};
    sink.readInkCell = [](void* c) { return static_cast<Views*>(c)->listInk; };
    ASSERT_EQ(roster::DecodeStatusReply(text, facts, sink), 1) << text;
  }

  statustest::StatusRoot root_{"preset-views"};
  HMODULE module_ = nullptr;
};

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The inks a text names: its words black, colour, photo and gray, in lower
// case.
std::set<std::string> InksNamed(const std::string& text) {
  std::set<std::string> inks;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      continue;
    }
    if (word == "black" || word == "colour" || word == "photo" || word == "gray") inks.insert(word);
    word.clear();
  }
  return inks;
}

// Each cartridge field's label names the ink of the cartridge the field
// shows (a label that names none, "Cartridge:", serves any); the
// two-cartridge pages name both slots.
TEST_P(PresetViews, EachCartridgeLabelNamesTheCartridgeBesideIt) {
  const Preset& p = GetParam();
  printersim::PrinterProfile profile;
  ASSERT_NO_FATAL_FAILURE(Profile(p, &profile));
  Views v;
  ASSERT_NO_FATAL_FAILURE(Window(p, profile.status, &v));
  ASSERT_FALSE(v.cartridgeRows.empty());
  for (const auto& [label, text] : v.cartridgeRows) {
    SCOPED_TRACE(profile.status + "\n  " + label + " [" + text + "]");
    const std::set<std::string> named = InksNamed(label);
    if (v.cartridgeRows.size() == 2) {
      EXPECT_FALSE(named.empty()) << "a slot of two is named by its ink";
    }
    if (named.empty()) continue;
    for (const std::string& ink : InksNamed(text)) EXPECT_EQ(named.count(ink), 1u) << ink;
  }
}

TEST_P(PresetViews, TheStatusPageTheInkPageAndTheListTellOneStory) {
  const Preset& p = GetParam();
  printersim::PrinterProfile profile;
  ASSERT_NO_FATAL_FAILURE(Profile(p, &profile));
  Views v;
  ASSERT_NO_FATAL_FAILURE(Window(p, profile.status, &v));
  ASSERT_NO_FATAL_FAILURE(List(p, profile.status, &v));
  SCOPED_TRACE(profile.status + "\n  status page: " + v.statusPage + "\n  ink page: " + v.inkPage +
               "\n  list: " + v.listStatus + " | " + v.listCartridge + " | " + v.listInk);
  const bool inkPage = v.inkPage != "(no ink page)";
  // Every model of an ink page but the large-tank one marks single tanks;
  // the large-tank model's black cartridge is shown by its levels alone, so
  // an ink that is out reads as low there.
  const bool levelsOnly = p.mdl == "KV7";
  if (p.state == "ready") {
    EXPECT_EQ(v.statusPage, "Ready.");
    if (inkPage) {
      EXPECT_EQ(v.inkPage, "All inks are fine.");
    }
    EXPECT_EQ(v.listStatus, "Ready");
    EXPECT_EQ(v.listInk, "");
  } else if (p.state == "ink-low") {
    EXPECT_TRUE(StartsWith(v.statusPage, "Ink is low"));
    if (inkPage) {
      EXPECT_TRUE(StartsWith(v.inkPage, "These inks are low:\r\n"));
    }
    // The list's status column names a warning; its ink column the low ink.
    EXPECT_EQ(v.listStatus, "Warning");
    EXPECT_EQ(v.listInk, "Ink low");
  } else if (p.state == "inks-out") {
    EXPECT_TRUE(StartsWith(v.statusPage, "Ink is out: ("));
    if (inkPage && !levelsOnly) {
      EXPECT_TRUE(StartsWith(v.inkPage, "These inks are out:\r\n"));
    }
    if (inkPage && levelsOnly) {
      EXPECT_EQ(v.inkPage, "These inks are low:\r\nBlack\r\n");
    }
    // An ink error is one of the "other" errors of the status column; the
    // ink column says which.
    EXPECT_EQ(v.listStatus, "Printer error");
    EXPECT_EQ(v.listInk, "Ink out");
    // The inks the status page names are those the ink page lists as out.
    if (inkPage && !levelsOnly) {
      std::string names = v.statusPage.substr(std::strlen("Ink is out: ("));
      names.pop_back();
      std::string listed = v.inkPage.substr(std::strlen("These inks are out:\r\n"));
      for (size_t at; (at = listed.find("\r\n")) != std::string::npos;) listed.replace(at, 2, ",");
      std::istringstream in(names);
      for (std::string n; std::getline(in, n, ',');) {
        if (n[0] == ' ') n.erase(0, 1);
        EXPECT_NE(listed.find(n + ","), std::string::npos) << n;
      }
    }
  } else if (p.state == "no-cartridge") {
    EXPECT_EQ(v.statusPage, "Ready.");
    if (inkPage) {
      EXPECT_EQ(v.inkPage, "No cartridge is installed.");
    }
    EXPECT_EQ(v.listStatus, "Ready");
    EXPECT_EQ(v.listCartridge, "No cartridge");
  } else {
    ASSERT_EQ(p.state, "error");
    EXPECT_TRUE(StartsWith(v.statusPage, "Printer error"));
    EXPECT_EQ(v.listStatus, "Service required");
    EXPECT_EQ(v.listInk, "");
  }
  if (p.state != "no-cartridge") {
    EXPECT_NE(v.listCartridge, "No cartridge");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, PresetViews, ::testing::ValuesIn(ListedPresets()),
                         [](const ::testing::TestParamInfo<Preset>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(PresetList, HasEveryModelAndState) { EXPECT_EQ(ListedPresets().size(), 25u); }

}  // namespace
