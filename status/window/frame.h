// The status window's frame: showing and hiding it, the job controls of
// the status page, and the notices to the language monitor of a port.
#pragma once

#include <cstdint>

#include "platform/windowcore.h"

namespace inkwatch {

// Shows the status window by the reason: 8 always; 1 and 2 while the
// option "Printing" holds; 4 hides it after a port-only start; any other
// shows a hidden window minimised. Topmost during the call, unless the
// option "AlwaysTop" keeps it so.
void ShowStatusWindow(int reason);
// Hides it and closes its dialogs (the cancel dialog with a dismissal
// notice to the current port's language monitor).
void HideStatusWindow(platform::HWND window);
// The status page's job controls for a watched or reported port.
void SetJobControlsState(int watched);
// An LmNotice to the port's "smtolm" slot: by the key the language monitor
// gave for a port the window shows, else by the name itself.
void SendLmNotice(uint16_t code, const char* port);

}  // namespace inkwatch
