// qzprinter: the simulated printers' device host, and `qzprinter ctl`, which
// changes a running host's printers (docs/printersim.md).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "outside/printersim/host.h"
#include "platform/devhost.h"
#include "platform/root.h"

namespace {

using namespace printersim;

// Printed by Bad after each command-line error, and also part of the help text.
constexpr char kUsage[] =
    "usage: qzprinter [--host NAME] [--log FILE] PORT=PROFILE...\n"
    "       qzprinter ctl [--host NAME] list | show PORT | set PORT KEY=VALUE... |\n"
    "                     profile PORT FILE | stop\n";

// The default host name comes from kDefaultHostName, so the help shows the value main actually
// uses.
std::string HelpText() {
  return std::string(
             "qzprinter: the simulated printers' device host. It serves each PORT named on its command line\n"
             "as a device of the root, one open at a time, answering as the printer its profile file\n"
             "describes, and logs the traffic; it prints \"ready\" once it serves and runs until\n"
             "\"qzprinter ctl stop\" or a signal. \"qzprinter ctl\" changes a running host's printers.\n\n") +
         kUsage +
         "       qzprinter --help | --version\n\n"
         "  PORT=PROFILE   a port to serve, LPTn, COMn or USBPRN and two or more digits (no \":\"), and\n"
         "                 its profile file of \"key = value\" lines\n"
         "  --host NAME    the name of the host's control endpoint (default " +
         kDefaultHostName +
         "); ctl speaks to it\n"
         "  --log FILE     the traffic log (default $QZ_ROOT/qzprinter.log)\n"
         "  ctl list               the ports served, one a line\n"
         "  ctl show PORT          the port's profile keys that differ from their defaults\n"
         "  ctl set PORT KEY=VALUE...\n"
         "                         applies the keys on top of the port's profile (set LPT1 unplugged=1)\n"
         "  ctl profile PORT FILE  replaces the port's profile\n"
         "  ctl stop               ends the host\n\n"
         "Exit 0 done, 1 failed (a bad profile, a host of that name running already, a refused ctl\n"
         "request), 2 for a command line that cannot be read.\n\n" +
         std::string(common::cli::kRootHelp) +
         "\nExample:\n"
         "  qzprinter --log /tmp/lpt.log LPT1=printer.profile &\n"
         "  qzprinter ctl set LPT1 unplugged=1\n";
}

// Reports a command-line error through common::cli::UsageError, with the usage text; its return
// value becomes the exit code.
int Bad(const std::string& why) { return common::cli::UsageError("qzprinter", why, kUsage); }

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads one byte more than kMaxProfileText, so a file over the limit still arrives too long and
  // ParseProfile rejects it instead of parsing a cut-off profile.
  std::vector<char> buf(kMaxProfileText + 1);
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  text->assign(buf.data(), static_cast<size_t>(in.gcount()));
  return true;
}

