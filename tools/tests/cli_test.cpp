// The project's own programs as a newcomer first meets them: each answers
// --help (what it does, a line per command or option, how the root is
// chosen, an example) and --version on standard output with exit 0, and a
// command line it cannot carry out is named in the first line of standard
// error, with the usage after it.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/ownfolder.h"
#include "common/text.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using testsupport::Child;

struct Output {
  int code = -1;
  std::vector<std::string> lines;
};

// The program's standard output (or, with `errors`, its standard error
// alone), line by line, and its exit code.
Output RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {}, bool errors = false) {
  std::vector<std::string> argv;
  std::string path = program;
  // Redirections apply left to right: 2>&1 first points standard error at the pipe that standard
  // output holds, then >/dev/null moves standard output alone away, so only the error lines reach
  // ReadLine. exec puts the program in the shell's place, so Wait sees the program's own exit
  // code.
  if (errors) {
    // The shell swaps the streams: "$0" is the program, "$@" its arguments.
    argv = {"-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", program};
    path = "/bin/sh";
  }
  // The caller's arguments follow the program. In the shell form they follow "$0", so they become
  // "$@".
  argv.insert(argv.end(), args.begin(), args.end());
  // These runs end in a few lines of parsing; the address sanitizer's leak
  // scan at exit would be most of their time (the programs' own tests keep
  // it).
  std::vector<std::pair<std::string, std::string>> all = env;
  // This is added to every run, both the help runs and the error-stream runs, after whatever the
  // caller passed in `env`.
  all.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
  Child c(path, argv, all);
  Output out;
  std::string line;
  while (c.ReadLine(&line)) out.lines.push_back(line);
  out.code = c.Wait();
  return out;
}

// A line of `text` whose first word (after its indent) is `word`, alone or
// followed by a blank.
bool HasLineFor(const std::vector<std::string>& text, const std::string& word) {
  // Example: the word "reg set" matches "  reg set KEY NAME VALUE" (indent 2, then a blank after
  // the word) but not "  reg setting". A line that is empty or all blanks gives npos and is
  // skipped. A line that is just "usage:" also matches.
  for (const auto& line : text) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, word.size(), word) != 0) continue;
    if (at + word.size() == line.size() || line[at + word.size()] == ' ') return true;
  }
  return false;
}

// Unlike HasLineFor, `part` may sit anywhere inside any line, so "QZ_ROOT" is found even in the
// middle of a sentence.
bool Contains(const std::vector<std::string>& text, const std::string& part) {
  for (const auto& line : text) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// One row per program under test: where it is, what its help must list, and whether its help must
// explain the root.
struct Program {
  // The help's first line must begin with this name and ": ", and --version must print this name,
  // a blank, then the package version.
  const char* name;  // as --version names it
  const char* path;
  bool usesRoot;                     // its help tells how the root is chosen
  std::vector<std::string> options;  // each begins a line of the help
};

// The table is built once, at the first call. Each path comes from a *_PATH macro. The
// courier_scale row exists only when its macro is defined.
const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"qzroot",
       QZROOT_PATH,
       true,
       {"--root DIR",      "init",           "reg export",    "reg import",    "reg set",     "reg delete",
        "slot listen",     "slot send",      "run",           "windows",       "post",        "end-session",
        "restart",         "version show",   "version write", "spool add-job", "spool jobs",  "spool cancel",
        "delayed-moves",   "ui PID|PROGRAM", "ui screen",     "kernel start",  "kernel stop", "kernel devnodes",
        "kernel pnp list", "kernel pnp",     "kernel power",  "usb plug",      "usb unplug",  "usb devices",
        "usb log",         "usb fault",      "usb release",   "dev ioctl",     "dev read",    "dev write",
        "vxd load",        "vxd unload",     "vxd list"}},
      {"printerstatus", PRINTERSTATUS_PATH, true, {"--port", "--polls", "--fault", "--keep-root", "--usbbidi"}},
      {"usbport", USBPORT_PATH, true, {"enum", "devid", "status", "--command", "print", "--text"}},
      {"qzkernel", QZKERNEL_PATH, true, {"--usb=sim", "--usb=null", "--log"}},
      {"qzprinter",
       QZPRINTER_PATH,
       true,
       {"PORT=PROFILE", "--host", "--log", "ctl list", "ctl show", "ctl set", "ctl profile", "ctl stop"}},
      {"qzinstall",
       QZINSTALL_PATH,
       true,
       {"package", "--provider", "--from", "device", "--vid", "--pid", "--instance", "--bus-path", "--device",
        "--instance-mode", "--desc", "--class", "printer", "--port", "--driver", "quit"}},
      {"qzlangmon",
       QZLANGMON_PATH,
       true,
       {"start", "slots", "send", "expect", "quiet", "hold", "release", "sleep", "wait-end", "inkwatch", "tell",
        "expect-sm", "quiet-sm", "wait-inkwatch", "job", "progress", "play", "job-end"}},
      {"qzsibling", QZSIBLING_PATH, true, {"[STORE.reg]", "ctl ssr", "ctl exit"}},
      {"STATLAUNCH.EXE", STATLAUNCH_PATH, true, {"ExecSM;NAME;"}},
      {"list_deliverables", LIST_DELIVERABLES_PATH, false, {"DIRECTORY", "NAME"}},
      {"qz_export_check", EXPORT_CHECK_PATH, false, {"LIBRARY", "EXPORT-LIST"}},
