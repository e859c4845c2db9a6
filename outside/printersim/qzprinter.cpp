// qzprinter: the simulated printers' device host, and `qzprinter ctl`, which
// changes a running host's printers (README: "The simulated printer").
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/printersim/host.h"
#include "platform/devhost.h"
#include "platform/root.h"

namespace {

using namespace printersim;

int Usage() {
  std::fprintf(stderr,
               "usage: qzprinter [--host NAME] [--log FILE] PORT=PROFILE...\n"
               "       qzprinter ctl [--host NAME] list | show PORT | set PORT KEY=VALUE... |\n"
               "                     profile PORT FILE | stop\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> buf(kMaxProfileText + 1);
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  text->assign(buf.data(), static_cast<size_t>(in.gcount()));
  return true;
}

int Serve(const std::string& hostName, const std::string& logPath, const std::vector<std::string>& printers) {
  if (printers.empty()) return Usage();
  TrafficLog log(TrafficLog::FileSink(logPath));
  PrinterHost host(hostName, &log);
  std::string error;
  if (!host.ServeControl(&error)) {
    std::fprintf(stderr, "qzprinter: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& arg : printers) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return Usage();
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
  std::printf("ready\n");
  std::fflush(stdout);
  host.WaitForStopRequest();
  host.Stop();
  return 0;
}

int Control(const std::string& hostName, const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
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
      size_t eq = args[i].find('=');
      if (eq == std::string::npos) return Usage();
      input += args[i].substr(0, eq) + " = " + args[i].substr(eq + 1) + "\n";
    }
  } else if (verb == "profile" && args.size() == 3) {
    kind = kReplaceProfile;
    std::string text;
    if (!ReadFile(args[2], &text)) {
      std::fprintf(stderr, "qzprinter ctl: cannot read %s\n", args[2].c_str());
      return 1;
    }
    input = args[1] + "\n" + text;
  } else {
    return Usage();
  }
  platform::devhost::HostReply reply;
  if (!platform::devhost::CallHost(hostName, kind, 0,
                                   common::Bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                                   0, &reply)) {
    std::fprintf(stderr, "qzprinter ctl: no host \"%s\" answers (error %u)\n", hostName.c_str(),
                 platform::GetLastError());
    return 1;
  }
  std::string text(reply.data.begin(), reply.data.end());
  if (!platform::NtSuccess(reply.status)) {
    std::fprintf(stderr, "qzprinter ctl: %s\n", text.c_str());
    return 1;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool ctl = !args.empty() && args[0] == "ctl";
  if (ctl) args.erase(args.begin());
  std::string hostName = kDefaultHostName;
  std::string logPath = platform::RootDirectory() + "/qzprinter.log";
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args.size() < 2) return Usage();
    if (args[0] == "--host") {
      hostName = args[1];
    } else if (args[0] == "--log" && !ctl) {
      logPath = args[1];
    } else {
      return Usage();
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  return ctl ? Control(hostName, args) : Serve(hostName, logPath, args);
}
