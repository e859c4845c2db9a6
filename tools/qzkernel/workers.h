// The kernel host's pool of worker threads: everything that reaches into
// the kernel runs here, never in the device host's I/O thread. Jobs run in
// the order posted, on kWorkers threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace qzkernel {

inline constexpr int kWorkers = 4;

class Workers {
 public:
  void Start() {
    for (int i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { Run(); });
  }
  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }
  // Waits until every job posted so far (and those they post) has run.
  void Drain() {
    std::unique_lock<std::mutex> lock(lock_);
    platform::WaitOnClock(lock, changed_, platform::INFINITE, [&] { return jobs_.empty() && busy_ == 0; });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      changed_.notify_all();
    }
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      platform::WaitOnClock(lock, changed_, platform::INFINITE, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      job();
      lock.lock();
      --busy_;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  bool stopping_ = false;
};

}  // namespace qzkernel
