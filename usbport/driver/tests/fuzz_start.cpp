// Arbitrary device and configuration descriptors through the driver's
// start: a printer on the simulated bus answers the driver's descriptor
// reads with descriptors made from the input, so that short inputs reach
// deep: byte 0 cuts the device descriptor (18 bytes from 20 on), byte 1 the
// configuration (whole from 200 on), then (place, value) pairs patch them
// (places below 0x80 the device descriptor, the others the configuration)
// and any bytes left are appended to the configuration. The start must end
// with one of its own statuses, and the stop after it must leave the pool
// as it was. One printer is plugged for the whole run and the driver stays
// loaded with its device: each input changes the printer's descriptors and
// starts the device again (stopped after a good start), so that an input
// costs a start and a stop, not a plug, a driver load and an unplug.
#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/pool.h"
#include "platform/registry.h"
#include "platform/usb/bus.h"

namespace {

using namespace platform::kernel;
using namespace platform::usb;

struct FuzzPrinter {
  std::mutex lock;  // the bus's threads read what the input sets
  std::vector<uint8_t> device;
  std::vector<uint8_t> config;
};

const std::vector<uint8_t> kGoodDevice = {18, 1, 0x10, 0x01, 0, 0, 0, 8, 0x2B, 0x1A, 0x01, 0x70, 0, 1, 0, 0, 0, 1};
// One interface with bulk OUT and IN, and a second one with an interrupt
// pipe.
const std::vector<uint8_t> kGoodConfig = {9, 2, 48, 0, 2,    1, 0,  0xC0, 1, 9, 4, 0,    0, 2,  7, 1,
                                          2, 0, 7,  5, 0x01, 2, 64, 0,    0, 7, 5, 0x82, 2, 64, 0, 0,
                                          9, 4, 1,  0, 1,    3, 0,  0,    0, 7, 5, 0x83, 3, 8,  0, 10};
constexpr char kDeviceId[] = "USB\\VID_1A2B&PID_7001\\1&1USB&ROOT_HUB";

UsbResult Control(void* self, const UsbSetup& setup, uint8_t* data) {
  auto* p = static_cast<FuzzPrinter*>(self);
  std::lock_guard<std::mutex> guard(p->lock);
  const std::vector<uint8_t>* answer = nullptr;
  if (setup.bmRequestType == 0x80 && setup.bRequest == 6 && setup.wValue == 0x0100) {
    answer = &p->device;
  } else if (setup.bmRequestType == 0x80 && setup.bRequest == 6 && setup.wValue == 0x0200) {
    answer = &p->config;
  } else if ((setup.bmRequestType & 0x80) == 0) {
    return UsbResult{USBD_STATUS_SUCCESS, 0, 0};
  }
  if (answer == nullptr) return UsbResult{USBD_STATUS_STALL_PID, 0, 0};
  const uint32_t n = std::min<uint32_t>(setup.wLength, static_cast<uint32_t>(answer->size()));
  if (n != 0) std::memcpy(data, answer->data(), n);
  return UsbResult{USBD_STATUS_SUCCESS, 0, n};
}

void Submit(void*, UsbTransfer* t) { UsbTransferDone(t, UsbResult{USBD_STATUS_DEV_NOT_RESPONDING, 0, 0}); }
void Cancel(void*, UsbTransfer*) {}

const UsbBackendOps kOps = {"fuzz", Control, Submit, Cancel, nullptr, nullptr, nullptr};

std::string g_root;
FuzzPrinter g_printer;
long g_poolAtRest = 0;  // the driver's pool blocks while its device is stopped

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// At the end of the run the root goes (the kernel ends with the process).
void EndRun() {
  if (!g_root.empty()) nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void MakeRoot() {
  static bool made = false;
  if (made) return;
  made = true;
  char dir[] = "/tmp/qz-usbbidi-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  std::string root = dir;
  g_root = root;
  setenv("QZ_ROOT", root.c_str(), 1);
  mkdir((root + "/windows").c_str(), 0700);
  mkdir((root + "/windows/system").c_str(), 0700);
  if (symlink(QZ_USBBIDI_PATH, (root + "/windows/system/USBBIDI.SYS").c_str()) != 0) std::abort();
  // The kernel unloads the driver after each run; a reference of our own
  // keeps its instrumented code mapped for the fuzzer's counters.
  if (dlopen(QZ_USBBIDI_PATH, RTLD_NOW) == nullptr) std::abort();
  std::string error;
  const std::string text =
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_1A2B&PID_7001\\1&1USB&ROOT_HUB]\n\"Driver\"=\"USB\\\\0000\"\n\"BrelStatus\"=dword:00000000\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\0000]\n"
      "\"NTMPDriver\"=\"USBBIDI.SYS\"\n\"FriendlyName\"=\"USBPRN01\"\n";
  if (platform::RegImportText(text, false, &error) != 0) std::abort();
  // One kernel and one printer for the whole run: the plug loads the
  // driver and starts the device with good descriptors; stopped, it is the
  // state every input starts from.
  if (!KernelStart()) std::abort();
  std::atexit(EndRun);
  g_printer.device = kGoodDevice;
  g_printer.config = kGoodConfig;
  UsbPlugOptions options;
  options.path = "1-1";
  std::string path;
  if (!UsbPlug(&kOps, &g_printer, options, &path, &error)) std::abort();
  PnpStackInfo info;
  if (!PnpFindStack(kDeviceId, &info) || info.state != PnpState::Started) std::abort();
  if (!NT_SUCCESS(PnpStop(kDeviceId))) std::abort();
  g_poolAtRest = hooks::PoolLiveBlocks(PoolTag("Wdm "));
}

bool Listed(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS:
    case STATUS_UNSUCCESSFUL:
    case STATUS_NO_MEMORY:
    case STATUS_INSUFFICIENT_RESOURCES:
    // The bus's refusal of a request built from malformed descriptors
    // (a select-configuration past the descriptor's end, say), which the
    // start hands on as its own.
    case STATUS_INVALID_PARAMETER: return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  MakeRoot();
  std::vector<uint8_t> device = kGoodDevice;
  std::vector<uint8_t> config = kGoodConfig;
  size_t at = 2;
  for (; at + 1 < size && at < 2 + 2 * 16; at += 2) {
    const uint8_t place = data[at];
    if (place < 0x80) {
      device[place % device.size()] = data[at + 1];
    } else {
      config[(place & 0x7F) % config.size()] = data[at + 1];
    }
  }
  if (at < size) config.insert(config.end(), data + at, data + size);
  if (data[0] < 20) device.resize(data[0]);
  if (size > 1 && data[1] < 200) config.resize(std::min<size_t>(data[1], config.size()));
  {
    std::lock_guard<std::mutex> guard(g_printer.lock);
    g_printer.device = device;
    g_printer.config = config;
  }
  // The device is stopped (or its last start failed): start it again.
  PnpStart(kDeviceId);
  PnpStackInfo info;
  if (!PnpFindStack(kDeviceId, &info)) std::abort();
  const NTSTATUS status = info.state == PnpState::Started ? STATUS_SUCCESS : info.lastStatus;
  if (info.state != PnpState::Started && info.state != PnpState::StartFailed) {
    std::fprintf(stderr, "unexpected state %s\n", PnpStateName(info.state));
    std::abort();
  }
  if (!Listed(status)) {
    std::fprintf(stderr, "unexpected start status %08x\n", static_cast<uint32_t>(status));
    std::abort();
  }
  if (info.state == PnpState::Started && !NT_SUCCESS(PnpStop(kDeviceId))) {
    std::fprintf(stderr, "the stop after a good start failed\n");
    std::abort();
  }
  // Stopped again, the driver holds what it held before the input.
  if (hooks::PoolLiveBlocks(PoolTag("Wdm ")) != g_poolAtRest) {
    std::fprintf(stderr, "pool blocks left\n");
    std::abort();
  }
  return 0;
}
