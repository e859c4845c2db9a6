/*
 * Builds the usage and help texts from the command families, where each Family has a word and a
 * list of Forms and each Form has a form string and a meaning. Usage::Bad shows the forms of one
 * family whose text starts with a given command, and BadCommand lists the family words. Both go
 * through UsageError, which puts kUsageHead first and the pointer to --help last, then hands the
 * text to common::cli::UsageError. HelpText lists every form of every family with its meaning
 * wrapped under it.
 */
#include "tools/qzroot/usage.h"

#include <cstddef>
#include <sstream>

#include "common/cli.h"

namespace qzroot {
namespace {

constexpr char kAbout[] =
    "qzroot: the system root's one tool: registry, mailslots, processes, windows, spooler, kernel host, USB bus\n"
    "and devices of one root, from the command line. Plain text out, one item a line; exit 0 done, 1 failed,\n"
    "2 for a command line that cannot be read.\n\n";

constexpr char kNotes[] =
    "Slot names are given in full (\\\\.\\mailslot\\...) or as the part after\n"
    "\\\\.\\mailslot\\USQZSTATUSMONITOR\\ (COMtosm, LPT1\\COMtolm). Keys use the long root names\n"
    "(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_DYN_DATA) or HKLM, HKCU, HKDD.\n\n"
    "Example:\n"
    "  export QZ_ROOT=$(mktemp -d)\n"
    "  qzroot init --from build/release/root\n"
    "  qzroot reg set 'HKCU\\Software\\Example' Greeting '\"hello\"'\n"
    "  qzroot reg export 'HKCU\\Software\\Example'\n";

// The first line of every usage text.
constexpr char kUsageHead[] = "usage: qzroot [--root DIR] COMMAND [ARGUMENTS]\n";

// `text` broken into lines of at most `width` characters after `indent`.
std::string Wrapped(const std::string& text, const std::string& indent, size_t width) {
  std::string out, line;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    // A word longer than the width still gets a line of its own, because words are never split.
    if (!line.empty() && line.size() + 1 + w.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// The usage: its first line, `body`, and where to read more.
int UsageError(const std::string& why, const std::string& body) {
  // The body comes between kUsageHead and the pointer to --help.
  const std::string usage = kUsageHead + body + "(qzroot --help tells what every command does)\n";
  return common::cli::UsageError("qzroot", why, usage);
}

}  // namespace

int Usage::Bad(const std::string& why, const std::string& forms) const {
  std::string lines;
  for (const Form& f : family_.forms) {
    // A form matches when it equals `forms` or starts with `forms` and a space. For example, "slot
    // send" picks "slot send NAME HEX", while "slot" picks both slot forms but no word that only
    // begins with "slot".
    const std::string form = f.form;
    if (form == forms || form.rfind(forms + " ", 0) == 0) lines += "       qzroot " + form + "\n";
  }
  return UsageError(why, lines);
}

int BadCommand(const std::string& why, std::span<const Family> families) {
  std::string words;
  for (const Family& f : families) words += std::string(" ") + f.word + ",";
  // The trailing comma is dropped, so at least one family must be given.
  words.pop_back();
  // Seven spaces line the text up under the command after "usage: ".
  return UsageError(why, Wrapped("COMMAND is one of" + words, "       ", 90));
}

std::string HelpText(std::span<const Family> families) {
  std::string out = kAbout;
  out += kUsageHead;
  out += "       qzroot --help | --version\n\n";
  out += "  --root DIR\n      works on the root DIR (as QZ_ROOT=DIR does)\n\n";
  out += common::cli::kRootHelp;
  out += "\nCommands:\n";
  for (const Family& family : families) {
    for (const Form& f : family.forms) {
      out += std::string("  ") + f.form + "\n";
      // Each meaning is wrapped at 94 characters with a six-space indent, under its two-space form
      // line.
      out += Wrapped(f.meaning, "      ", 94);
    }
  }
  out += "\n";
  out += kNotes;
  return out;
}

}  // namespace qzroot