#ifdef COURIER_SCALE_PATH  // the benches' folder, which the fuzz build leaves out
      {"courier_scale", COURIER_SCALE_PATH, true, {"--bus", "--ports", "--seconds", "--interval", "--changes"}},
#endif
  };
  return programs;
}

TEST(ProgramHelp, EveryProgramAnswersHelpAndVersion) {
  testsupport::TempRoot root("cli");
  for (const Program& p : Programs()) {
    // Every failure inside this iteration is tagged with the program's name, so one message shows
    // which program broke.
    SCOPED_TRACE(p.name);
    const Output help = RunProgram(p.path, {"--help"});
    EXPECT_EQ(help.code, 0);
    // An empty help would make lines[0] below out of range. ASSERT ends the whole test here, not
    // just this program's turn.
    ASSERT_FALSE(help.lines.empty());
    // rfind with start 0 is a starts-with check. "qzroot: runs ..." passes for qzroot, while
    // "qzrootx: ..." or a line with the name mid-text fails.
    EXPECT_EQ(help.lines[0].rfind(std::string(p.name) + ": ", 0), 0u) << help.lines[0];
    EXPECT_TRUE(HasLineFor(help.lines, "usage:"));
    EXPECT_TRUE(Contains(help.lines, "Example"));
    // Each listed option or command must begin a line of the help, following HasLineFor's
    // first-word rule. The failure message names the missing one.
    for (const auto& option : p.options) EXPECT_TRUE(HasLineFor(help.lines, option)) << option;
    // Only the rows with usesRoot set must mention QZ_ROOT. list_deliverables and qz_export_check
    // are exempt.
    if (p.usesRoot) {
      EXPECT_TRUE(Contains(help.lines, "QZ_ROOT"));
    }
    const Output version = RunProgram(p.path, {"--version"});
    EXPECT_EQ(version.code, 0);
    // The version output must be exactly one line: no banner, no trailing text.
    EXPECT_EQ(version.lines, std::vector<std::string>{std::string(p.name) + " " + QZ_PACKAGE_VERSION});
  }
  // The short form is compared with --help line by line, and only for qzroot.
  EXPECT_EQ(RunProgram(QZROOT_PATH, {"-h"}).lines, RunProgram(QZROOT_PATH, {"--help"}).lines) << "-h is --help";
}

// How the root is set for a row: made by qzroot init, or a folder that
// does not exist.
enum class RootState { kMade, kMissing };

// One command line that must fail, with the exit code and the first error line it must give.
struct BadCall {
  const char* path;
  std::vector<std::string> args;  // "$ROOT" stands for the root's path
  // Rows use 2 for a command line that cannot be read, which the loop below also requires to be
  // followed by the usage, and 1 for a readable line whose work fails.
  int code;
  std::string first;  // the first line of standard error, "$ROOT" as above
  // kMade rows run against the root set up at the start of the test. kMissing rows point QZ_ROOT
  // at a folder that never exists.
  RootState root = RootState::kMade;
};

