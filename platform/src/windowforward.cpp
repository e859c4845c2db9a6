// The forwarding of a library copy's window calls to the program's core.
#include <dlfcn.h>

#include "platform/src/windowstate.h"
#include "platform/windowcore.h"

namespace platform {

// One window core per process, as on Windows: a library that carries its
// own copy of this layer (statcore, loaded by inkwatch) reaches the
// program's windows through the program's core. Programs export this entry
// (qz_platform's link option); a copy that finds the program's entry
// forwards the calls a library makes on windows to it.
struct ForwardedWindowCalls {
  LRESULT (*send)(HWND, UINT, WPARAM, LPARAM);
  bool (*post)(HWND, UINT, WPARAM, LPARAM);
  bool (*isWindow)(HWND);
  uint32_t (*threadProcessId)(HWND, uint32_t*);
};

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ForwardedWindowCalls* qz_platform_window_calls();

namespace platform {

using namespace windowcore;

namespace {

const ForwardedWindowCalls kOwnCalls = {&OwnSendMessage, &OwnPostMessage, &OwnIsWindow, &OwnGetWindowThreadProcessId};

// The program's core when this copy is a library's, else null.
const ForwardedWindowCalls* ProgramCore() {
  static const ForwardedWindowCalls* const core = []() -> const ForwardedWindowCalls* {
    using Entry = const ForwardedWindowCalls* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "qz_platform_window_calls"));
    if (entry == nullptr || entry == &qz_platform_window_calls) return nullptr;
    const ForwardedWindowCalls* calls = entry();
    return calls != &kOwnCalls ? calls : nullptr;
  }();
  return core;
}

}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->send(hwnd, message, wParam, lParam);
  return OwnSendMessage(hwnd, message, wParam, lParam);
}
bool PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->post(hwnd, message, wParam, lParam);
  return OwnPostMessage(hwnd, message, wParam, lParam);
}
bool IsWindow(HWND hwnd) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->isWindow(hwnd);
  return OwnIsWindow(hwnd);
}
uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->threadProcessId(hwnd, processId);
  return OwnGetWindowThreadProcessId(hwnd, processId);
}

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ForwardedWindowCalls* qz_platform_window_calls() {
  return &platform::kOwnCalls;
}
