// Fuzz target: inkwatch's and the printer list's requests as portcourier
// handles them, not only their parse: each input is a short sequence of
// smtoCOM and LSTtoCOM records that create, change and stop watch entries
// (with their polling threads) and roster entries, on parallel printers
// behind the port calls that answer at once. A record is made from the
// input: a selector byte (the command, and whether the port is one of a
// few known names or taken from the input), then either a watch request
// built from input fields (interval, flags, the three texts, a command of
// any length up to past the limit, empty included) or raw block bytes.
// After each input every watch is stopped and the list goes down, so that
// inputs start from the same state.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/courier/ports/portcalls.h"
#include "status/courier/roster.h"
#include "status/courier/watches.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/watchrequest.h"

namespace {

using namespace platform;
using namespace courier;

// The input, read field by field; past its end every field is 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
    return v;
  }
  std::string Text(size_t most) {
    const size_t n = std::min<size_t>(U8() % (most + 1), size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size_ - at_);
    std::vector<uint8_t> b(data_ + at_, data_ + at_ + n);
    at_ += n;
    return b;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const char* const kPorts[] = {"LPT1:", "LPT2:", "lpt1:", "LPT1", "USBPRN01:", "LPT-USB1", "COM3:", "NOPORT"};
const char* const kPrinters[] = {"P1", "P2", "GONE"};

// A printer on every parallel port: it opens, answers its device ID and a
// reply at once, and takes every write.
PortCalls FuzzCalls() {
  PortCalls c = PlatformPortCalls();
  c.createFile = [](const char*, uint32_t, uint32_t, void*, uint32_t, uint32_t, HANDLE) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5151));
  };
  c.closeHandle = [](HANDLE) { return true; };
  c.readFile = [](HANDLE, void* buffer, uint32_t size, uint32_t* read, void*) {
    static const char reply[] = "\x00\x10PID:X1;CHD:0;";
    const uint32_t n = std::min<uint32_t>(size, sizeof reply - 1);
    std::memcpy(buffer, reply, n);
    *read = n;
    return true;
  };
  c.writeFile = [](HANDLE, const void*, uint32_t toWrite, uint32_t* written, void*) {
    *written = toWrite;
    return true;
  };
  c.deviceIoControl = [](HANDLE, uint32_t, const void*, uint32_t, void* out, uint32_t size, uint32_t* returned, void*) {
    static const char id[] = "MDL:ABC;CMD:QZRaster3,BSCC;";
    const uint32_t n = std::min<uint32_t>(size, sizeof id - 1);
    std::memcpy(out, id, n);
    *returned = n;
    return true;
  };
  c.getCommTimeouts = [](HANDLE, COMMTIMEOUTS* t) {
    *t = COMMTIMEOUTS{};
    return true;
  };
  c.setCommTimeouts = [](HANDLE, const COMMTIMEOUTS*) { return true; };
  c.sleep = [](uint32_t) {};
  return c;
}

std::string g_root;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void EndRun() {
  if (!g_root.empty()) nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void MakeRoot() {
  static bool made = false;
  if (made) return;
  made = true;
  char dir[] = "/tmp/qz-courier-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  g_root = dir;
  setenv("QZ_ROOT", dir, 1);
  mkdir((g_root + "/windows").c_str(), 0700);
  mkdir((g_root + "/windows/system").c_str(), 0700);
  const char text[] =
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
      "\"Attributes\"=dword:00000800\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P2]\n"
      "\"Attributes\"=dword:00000000\n";
  std::string error;
  if (RegImportText(text, false, &error) != 0) std::abort();
  TheCourier().coexistence = kCoexistNone;
  CurrentPortCalls() = FuzzCalls();
  std::atexit(EndRun);
}

// One record of the input: false when the input is used up.
bool OneRecord(Reader* in) {
  if (!in->More()) return false;
  const uint8_t selector = in->U8();
  static const uint16_t kCommands[] = {qzstatus::watch::kStart,          qzstatus::watch::kRestart,
                                       qzstatus::watch::kStop,           qzstatus::roster::kUp,
                                       qzstatus::roster::kQueryStatus,   qzstatus::roster::kDown,
                                       qzstatus::roster::kQueryDeviceId, 0x4444};
  const uint16_t code = kCommands[selector % 8];
  const bool roster = (selector % 8) >= 3 && (selector % 8) <= 6;
  std::string port = (selector & 0x08) != 0 ? in->Text(12) : kPorts[in->U8() % 8];
  const std::string driver = (selector & 0x10) != 0 ? "D2" : "D1";
  std::vector<uint8_t> block;
  if ((selector & 0x20) == 0) {
    qzstatus::WatchRequest r;
    // Intervals stay short so that threads cycle within the input; the
    // floor keeps them from spinning.
    r.interval = in->U8();
    r.flags = in->U32();
    r.printer = (selector & 0x40) != 0 ? in->Text(8) : kPrinters[in->U8() % 3];
    r.model = in->U8() % 2 == 0 ? "ABC" : in->Text(8);
    const uint32_t length = (static_cast<uint32_t>(in->U8()) << 8 | in->U8()) % 1100;
    r.command = in->Bytes(length);
    block = qzstatus::BuildWatchRequest(r);
  } else {
    block = in->Bytes(in->U8());
  }
  std::vector<uint8_t> record;
  if (!qzstatus::BuildSlotMessage(roster ? qzstatus::SlotForm::kTrailingNul : qzstatus::SlotForm::kNoTrailingNul, code,
                                  driver, port, block, &record)) {
    return true;
  }
  if (roster || code == 0x4444) {
    HandleRosterMessage(nullptr, common::Bytes(record));
  } else {
    HandleStatusMonitorMessage(nullptr, common::Bytes(record));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  MakeRoot();
  Reader in(data, size);
  for (int i = 0; i < 8 && OneRecord(&in); ++i) {
  }
  // Every watch and listed printer the input made goes again.
  StopAllWatches();
  std::vector<uint8_t> down;
  if (qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, qzstatus::roster::kDown, "", "", {}, &down)) {
    HandleRosterMessage(nullptr, common::Bytes(down));
  }
  if (!WatchListEmpty() || TheCourier().roster != nullptr) __builtin_trap();
  return 0;
}
