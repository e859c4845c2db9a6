// The POSIX record locks a process holds on a file, as /proc/locks lists
// them: a test's look from outside at whether a program still holds the
// locks SQLite keeps on the registry's files while a connection is open.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// True when `pid` holds a POSIX record lock (read or write) on the file at
// `path`.
inline bool HoldsRecordLock(pid_t pid, const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    // "N: POSIX  ADVISORY  READ PID MAJ:MIN:INODE START END"; a waiter's
    // line has "->" after the number.
    std::istringstream words(line);
    std::string number, kind, mode, access, owner, file;
    if (!(words >> number >> kind)) continue;
    if (kind == "->" && !(words >> kind)) continue;
    if (kind != "POSIX" || !(words >> mode >> access >> owner >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (owner == std::to_string(pid) && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) &&
        inode == static_cast<unsigned long long>(st.st_ino)) {
      return true;
    }
  }
  return false;
}

}  // namespace testsupport
