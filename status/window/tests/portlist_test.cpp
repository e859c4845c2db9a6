// The port list (portlist.cpp): every watched port closed, and a printer's
// rename found among the spooler's printers. Expected values are worked by
// hand from the rules each test names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "status/shared/codes.h"
#include "status/window/display.h"
#include "status/window/tests/windowtest.h"

namespace {

using namespace windowtest;

class WindowPortList : public WindowTest {};

TEST_F(WindowPortList, CloseAllPortsStopsEveryWatchedPort) {
  // Messages sent to portcourier are read back from this handle by Next, one per call, until Next
  // returns an empty vector.
  HANDLE smToCom = PlayCourier();
  Port("LPT1:", "Tolvar KC1");
  Port("USBPRN01:", "Tolvar KV7");
  Port("USBPRN02:", "Tolvar KV7");
  // With its last argument 0 this port is not watched, so it gets no stop and its record is kept;
  // the other three are watched.
  Port("LPT2:", "Tolvar KC1", 0, 0);  // only reported: stays
  EXPECT_EQ(inkwatch::CloseAllPorts(), 0);
  int stops = 0;
  // Drains every queued message; only kStop commands add to the count.
  for (std::vector<uint8_t> m = Next(smToCom); !m.empty(); m = Next(smToCom)) {
    stops += CommandOf(m) == qzstatus::watch::kStop ? 1 : 0;
  }
  EXPECT_EQ(stops, 3);
  // Three stops for the three watched ports, and the one record left is the unwatched LPT2:; each
  // stop also writes one StatPortClose line.
  EXPECT_EQ(TheInkwatch().ports.size(), 1u);
  EXPECT_EQ(CountContaining(Log(), "StatPortClose"), 3u);
}

struct RenameCase {
  const char* what;
  const char* printers;  // name,driver,port;...
  const char* port;
  const char* printer;
  // What CheckPrinterRename must return: 1 when a printer was matched and written into the
  // request, 0 when the request is left as it was.
  int result;
  const char* renamed;
};

TEST_F(WindowPortList, PrinterRenameTable) {
  // Each request names the driver Tolvar KC1; printers of that driver are narrowed to the
  // request's port, one already carrying the request's name is kept, otherwise the last listed
  // wins, as in case four where A and B share LPT1: and B is chosen.
  const RenameCase kCases[] = {
      {"one printer of the driver", "New,Tolvar KC1,LPT1:;Other,Tolvar KV7,USBPRN01:", "LPT1:", "Old", 1, "New"},
      {"two of the driver, one on the port", "A,Tolvar KC1,LPT1:;B,Tolvar KC1,LPT2:", "LPT2:", "Old", 1, "B"},
      {"two on the port, one of the name", "A,Tolvar KC1,LPT1:;Old,Tolvar KC1,LPT1:", "LPT1:", "Old", 1, "Old"},
      {"two on the port, none of the name: the last of them",
       "A,Tolvar KC1,LPT1:;B,Tolvar KC1,LPT1:;Z,Tolvar KV7,USBPRN01:", "LPT1:", "Old", 1, "B"},
      {"none of the driver", "A,Tolvar KV7,LPT1:", "LPT1:", "Old", 0, "Old"},
      {"two of the driver, none on the port", "A,Tolvar KC1,LPT1:;B,Tolvar KC1,LPT2:", "LPT3:", "Old", 0, "Old"},
      {"a name beginning with a blank", "A,Tolvar KC1,LPT1:", "LPT1:", " Old", 0, " Old"},
  };
  for (const RenameCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The leading [-...Printers] line deletes the printers imported by the previous case, so each
    // case sees only its own.
    std::string text = "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers]\n";
    std::string all = c.printers;
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      const std::string row = all.substr(at, end - at);
      // a and b are the two commas: for New,Tolvar KC1,LPT1: they are 3 and 14, giving name New,
      // driver substr(4, 10) = Tolvar KC1 and port LPT1:.
      const size_t a = row.find(','), b = row.find(',', a + 1);
      const std::string name = row.substr(0, a);
      text += "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\" + name + "]\n\"Name\"=\"" +
              name + "\"\n\"Printer Driver\"=\"" + row.substr(a + 1, b - a - 1) + "\"\n\"Port\"=\"" +
              row.substr(b + 1) + "\"\n\"Attributes\"=dword:00000000\n";
      // Steps over the ';'; after the last row end equals the size, so at passes it and the loop
      // ends.
      at = end + 1;
    }
    root_.Import(text);
    inkwatch::Request request{};
    std::strcpy(request.port, c.port);
    std::strcpy(request.driver, "Tolvar KC1");
    std::strcpy(request.printer, c.printer);
    EXPECT_EQ(inkwatch::CheckPrinterRename(&request), c.result);
    EXPECT_STREQ(request.printer, c.renamed);
  }
}

}  // namespace
