// A child process for the platform tests: writes or holds slots, writes the
// registry. Prints one line per event on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/devhost.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/registry.h"

using namespace platform;

namespace {

int WriteRecords(const char* slot, int count, const char* tag, size_t size) {
  for (int i = 0; i < count; ++i) {
    std::string text = std::string(tag) + ":" + std::to_string(i) + ":";
    while (text.size() < size) text += static_cast<char>('a' + (text.size() % 26));
    uint32_t before = GetTickCount();
    HANDLE h = CreateFileA(slot, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("fail %d open %u\n", i, GetLastError());
      return 1;
    }
    uint32_t written = 0;
    bool ok = WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &written, nullptr);
    uint32_t error = GetLastError();
    CloseHandle(h);
    if (!ok) {
      std::printf("fail %d write %u %u\n", i, error, GetTickCount() - before);
      return 1;
    }
  }
  std::printf("done %d\n", count);
  return 0;
}

int Hold(const char* slot) {
  HANDLE h = CreateMailslotA(slot, 0, MAILSLOT_WAIT_FOREVER, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("fail %u\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

int RegWriter(const char* prefix, int count) {
  HKEY shared = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared,
                      nullptr) != 0) {
    std::printf("fail create\n");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(prefix) + std::to_string(i);
    HKEY sub = nullptr;
    if (RegCreateKeyExA(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != 0) {
      std::printf("fail key %d\n", i);
      return 1;
    }
    RegCloseKey(sub);
    uint8_t v[4] = {static_cast<uint8_t>(i), 0, 0, 0};
    if (RegSetValueExA(shared, name.c_str(), 0, REG_DWORD, v, 4) != 0) {
      std::printf("fail value %d\n", i);
      return 1;
    }
    // Enumerate while the other writer works: every index answers or ends.
    char n[64];
    uint32_t size = sizeof n;
    LONG rc = RegEnumKeyExA(shared, static_cast<uint32_t>(i), n, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0 && rc != static_cast<LONG>(ERROR_NO_MORE_ITEMS)) {
      std::printf("fail enum %d %d\n", i, rc);
      return 1;
    }
  }
  RegCloseKey(shared);
  std::printf("done %d\n", count);
  return 0;
}

// Serves `name`: reads answer "hello", writes take everything.
class EchoHandler : public devhost::DeviceHandler {
 public:
  void Create(const devhost::OpenPtr&, const devhost::RequestPtr& r) override { r->Complete(STATUS_SUCCESS, 0); }
  void Read(const devhost::OpenPtr&, const devhost::RequestPtr& r) override {
    static const uint8_t kHello[] = {'h', 'e', 'l', 'l', 'o'};
    r->Complete(STATUS_SUCCESS, 0, common::Bytes(kHello, sizeof kHello));
  }
  void Write(const devhost::OpenPtr&, const devhost::RequestPtr& r) override {
    r->Complete(STATUS_SUCCESS, static_cast<uint32_t>(r->input().size()));
  }
  void Control(const devhost::OpenPtr&, const devhost::RequestPtr& r) override { r->Complete(STATUS_SUCCESS, 0); }
};

int DeviceHostMode(const char* name) {
  devhost::DeviceHost host("helper");
  if (!host.Serve(name, std::make_shared<EchoHandler>())) {
    std::printf("fail %u\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

// Opens `name` and reads without a time-out (the host holds the read).
int DeviceReadMode(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("fail %u\n", GetLastError());
    return 1;
  }
  std::printf("reading\n");
  std::fflush(stdout);
  char buf[16];
  uint32_t n = 0;
  for (;;) ReadFile(h, buf, sizeof buf, &n, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 5 && std::strcmp(argv[1], "write") == 0) {
    return WriteRecords(argv[2], std::atoi(argv[3]), argv[4], argc >= 6 ? std::strtoul(argv[5], nullptr, 10) : 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "reg-writer") == 0) return RegWriter(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "device-host") == 0) return DeviceHostMode(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "device-read") == 0) return DeviceReadMode(argv[2]);
  std::fprintf(stderr, "usage: platform_helper write|hold|reg-writer ...\n");
  return 2;
}
