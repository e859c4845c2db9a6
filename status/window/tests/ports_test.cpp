// The monitored ports of the window (ports.cpp): a watch that cannot be
// asked for, and a later request applied by what its port's record holds.
// Expected values are worked by hand from the rules each test names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "status/shared/codes.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

class WindowPorts : public WindowTest {};

// ---- a watch that cannot be asked for ----

TEST_F(WindowPorts, WithoutAWatchStatcoreHearsWhyWithTheRequestsNames) {
  HANDLE smToCom = PlayCourier();
  // Lower-case hex, high nibble first, two digits per byte, the spelling the log line uses for the
  // record's bytes.
  auto hex = [](const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
    return out;
  };
  // Versions that differ (JOBTALK.DLL missing): code 35; portcourier not
  // ready: code 1. The kind-1 request (256 + code) of 524 bytes names the
  // request's driver and port; the pair holds two null pointers.
  struct Case {
    const char* what;
    const char* command;  // the record's first four bytes, as hex
  } kCases[] = {{"not ready", "0c020101"}, {"versions differ", "0c022301"}};
  // Per the note above, the four bytes are the size 524 = 0x020c and then 256 + code, each low
  // byte first: 256 + 1 gives 0101 and 256 + 35 = 0x0123 gives 2301.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The not-ready case runs first with JOBTALK.DLL still present; the versions case clears
    // courierNotReady and removes the DLL, so the readiness flag no longer decides the code.
    if (std::string(c.what) == "versions differ") {
      TheInkwatch().link.courierNotReady = 0;
      root_.Remove("JOBTALK.DLL");
    } else {
      TheInkwatch().link.courierNotReady = 1;
    }
    // Each case counts only its own log lines, so the earlier case's StatusAnalysis line must not
    // survive; exactly one match is expected.
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q{};
    std::strcpy(q.port, "LPT1:");
    std::strcpy(q.driver, "Tolvar KC1");
    std::strcpy(q.printer, "P");
    inkwatch::StartPortMonitoring(&q, 1);
    EXPECT_TRUE(Next(smToCom).empty()) << "no watch";
    size_t found = 0;
    for (const std::string& l : Log()) {
      if (l.find("StatusAnalysis record=" + std::string(c.command)) == std::string::npos) continue;
      ++found;
      // Driver then port, each followed by a zero byte, must appear together in the dumped record.
      EXPECT_NE(l.find(hex("Tolvar KC1") + "00" + hex("LPT1:") + "00"), std::string::npos) << l;
      // The last 15 characters are exactly " pair=null,null", so the pair must close the line.
      EXPECT_EQ(l.substr(l.size() - 15), " pair=null,null") << l;
    }
    EXPECT_EQ(found, 1u);
  }
}

// ---- a later request for a port ----

