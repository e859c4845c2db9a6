// qzroot: the system root's one tool. Plain text out, one item a line. Its
// commands, with what each does, are the table kFamilies below: --help, the
// usage and the dispatch are all drawn from it. Each family lies in a file
// of its own (commands.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cli.h"
#include "platform/root.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/usage.h"

namespace qzroot {
namespace {

// A family whose one form takes no arguments.
template <int (*Run)()>
int NoArguments(const Args& args, const Usage& usage) {
  // Run is bound at compile time, so a zero-argument command fits the family table's run slot. Any
  // argument gives a usage error worded with the family's word.
  return args.empty() ? Run() : usage.Bad(std::string(usage.word()) + " takes no arguments", usage.word());
}

// A worksWithoutRoot predicate: families using it run even when no root exists, as init must in
// order to create one.
bool Always(const Args&) { return true; }
// Only ui screen skips the root check, since it needs just the X display; every other ui form, and
// ui with no arguments, needs a root.
bool ScreenOnly(const Args& args) { return !args.empty() && args[0] == "screen"; }

// Each entry holds the family word, its forms as synopsis and description pairs, the run function,
// and an optional worksWithoutRoot predicate. Entries that leave the predicate out have it null,
// which main treats as needing a root. main takes the first entry whose word matches, so a
// repeated word would never be reached.
const Family kFamilies[] = {
    {"init",
     {
         {"init [--from BUILDROOT]",
          "makes the root: its folders, the registry and the Startup folder's \"Shell Folders\" value; with --from, "
          "links every file of BUILDROOT's system directory (build/release/root) into the root's"},
     },
     Init,
     Always},
    {"reg",
     {
         {"reg export [KEY]", "KEY and everything below it (without KEY: every root) as REGEDIT4 text"},
         {"reg import [--volatile] FILE",
          "applies a REGEDIT4 file (\"-\": standard input), all or nothing; --volatile makes the keys it creates "
          "volatile"},
         {"reg set KEY NAME VALUE",
          "one value; VALUE \"text\", dword:hhhhhhhh or hex:bb,...; NAME @ is the key's unnamed value"},
         {"reg delete KEY [NAME]", "the value NAME, or without NAME the key with its sub keys"},
     },
     Reg},
    {"slot",
     {
         {"slot listen NAME... [--count N] [--for MS]",
          "creates the slots, prints \"listening\", then one line per record (TICK SLOT HEX SUMMARY); ends after N "
          "records or MS ms (default: neither, it runs until stopped)"},
         {"slot send NAME HEX", "writes one record to the slot; exit 1 when the slot has no reader"},
     },
     Slot},
    {"run",
     {
         {"run PROGRAM [TAIL]",
          "starts PROGRAM of the system directory with the exact command-line TAIL, prints \"started PID\", waits "
          "for its end, prints \"exit CODE\""},
     },
     Run},
    {"windows",
     {
         {"windows", "the root's top-level windows: HWND PID \"CLASS\" \"TITLE\""},
     },
     NoArguments<Windows>},
    {"post",
     {
         {"post HWND|broadcast|--find CLASS TITLE MESSAGE [WPARAM [LPARAM]]",
          "posts a window message (numbers decimal or 0x hex; WPARAM and LPARAM default 0)"},
     },
     Post},
    {"end-session",
     {
         {"end-session",
          "asks every top-level window whether the session may end, tells them the answer, and when all agreed "
          "ends their processes"},
     },
     NoArguments<EndSession>},
    {"restart",
     {
         {"restart",
          "the simulated restart: the kernel host stopped first; refused while another process of the root lives; "
          "volatile keys, atoms and the runtime folder cleared, WININIT.INI and delayed moves carried out"},
     },
     NoArguments<Restart>},
    {"version",
     {
         {"version show FILE", "the version block of a file: fixed A.B.C.D, translation, FileVersion"},
         {"version write FILE --file-version TEXT [--translation LLLLCCCC[,LLLLCCCC...]|none]",
          "appends or replaces FILE's version block (translation default 040904E4)"},
     },
     Version,
     Always},
    {"spool",
     {
         {"spool add-job PRINTER DOCUMENT", "adds a spooler job for an existing printer; prints its id"},
         {"spool jobs", "the spooler's jobs, then the cancelled ones"},
         {"spool cancel PRINTER ID", "cancels a job through the spooler"},
     },
     Spool},
    {"delayed-moves",
     {
         {"delayed-moves accept|refuse|list",
          "whether moves at the next restart are accepted (a fresh root refuses them); list: the recorded moves"},
     },
     DelayedMoves},
    {"ui",
     {
         {"ui PID|PROGRAM COMMAND",
          "one command to a running program's control socket: dump, snap FILE [HWND], key KEYS, click ID, "
          "command ID, tab N, tray dblclick|rclick, popup ID, msgbox ANSWER, close"},
         {"ui screen FILE", "a PNG of the X display's whole screen"},
     },
     Ui,
     ScreenOnly},
    {"kernel",
     {
         {"kernel start [--usb=sim|null]",
          "starts the root's kernel host (qzkernel, beside qzroot) with a simulated USB bus (sim, the default) or "
          "none; its output goes to $QZ_ROOT/qzkernel.out"},
         {"kernel stop", "the kernel host's power-off; waits for its end"},
         {"kernel devnodes", "the devnode tree: HANDLE PARENT DEVICE-ID, with the nodes' keys"},
         {"kernel pnp list", "each device stack: DEVICE-ID STATE STATUS DRIVER"},
         {"kernel pnp stop|start|restart|remove DEVICE", "a Plug and Play verb on a device (its ID or bus path)"},
         {"kernel power query|set DEVICE D0..D3|S0..S5", "a query-power or set-power request to a device"},
     },
     Kernel},
    {"usb",
     {
         {"usb plug PROFILE [--bus-path B-P[.P...]]",
          "plugs a simulated printer (a shipped profile by name, such as qz or kv7-ready, or a profile file) into "
          "the bus, at the path given, the profile's usb-port or the first free port of bus 1"},
         {"usb unplug PATH", "unplugs the device at PATH and everything behind it"},
         {"usb devices", "PATH DEVICE-ID BACKEND STATE per plugged device"},
         {"usb log [PATH]", "the bus traffic log, of one device or of all"},
         {"usb fault PATH KEY=VALUE...", "applies profile keys on top of the printer's profile"},
         {"usb release PATH", "lets the bulk OUT transfers that usb-hold-out keeps go on"},
     },
     Usb},
    {"dev",
     {
         {"dev ioctl NAME CODE [HEX] [--out N]",
          "device control on \\\\.\\NAME with the input HEX and an output buffer of N bytes (default 0): prints "
          "status 0xNTSTATUS count N data HEX"},
         {"dev read NAME N [--timeout MS]",
          "a read of N bytes (MS the total time-out; default none, the device face's 30 s cap)"},
         {"dev write NAME HEX", "a write of the bytes"},
     },
     Dev},
    {"vxd",
     {
         {"vxd load FILE [--no-init]", "loads a VxD of the system directory, with its dynamic init unless --no-init"},
         {"vxd unload NAME|--number N", "unloads a loaded VxD by its name or device number"},
         {"vxd list", "the loaded VxDs"},
     },
     Vxd},
};

}  // namespace
}  // namespace qzroot

