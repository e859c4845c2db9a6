/*
 * Stores a shortcut as a text file at the host path resolved from a Windows-style path. The file
 * holds a header line, then Target, Arguments and Description lines; null strings are written as
 * empty values. Reading requires the exact header as the first line. It skips lines without '='
 * and unknown keys, lets a later duplicate key win, and writes info only on success.
 */
#include "platform/shelllink.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/files.h"

namespace platform {

namespace {
constexpr char kHeader[] = "[QZ Shell Link]";
}

HRESULT CreateShellLink(const char* target, const char* shortcutPath, const char* description, const char* arguments) {
  // A null path, or one that does not resolve, fails before anything is written.
  std::optional<std::string> host = shortcutPath != nullptr ? ResolveWindowsPath(shortcutPath) : std::nullopt;
  if (!host) return E_FAIL;
  std::ostringstream text;
  text << kHeader << "\n"
       << "Target=" << (target != nullptr ? target : "") << "\n"
       << "Arguments=" << (arguments != nullptr ? arguments : "") << "\n"
       << "Description=" << (description != nullptr ? description : "") << "\n";
  const std::string bytes = text.str();
  if (!ReplaceFileWhole(*host, bytes.data(), bytes.size())) return E_FAIL;
  return S_OK;
}

bool ReadShellLink(const char* shortcutPath, ShellLinkInfo* info) {
  std::optional<std::string> host = shortcutPath != nullptr ? ResolveWindowsPath(shortcutPath) : std::nullopt;
  if (!host) return false;
  std::ifstream in(*host, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) return false;
  ShellLinkInfo read;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Target") read.target = value;
    if (key == "Arguments") read.arguments = value;
    if (key == "Description") read.description = value;
  }
  *info = read;
  return true;
}

}  // namespace platform
