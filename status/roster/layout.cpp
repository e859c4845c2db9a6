// The display window's layout values: position, size and the list's seven
// column widths, under the status programs' options key.
#include <cstring>

#include "platform/registry.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/window.h"
#include "status/roster/prnroster.h"
#include "status/shared/regpaths.h"

namespace roster {

using namespace platform;

namespace {

// The registry names of the layout's fields, in ListLayout's order; the
// spare column slot has none.
constexpr const char* kColumnValues[8] = {
    "List PrtnameSize", nullptr,           "List PortnameSize", "List StatusSize", "List CartridgeSize",
    "List InkinfoSize", "List JobcntSize", "List OtherinfoSize"};

// Creates the options key if it is absent. On failure it returns null, and ReadDword treats a null
// key as "no value", so a load falls back to its defaults.
HKEY OpenLayoutKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != 0) {
    return nullptr;
  }
  return key;
}

// *value is written only when the value exists, is REG_DWORD and is exactly 4 bytes, so callers
// preset the default before reading.
bool ReadDword(HKEY key, const char* name, int32_t* value) {
  if (key == nullptr) return false;
  uint32_t type = 0, size = 4;
  int32_t v = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&v), &size) != 0) return false;
  if (type != REG_DWORD || size != 4) return false;
  *value = v;
  return true;
}

void WriteDword(HKEY key, const char* name, int32_t value) {
  // A failed write is not reported, so the layout is then simply not stored.
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
}

// A sum of zero across all eight slots means no usable widths, and callers replace them with
// kDefaultColumns.
int32_t ColumnSum(const ListLayout& l) {
  int32_t sum = 0;
  for (int32_t w : l.columns) sum += w;
  return sum;
}

void DefaultColumns(ListLayout* l) { std::memcpy(l->columns, kDefaultColumns, sizeof l->columns); }

}  // namespace

void LoadListLayout(ListLayout* l) {
  HKEY key = OpenLayoutKey();
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  l->width = 640;
  l->height = 300;
  // The stored size is read before the centred origin is computed, so centring uses it. With a
  // 1024 x 768 screen and a stored size of 800 x 600, the default origin is (112, 84), and a
  // stored origin then overrides it.
  ReadDword(key, "List SizeX", &l->width);
  ReadDword(key, "List SizeY", &l->height);
  l->left = (screenW - l->width) / 2;
  l->top = (screenH - l->height) / 2;
  ReadDword(key, "List OrgX", &l->left);
  ReadDword(key, "List OrgY", &l->top);
  DefaultColumns(l);
  for (int i = 0; i < 8; ++i) {
    if (kColumnValues[i] != nullptr) ReadDword(key, kColumnValues[i], &l->columns[i]);
  }
  // Slot 1 has neither a registry name nor a list column, so it is forced to zero whatever the
  // defaults hold.
  l->columns[1] = 0;
  if (ColumnSum(*l) == 0) DefaultColumns(l);
  // A window off the screen (past its right or bottom edge, or wholly left
  // of or above it) opens 640 x 300, centred, with the default widths.
  if (l->left >= screenW || l->top >= screenH || l->left + l->width <= 0 || l->top + l->height <= 0) {
    l->width = 640;
    l->height = 300;
    l->left = (screenW - 640) / 2;
    l->top = (screenH - 300) / 2;
    DefaultColumns(l);
  }
  if (key != nullptr) RegCloseKey(key);
}

void SaveListLayout(ListLayout* l) {
  // An all-zero set of widths is replaced before writing, so a zero layout is never stored. If the
  // key cannot be opened, nothing is written.
  if (ColumnSum(*l) == 0) DefaultColumns(l);
  HKEY key = OpenLayoutKey();
  if (key == nullptr) return;
  WriteDword(key, "List OrgX", l->left);
  WriteDword(key, "List OrgY", l->top);
  WriteDword(key, "List SizeX", l->width);
  WriteDword(key, "List SizeY", l->height);
  for (int i = 0; i < 8; ++i) {
    if (kColumnValues[i] != nullptr) WriteDword(key, kColumnValues[i], l->columns[i]);
  }
  RegCloseKey(key);
}

void TakeWindowRect(ListLayout* l) {
  RECT r{};
  // With no display window, or a failed GetWindowRect, the layout keeps its previous position and
  // size.
  if (TheRoster().display == nullptr || !GetWindowRect(TheRoster().display, &r)) return;
  l->left = r.left;
  l->top = r.top;
  l->width = r.right - r.left;
  l->height = r.bottom - r.top;
}

void TakeColumnWidths(ListLayout* l) {
  State& s = TheRoster();
  // Widths are read only when viewStyle is 1; otherwise the previous widths stay.
  if (s.list == nullptr || s.viewStyle != 1) return;
  // Maps list column c to its layout slot, skipping slot 1. This matches kColumnSlots in the list
  // code, so saved widths return to the same columns.
  static constexpr int kSlots[7] = {0, 2, 3, 4, 5, 6, 7};
  for (int c = 0; c < 7; ++c) {
    l->columns[kSlots[c]] = static_cast<int32_t>(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, c, 0));
  }
  l->columns[1] = 0;
  if (ColumnSum(*l) == 0) DefaultColumns(l);
}

}  // namespace roster