#if defined(__SANITIZE_ADDRESS__)
// The tests run qzroot some hundreds of times, each a short command whose
// memory the process end returns. Under the address sanitizer the leak scan
// at exit reads every page of the program's instrumented data, about half of
// each run's time; this tool alone goes without it (ASAN_OPTIONS still
// overrides).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

// Handles --help and --version first, then an optional leading --root. It finds the family by the
// first word, checks that a root exists unless the family's predicate says otherwise, and returns
// the family's exit code.
int main(int argc, char** argv) {
  using namespace qzroot;
  int answered = 0;
  // Help and version are answered before any root is looked at, so they work without a root.
  // answered holds the exit code to return.
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzroot", HelpText(kFamilies), &answered)) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  // --root is recognised only as the very first argument. It overwrites QZ_ROOT in this process's
  // environment, which RootDirectory and the started programs then read. For example, qzroot
  // --root /tmp/r reg export leaves QZ_ROOT=/tmp/r and args reg export.
  if (!args.empty() && args[0] == "--root") {
    // An empty folder name is refused rather than set, since an empty QZ_ROOT elsewhere counts as
    // no root named.
    if (args.size() < 2 || args[1].empty()) return BadCommand("--root needs a folder", kFamilies);
    setenv("QZ_ROOT", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return BadCommand("no command given", kFamilies);
  // The word is copied before the erase below, which would otherwise invalidate a reference into
  // args.
  const std::string command = args[0];
  args.erase(args.begin());
  for (const Family& family : kFamilies) {
    if (command != family.word) continue;
    // A null predicate, or one that returns false for these arguments, means a root must exist.
    // For example, init has Always, so needsRoot is false; ui dump gets false from ScreenOnly, so
    // needsRoot is true.
    const bool needsRoot = family.worksWithoutRoot == nullptr || !family.worksWithoutRoot(args);
    // NoRootAt returning true ends the command with exit 1 before the family runs.
    if (needsRoot && common::cli::NoRootAt("qzroot", platform::RootDirectory())) return 1;
    // The family gets only its own arguments, with the command word already removed, plus a Usage
    // built from its own entry for error messages.
    return family.run(args, Usage(family));
  }
  // Reached only when no entry's word equals the command.
  return BadCommand("unknown command " + command, kFamilies);
}
