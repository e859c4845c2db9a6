#include "tools/render/outputfolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace render {

namespace {

// The temporary files of this run, for the handler of an ending signal:
// the folder's descriptor and fixed buffers of names, filled before each
// file is made, so that the handler reads no memory that is being changed.
constexpr int kMaxTemporaries = 16;
char g_temporaries[kMaxTemporaries][256];
std::atomic<int> g_temporaryCount{0};
std::atomic<int> g_folder{-1};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveTemporariesAndEnd(int signal) {
  const int dir = g_folder.load(std::memory_order_acquire);
  const int n = g_temporaryCount.load(std::memory_order_acquire);
  for (int i = 0; i < n && dir >= 0; ++i) {
    if (g_temporaries[i][0] != '\0') unlinkat(dir, g_temporaries[i], 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

std::string RandomPart() {
  uint8_t bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// A test widens the commit's window here: with QZ_RENDER_TEST_COMMIT_PAUSE=K
// the commit announces its step K (of `steps`: the renames, then the
// removals, then K = steps after the last) on standard output and waits
// until an ending signal is pending (at most a minute) before it goes on.
void TestPause(int step, int steps) {
  static const char* const chosen = std::getenv("QZ_RENDER_TEST_COMMIT_PAUSE");
  if (chosen == nullptr || std::atoi(chosen) != step) return;
  std::printf("render: commit step %d of %d\n", step, steps);
  std::fflush(stdout);
  const sigset_t ending = EndingSignals();
  for (int i = 0; i < 60000; ++i) {
    sigset_t pending;
    sigpending(&pending);
    for (int s : kEndingSignals) {
      if (sigismember(&pending, s) == 1 && sigismember(&ending, s) == 1) return;
    }
    const timespec ms{0, 1000000};
    nanosleep(&ms, nullptr);
  }
}

}  // namespace

void CatchEndingSignals() {
  for (int s : kEndingSignals) std::signal(s, RemoveTemporariesAndEnd);
}

OutputFolder::OutputFolder() : OutputFolder(RandomPart) {}

OutputFolder::OutputFolder(NameSource names) : names_(std::move(names)) {}

OutputFolder::~OutputFolder() {
  Discard();
  if (dir_ >= 0) {
    g_folder.store(-1, std::memory_order_release);
    close(dir_);
  }
}

bool OutputFolder::Open(const std::string& path, std::string* error) {
  path_ = path;
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    std::filesystem::create_directories(path, ec);
    if (ec) {
      *error = "cannot make the folder " + path + ": " + ec.message();
      return false;
    }
  }
  dir_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) {
    *error = "cannot open the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  g_folder.store(dir_, std::memory_order_release);
  return true;
}

int OutputFolder::Create(const std::string& name, std::string* error) {
  const int slot = g_temporaryCount.load(std::memory_order_relaxed);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string random = names_();
    if (random.empty()) {
      *error = "cannot draw a name for a temporary file in " + path_;
      return -1;
    }
    const std::string temporary = ".render-" + random + "-" + name + ".part";
    const bool listed = slot < kMaxTemporaries && temporary.size() < sizeof g_temporaries[0];
    if (listed) {
      std::snprintf(g_temporaries[slot], sizeof g_temporaries[slot], "%s", temporary.c_str());
      g_temporaryCount.store(slot + 1, std::memory_order_release);
    }
    // O_EXCL takes no name that exists, a link among them.
    const int fd = openat(dir_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      files_.push_back({temporary, name});
      return fd;
    }
    const int cause = errno;
    if (listed) g_temporaryCount.store(slot, std::memory_order_release);
    if (cause != EEXIST) {
      *error = "cannot create " + path_ + "/" + temporary + ": " + std::strerror(cause);
      return -1;
    }
  }
  *error = "cannot create a temporary file for " + name + " in " + path_ + ": every name drawn was taken";
  return -1;
}

bool OutputFolder::Commit(const std::vector<std::string>& ownNames, std::string* error) {
  struct stat st {};
  for (const File& f : files_) {
    if (fstatat(dir_, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      *error = "cannot name the picture " + path_ + "/" + f.name + ": a folder has that name";
      Discard();
      return false;
    }
  }
  std::vector<std::string> stale;
  for (const std::string& name : ownNames) {
    const bool written = std::any_of(files_.begin(), files_.end(), [&](const File& f) { return f.name == name; });
    if (!written && fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      stale.push_back(name);
    }
  }
  // The renames and removals with the ending signals held off: a signal
  // that comes meanwhile ends the run once the folder holds all of its
  // pictures.
  const sigset_t ending = EndingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int steps = static_cast<int>(files_.size() + stale.size());
  int step = 0;
  bool ok = true;
  while (!files_.empty()) {
    TestPause(step++, steps);
    const File& f = files_.front();
    if (renameat(dir_, f.temporary.c_str(), dir_, f.name.c_str()) != 0) {
      *error = "cannot name the picture " + path_ + "/" + f.name + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    files_.erase(files_.begin());
  }
  for (size_t i = 0; ok && i < stale.size(); ++i) {
    TestPause(step++, steps);
    if (unlinkat(dir_, stale[i].c_str(), 0) == 0) removed_.push_back(stale[i]);
  }
  if (ok) TestPause(step, steps);
  Discard();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

void OutputFolder::Discard() {
  // Removed before they are struck off the handler's list, so that a signal
  // on the way leaves none of them.
  for (const File& f : files_) {
    if (dir_ >= 0) unlinkat(dir_, f.temporary.c_str(), 0);
  }
  g_temporaryCount.store(0, std::memory_order_release);
  files_.clear();
}

}  // namespace render