// Every argument is checked for the PORT=PROFILE form before anything starts, so a typo leaves no
// host running. The control endpoint is claimed first, so a second host of the same name fails
// before any printer is added. Profiles are then read, parsed and added in command-line order, and
// the first failure ends with exit 1.
int Serve(const std::string& hostName, const std::string& logPath, const std::vector<std::string>& printers) {
  if (printers.empty()) return Bad("no PORT=PROFILE given");
  for (const std::string& arg : printers) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
      // main stops reading options at the first port, so an argument starting with "--" that
      // appears after a port arrives here and is reported as an unknown option.
      return Bad(arg.rfind("--", 0) == 0 ? "unknown option " + arg : "not PORT=PROFILE: " + arg);
    }
  }
  TrafficLog log(TrafficLog::FileSink(logPath));
  PrinterHost host(hostName, &log);
  std::string error;
  if (!host.ServeControl(&error)) {
    std::fprintf(stderr, "qzprinter: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& arg : printers) {
    // Split at the first '=', so a profile path may contain '='.
    size_t eq = arg.find('=');
    std::string port = arg.substr(0, eq), file = arg.substr(eq + 1), text;
    PrinterProfile profile;
    if (!ReadFile(file, &text)) {
      std::fprintf(stderr, "qzprinter: cannot read %s\n", file.c_str());
      return 1;
    }
    if (!ParseProfile(text, &profile, &error) || !host.AddPrinter(port, profile, &error)) {
      std::fprintf(stderr, "qzprinter: %s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
  }
  // Flushed at once, so a script waiting on a pipe sees "ready" only after every printer has been
  // added.
  std::printf("ready\n");
  std::fflush(stdout);
  // Blocks until a stop request arrives, then stops the host before returning 0.
  host.WaitForStopRequest();
  host.Stop();
  return 0;
}

// A request is a kind plus a text, and for show, set and profile the text's first line is the
// port. For example, "set LPT1 unplugged=1" sends kSetKeys with "LPT1\nunplugged = 1\n", which is
// profile lines the host can parse. Argument counts are checked per verb before any call, and a
// verb with the wrong count gets its own usage message.
int Control(const std::string& hostName, const std::vector<std::string>& args) {
  if (args.empty()) return Bad("ctl needs list, show, set, profile or stop");
  const std::string& verb = args[0];
  uint16_t kind;
  std::string input;
  if (verb == "list" && args.size() == 1) {
    kind = kListPorts;
  } else if (verb == "stop" && args.size() == 1) {
    kind = kStop;
  } else if (verb == "show" && args.size() == 2) {
    kind = kShowProfile;
    input = args[1];
  } else if (verb == "set" && args.size() >= 3) {
    kind = kSetKeys;
    input = args[1] + "\n";
    for (size_t i = 2; i < args.size(); ++i) {
      // Split at the first '=', so a value may contain '='.
      size_t eq = args[i].find('=');
      if (eq == std::string::npos) return Bad("not KEY=VALUE: " + args[i]);
      input += args[i].substr(0, eq) + " = " + args[i].substr(eq + 1) + "\n";
    }
  } else if (verb == "profile" && args.size() == 3) {
    kind = kReplaceProfile;
    std::string text;
    if (!ReadFile(args[2], &text)) {
      std::fprintf(stderr, "qzprinter ctl: cannot read %s\n", args[2].c_str());
      return 1;
    }
    // The file's text follows the port line unchanged.
    input = args[1] + "\n" + text;
  } else if (verb == "list" || verb == "stop") {
    return Bad("ctl " + verb + " takes no arguments");
  } else if (verb == "show") {
    return Bad("ctl show takes one PORT");
  } else if (verb == "set") {
    return Bad("ctl set takes PORT KEY=VALUE...");
  } else if (verb == "profile") {
    return Bad("ctl profile takes PORT FILE");
  } else {
    return Bad("unknown ctl command " + verb);
  }
  platform::devhost::HostReply reply;
  // Failure here means no host of that name answered; the platform's last error code is printed
  // with the message.
  if (!platform::devhost::CallHost(
          hostName, kind, 0, common::Bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0, &reply)) {
    std::fprintf(stderr, "qzprinter ctl: no host \"%s\" answers (error %u)\n", hostName.c_str(),
                 platform::GetLastError());
    return 1;
  }
  std::string text(reply.data.begin(), reply.data.end());
  // A failing status means the host refused the request, and its reply text gives the reason.
  if (!platform::NtSuccess(reply.status)) {
    std::fprintf(stderr, "qzprinter ctl: %s\n", text.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

// Help and version are answered first. Options are read only before the first positional argument,
// each with its value, so "ctl" must come first and an option placed after a port reaches Serve as
// an argument. The root directory is checked after the options and before either mode runs.
int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzprinter", HelpText(), &answered)) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool ctl = !args.empty() && args[0] == "ctl";
  if (ctl) args.erase(args.begin());
  std::string hostName = kDefaultHostName;
  // The default log path is set before the options are read, and --log replaces it.
  std::string logPath = platform::RootDirectory() + "/qzprinter.log";
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args[0] != "--host" && args[0] != "--log") return Bad("unknown option " + args[0]);
    if (args[0] == "--log" && ctl) return Bad("ctl takes no --log");
    if (args.size() < 2 || args[1].empty()) return Bad(args[0] + " needs a value");
    if (args[0] == "--host") {
      hostName = args[1];
    } else {
      logPath = args[1];
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (common::cli::NoRootAt("qzprinter", platform::RootDirectory())) return 1;
  return ctl ? Control(hostName, args) : Serve(hostName, logPath, args);
}
