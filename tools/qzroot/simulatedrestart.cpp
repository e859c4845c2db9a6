// qzroot restart and delayed-moves: the simulated restart, and whether it
// carries out delayed moves.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/atom.h"
#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/runtime.h"
#include "platform/sync.h"
#include "tools/qzkernel/control.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/kernelhost.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

int Restart() {
  // A running kernel host is powered off first, as a restart does.
  const bool hostStopped = devhost::HostAlive(qzkernel::kHostName);
  if (hostStopped && KernelStop() != 0) return 1;
  std::vector<pid_t> others;
  const uint32_t start = GetTickCount();
  for (;;) {
    others.clear();
    for (pid_t p : runtime::LiveProcesses()) {
      if (p != getpid()) others.push_back(p);
    }
    // The host's process ends a moment after its endpoint goes.
    if (others.empty() || !hostStopped || GetTickCount() - start > 10000) break;
    Sleep(10);
  }
  if (!others.empty()) {
    for (pid_t p : others) std::fprintf(stderr, "qzroot: process %d of the root still runs\n", p);
    return 1;
  }
  LONG rc = RegDropVolatileState();
  if (rc != 0) {
    std::fprintf(stderr, "qzroot: the volatile keys cannot be dropped: %s\n",
                 ErrorWords(static_cast<uint32_t>(rc)).c_str());
    return 1;
  }
  if (!ClearAtomTables()) {
    std::fprintf(stderr, "qzroot: the atom tables cannot be emptied\n");
    return 1;
  }
  runtime::ClearRuntimeFolder();
  // The restart that was asked for, then the files Windows handles at its
  // start: WININIT.INI's renames and the accepted delayed moves.
  for (const auto& r : ListExitWindowsRequests()) {
    std::printf("restart request flags 0x%08x reserved 0x%08x from process %u\n", r.flags, r.reserved, r.processId);
  }
  for (const auto& line : RunRestartFileSteps()) std::printf("%s\n", line.c_str());
  if (!ClearExitWindowsRequests()) {
    std::fprintf(stderr, "qzroot: the restart requests cannot be cleared\n");
    return 1;
  }
  std::printf("restarted\n");
  return 0;
}

int DelayedMoves(const Args& args, const Usage& usage) {
  if (args.size() != 1) return usage.Bad("delayed-moves takes one of accept, refuse and list", "delayed-moves");
  if (args[0] == "accept" || args[0] == "refuse") {
    if (!SetDelayedMovesAccepted(args[0] == "accept")) {
      std::fprintf(stderr, "qzroot: the setting cannot be written\n");
      return 1;
    }
    std::printf("delayed moves %s\n", args[0] == "accept" ? "accepted" : "refused");
    return 0;
  }
  if (args[0] != "list")
    return usage.Bad("delayed-moves takes accept, refuse or list, not " + args[0], "delayed-moves");
  std::printf("delayed moves %s\n", DelayedMovesAccepted() ? "accepted" : "refused");
  for (const auto& m : ListDelayedMoves()) {
    if (m.newName.empty()) {
      std::printf("delete %s\n", m.existing.c_str());
    } else {
      std::printf("move %s to %s\n", m.existing.c_str(), m.newName.c_str());
    }
  }
  return 0;
}

}  // namespace qzroot
