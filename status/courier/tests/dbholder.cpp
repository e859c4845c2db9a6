// Another writer of the root's database for the store tests: takes the
// write lock of DATABASE with a connection of its own, prints "holding",
// keeps it MS milliseconds of real time (the fault lasts that long, past
// the registry's busy time-out), or with "until:FILE" until FILE exists
// (at most two minutes), commits and ends.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dbholder DATABASE MS|until:FILE\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 5000);
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  if (std::strncmp(argv[2], "until:", 6) == 0) {
    for (int i = 0; i < 12000 && access(argv[2] + 6, F_OK) != 0; ++i) usleep(10000);
  } else {
    usleep(static_cast<useconds_t>(std::strtoul(argv[2], nullptr, 10)) * 1000u);
  }
  const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
