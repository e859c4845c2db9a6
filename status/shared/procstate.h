// A status program's process state: one object for the process, made at
// first use and made anew by its tests between cases.
#pragma once

#include <memory>

namespace qzstatus {

template <class State>
class ProcessState {
 public:
  static State& Get() { return *Slot(); }
  static void Reset() { Slot() = std::make_unique<State>(); }

 private:
  static std::unique_ptr<State>& Slot() {
    static std::unique_ptr<State> state = std::make_unique<State>();
    return state;
  }
};

}  // namespace qzstatus
