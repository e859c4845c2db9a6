// Image lists: icons scaled to the list's size, a null icon an empty slot;
// and what the common controls share.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/resource.h"
#include "platform/ui/src/commctrlshared.h"

namespace platform::ui::detail {

namespace {

// One slot: the colour and a mask of the list's own size, one byte per pixel.
struct Image {
  Surface colour;
  std::vector<uint8_t> mask;  // 1: transparent
};

struct ImageList {
  int width = 16, height = 16;
  std::vector<Image> images;
};

// Lists are keyed by a serial that is only ever incremented from 0, so handles start at 1, are
// never null and are never reused after a list is destroyed.
struct Lists {
  std::map<uintptr_t, ImageList> live;
  uintptr_t serial = 0;
};

Lists& TheImageLists() {
  // Allocated once and never deleted, so it remains usable while other statics are torn down.
  static auto* l = new Lists;
  return *l;
}

// Callers hold LayerLock(); the map may change under them otherwise.
ImageList* Find(HIMAGELIST list) {
  auto it = TheImageLists().live.find(reinterpret_cast<uintptr_t>(list));
  return it == TheImageLists().live.end() ? nullptr : &it->second;
}

// Starts as an all-transparent slot, which is what a null or unknown icon leaves. Otherwise
// samples the centre of each target pixel, for example a 32-pixel icon into a 16-pixel list takes
// source pixels 1, 3, ..., 31, and folds any non-zero mask byte to 1.
Image FromIcon(const ImageList& list, HICON icon) {
  Image im;
  im.colour.Resize(list.width, list.height, 0);
  im.mask.assign(static_cast<size_t>(list.width) * list.height, 1);
  IconPixels px;
  if (icon == nullptr || !GetIconPixels(icon, &px)) return im;
  const int sw = px.colour->width(), sh = px.colour->height();
  for (int y = 0; y < list.height; ++y) {
    const int sy = (2 * y + 1) * sh / (2 * list.height);
    for (int x = 0; x < list.width; ++x) {
      const int sx = (2 * x + 1) * sw / (2 * list.width);
      im.colour.row(y)[x] = px.colour->at(sx, sy);
      im.mask[static_cast<size_t>(y) * list.width + x] = px.mask[static_cast<size_t>(sy) * sw + sx] != 0 ? 1 : 0;
    }
  }
  return im;
}

}  // namespace

// Only opaque pixels are plotted, one PlotPixel each; an unknown list or an index out of range
// draws nothing.
void DrawImage(HIMAGELIST list, int index, HDC dc, int x, int y) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  ImageList* l = Find(list);
  if (l == nullptr || index < 0 || static_cast<size_t>(index) >= l->images.size()) return;
  const Image& im = l->images[index];
  for (int row = 0; row < l->height; ++row) {
    for (int col = 0; col < l->width; ++col) {
      if (im.mask[static_cast<size_t>(row) * l->width + col] == 0)
        PlotPixel(dc, x + col, y + row, im.colour.at(col, row));
    }
  }
}

// Describes a list for Dump as the image count and width, for example "3x16"; an unknown handle
// gives "none".
std::string ImageListName(HIMAGELIST list) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  ImageList* l = Find(list);
  if (l == nullptr) return "none";
  return std::to_string(l->images.size()) + "x" + std::to_string(l->width);
}

// Fills the header's sender, id and code and returns the parent's answer, or 0 when the control
// has no parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
  header->hwndFrom = control;
  header->idFrom = static_cast<uintptr_t>(GetDlgCtrlID(control));
  header->code = code;
  HWND parent = GetParent(control);
  return parent != nullptr ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

std::string TextOrResource(const char* text, HINSTANCE instance) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(text);
  if (v == 0) return {};
  // Values below 0x10000 are string resource ids, not pointers; an id without a string gives an
  // empty text.
  if (v < 0x10000) {
    auto s = LoadResourceString(instance, static_cast<uint32_t>(v));
    return s ? *s : std::string();
  }
  return text;
}

// Copies at most size-1 characters and always terminates when size is positive; "hello" into 4
// chars gives "hel" and returns 3.
int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int FontHeightOf(HWND hwnd) { return FaceOf(ControlFont(hwnd)).Metrics().tmHeight; }

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

// Sizes from 1 to 256 only; the flags and growth counts are ignored.
HIMAGELIST ImageList_Create(int width, int height, UINT, int, int) {
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  const uintptr_t serial = ++TheImageLists().serial;
  ImageList& l = TheImageLists().live[serial];
  l.width = width;
  l.height = height;
  return reinterpret_cast<HIMAGELIST>(serial);
}

bool ImageList_Destroy(HIMAGELIST list) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  return TheImageLists().live.erase(reinterpret_cast<uintptr_t>(list)) != 0;
}

// A negative index appends and returns the new index; any other index must name an existing slot
// or -1 is returned.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  ImageList* l = Find(list);
  if (l == nullptr) return -1;
  Image im = FromIcon(*l, icon);
  if (index < 0) {
    l->images.push_back(std::move(im));
    return static_cast<int>(l->images.size()) - 1;
  }
  if (static_cast<size_t>(index) >= l->images.size()) return -1;
  l->images[index] = std::move(im);
  return index;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }

int ImageList_GetImageCount(HIMAGELIST list) {
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  ImageList* l = Find(list);
  return l != nullptr ? static_cast<int>(l->images.size()) : 0;
}

bool ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
  // Checked here to report failure; DrawImage checks again under the lock. The style flags are
  // ignored.
  if (index < 0 || index >= ImageList_GetImageCount(list)) return false;
  DrawImage(list, index, dc, x, y);
  return true;
}

}  // namespace platform
