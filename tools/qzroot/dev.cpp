// qzroot dev: the device face from the command line: device control, a read,
// a write.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cli.h"
#include "platform/devhost.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/root.h"
#include "tools/qzkernel/control.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

namespace {

void PrintResult(bool ok, uint32_t count, const uint8_t* data, uint32_t n) {
  uint32_t status = hooks::LastDeviceStatus();
  if (!ok && status == 0) status = STATUS_UNSUCCESSFUL;
  std::printf("status 0x%08x count %u data %s\n", status, count, Hex(data, n).c_str());
}

// The largest read or output buffer `dev` asks for.
constexpr uint64_t kMaxDevBytes = 16u << 20;

}  // namespace

int Dev(const Args& args, const Usage& usage) {
  if (args.empty()) return usage.Bad("dev needs ioctl, read or write", "dev");
  const std::string& verb = args[0];
  if (verb != "read" && verb != "write" && verb != "ioctl") return usage.Bad("unknown dev command " + verb, "dev");
  const std::string family = "dev " + verb;
  if (args.size() < 3) {
    return usage.Bad(family + " takes " +
                         (verb == "read"    ? "NAME N [--timeout MS]"
                          : verb == "write" ? "NAME HEX"
                                            : "NAME CODE [HEX] [--out N]"),
                     family);
  }
  // Every argument is read before the device is opened.
  uint64_t wanted = 0, timeout = 0, code = 0, outSize = 0;
  std::vector<uint8_t> bytes;
  if (verb == "read") {
    if (!common::cli::ParseNumber(args[2], kMaxDevBytes, &wanted, 0)) {
      return usage.Bad("dev read takes a byte count up to 16 MiB, not " + args[2], family);
    }
    if (args.size() == 5 && args[3] == "--timeout") {
      if (!common::cli::ParseNumber(args[4], 0xFFFFFFFFu, &timeout, 0)) {
        return usage.Bad("--timeout takes a number of ms, not " + args[4], family);
      }
    } else if (args.size() != 3) {
      return usage.Bad("dev read takes NAME N [--timeout MS]", family);
    }
  } else if (verb == "write") {
    if (args.size() != 3) return usage.Bad("dev write takes NAME HEX", family);
    if (!ParseHex(args[2], &bytes)) return usage.Bad("not hex bytes: " + args[2], family);
  } else {
    if (!common::cli::ParseNumber(args[2], 0xFFFFFFFFu, &code, 0)) {
      return usage.Bad("not a device-control code: " + args[2], family);
    }
    for (size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--out") {
        if (i + 1 >= args.size() || !common::cli::ParseNumber(args[i + 1], kMaxDevBytes, &outSize, 0)) {
          return usage.Bad("--out takes an output size up to 16 MiB", family);
        }
        ++i;
      } else if (!ParseHex(args[i], &bytes)) {
        return usage.Bad("not hex bytes: " + args[i], family);
      }
    }
  }
  const std::string name = "\\\\.\\" + args[1];
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const uint32_t error = GetLastError();
    char codes[64];
    std::snprintf(codes, sizeof codes, " (status 0x%08x, error %u)", hooks::LastDeviceStatus(), error);
    std::string why = ErrorWords(error);
    why = (error == ERROR_FILE_NOT_FOUND ? std::string("no device of that name") : why.substr(0, why.find(" ("))) +
          codes;
    if (error == ERROR_FILE_NOT_FOUND && !devhost::HostAlive(qzkernel::kHostName)) {
      why += "; no kernel host runs for the root " + RootDirectory() + ": qzroot kernel start starts one";
    }
    std::fprintf(stderr, "qzroot: cannot open %s: %s\n", name.c_str(), why.c_str());
    return 1;
  }
  bool ok = false;
  if (verb == "read") {
    COMMTIMEOUTS t{0, 0, static_cast<uint32_t>(timeout), 0, 0};
    SetCommTimeouts(h, &t);
    std::vector<uint8_t> buffer(wanted);
    uint32_t read = 0;
    ok = ReadFile(h, buffer.data(), static_cast<uint32_t>(wanted), &read, nullptr);
    PrintResult(ok, read, buffer.data(), read);
  } else if (verb == "write") {
    uint32_t written = 0;
    ok = WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
    PrintResult(ok, written, nullptr, 0);
  } else {
    std::vector<uint8_t> output(outSize);
    uint32_t returned = 0;
    ok = DeviceIoControl(h, static_cast<uint32_t>(code), bytes.data(), static_cast<uint32_t>(bytes.size()),
                         output.data(), static_cast<uint32_t>(outSize), &returned, nullptr);
    PrintResult(ok, returned, output.data(), static_cast<uint32_t>(outSize));
  }
  CloseHandle(h);
  return ok ? 0 : 1;
}

}  // namespace qzroot
