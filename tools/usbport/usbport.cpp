// usbport: a USB printer port from the command line, through the USB port
// monitor as portcourier reaches it. It loads "BIDIPORT.DLL" by file name
// from the root's system directory (QZ_ROOT) with portcourier's own port
// code, and opens a port as portcourier's USB operations do (OpenPort,
// StartDocPort at level 2, SetPortTimeOuts). Its commands and what they
// print are the help text below.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/text.h"
#include "platform/portmonitor.h"
#include "platform/root.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/ports/ports.h"
#include "status/shared/statustext.h"
#include "status/shared/watchrequest.h"

namespace {

using namespace platform;

// The status keys most models answer (the catalogue's first command).
constexpr char kDefaultCommand[] = "SSR=PID,DBS,DWS,DOC,DSC,CHD;";
// portcourier's read size and its three reads of one query.
constexpr uint32_t kReadSize = 1024;
// Status reads up to this many times and stops at the first read that returns any bytes.
constexpr int kReadTries = 3;

// Shared by the help text and every usage error, so both show the same four command forms.
constexpr char kUsage[] =
    "usage: usbport enum\n"
    "       usbport devid PORT\n"
    "       usbport status PORT [--command TEXT]\n"
    "       usbport print PORT FILE|--text TEXT\n";

// Built at run time because the default status command and the root help text are spliced in; main
// hands it to the help and version handling before any argument is read.
std::string HelpText() {
  return std::string(
             "usbport: a USB printer port from the command line, reached as portcourier reaches it: through\n"
             "the USB port monitor BIDIPORT.DLL of the root's system directory, with portcourier's own port\n"
             "code (OpenPort, StartDocPort at level 2, SetPortTimeOuts).\n\n") +
         kUsage +
         "       usbport --help | --version\n\n"
         "  enum                 the monitor's ports (EnumPorts level 2), one PORT a line\n"
         "  devid PORT           \"device id TEXT\": the printer's IEEE 1284 device ID\n"
         "  status PORT          writes a status command, reads the reply (up to three reads) and prints\n"
         "                       \"reply N bytes\", then KEY=VALUE for each status key in it, in key order\n"
         "    --command TEXT     the status command's text (default " +
         kDefaultCommand +
         ")\n"
         "  print PORT FILE      writes the file's bytes to the printer: \"wrote N of M bytes\"\n"
         "    --text TEXT        writes TEXT in place of a file\n\n"
         "PORT is a port name as enum lists it (USBPRN01). Exit 0 done, 1 failed, 2 for a command line\n"
         "that cannot be read.\n\n" +
         std::string(common::cli::kRootHelp) +
         "\nExample:\n"
         "  build/release/tools/usbport status USBPRN01\n";
}

// Every command line that cannot be read ends here; its result becomes main's exit code.
int Bad(const std::string& why) { return common::cli::UsageError("usbport", why, kUsage); }

// Null when NoRootAt reports no root directory, or when the monitor cannot be loaded, which is
// reported here with the system directory that was searched.
courier::MonitorBinding* Monitor() {
  if (common::cli::NoRootAt("usbport", platform::RootDirectory())) return nullptr;
  courier::MonitorBinding* binding = courier::LoadPortMonitor();
  if (binding == nullptr) {
    std::fprintf(stderr, "usbport: BIDIPORT.DLL cannot be loaded from %s\n", platform::SystemDirectory().c_str());
  }
  return binding;
}

int Enum() {
  courier::MonitorBinding* binding = Monitor();
  if (binding == nullptr) return 1;
  // A monitor without an EnumPorts entry gives exit 1 with no message.
  auto enumPorts = binding->table.pfnEnumPorts;
  if (enumPorts == nullptr) return 1;
  uint32_t needed = 0, returned = 0;
  // The first call, with no buffer, asks for the size needed; if it succeeds at once, nothing is
  // printed and the exit is 0.
  if (!enumPorts(nullptr, 2, nullptr, 0, &needed, &returned)) {
    // Any failure other than a too-small buffer is reported with its error code.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      std::fprintf(stderr, "usbport: EnumPorts failed: %u\n", GetLastError());
      return 1;
    }
    std::vector<uint8_t> buffer(needed);
    if (!enumPorts(nullptr, 2, buffer.data(), needed, &needed, &returned)) {
      std::fprintf(stderr, "usbport: EnumPorts failed: %u\n", GetLastError());
      return 1;
    }
    for (uint32_t i = 0; i < returned; ++i) {
      PORT_INFO_2 info;
      // The level-2 records lie back to back from the buffer's start, and each is copied out
      // rather than read through a cast byte pointer. A null name prints as an empty line.
      std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
      std::printf("%s\n", info.pPortName != nullptr ? info.pPortName : "");
    }
  }
  return 0;
}

// The port opened as portcourier's USB open does, or null (reported).
courier::PortHandle Open(const std::string& port) {
  // Called for its root check and monitor load; the binding itself is not kept, and the port
  // operations below are used directly.
  if (Monitor() == nullptr) return courier::kNoPort;
  courier::PortHandle handle = courier::kNoPort;
  // Opens with a null third argument; a failure is reported with a hint to list the ports.
  if (!courier::UsbPortOps().open(port.c_str(), &handle, nullptr)) {
    std::fprintf(stderr, "usbport: %s cannot be opened (usbport enum lists the ports)\n", port.c_str());
    return courier::kNoPort;
  }
  return handle;
}

