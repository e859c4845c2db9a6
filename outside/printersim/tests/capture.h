// A traffic log kept in memory for tests: every line, and its events
// without their ticks.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "outside/printersim/model.h"

namespace printersim {

// Collects every line the traffic log emits into a mutex-guarded list, so callers on any thread
// get a consistent snapshot.
class CapturedLog {
 public:
  TrafficLog* log() { return &log_; }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    // A line with no space makes find return npos, and npos + 1 wraps to 0, so the whole line is
    // kept.
    for (const auto& l : Lines()) events.push_back(l.substr(l.find(' ') + 1));
    return events;
  }
  bool Logged(const std::string& event) {
    auto e = Events();
    return std::find(e.begin(), e.end(), event) != e.end();
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock_);
    lines_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  // log_ is declared after lock_ and lines_, so both exist before its callback can run.
  TrafficLog log_{[this](const std::string& line) {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(line);
  }};
};

}  // namespace printersim
