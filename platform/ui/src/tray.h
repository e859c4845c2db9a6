// The tray icons' state, shared by the layer and its presenters. Internal.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/surface.h"
#include "platform/ui/trayicon.h"

namespace platform::ui::detail {

struct TrayIcon {
  HWND owner = nullptr;
  UINT id = 0;
  UINT message = 0;
  HICON icon = nullptr;
  std::string tip;
};

std::vector<TrayIcon> TrayIcons();
// Where the screen picture shows icon `index` (16 x 16), screen coordinates.
RECT TrayIconRect(int index);
// Posts the owner its callback messages of a double click or a right click
// and puts the cursor on the icon (`at`, or the picture's place).
bool TrayClick(UINT id, bool right, const POINT* at);
void DumpTray(std::vector<std::string>& lines);
void DrawTray(Surface& screen);

}  // namespace platform::ui::detail