int DeviceId(const std::string& port) {
  courier::PortHandle handle = Open(port);
  if (handle == courier::kNoPort) return 1;
  std::vector<uint8_t> id(kReadSize);
  uint32_t n = 0;
  const int ok = courier::UsbPortOps().readDeviceId(handle, id.data(), static_cast<uint32_t>(id.size()), &n);
  // The port is closed before the result is checked, so it is closed on both paths.
  courier::UsbPortOps().close(handle);
  if (!ok) {
    std::fprintf(stderr, "usbport: the device ID of %s cannot be read\n", port.c_str());
    return 1;
  }
  // Only the n received bytes are printed, and printf stops earlier at a NUL byte if the ID holds
  // one.
  std::printf("device id %s\n", std::string(id.begin(), id.begin() + n).c_str());
  return 0;
}

int Status(const std::string& port, const std::string& text) {
  courier::PortHandle handle = Open(port);
  if (handle == courier::kNoPort) return 1;
  const auto& ops = courier::UsbPortOps();
  // The command bytes come from the text through BuildStatusCommand; main passes the default text
  // when no --command was given.
  const std::vector<uint8_t> command = qzstatus::BuildStatusCommand(text);
  uint32_t written = 0;
  // The write gets a zero abort flag, so nothing cancels it from here.
  courier::AbortFlag abort{0};
  if (!ops.write(handle, command.data(), static_cast<uint32_t>(command.size()), &written, 0, &abort)) {
    ops.close(handle);
    // A partial write is reported with the count that got through, for example 5 of a 20-byte
    // command; the port is closed first.
    std::fprintf(stderr, "usbport: the status command reached %s with %u of %s\n", port.c_str(), written,
                 common::Counted(command.size(), "byte").c_str());
    return 1;
  }
  // Each read waits at most the port's read time-out; the reply, stripped
  // of its inner length words, keeps its first one.
  std::vector<uint8_t> reply(kReadSize);
  uint32_t n = 0;
  // The loop ends once a read leaves n non-zero, so a reply that arrives on the second read stops
  // it there; read's own result is not checked.
  for (int i = 0; i < kReadTries && n == 0; ++i) ops.read(handle, reply.data(), kReadSize, &n, 0);
  ops.close(handle);
  // A reply needs more than its 2-byte leading word to carry any field, so 0 or 1 bytes count as
  // no reply.
  if (n < 2) {
    std::fprintf(stderr, "usbport: no status reply from %s\n", port.c_str());
    return 1;
  }
  std::printf("reply %s\n", common::Counted(n, "byte").c_str());
  qzstatus::StatusFields fields;
  // The 2 leading bytes are skipped: a 50-byte reply hands 48 bytes to the parser.
  qzstatus::ParseStatusFields(&fields, common::Bytes(reply.data() + 2, n - 2));
  for (size_t k = 0; k < qzstatus::kStatusKeyCount; ++k) {
    // Keys absent from the reply have length 0 and are skipped; the rest print in the order of
    // kStatusKeys.
    if (fields.lengths[k] == 0) continue;
    std::printf("%s=%s\n", qzstatus::kStatusKeys[k],
                std::string(fields.values[k].begin(), fields.values[k].begin() + fields.lengths[k]).c_str());
  }
  return 0;
}

// The whole buffer goes in one write; an empty file or text writes 0 bytes.
int Print(const std::string& port, const std::vector<uint8_t>& bytes) {
  courier::PortHandle handle = Open(port);
  if (handle == courier::kNoPort) return 1;
  uint32_t written = 0;
  courier::AbortFlag abort{0};
  const int ok = courier::UsbPortOps().write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, 0,
                                             &abort);
  courier::UsbPortOps().close(handle);
  // Printed whether or not the write succeeded, so a failure still shows how far it got, for
  // example 512 of a 2048-byte file, before exit 1.
  std::printf("wrote %u of %s\n", written, common::Counted(bytes.size(), "byte").c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  // When help or the version was asked for, answered holds the exit code and nothing else runs.
  if (common::cli::AnswerHelpOrVersion(argc, argv, "usbport", HelpText(), &answered)) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Bad("no command given (enum, devid, status or print)");
  const std::string& command = args[0];
  if (command == "enum") return args.size() == 1 ? Enum() : Bad("enum takes no arguments");
  if (command == "devid") return args.size() == 2 ? DeviceId(args[1]) : Bad("devid takes one PORT");
  if (command == "status") {
    if (args.size() == 2) return Status(args[1], kDefaultCommand);
    // --command is recognised only as the third argument, followed by exactly one text.
    if (args.size() == 4 && args[2] == "--command") return Status(args[1], args[3]);
    if (args.size() == 1) return Bad("status needs a PORT");
    if (args.size() == 3 && args[2] == "--command") return Bad("--command needs the status command's text");
    // Any other form names the first unexpected argument and adds ... when more follow; for
    // example, status USBPRN01 -x reports not -x.
    return Bad("status takes PORT [--command TEXT], not " + args[2] + (args.size() > 3 ? " ..." : ""));
  }
  if (command == "print") {
    // --text is checked before a file name, so of three arguments the third is taken as a file
    // unless it is --text.
    if (args.size() == 4 && args[2] == "--text")
      return Print(args[1], std::vector<uint8_t>(args[3].begin(), args[3].end()));
    if (args.size() == 3 && args[2] == "--text") return Bad("--text needs the text to print");
    if (args.size() != 3) return Bad("print takes PORT FILE or PORT --text TEXT");
    // The file is opened as binary so its bytes reach the printer unchanged; it is loaded whole
    // into memory before the port is opened.
    std::ifstream in(args[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "usbport: %s cannot be read\n", args[2].c_str());
      return 1;
    }
    return Print(args[1], std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  return Bad("unknown command " + command);
}
