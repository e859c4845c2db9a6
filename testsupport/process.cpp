/*
 * Starts a child with posix_spawn, merging the given variables over this process's environment,
 * and sends its standard output to a file or to a pipe whose read end the Child keeps. ReadLine
 * cuts that stream into lines through buffered_, Wait polls waitpid until the child is reaped, and
 * Kill, also run by the destructor, ends and reaps a live one; reaped_ keeps a status from being
 * collected twice.
 */
#include "testsupport/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

extern char** environ;

namespace testsupport {

Child::Child(const std::string& program, const std::vector<std::string>& args, const Environment& env,
             const std::string& outputFile) {
  int pipeFds[2] = {-1, -1};
  // On failure the constructor returns with pid_ still -1, so started() is false.
  if (outputFile.empty() && pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& kv : env) {
      // Matching the name with its '=' makes PATH replace "PATH=..." but not "PATHX=...".
      if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0) replaced = true;
    }
    if (!replaced) envText.push_back(entry);
  }
  for (const auto& kv : env) envText.push_back(kv.first + "=" + kv.second);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFile.empty()) {
    // The copy made by dup2 does not keep close-on-exec, so the child writes to the pipe while
    // other spawned programs inherit no end of it.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  if (outputFile.empty()) {
    // The parent's write end must close, or read never sees end of output after the child exits
    // and ReadLine waits out its whole time-out.
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
}

Child::~Child() {
  Kill();
  if (out_ >= 0) close(out_);
}

bool Child::ReadLine(std::string* line, uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      *line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
    uint32_t spent = platform::GetTickCount() - start;
    if (out_ < 0 || spent >= ms) return false;
    int r = platform::PollOnClock(out_, POLLIN, ms - spent);
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    // Zero means end of output; a last line without a newline stays in buffered_ and is never
    // returned.
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

int Child::Wait(uint32_t ms) {
  if (pid_ <= 0) return -1;
  const uint32_t start = platform::GetTickCount();
  while (!reaped_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (platform::GetTickCount() - start >= ms) return -1;
    platform::Sleep(10);
  }
  // Once reaped, later calls return this stored status without calling waitpid.
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

void Child::Kill() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  // The blocking wait reaps the child so no zombie stays, and keeps its status for a later Wait.
  waitpid(pid_, &status_, 0);
  reaped_ = true;
}

std::string CommandOutput(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int ended = pclose(pipe);
  if (status != nullptr) *status = ended;
  return out;
}

}  // namespace testsupport
