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

// One reading of /proc/locks: true when it lists a lock of `pid` on the
// file `st` describes.
inline bool ListsRecordLock(pid_t pid, const struct stat& st) {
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

// True when `pid` holds a POSIX record lock (read or write) on the file at
// `path`. The kernel lists the locks of the whole machine a page at a time,
// and a lock that another process takes or drops between two pages can
// move an entry past the reader, so one reading may miss a lock that is
// held all along: a held lock is looked for in several readings (the locks
// asked about do not come and go while the test asks).
inline bool HoldsRecordLock(pid_t pid, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  for (int reading = 0; reading < 50; ++reading) {
    if (ListsRecordLock(pid, st)) return true;
  }
  return false;
}

}  // namespace testsupport