std::string WithRoot(std::string text, const std::string& root) {
  // Each pass replaces the first "$ROOT" (5 characters) and searches again from the start. With
  // root "/tmp/x", "$ROOT/none" becomes "/tmp/x/none".
  for (size_t at; (at = text.find("$ROOT")) != std::string::npos;) text.replace(at, 5, root);
  return text;
}

TEST(ProgramHelp, ABadCommandLineIsNamedBeforeTheUsage) {
  testsupport::TempRoot root("cli-bad");
  // The root must exist before the kMade rows run. Their errors, such as "no key" or "no value b",
  // are only reachable once the root is there.
  ASSERT_EQ(RunProgram(QZROOT_PATH, {"init"}).code, 0);
  // Key HKLM\Software\T now exists with value a. So "reg delete ... b" fails on the missing value,
  // not on a missing key, and the reg set rows fail on the value form alone.
  ASSERT_EQ(RunProgram(QZROOT_PATH, {"reg", "set", "HKLM\\Software\\T", "a", "\"x\""}).code, 0);
  // A file of the user's in the root, which no call may touch; a script.
  const std::string mine = root.path() + "/mine.txt";
  std::ofstream(mine) << "the user's own\n";
  std::ofstream(root.path() + "/script.txt") << "# one step\nsleep 1\n";
  const std::vector<BadCall> calls = {
      {QZROOT_PATH, {}, 2, "qzroot: no command given"},
      {QZROOT_PATH, {"frob"}, 2, "qzroot: unknown command frob"},
      {QZROOT_PATH,
       {"reg", "export"},
       1,
       "qzroot: no system root at $ROOT/none: qzroot init makes one",
       RootState::kMissing},
      {QZROOT_PATH, {"reg", "export", "HKLM\\Software\\Missing"}, 1, "qzroot: no key HKLM\\Software\\Missing"},
      {QZROOT_PATH,
       {"reg", "export", "HKXX\\Software"},
       1,
       "qzroot: not a key: HKXX\\Software (a key begins with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_DYN_DATA, "
       "HKLM, HKCU or HKDD)"},
      {QZROOT_PATH,
       {"reg", "set", "HKLM\\Software\\T", "v", "dword:xyz"},
       1,
       "qzroot: bad value form dword:xyz: bad dword (VALUE is \"text\", dword:hhhhhhhh or hex:bb,...)"},
      {QZROOT_PATH,
       {"reg", "set", "HKLM\\Software\\T", "v", "42"},
       1,
       "qzroot: bad value form 42 (VALUE is \"text\", dword:hhhhhhhh or hex:bb,...)"},
      {QZROOT_PATH, {"reg", "import", "$ROOT/missing.reg"}, 1, "qzroot: no file $ROOT/missing.reg"},
      {QZROOT_PATH, {"reg", "delete", "HKLM\\Software\\T", "b"}, 1, "qzroot: no value b in HKLM\\Software\\T"},
      {QZROOT_PATH, {"slot", "listen", "COMtosm", "--count", "many"}, 2, "qzroot: --count takes a number, not many"},
      {QZROOT_PATH,
       {"dev", "read", "USBPRN01", "lots"},
       2,
       "qzroot: dev read takes a byte count up to 16 MiB, not lots"},
      {QZROOT_PATH, {"version", "show", "$ROOT/missing.exe"}, 1, "qzroot: no file $ROOT/missing.exe"},
      {QZROOT_PATH,
       {"version", "show", "$ROOT/mine.txt"},
       1,
       "qzroot: $ROOT/mine.txt holds no version information (no sound version block at its end)"},
      {QZROOT_PATH,
       {"dev", "ioctl", "USBPRN01", "17", "--out", "4"},
       1,
       "qzroot: cannot open \\\\.\\USBPRN01: no device of that name (status 0xc0000034, error 2); no kernel host "
       "runs for the root $ROOT: qzroot kernel start starts one"},
      {QZROOT_PATH,
       {"spool", "add-job", "NoPrinter", "Doc"},
       1,
       "qzroot: no printer \"NoPrinter\" in the spooler (error 1801)"},
      {QZROOT_PATH,
       {"init", "--from", "$ROOT/nowhere"},
       1,
       "qzroot: no system directory in $ROOT/nowhere ($ROOT/nowhere/windows/system is missing; a build's root is "
       "build/PRESET/root)"},
      {PRINTERSTATUS_PATH, {"--polls", "abc"}, 2, "printerstatus: --polls takes a number from 1 to 100, not abc"},
      {PRINTERSTATUS_PATH,
       {"--fault", "nope"},
       2,
       "printerstatus: --fault takes none, unplug, busy or silent, not nope"},
      {PRINTERSTATUS_PATH, {"--port", "XYZ9:"}, 2, "printerstatus: --port takes USBPRN01:, LPT1: or COM3:, not XYZ9:"},
      {PRINTERSTATUS_PATH,
       {"--usbbidi", "--fault", "busy"},
       2,
       "printerstatus: --usbbidi takes --fault none or unplug, not busy"},
      {PRINTERSTATUS_PATH,
       {"--keep-root", "$ROOT"},
       1,
       "printerstatus: --keep-root: $ROOT is not empty and printerstatus did not make it: left as it is (name a new "
       "or empty folder)"},
      {PRINTERSTATUS_PATH,
       {"--keep-root", "$ROOT/mine.txt"},
       1,
       "printerstatus: --keep-root: $ROOT/mine.txt is not a folder: left as it is"},
      {USBPORT_PATH, {}, 2, "usbport: no command given (enum, devid, status or print)"},
      {USBPORT_PATH, {"devid"}, 2, "usbport: devid takes one PORT"},
      {USBPORT_PATH, {"status", "USBPRN01", "--command"}, 2, "usbport: --command needs the status command's text"},
      {USBPORT_PATH, {"enum"}, 1, "usbport: no system root at $ROOT/none: qzroot init makes one", RootState::kMissing},
      {QZKERNEL_PATH, {"--usb=usb3"}, 2, "qzkernel: --usb takes sim or null (--usb=sim), not --usb=usb3"},
      {QZKERNEL_PATH, {"--usb=libusb"}, 2, "qzkernel: --usb takes sim or null (--usb=sim), not --usb=libusb"},
      {QZROOT_PATH,
       {"kernel", "start", "--usb=libusb"},
       2,
       "qzroot: kernel start takes only --usb=sim or --usb=null, not --usb=libusb"},
      {QZKERNEL_PATH, {}, 1, "qzkernel: no system root at $ROOT/none: qzroot init makes one", RootState::kMissing},
      {QZPRINTER_PATH, {"LPT1"}, 2, "qzprinter: not PORT=PROFILE: LPT1"},
      {QZPRINTER_PATH, {"ctl", "frob"}, 2, "qzprinter: unknown ctl command frob"},
      {QZPRINTER_PATH,
       {"LPT1=$ROOT/mine.txt"},
       1,
       "qzprinter: no system root at $ROOT/none: qzroot init makes one",
       RootState::kMissing},
      {QZPRINTER_PATH,
       {"ctl", "list"},
       1,
       "qzprinter: no system root at $ROOT/none: qzroot init makes one",
       RootState::kMissing},
      {QZINSTALL_PATH,
       {"device", "--vid", "xyz", "--pid", "1", "--bus-path", "1-1"},
       2,
       "qzinstall: --vid takes 1 to 4 hex digits, not xyz"},
      {QZINSTALL_PATH,
       {"package"},
       1,
       "qzinstall: no system root at $ROOT/none: qzroot init makes one",
       RootState::kMissing},
      {QZINSTALL_PATH,
       {"device", "--vid", "1234", "--pid", "1", "--bus-path", "1-1"},
       1,
       "qzinstall: no system root at $ROOT/none: qzroot init makes one",
       RootState::kMissing},
      {QZLANGMON_PATH, {}, 2, "qzlangmon: no SCRIPT given"},
      {QZLANGMON_PATH, {"$ROOT"}, 2, "qzlangmon: the script $ROOT is a folder, not a file"},
      {QZLANGMON_PATH, {"/dev/null"}, 2, "qzlangmon: the script /dev/null holds no step"},
      {QZLANGMON_PATH,
       {"$ROOT/script.txt"},
       1,
       "qzlangmon: no system root at $ROOT/none: qzroot init makes one",
       RootState::kMissing},
      {QZSIBLING_PATH, {"ctl", "frob"}, 2, "qzsibling: unknown ctl command frob"},
      {STATLAUNCH_PATH, {"Exec"}, 2, "STATLAUNCH.EXE: the command line is ExecSM;NAME;, not \"Exec\""},
      {LIST_DELIVERABLES_PATH, {}, 2, "list_deliverables: no DIRECTORY given"},
      {EXPORT_CHECK_PATH, {"lib.so"}, 2, "qz_export_check: LIBRARY and EXPORT-LIST are needed"},
#ifdef COURIER_SCALE_PATH
      {COURIER_SCALE_PATH,
       {"--ports", "1,0"},
       2,
       "courier_scale: --ports takes counts from 1 to 999 separated by commas, not 1,0"},
      {COURIER_SCALE_PATH, {"--seconds", "soon"}, 2, "courier_scale: --seconds takes a time above 0 s, not soon"},
      {COURIER_SCALE_PATH, {"--interval"}, 2, "courier_scale: --interval needs a value"},
      {COURIER_SCALE_PATH, {"--frob"}, 2, "courier_scale: unknown option --frob"},
#endif
  };
  // Rows run in order against the same root, so a row that changed the root would change what
  // later rows see.
  for (const BadCall& call : calls) {
    std::vector<std::string> args;
    // "$ROOT" in the arguments becomes this test's root path before the program sees them.
    for (const auto& a : call.args) args.push_back(WithRoot(a, root.path()));
    std::vector<std::pair<std::string, std::string>> env;
    // QZ_ROOT is set only for kMissing rows, and always to "<root>/none", which matches the
    // "$ROOT/none" in their expected messages.
    if (call.root == RootState::kMissing) env.push_back({"QZ_ROOT", root.path() + "/none"});
    // errors=true: only standard error is captured, so the first line compared is the first error
    // line.
    const Output out = RunProgram(call.path, args, env, true);
    SCOPED_TRACE(std::string(call.path) + " " + (call.args.empty() ? "" : call.args[0]));
    EXPECT_EQ(out.code, call.code);
    // A program that failed silently would leave nothing to compare. ASSERT ends the whole test at
    // that row.
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines[0], WithRoot(call.first, root.path()));
    // A command line that cannot be read is followed by the usage.
    if (call.code == 2) {
      ASSERT_GE(out.lines.size(), 2u);
      EXPECT_EQ(out.lines[1].rfind("usage: ", 0), 0u) << out.lines[1];
    }
  }
  // kMissing rows named "<root>/none" as their root. None of those programs may create it just
  // because it was missing.
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/none")) << "nothing makes a root it was not asked to";
  // Nothing removed what it did not make.
  std::ifstream in(mine);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "the user's own");
  // The registry made by init survives every row. The mark file is absent because printerstatus
  // refused the non-empty root and never claimed it.
  EXPECT_TRUE(std::filesystem::exists(root.path() + "/registry.db"));
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/" + common::kMarkFile));
}

