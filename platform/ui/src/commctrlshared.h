// What the common controls share inside the layer. Internal to platform/ui.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/commctrl.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

// The control data of a window, made on first use.
template <typename T>
T& DataOf(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (!w->control) w->control = std::make_unique<T>();
  return static_cast<T&>(*w->control);
}

// Sends a notification with the header filled in to the control's parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header);
// The text of a tooltip or notification: a text, or a string id of a module.
std::string TextOrResource(const char* text, HINSTANCE instance);
// Copies `text` into a caller's buffer of `size` bytes (at most size - 1
// and a zero); the bytes copied.
int CopyOut(const std::string& text, char* buffer, int size);
// Height of the control's font.
int FontHeightOf(HWND hwnd);
void DrawImage(HIMAGELIST list, int index, HDC dc, int x, int y);
std::string ImageListName(HIMAGELIST list);

}  // namespace platform::ui::detail
