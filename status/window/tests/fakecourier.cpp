// A test helper standing in for the programs inkwatch starts.
//
// Started under the file name PORTCOURIER.EXE it plays portcourier as its requesters meet
// it: its window's class and title, "smtoCOM" created, 769 answered on
// "COMtosm" (or nothing when FAKE_SILENT is set, or the code in
// FAKE_FIRST_CODE), every record arriving on "smtoCOM" appended to the
// file FAKE_LOG as "smtoCOM <hex>", its start as "start <tail>". It ends
// on WM_CLOSE or after FAKE_LIFETIME ms of the platform clock (default
// 60000). Like portcourier, a second one only answers 769 and ends
// ("another serves").
//
// Started under any other name it appends "start <NAME> <tail>" to
// FAKE_LOG and ends with 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/window.h"
#include "platform/winmain.h"
#include "status/shared/codes.h"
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

std::string Hex(const uint8_t* b, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += d[b[i] >> 4];
    out += d[b[i] & 15];
  }
  return out;
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

int Courier(char* tail) {
  Append(std::string("start ") + (tail != nullptr ? tail : ""));
  // Another one serves: it answers for it and ends, as portcourier does.
  if (FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status COM US") != nullptr) {
    Append("another serves");
    qzstatus::SendSlotCode(qzstatus::ready::kSlotReady, nullptr, nullptr, 0);
    return 0;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "Tolvar QZ Status Monitor US Class";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, "Tolvar QZ Status COM US", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  HANDLE slot = qzstatus::CreateStatusSlot(qzstatus::kSmToCom);
  if (window == nullptr || slot == INVALID_HANDLE_VALUE) return 1;
  if (std::getenv("FAKE_SILENT") == nullptr) {
    const char* first = std::getenv("FAKE_FIRST_CODE");
    const uint16_t code = first != nullptr ? static_cast<uint16_t>(std::atoi(first)) : qzstatus::ready::kSlotReady;
    qzstatus::SendSlotCode(code, nullptr, nullptr, 0);
  }
  const char* life = std::getenv("FAKE_LIFETIME");
  const uint32_t lifetime = life != nullptr ? static_cast<uint32_t>(std::atol(life)) : 60000;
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
      Append("smtoCOM " + Hex(buffer.data(), length));
      continue;
    }
    if (GetTickCount() - start >= lifetime) break;
    Sleep(20);
  }
  CloseHandle(slot);
  DestroyWindow(window);
  return 0;
}

std::string g_name;  // the file name it was started under

int FakeMain(HINSTANCE, HINSTANCE, char* tail, int) {
  const std::string& name = g_name;
  if (name == "PORTCOURIER.EXE") return Courier(tail);
  Append("start " + name + " " + (tail != nullptr ? tail : ""));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  g_name = slash != nullptr ? slash + 1 : argv[0];
  return platform::RunWinMain(argc, argv, FakeMain, "FAKE.EXE", nullptr, 0);
}