// list_deliverables counts a library's exports with their noun: a library
// of one export has "1 export".
TEST(ListDeliverables, CountsTheExportsWithTheirNoun) {
  // The library's folder is the text of PARLOAD_PATH before its last '/'. list_deliverables is
  // given that folder and the name "parload".
  const std::string file = PARLOAD_PATH;
  const std::string dir = file.substr(0, file.rfind('/'));
  const Output out = RunProgram(LIST_DELIVERABLES_PATH, {dir, "parload"}, {}, false);
  EXPECT_EQ(out.code, 0);
  // Exactly two lines are expected. Only the first, the library with its export count, is checked
  // word for word.
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0], "libparload.so: 1 export");
}

// The programs' number arguments: whole numbers only, within their bound.
TEST(CliNumber, TakesWholeNumbersWithinTheBoundAndNothingElse) {
  // `max` is an inclusive bound (100 passes, 101 fails). Base 10 rejects a "0x" prefix, while base
  // 0 accepts it. `value` is checked only when `ok`.
  struct Case {
    const char* text;
    uint64_t max;
    int base;
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {"3", 100, 10, true, 3},
      {"100", 100, 10, true, 100},
      {"101", 100, 10, false, 0},
      {"0", 100, 10, true, 0},
      {"", 100, 10, false, 0},
      {"abc", 100, 10, false, 0},
      {"12x", 100, 10, false, 0},
      {"-1", 100, 10, false, 0},
      {"+1", 100, 10, false, 0},
      {" 1", 100, 10, false, 0},
      {"0x10", 100, 10, false, 0},
      {"0x10", 100, 0, true, 16},
      {"0x160010", 0xFFFFFFFF, 0, true, 0x160010},
      {"99999999999999999999", ~0ull, 10, false, 0},
  };
  // Sign, leading blank and trailing text are all refused. "99999999999999999999" exceeds
  // 18446744073709551615, so it fails even against the largest bound ~0ull.
  for (const Case& c : cases) {
    uint64_t v = 0;
    // ParseNumber reports success as its result and writes the number through the pointer. The `<<
    // c.text` names the failing case.
    EXPECT_EQ(common::cli::ParseNumber(c.text, c.max, &v, c.base), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The counts in the programs' lines: the noun's plural unless the count is 1.
TEST(CliCount, TheNounAgreesWithTheCount) {
  // Only a count of exactly 1 takes the singular, so 0 takes the plural. The two-argument form
  // appends "s"; an irregular plural is passed as the third argument.
  EXPECT_EQ(common::Counted(0, "byte"), "0 bytes");
  EXPECT_EQ(common::Counted(1, "byte"), "1 byte");
  EXPECT_EQ(common::Counted(15, "byte"), "15 bytes");
  EXPECT_EQ(common::Counted(1, "reply", "replies"), "1 reply");
  EXPECT_EQ(common::Counted(2, "reply", "replies"), "2 replies");
}

namespace fs = std::filesystem;

// Without the file, or with an empty one, getline fails and the empty string is returned.
std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A folder a tool takes at a path its user names: a new or empty one, or one
// it marked earlier, which it empties; anything else stays as it was.
TEST(OwnFolder, TakesANewEmptyOrOwnFolderAndLeavesEverythingElse) {
  testsupport::TempRoot scratch("ownfolder");
  const std::string base = scratch.path();
  // Each written file ends in a newline. FirstLine reads back the text without it.
  auto write = [](const std::string& file, const std::string& text) { std::ofstream(file) << text << "\n"; };
  // A folder counts as a tool's own when its mark file names the tool on its first line.
  auto mark = [&](const std::string& dir, const std::string& tool) { write(dir + "/" + common::kMarkFile, tool); };
  // One starting state for the path, and what TakeOwnFolder must do with it.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // the path's state before
    bool taken;
    // Only the start of the refusal is compared, so a caller may add more. printerstatus appends
    // "(name a new or empty folder)".
    std::string why;  // the start of the refusal, "$P" the path
  };
  // Expected outcomes: "missing/nested" has two missing levels and is created. "own" has old
  // contents, all removed. "linked-mark" has a mark that is a symlink to a file naming demo-tool
  // and must be refused. "own-with-a-link-out" has its link removed while the link's target stays
  // intact.
  const std::vector<Case> cases = {
      {"missing/nested", [](const std::string&) {}, true, ""},
      {"empty", [](const std::string& p) { fs::create_directories(p); }, true, ""},
      {"users",
       [&](const std::string& p) {
         fs::create_directories(p);
         write(p + "/mine.txt", "mine");
       },
       false, "$P is not empty and demo-tool did not make it: left as it is"},
      {"own",
       [&](const std::string& p) {
         fs::create_directories(p + "/run");
         mark(p, "demo-tool");
         write(p + "/run/old.txt", "old");
         write(p + "/registry.db", "old");
       },
       true, ""},
      {"others",
       [&](const std::string& p) {
         fs::create_directories(p);
         mark(p, "other-tool");
       },
       false, "$P was made by other-tool, not demo-tool: left as it is"},
      {"a-file", [&](const std::string& p) { write(p, "mine"); }, false, "$P is not a folder: left as it is"},
      {"linked-mark",
       [&](const std::string& p) {
         fs::create_directories(p);
         write(base + "/fake-mark", "demo-tool");
         fs::create_symlink(base + "/fake-mark", p + "/" + common::kMarkFile);
       },
       false, "$P is not empty and demo-tool did not make it"},
      {"own-with-a-link-out",
       [&](const std::string& p) {
         fs::create_directories(p);
         mark(p, "demo-tool");
         fs::create_directories(base + "/outside");
         write(base + "/outside/kept.txt", "kept");
         fs::create_directory_symlink(base + "/outside", p + "/link");
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder under the scratch base, so one case's leftovers cannot affect
    // another.
    const std::string path = base + "/" + c.name;
    c.make(path);
    std::vector<std::string> before;
    // A file or a missing path leaves `before` empty, which is what the refused "a-file" case must
    // still show afterwards.
    if (fs::is_directory(path)) {
      for (const auto& e : fs::directory_iterator(path)) before.push_back(e.path().filename().string());
    }
    std::string why;
    // On refusal `why` holds the reason, and it is printed if the result differs from the expected
    // one.
    EXPECT_EQ(common::TakeOwnFolder("demo-tool", path, &why), c.taken) << why;
    if (c.taken) {
      // The folder holds the mark alone, naming the tool.
      std::vector<std::string> after;
      for (const auto& e : fs::directory_iterator(path)) after.push_back(e.path().filename().string());
      // A taken folder ends holding the mark alone, so old files, subfolders like run/, and links
      // are all gone.
      EXPECT_EQ(after, std::vector<std::string>{common::kMarkFile});
      EXPECT_EQ(FirstLine(path + "/" + common::kMarkFile), "demo-tool");
    } else {
      std::string expected = c.why;
      // Only the first "$P" is replaced; each `why` holds exactly one.
      expected.replace(expected.find("$P"), 2, path);
      // Starts-with check: `why` begins with the expected text for this path.
      EXPECT_EQ(why.rfind(expected, 0), 0u) << why;
      std::vector<std::string> after;
      if (fs::is_directory(path)) {
        for (const auto& e : fs::directory_iterator(path)) after.push_back(e.path().filename().string());
      }
      EXPECT_EQ(after, before) << "left as it was";
    }
  }
  // The refused cases' files keep their text. kept.txt outlives the removal of the link that
  // pointed to its folder.
  EXPECT_EQ(FirstLine(base + "/users/mine.txt"), "mine");
  EXPECT_EQ(FirstLine(base + "/a-file"), "mine");
  EXPECT_EQ(FirstLine(base + "/outside/kept.txt"), "kept") << "a link's target is never emptied";
}

// A scratch folder lies under TMPDIR when it is set, else under /tmp, and
// is private.
TEST(OwnFolder, AScratchFolderLiesUnderTmpdir) {
  testsupport::TempRoot scratch("scratchdir");
  // TMPDIR is saved, pointed at the scratch folder for the one call, then restored or unset again.
  // The restore comes before any ASSERT, so a failure cannot leave the variable changed for later
  // tests.
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", scratch.path().c_str(), 1);
  const std::string made = common::MakeScratchFolder("printerstatus");
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_FALSE(made.empty());
  // The new folder sits directly in TMPDIR, and its name starts with the tool's name and "-".
  EXPECT_EQ(fs::path(made).parent_path().string(), scratch.path());
  EXPECT_EQ(fs::path(made).filename().string().rfind("printerstatus-", 0), 0u) << made;
  EXPECT_TRUE(fs::is_directory(made));
  // Masking with perms::all keeps only the permission bits. They must equal owner_all (0700), with
  // no bits for group or others.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The processes of this machine (zombies aside) whose environment names
// `root` as their QZ_ROOT.
std::vector<std::string> ProcessesOfRoot(const std::string& root) {
  std::vector<std::string> found;
  const std::string wanted = "QZ_ROOT=" + root;
  std::error_code e;
  // The error_code form makes an unreadable /proc give an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/proc", e)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries are process ids. Entries such as "self" are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // environ is a list of NUL-terminated strings. A file that cannot be read, such as another
    // user's or a process that has just ended, yields nothing and is passed over.
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      // The whole entry must match, so a root of "/a/r" does not match "QZ_ROOT=/a/r2".
      if (variable == wanted) {
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        // Each hit is "pid command", and it is reported once per process however often the
        // variable appears.
        found.push_back(name + " " + command);
        break;
      }
    }
  }
  return found;
}

// A signal to printerstatus in the middle of its run (the simulated
// printer and portcourier up, a watch polling) ends every program the run
// started and removes the scratch root: the TMPDIR it was given is empty
// again. A signal it was started to ignore (nohup's SIGHUP) stays ignored:
// the polls go on until a signal it takes.
TEST(Printerstatus, ASignalEndsEveryProgramOfTheRunAndRemovesItsScratchRoot) {
  // A signal is ignored by running "trap '' N" in the shell before exec. An ignored disposition
  // stays ignored across exec, so printerstatus starts with it ignored.
  struct Case {
    int ignored;  // 0: none
    int signal;
  };
  // Each case gets a fresh base and TMPDIR, so an emptiness check cannot be satisfied by another
  // case's leftovers.
  for (const Case& c : {Case{0, SIGTERM}, Case{0, SIGINT}, Case{SIGHUP, SIGTERM}}) {
    testsupport::TempRoot base("printerstatus-signal");
    const std::string tmpdir = base.path() + "/tmpdir";
    fs::create_directory(tmpdir);
    const std::string trap = c.ignored != 0 ? "trap '' " + std::to_string(c.ignored) + "; " : "";
    // exec makes the child's pid printerstatus's own, so kill reaches printerstatus and not the
    // shell. With 100 polls the run outlives the signals sent below.
    Child run(
        "/bin/sh",
        {"-c", trap + "exec \"$0\" \"$@\"", PRINTERSTATUS_PATH, "--port", "LPT1:", "--polls", "100", "--fault", "none"},
        {{"TMPDIR", tmpdir}});
    std::string line, root;
    // The lines up to poll `n`; false at the end of the output.
    auto readUpToPoll = [&](int n) {
      const std::string wanted = "poll " + std::to_string(n) + ":";
      while (run.ReadLine(&line)) {
        // Example: "root /b/tmpdir/printerstatus-x (clock ...)" gives "/b/tmpdir/printerstatus-x".
        if (line.rfind("root ", 0) == 0) root = line.substr(5, line.find(" (clock") - 5);
        if (line.rfind(wanted, 0) == 0) return true;
      }
      return false;
    };
    ASSERT_TRUE(readUpToPoll(1)) << "signal " << c.signal << ": the last line read: " << line;
    // The scratch root is made directly in the TMPDIR this run was given.
    ASSERT_EQ(fs::path(root).parent_path().string(), tmpdir);
    // While polling, at least two processes carry this root as their QZ_ROOT.
    EXPECT_GE(ProcessesOfRoot(root).size(), 2u) << "qzprinter and portcourier run";
    if (c.ignored != 0) {
      // After the ignored signal, reaching poll 3 shows the run went on.
      kill(run.pid(), c.ignored);
      EXPECT_TRUE(readUpToPoll(3)) << "signal " << c.ignored << " is ignored: the polls go on";
    }
    kill(run.pid(), c.signal);
    // The expected code is 128 plus the signal, e.g. 143 for SIGTERM (15).
    EXPECT_EQ(run.Wait(), 128 + c.signal);
    // Once printerstatus has been waited for, no process may still carry its root.
    const std::vector<std::string> left = ProcessesOfRoot(root);
    std::string names;
    for (const std::string& one : left) names += " [" + one + "]";
    EXPECT_TRUE(left.empty()) << "signal " << c.signal << ": still running:" << names;
    // An empty TMPDIR shows the scratch root was removed along with everything in it.
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "signal " << c.signal;
  }
}

}  // namespace
