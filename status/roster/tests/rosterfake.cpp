// A test helper standing in for the programs prnroster starts.
//
// Started under the file name PORTCOURIER.EXE it plays portcourier as the
// printer list meets it: its window's class and title, "LSTtoCOM"
// created, 769 answered on "COMtoLST" (nothing when FAKE_SILENT is set),
// every record arriving on "LSTtoCOM" appended to FAKE_LOG as
// "LSTtoCOM <hex> @<tick>", its start as "start <tail>". A status query is answered
// from the file FAKE_ANSWERS, one line per port: "PORT CODE [TEXT]" (the
// first line whose port equals the query's); CODE "none" answers nothing,
// a CODE with "x" before it first sends an answer for another driver. It
// ends at ROSTER_DOWN, on WM_CLOSE or after FAKE_LIFETIME ms of the
// platform clock.
//
// Started under any other name it appends "start <NAME> <tail>" to
// FAKE_LOG and ends with 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/window.h"
#include "platform/winmain.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

namespace {

using namespace platform;

void Append(const std::string& line) {
  const char* path = std::getenv("FAKE_LOG");
  if (path == nullptr) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

void Answer(const qzstatus::SlotMessageView& query) {
  const char* file = std::getenv("FAKE_ANSWERS");
  if (file == nullptr) return;
  std::ifstream in(file);
  std::string line;
  const std::string driver(query.driver), port(query.port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string p, code, text;
    fields >> p >> code;
    std::getline(fields, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    if (p != port) continue;
    if (code == "none") return;
    if (!code.empty() && code[0] == 'x') {
      qzstatus::SendSlotCode(qzstatus::courier::kNoAnswer, "Other driver", port.c_str(), 1);
      code.erase(0, 1);
    }
    const uint16_t value = static_cast<uint16_t>(std::atoi(code.c_str()));
    if (value == qzstatus::courier::kData) {
      qzstatus::SendSlotData(value, text, driver.c_str(), port.c_str(), 1);
    } else {
      qzstatus::SendSlotCode(value, driver.c_str(), port.c_str(), 1);
    }
    return;
  }
}

int Courier(char* tail) {
  Append(std::string("start ") + (tail != nullptr ? tail : ""));
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "Tolvar QZ Status Monitor US Class";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, "Tolvar QZ Status COM US", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  HANDLE slot = qzstatus::CreateStatusSlot(qzstatus::kLstToCom);
  if (window == nullptr || slot == INVALID_HANDLE_VALUE) return 1;
  if (std::getenv("FAKE_SILENT") == nullptr) qzstatus::SendSlotCode(qzstatus::ready::kSlotReady, nullptr, nullptr, 1);
  const char* life = std::getenv("FAKE_LIFETIME");
  const uint32_t lifetime = life != nullptr ? static_cast<uint32_t>(std::atol(life)) : 120000;
  const uint32_t start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        CloseHandle(slot);
        return 0;
      }
      DispatchMessageA(&msg);
    }
    std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
    uint32_t length = 0;
    if (qzstatus::ReadSlotMessage(buffer, slot, &length) == 1) {
      Append("LSTtoCOM " + common::HexLower(std::span<const uint8_t>(buffer.data(), length)) + " @" +
             std::to_string(GetTickCount()));
      auto m = qzstatus::ParseSlotMessage(common::Bytes(buffer.data(), length));
      if (m && m->code == qzstatus::roster::kQueryStatus) Answer(*m);
      if (m && m->code == qzstatus::roster::kDown) break;  // the list is gone: nothing left to serve
      continue;
    }
    if (GetTickCount() - start >= lifetime) break;
    Sleep(20);
  }
  CloseHandle(slot);
  DestroyWindow(window);
  return 0;
}

std::string g_name;

int FakeMain(HINSTANCE, HINSTANCE, char* tail, int) {
  if (g_name == "PORTCOURIER.EXE") return Courier(tail);
  Append("start " + g_name + " " + (tail != nullptr ? tail : ""));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  g_name = slash != nullptr ? slash + 1 : argv[0];
  return platform::RunWinMain(argc, argv, FakeMain, "FAKE.EXE", nullptr, 0);
}