TEST_F(WindowPorts, ALaterRequestIsAppliedByWhatItsPortsRecordHolds) {
  HANDLE smToCom = PlayCourier();
  auto request = [](const char* port, const char* driver, const char* printer) {
    inkwatch::Request q{};
    std::strcpy(q.port, port);
    std::strcpy(q.driver, driver);
    std::strcpy(q.printer, printer);
    return q;
  };
  // The commands portcourier got since the last look.
  auto commands = [&] {
    std::vector<uint16_t> out;
    for (std::vector<uint8_t> m = Next(smToCom); !m.empty(); m = Next(smToCom)) out.push_back(CommandOf(m));
    return out;
  };
  // Resets between blocks: UnlinkPort must remove the front record on each call or this loop never
  // ends; leftover commands and the old log are discarded so each block sees only its own.
  auto fresh = [&] {
    while (!TheInkwatch().ports.empty()) inkwatch::UnlinkPort(TheInkwatch().ports.front().port);
    TheInkwatch().current = nullptr;
    commands();
    std::filesystem::remove(root_.File("statcore.log"));
  };
  // A record with its printer-menu item.
  auto listed = [&](const char* port, const char* driver, int watched) {
    // The record's last argument is the watched flag; kPrinterMenu, with the port name as lParam,
    // then gives it its menu item.
    MonitoredPort* r = Port(port, driver, 1, watched);
    SendMessageA(StatusWindow(), swm::kPrinterMenu, 1, reinterpret_cast<LPARAM>(port));
    return r;
  };
  using qzstatus::watch::kRestart;
  using qzstatus::watch::kStart;
  {
    SCOPED_TRACE("2: no record, none at all: the name normalised, the watch started, statcore told");
    fresh();
    // Lower-case lpt1 without a colon: the log proves it is kept as LPT1:, the form CurDispPort
    // reports.
    inkwatch::Request q = request("lpt1", "Tolvar KC1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kStart});
    EXPECT_EQ(CountContaining(Log(), "CurDispPort pair=\"LPT1:\",\"Tolvar KC1\""), 1u);
    // With no current record nothing is held, so displayHold stays 0.
    EXPECT_EQ(TheInkwatch().displayHold, 0);
  }
  {
    SCOPED_TRACE("2: no record, the current one not watched: the display held while starting");
    fresh();
    listed("LPT1:", "Tolvar KC1", 0);
    Select("LPT1:", "Tolvar KC1");
    // Removed after Select so only lines written by the request are counted.
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q = request("USBPRN01:", "Tolvar KV7", "V");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kStart});
    // The current port is not watched, so statcore is not told of the new one and
    // displayedPortWatched stays 0.
    EXPECT_EQ(CountContaining(Log(), "CurDispPort"), 0u);
    EXPECT_EQ(TheInkwatch().displayHold, 0) << "cleared after the start";
    EXPECT_EQ(TheInkwatch().displayedPortWatched, 0);
  }
  {
    SCOPED_TRACE("2: no record, the current one watched: shown to statcore");
    fresh();
    listed("LPT1:", "Tolvar KC1", 1);
    Select("LPT1:", "Tolvar KC1");
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q = request("USBPRN01:", "Tolvar KV7", "V");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kStart});
    // The current port is watched, so the new port is reported and displayedPortWatched becomes 1.
    EXPECT_EQ(CountContaining(Log(), "CurDispPort pair=\"USBPRN01:\""), 1u);
    EXPECT_EQ(TheInkwatch().displayedPortWatched, 1);
  }
  {
    SCOPED_TRACE("3: watched, another driver, data came: nothing");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    // With hasData set the different driver changes nothing: no command, and the remembered driver
    // stays Tolvar KC1.
    r->hasData = 1;
    inkwatch::Request q = request("LPT1:", "Tolvar KB1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_STREQ(r->remembered.driver, "Tolvar KC1");
  }
  {
    SCOPED_TRACE("3: watched, another driver, no data: the codes cleared, the watch restarted");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    // RecordWord is 1-based: for {24, 4006, 6004} word 1 is 24 and word 2 is 4006; the restart
    // zeroes word 1 of both records and keeps word 2.
    r->recordA = MakeRecord({24, 4006, 6004});
    r->recordB = MakeRecord({24, 4006, 0, 0, 2});
    inkwatch::Request q = request("LPT1:", "Tolvar KB1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kRestart});
    EXPECT_EQ(inkwatch::RecordWord(r->recordA, 1), 0);
    EXPECT_EQ(inkwatch::RecordWord(r->recordA, 2), 4006) << "only the code";
    EXPECT_EQ(inkwatch::RecordWord(r->recordB, 1), 0);
    EXPECT_STREQ(r->remembered.driver, "Tolvar KB1");
    EXPECT_STREQ(r->driver, "Tolvar KB1");
  }
  {
    SCOPED_TRACE("4: watched, the same driver, another printer, not shown: the ink forgotten, restarted");
    fresh();
    listed("USBPRN01:", "Tolvar KV7", 1);
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    Select("USBPRN01:", "Tolvar KV7");
    // Non-default values so the reset to -32768 and {0, 0} below shows; LPT1: is not the selected
    // port.
    r->inkMask = 0x21;
    r->cartridgeSlots = {1, 4};
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "New");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kRestart});
    EXPECT_STREQ(r->printer, "New");
    EXPECT_STREQ(r->remembered.printer, "New");
    EXPECT_EQ(r->inkMask, -32768);
    EXPECT_EQ(r->cartridgeSlots, (std::array<int32_t, 2>{0, 0}));
    EXPECT_STREQ(TheInkwatch().current->port, "USBPRN01:") << "the page stays";
  }
  {
    SCOPED_TRACE("4: the same, the port shown: its ink stays");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    Select("LPT1:", "Tolvar KC1");
    // Here LPT1: is the selected page, so the same request keeps 0x21 though it still restarts.
    r->inkMask = 0x21;
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "New");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_EQ(commands(), std::vector<uint16_t>{kRestart});
    EXPECT_EQ(r->inkMask, 0x21);
  }
  {
    SCOPED_TRACE("5: watched, the same driver and printer, shown elsewhere: it is selected");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    listed("USBPRN01:", "Tolvar KV7", 1);
    // Both ports watched, USBPRN01: selected; the matching request for LPT1: only moves the
    // selection, with no command.
    Select("USBPRN01:", "Tolvar KV7");
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(TheInkwatch().current, r);
  }
  {
    SCOPED_TRACE("5: the port already shown: nothing");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 1);
    Select("LPT1:", "Tolvar KC1");
    std::filesystem::remove(root_.File("statcore.log"));
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(TheInkwatch().current, r);
    // An empty log: nothing is reported when the request matches the port already shown.
    EXPECT_TRUE(Log().empty());
  }
  {
    SCOPED_TRACE("6: not watched, the same driver, not shown: remembered and selected");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 0);
    // Cleared first so that its becoming 1 proves the request was recorded.
    r->requested = 0;
    listed("USBPRN01:", "Tolvar KV7", 1);
    Select("USBPRN01:", "Tolvar KV7");
    inkwatch::Request q = request("LPT1:", "Tolvar KC1", "Other");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty()) << "the language monitor reports: no watch";
    EXPECT_EQ(r->requested, 1);
    EXPECT_STREQ(r->remembered.printer, "Other");
    EXPECT_EQ(TheInkwatch().current, r);
  }
  {
    SCOPED_TRACE("6: not watched, another driver: remembered only");
    fresh();
    MonitoredPort* r = listed("LPT1:", "Tolvar KC1", 0);
    MonitoredPort* shown = listed("USBPRN01:", "Tolvar KV7", 1);
    Select("USBPRN01:", "Tolvar KV7");
    // Another driver on an unwatched port: only remembered.driver changes, and the shown page
    // stays USBPRN01:.
    inkwatch::Request q = request("LPT1:", "Tolvar KB1", "P");
    inkwatch::ApplyMonitorRequest(&q);
    EXPECT_TRUE(commands().empty());
    EXPECT_STREQ(r->remembered.driver, "Tolvar KB1");
    EXPECT_EQ(TheInkwatch().current, shown);
  }
}

}  // namespace
