// qzroot usb: simulated printers plugged into the kernel host's bus and
// unplugged, its devices, its log and faults.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/qzkernel/control.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/kernelhost.h"

namespace qzroot {

namespace {

// A profile given by name (a shipped one) or by file.
bool ReadProfile(const std::string& given, std::string* text) {
  // A bare name that is neither an existing file nor a path with a slash is looked up as
  // QZ_PROFILE_DIR/NAME.profile. So "qz" becomes that directory's qz.profile, while "./qz", or a
  // file named qz in the working directory, is read as given.
  std::string path = given;
  if (given.find('/') == std::string::npos && !std::filesystem::exists(given)) {
    path = std::string(QZ_PROFILE_DIR) + "/" + given + ".profile";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The whole profile is read in binary mode, so the kernel gets its bytes unchanged.
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int Usb(const Args& args, const Usage& usage) {
  if (args.empty()) return usage.Bad("usb needs plug, unplug, devices, log, fault or release", "usb");
  const std::string& verb = args[0];
  if (verb == "plug") {
    std::string profile, path, text;
    // --bus-path and the profile may come in either order. The first other word is the profile,
    // and a second one is refused.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--bus-path") {
        if (i + 1 >= args.size()) return usage.Bad("--bus-path needs a bus path (B-P[.P...], such as 1-1)", "usb plug");
        path = args[++i];
      } else if (profile.empty()) {
        profile = args[i];
      } else {
        return usage.Bad("usb plug takes one PROFILE, not also " + args[i], "usb plug");
      }
    }
    if (profile.empty()) return usage.Bad("usb plug needs a PROFILE", "usb plug");
    if (!ReadProfile(profile, &text)) {
      std::fprintf(stderr,
                   "qzroot: no profile %s (neither a file nor a shipped profile of %s: qz, other-vendor, or a "
                   "preset of presets.txt there)\n",
                   profile.c_str(), QZ_PROFILE_DIR);
      return 1;
    }
    std::string plugged;
    // The kernel gets the bus path on the first line (an empty line when --bus-path is absent) and
    // the profile's text after it. A nonzero code from CallKernel becomes the exit code, and
    // nothing is printed.
    if (int rc = CallKernel(qzkernel::kPlug, 0, path + "\n" + text, false, &plugged)) return rc;
    // The kernel's reply is printed as it came, with no newline added.
    std::printf("plugged %s", plugged.c_str());
    return 0;
  }
  if (verb == "unplug") {
    if (args.size() != 2) return usage.Bad("usb unplug takes one PATH", "usb unplug");
    if (int rc = CallKernel(qzkernel::kUnplug, 0, args[1], false)) return rc;
    std::printf("unplugged %s\n", args[1].c_str());
    return 0;
  }
  if (verb == "devices") {
    // devices, log and release return CallKernel's result itself as the exit code.
    return args.size() == 1 ? CallKernel(qzkernel::kDevices, 0, "")
                            : usage.Bad("usb devices takes no arguments", "usb devices");
  }
  if (verb == "log") {
    // A log request without a PATH sends empty text.
    return args.size() <= 2 ? CallKernel(qzkernel::kLog, 0, args.size() == 2 ? args[1] : "")
                            : usage.Bad("usb log takes at most one PATH", "usb log");
  }
  if (verb == "release") {
    return args.size() == 2 ? CallKernel(qzkernel::kRelease, 0, args[1])
                            : usage.Bad("usb release takes one PATH", "usb release");
  }
  if (verb == "fault") {
    if (args.size() < 3) return usage.Bad("usb fault takes PATH KEY=VALUE...", "usb fault");
    std::string lines;
    // Each KEY=VALUE is split at its first "=", so "a=b=c" gives the line "a = b=c" and "=x" gives
    // " = x". The PATH goes first, then one line per pair.
    for (size_t i = 2; i < args.size(); ++i) {
      size_t eq = args[i].find('=');
      if (eq == std::string::npos) return usage.Bad("not KEY=VALUE: " + args[i], "usb fault");
      lines += args[i].substr(0, eq) + " = " + args[i].substr(eq + 1) + "\n";
    }
    return CallKernel(qzkernel::kFault, 0, args[1] + "\n" + lines);
  }
  return usage.Bad("unknown usb command " + verb, "usb");
}

}  // namespace qzroot
