// What the status window's files share: the periods of the timers that
// more than one of them starts, the helpers for the record shown, and the
// handlers the procedure (statuswnd.cpp) hands its messages to.
//   statuscreate.cpp   the class, the creation and the destroy
//   statuscommands.cpp the menu commands
//   statustimers.cpp   the timers
//   statusclose.cpp    the close and the job-end handshake
#pragma once

#include <cstdint>

#include "platform/windowcore.h"
#include "status/shared/statcore_api.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

inline constexpr uint32_t kBlinkMs = 1500;
inline constexpr uint32_t kCloseMs = 3000;

// ---- the record shown (statuswnd.cpp) ----
bool IsCurrent(const MonitoredPort* r);
// The window title and the printer line of the record.
void FormatSelectionTexts(const MonitoredPort& r);
void ReloadLargeInkTank(MonitoredPort* r);
// The about box destroyed, the status window enabled and focused again.
void DestroyAboutBox(platform::HWND window);

// ---- creation and destroy (statuscreate.cpp) ----
platform::LRESULT OnCreate(platform::HWND window);
void OnDestroy(platform::HWND window);

// ---- menu commands (statuscommands.cpp) ----
void OnCommand(platform::HWND window, platform::WPARAM wParam, platform::LPARAM lParam);

// ---- timers (statustimers.cpp) ----
void OnCourierTimer(platform::HWND window);
void OnBlinkTimer();
void OnCloseTimer(platform::HWND window);

// ---- the close (statusclose.cpp) ----
void OnJobEndA(platform::HWND window, const QzsNamesPair* pair);
void OnJobEndB(platform::HWND window, const char* port);
void OnClose(platform::HWND window);

}  // namespace inkwatch
