/*
 * Makes private scratch folders and takes a folder at a path the user names for a tool. It marks
 * the folder with the tool's name so that a later run can empty it. TakeOwnFolder first classifies
 * the path: missing, not a folder, empty, or holding entries. It empties a folder only when MarkOf
 * finds the same tool's name, and every path that succeeds ends in WriteMark.
 */
#include "common/ownfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace common {

namespace fs = std::filesystem;

std::string MakeScratchFolder(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  path += '/';
  path.append(prefix);
  path += "-XXXXXX";
  std::vector<char> text(path.begin(), path.end());
  text.push_back('\0');
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, terminated copy of the path. It
  // makes the folder with mode 0700.
  if (mkdtemp(text.data()) == nullptr) return "";
  return text.data();
}

namespace {

// The tool named by the folder's mark, "" when it holds none (a mark that
// is not a plain file counts as none).
std::string MarkOf(const std::string& folder) {
  const std::string mark = folder + "/" + kMarkFile;
  struct stat st {};
  // lstat does not follow links, so a link placed where the mark belongs counts as no mark. Only
  // the first line is read.
  if (lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::ifstream in(mark);
  std::string line;
  std::getline(in, line);
  return line;
}

bool WriteMark(std::string_view tool, const std::string& folder, std::string* why) {
  const std::string mark = folder + "/" + kMarkFile;
  // O_NOFOLLOW refuses a link at the mark's path. O_TRUNC replaces any earlier mark text.
  const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  const std::string text = std::string(tool) + "\nThis folder was made by " + std::string(tool) +
                           ", which may empty it and make it anew.\n";
  // A short write counts as a failure.
  const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  if (!ok) *why = "cannot mark " + folder + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

bool TakeOwnFolder(std::string_view tool, const std::string& path, std::string* why) {
  const std::string name(tool);
  std::error_code error;
  struct stat st {};
  // lstat is used here so that a dangling link counts as present rather than missing. Any failure
  // other than ENOENT is reported.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *why = "cannot look at " + path + ": " + std::strerror(errno);
      return false;
    }
    // create_directories also makes any missing parents.
    fs::create_directories(path, error);
    if (error) {
      *why = "cannot make " + path + ": " + error.message();
      return false;
    }
    return WriteMark(tool, path, why);
  }
  // A link to a folder stands for that folder.
  if (!fs::is_directory(path, error)) {
    *why = path + " is not a folder: left as it is";
    return false;
  }
  std::vector<fs::path> entries;
  // The entries are collected first and removed afterwards, so the folder is not changed while it
  // is being listed. The loop stops at the first read error.
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) {
    *why = "cannot read " + path + ": " + error.message();
    return false;
  }
  // An empty folder is taken without looking for a mark.
  if (!entries.empty()) {
    const std::string maker = MarkOf(path);
    if (maker.empty()) {
      *why = path + " is not empty and " + name + " did not make it: left as it is (name a new or empty folder)";
      return false;
    }
    if (maker != name) {
      *why = path + " was made by " + maker + ", not " + name + ": left as it is";
      return false;
    }
    // A folder this tool made: its entries go (links themselves, never
    // what they lead to).
    for (const fs::path& entry : entries) {
      // The old mark is among the entries and is removed here too. It is written again at the end.
      fs::remove_all(entry, error);
      if (error) {
        *why = "cannot empty " + path + ": " + error.message();
        return false;
      }
    }
  }
  return WriteMark(tool, path, why);
}

}  // namespace common
