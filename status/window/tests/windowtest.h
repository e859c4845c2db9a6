// The status window in-process, as its tests drive it: the fixture that
// opens it (windowroot.h) in a root of its own with a stand-in portcourier,
// reports ports as statcore does and reads the pages back, and the records
// and pixels the tests build and read. Each part of the window has its test
// file beside this one (records_test.cpp, pages_test.cpp, frame_test.cpp,
// inkpage_test.cpp, menus_test.cpp, portlist_test.cpp, statuswnd_test.cpp;
// ports_test.cpp and analysis_test.cpp for the ports and statcore).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/surface.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "status/shared/records.h"
#include "status/shared/statcore_api.h"
#include "status/window/display.h"
#include "status/window/inkwatch.h"
#include "status/window/tests/statusroot.h"
#include "status/window/tests/windowroot.h"

// Each test file of the window takes this namespace whole (`using namespace
// windowtest`): the names the tests use unqualified, and what follows.
namespace windowtest {

using namespace platform;
using inkwatch::Frame;
using inkwatch::MonitoredPort;
using inkwatch::TheInkwatch;
using statustest::CountContaining;
using statustest::Lines;
using statustest::StatusRoot;
namespace swm = qzstatus::swm;

using Record = std::array<uint8_t, qzstatus::kStatusRecordSize>;
inline Record MakeRecord(std::initializer_list<int32_t> words) {
  Record r{};
  size_t i = 0;
  for (int32_t w : words) {
    for (int b = 0; b < 4; ++b) r[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * b));
    ++i;
  }
  return r;
}

// Pumps the window's queue on the step clock until `done` holds (bounded).
template <typename Done>
void PumpUntil(Done done) {
  for (int i = 0; i < 300 && !done(); ++i) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      Sleep(100);
    }
  }
}

// The pixel of the top-level window's surface at a point of a window's
// client area.
inline uint32_t ClientPixel(HWND top, HWND window, int x, int y) {
  RECT w{};
  GetWindowRect(top, &w);
  POINT p{x, y};
  ClientToScreen(window, &p);
  const ui::Surface* surface = ui::testing::WindowSurface(top);
  if (surface == nullptr) return 0xDEADBEEF;
  return surface->row(p.y - w.top)[p.x - w.left];
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(statustest::OpenStatusWindow(root_, &module_, rules_)); }
  void TearDown() override { statustest::CloseStatusWindow(module_); }
  HWND StatusWindow() { return TheInkwatch().statusWindow; }
  bool rules_ = false;
  // A port as statcore reports it, then (optionally) requested and watched.
  MonitoredPort* Port(const char* port, const char* driver, int requested = 1, int watched = 1) {
    QzsNamesPair pair{port, driver};
    SendMessageA(StatusWindow(), swm::kPortSeen, 0, reinterpret_cast<LPARAM>(&pair));
    MonitoredPort* r = inkwatch::FindMonitoredPort(port);
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return nullptr;
    r->requested = requested;
    r->watched = watched;
    std::strcpy(r->remembered.port, port);
    std::strcpy(r->remembered.driver, driver);
    std::strcpy(r->remembered.printer, "P");
    std::strcpy(r->printer, "P");
    return r;
  }
  void Select(const char* port, const char* driver) {
    QzsNamesPair pair{port, driver};
    SendMessageA(StatusWindow(), swm::kSelectPort, 0, reinterpret_cast<LPARAM>(&pair));
  }
  // A model of each status page template (layout kinds 0 to 4), each on a
  // watched port of its own (`before` sees its record first), made current
  // in turn; then `each` with the record.
  void ForEachStatusTemplate(const std::function<void(MonitoredPort*)>& each,
                             const std::function<void(MonitoredPort*)>& before = nullptr) {
    int n = 0;
    for (const char* driver : {"Tolvar KP1", "Tolvar KB1", "Tolvar KC1", "Tolvar KS1", "Tolvar KV7"}) {
      SCOPED_TRACE(driver);
      const std::string port = "LPT" + std::to_string(++n) + ":";
      MonitoredPort* r = Port(port.c_str(), driver);
      ASSERT_NE(r, nullptr);
      if (before) before(r);
      Select(port.c_str(), driver);
      each(r);
    }
  }
  std::string ItemText(int id) {
    char text[600] = {0};
    if (TheInkwatch().currentPage != nullptr) GetDlgItemTextA(TheInkwatch().currentPage, id, text, sizeof text);
    return text;
  }
  HANDLE PlayCourier() { return courier_.Play(); }
  HANDLE Listen(const char* name) { return courier_.Listen(name); }
  static std::vector<uint8_t> Next(HANDLE slot) { return statustest::CourierStandIn::Next(slot); }
  static uint16_t CommandOf(const std::vector<uint8_t>& m) { return m.size() >= 4 ? m[2] | (m[3] << 8) : 0; }
  std::vector<std::string> Log() { return Lines(root_.File("statcore.log")); }

  StatusRoot root_{"inkwatch-window"};
  HMODULE module_ = nullptr;
  statustest::CourierStandIn courier_;
};

}  // namespace windowtest
