// The ink state of a port whose model has an ink tab: which tank pictures
// show (out, low, full or no information), their captions, and the warning
// text, from the port's cartridge kinds, ink slots, ink mask, information
// flag, ink-page flag and the names of the inks that are out.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/gdi.h"
#include "status/shared/catalogue.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

// One tank of the list: its picture and the control it is drawn in.
struct TankEntry {
  uint16_t picture = 0;  // 0 ends the list; kNoTank is an entry not painted
  uint16_t control = 0;
};
inline constexpr uint16_t kNoTank = 255;
inline constexpr size_t kMaxTanks = 7;
inline constexpr size_t kInkTextMax = 255;
inline constexpr size_t kCaptionMax = 63;

struct InkState {
  std::array<TankEntry, kMaxTanks + 1> tanks{};
  std::string caption1, caption2, warning;
  // Per process in the window; kept with the state here.
  std::string outList, lowList;
  int warningFlags = 0;  // bit 0: inks out; bit 1: inks low
  int tankLayout = 0;
};

// The ink layout row of an ink-tab model, from the catalogue.
struct InkLayoutEntry {
  uint32_t nameId = 0;
  int16_t tankLayout = 0;        // 2 for layout kind 2, else 1
  int16_t shownWithoutFlag = 0;  // 0 for the models whose ink page follows the flag
  qzstatus::InkHandler handler = qzstatus::InkHandler::kNone;
};
// The row of the model (by display name); false for a model without one.
bool FindInkLayout(const char* model, InkLayoutEntry* row);

// The inks named in an ink-name list: the set of their bits and their count.
struct InkOut {
  uint32_t flags = 0;
  int count = 0;
};
// Whether the list names the ink of the uiparts name string `nameId`: the
// list framed by one character at each end, names separated by ", ", the
// name string with two trailing characters dropped.
int FindInkName(const char* list, uint16_t nameId);
InkOut ScanInkNameList(const char* list);

// The ink state of the port; false when its model has no ink layout row
// (the state is then left as it was).
bool UpdateInkState(const MonitoredPort& port, const InkOut& out, InkState* state);

// ---- the pictures (inkpics.cpp) ----

// A picture and its mask (0: none).
struct MaskedPicture {
  uint16_t picture = 0;
  uint16_t mask = 0;
};
// The mask of a tank picture (1072 to 1127); 0 for the masks themselves and
// for ids outside that range.
uint16_t TankMaskId(uint16_t picture);
// The cartridge-kind picture of a kind; none for 0, 8, 10 and kinds outside
// the table.
MaskedPicture CartridgeKindPicture(int32_t kind);
// The small ink-state picture of a slot's value (mask 1066); none for 0 and
// values outside the table.
MaskedPicture InkStatePicture(int32_t value);
// The large-tank picture of slot-0 kinds 1, 7 (by LargeInkTank bits 2 and 4)
// and 3 (by bit 1); none for other kinds. -1 counts as 0.
MaskedPicture LargeTankPicture(int32_t slot0Kind, int32_t largeInkTank);
// The warning marks and their mask.
inline constexpr uint16_t kMarkOut = 1130;
inline constexpr uint16_t kMarkLow = 1129;
inline constexpr uint16_t kMarkMask = 1131;
// The step between the two warning marks, in eighths of the font (FontUnit).
int32_t MarkStepUnits(int inkOutCount);

// Draws the whole bitmap stretched over (x, y, width, height) of the target
// with the raster operation.
void StretchBitmap(platform::HDC dc, platform::HBITMAP bitmap, int x, int y, int width, int height, uint32_t rop);
// Fills the rectangle with the button-face brush (the bitmap is not drawn).
void FillBlank(platform::HDC dc, platform::HBITMAP bitmap, int x, int y, int width, int height);
// A masked picture of inkwatch's own resources over the rectangle: the mask
// with MERGECOPY on a button-face brush, then the picture with SRCPAINT.
void DrawMasked(platform::HDC dc, MaskedPicture p, int x, int y, int width, int height);

}  // namespace inkwatch
