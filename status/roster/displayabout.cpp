// The display window's about box: its place over the window and its
// procedure.
#include "common/text.h"
#include "platform/ui/dialog.h"
#include "status/roster/prnroster.h"

namespace roster {

using namespace platform;

// Centres the box horizontally over the client area and places it two fifths of the way down, then
// pulls it back onto the screen. The bottom limit allows for a caption's height, and the clamps to
// 0 come last so they win. For example, client 100..500 with a 200-wide box gives x 200, and
// client 50..350 with a 100-high box gives y 50+200*2/5 = 130.
POINT AboutBoxPlace(const RECT& client, int boxWidth, int boxHeight, int screenWidth, int screenHeight,
                    int captionHeight) {
  POINT p{};
  p.x = client.left + (client.right - client.left - boxWidth) / 2;
  p.y = client.top + (client.bottom - client.top - boxHeight) * 2 / 5;
  if (p.x + boxWidth > screenWidth) p.x = screenWidth - boxWidth;
  if (p.y + boxHeight > screenHeight + captionHeight) p.y = screenHeight + captionHeight - boxHeight;
  if (p.x < 0) p.x = 0;
  if (p.y < 0) p.y = 0;
  return p;
}

LRESULT AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  State& s = TheRoster();
  switch (message) {
    case WM_INITDIALOG: {
      RECT client{};
      GetClientRect(s.display, &client);
      // The client rectangle is moved into screen coordinates using its origin, because
      // SetWindowPos on a top-level dialog takes screen positions.
      POINT origin{0, 0};
      ClientToScreen(s.display, &origin);
      client.left += origin.x;
      client.right += origin.x;
      client.top += origin.y;
      client.bottom += origin.y;
      RECT box{};
      GetWindowRect(dialog, &box);
      const POINT at = AboutBoxPlace(client, box.right - box.left, box.bottom - box.top,
                                     GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN),
                                     GetSystemMetrics(SM_CYCAPTION));
      SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      // The string id is picked by s.systemKind, and any value other than 1 or 2 takes the last
      // id.
      const int text = s.systemKind == 1 ? 1376 : s.systemKind == 2 ? 1377 : 1375;
      char line[128] = {0};
      // Text longer than the 128-byte buffer is cut off.
      common::CopyBounded(line, sizeof line, UiString(text));
      SetDlgItemTextA(dialog, id::kAboutText, line);
      // The display window stays disabled while the box is open; OK or Cancel enables it again.
      EnableWindow(s.display, false);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EnableWindow(s.display, true);
        SetFocus(s.display);
        DestroyWindow(dialog);
        // Clearing the handle lets the next About command create a new box.
        s.about = nullptr;
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace roster
