// qzroot vxd: the kernel host's virtual-device loader, through its control
// endpoint.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/devhost.h"
#include "platform/root.h"
#include "platform/vxd/vxd.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

// Each accepted command line is turned into a request kind, a 32-bit code and input text, and then
// sent to "qzkernel" in one CallHost. "load FILE" sends the file with VXDLDR_INIT_DEVICE, while
// "load FILE --no-init" sends the same with code 0.
int Vxd(const Args& args, const Usage& usage) {
  if (args.empty()) return usage.Bad("vxd needs load, unload or list", "vxd");
  uint16_t kind = 0;
  uint32_t code = 0;
  std::string input;
  if (args[0] == "load" && (args.size() == 2 || (args.size() == 3 && args[2] == "--no-init"))) {
    kind = vxd::kVxdLoad;
    code = args.size() == 2 ? vxd::VXDLDR_INIT_DEVICE : 0;
    input = args[1];
  } else if (args[0] == "unload" && args.size() == 2) {
    kind = vxd::kVxdUnload;
    code = 0xFFFFFFFFu;  // by name
    input = args[1];
  } else if (args[0] == "unload" && args.size() == 3 && args[1] == "--number") {
    uint64_t number = 0;
    if (!Number(args[2], &number) || number > 0xFFFF) {
      return usage.Bad("--number takes a device number up to 0xFFFF, not " + args[2], "vxd unload");
    }
    kind = vxd::kVxdUnload;
    code = static_cast<uint32_t>(number);
  } else if (args[0] == "list" && args.size() == 1) {
    kind = vxd::kVxdList;
  } else if (args[0] == "load" || args[0] == "unload" || args[0] == "list") {
    return usage.Bad("vxd " + args[0] + " takes " +
                         (args[0] == "load"     ? "FILE [--no-init]"
                          : args[0] == "unload" ? "NAME or --number N"
                                                : "nothing"),
                     "vxd " + args[0]);
  } else {
    return usage.Bad("unknown vxd command " + args[0], "vxd");
  }
  devhost::HostReply reply;
  // Any failure of CallHost is reported as no kernel host running for this root, with exit 1.
  if (!devhost::CallHost("qzkernel", kind, code,
                         common::Bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0, &reply)) {
    std::fprintf(stderr, "qzroot: no kernel host runs for the root %s: qzroot kernel start starts one\n",
                 RootDirectory().c_str());
    return 1;
  }
  // The host's reply bytes are copied to stdout unchanged. They are written whatever the status
  // is, and a nonzero status exits 1.
  if (!reply.data.empty()) std::fwrite(reply.data.data(), 1, reply.data.size(), stdout);
  return reply.status == 0 ? 0 : 1;
}

}  // namespace qzroot
