/*
 * Draws every picture of the status programs into 0x00RRGGBB canvases, checks each set and writes
 * canvases out as .bmp or .ico bytes. PictureSet picks a builder by set name: InkwatchSet (printer
 * icons plus tank, cartridge, state and mark bitmaps), a one-icon set, RosterSet, or LibrarySet
 * for names ending in ".DLL". Builders draw with the clipping primitives at the top and pair each
 * masked bitmap with a mask picture through maskId. ValidateSet checks a set against itself and
 * against RequiredIds. BmpFile and IcoFile then turn canvases into bottom-up 24-bit DIB data for
 * the dibfile helpers.
 */
#include "status/data/pictures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "data/res/dibfile.h"
#include "status/data/rosterset.h"
#include "status/shared/inkpictures.h"

namespace qzpicture {

namespace {

// Colours of the pictures.
constexpr uint32_t kBody = 0xC8C8C8;
constexpr uint32_t kBodyDark = 0x787878;
constexpr uint32_t kBodyLight = 0xF0F0F0;
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kGreen = 0x20A040;
constexpr uint32_t kYellow = 0xF0C000;
constexpr uint32_t kRed = 0xD02020;

}  // namespace

// Clamps the edges to the canvas first, so a partly outside rectangle draws only its visible part,
// and a rectangle with right <= left or bottom <= top draws nothing.
void FillRect(Canvas& c, int left, int top, int right, int bottom, uint32_t colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, c.width);
  bottom = std::min(bottom, c.height);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) c.Set(x, y, colour);
  }
}

// Four one-pixel strips lying inside the rectangle's edges; for a rectangle from 8 to 24 the right
// strip is column 23, since right and bottom are exclusive.
void FrameRect(Canvas& c, int left, int top, int right, int bottom, uint32_t colour) {
  FillRect(c, left, top, right, top + 1, colour);
  FillRect(c, left, bottom - 1, right, bottom, colour);
  FillRect(c, left, top, left + 1, bottom, colour);
  FillRect(c, right - 1, top, right, bottom, colour);
}

// Tests each pixel centre against the ellipse inscribed in the box; pixels off the canvas are
// dropped by Canvas::Set, and a box of zero or negative width or height draws nothing.
void FillEllipse(Canvas& c, int left, int top, int right, int bottom, uint32_t colour) {
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  if (rx <= 0 || ry <= 0) return;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      // Offsets of the pixel centre scaled by the radii: a box from 0 to 17 gives cx = rx = 8.5,
      // so pixel 0 on the middle row has dx of about -0.94 and is inside.
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) c.Set(x, y, colour);
    }
  }
}

// Tests every canvas pixel by casting a ray rightwards from its centre and flipping inside at each
// edge crossed; fewer than three points draw nothing, and the cost is width x height x points.
void FillPolygon(Canvas& c, const std::vector<std::pair<int, int>>& points, uint32_t colour) {
  if (points.size() < 3) return;
  for (int y = 0; y < c.height; ++y) {
    const double py = y + 0.5;
    for (int x = 0; x < c.width; ++x) {
      const double px = x + 0.5;
      bool inside = false;
      // j trails i by one and starts at the last point, so the closing edge from the last point
      // back to the first is tested too.
      for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const double xi = points[i].first, yi = points[i].second;
        const double xj = points[j].first, yj = points[j].second;
        // The first test means the edge spans py, so yj != yi and the division can't divide by
        // zero; horizontal edges never count.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
      }
      if (inside) c.Set(x, y, colour);
    }
  }
}

// Bresenham stepping in every direction: err tracks the distance from the ideal line, and each
// step moves x, y or both; both end points are drawn, and points off the canvas are dropped by
// Set.
void Line(Canvas& c, int x0, int y0, int x1, int y1, uint32_t colour) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    c.Set(x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Images start black and masks white (transparent), so draw only paints opaque parts; draw runs
// once at 32 and once at 16 pixels and must scale from the canvas width.
Picture MakeIconPicture(uint16_t id, const char* what, const std::function<void(Canvas&, Canvas&)>& draw) {
  Picture p;
  p.id = id;
  p.kind = Kind::kIcon;
  p.what = what;
  p.image = Canvas(32, 32, kBlack);
  p.iconMask = Canvas(32, 32, kWhite);
  p.iconSmall = Canvas(16, 16, kBlack);
  p.iconMaskSmall = Canvas(16, 16, kWhite);
  draw(p.image, p.iconMask);
  draw(p.iconSmall, p.iconMaskSmall);
  return p;
}

namespace {

// ---- icons ----

// A printer seen from the front with a sheet coming out, and a status
// light: the program's icon and the window icons by state.
void DrawPrinterIcon(Canvas& c, Canvas& mask, uint32_t light, char mark) {
  const int s = c.width;  // 16 or 32
  // u maps a coordinate on the 32-pixel grid onto the canvas, flooring: at 16 pixels u(15) = 7 and
  // u(17) = 8, so the warning bar is one pixel wide there.
  auto u = [s](int v32) { return v32 * s / 32; };
  FillRect(mask, 0, 0, s, s, kWhite);
  // The sheet behind, the body, the tray slot.
  FillRect(c, u(8), u(2), u(24), u(14), kPaper);
  FrameRect(c, u(8), u(2), u(24), u(14), kBodyDark);
  // Sheet and body are blacked in the mask so they are opaque; the light and the mark lie inside
  // these areas and need no mask of their own.
  FillRect(mask, u(8), u(2), u(24), u(14), kBlack);
  FillRect(c, u(2), u(12), u(30), u(27), kBody);
  FrameRect(c, u(2), u(12), u(30), u(27), kBodyDark);
  FillRect(c, u(3), u(13), u(29), u(14), kBodyLight);
  FillRect(mask, u(2), u(12), u(30), u(27), kBlack);
  FillRect(c, u(6), u(22), u(26), u(24), kBodyDark);
  // The status light.
  FillEllipse(c, u(20), u(15), u(27), u(21), light);
  // Any other mark, such as ' ', leaves the sheet plain.
  if (mark == '!') {
    // A warning or error mark across the sheet.
    FillRect(c, u(15), u(4), u(17), u(10), light);
    FillRect(c, u(15), u(11), u(17), u(13), light);
  }
}

// The lambda captures by reference and runs only inside MakeIconPicture, while light and mark are
// still alive.
Picture Icon(uint16_t id, const char* what, uint32_t light, char mark) {
  return MakeIconPicture(id, what, [&](Canvas& c, Canvas& mask) { DrawPrinterIcon(c, mask, light, mark); });
}

// ---- inkwatch's ink pictures ----
// Tanks: a body with the ink at its level, the out and low states with a
// mark at the top right (red and yellow); each over a mask of the tank's
// shape (and its mark). Wide tanks are 56 x 86, narrow 34 x 86.
constexpr int kTankH = 86;
constexpr uint32_t kMarkRed = 0xE02020;
constexpr uint32_t kMarkYellow = 0xF0D000;
constexpr uint32_t kTankWall = 0x808890;

// kNone is the tank with no information: grey inside and without a mark.
enum class TankState { kOut, kLow, kFull, kNone };

// The tank's outline, a body inset 3 pixels at the sides from row 8 to kTankH - 2, plus with mark
// a 17-pixel circle at the top right. Masks and tank walls both use it, so a tank's painted area
// and its mask's black area agree.
void TankShape(Canvas& c, int w, uint32_t colour, bool mark) {
  FillRect(c, 3, 8, w - 3, kTankH - 2, colour);
  if (mark) FillEllipse(c, w - 17, 0, w, 17, colour);
}

Picture TankMask(uint16_t id, int w, bool mark, const char* what) {
  Picture p;
  p.id = id;
  p.kind = Kind::kMask;
  p.what = what;
  p.image = Canvas(w, kTankH, kWhite);
  TankShape(p.image, w, kBlack, mark);
  return p;
}

// Paints wall, empty inside, ink from a state-dependent level, then the mark; outside the outline
// the canvas stays black, as the mask check in ValidateSet needs.
Picture TankPicture(uint16_t id, int w, uint32_t ink, TankState state, const char* what) {
  Picture p;
  p.id = id;
  p.what = what;
  p.image = Canvas(w, kTankH, kBlack);
  const bool mark = state == TankState::kOut || state == TankState::kLow;
  TankShape(p.image, w, kTankWall, false);
  FillRect(p.image, 5, 10, w - 5, kTankH - 4, 0xF4F4F4);  // the empty tank
  // Ink top by state: full 14, low kTankH - 22 = 64, otherwise kTankH - 4 = 82; for out the fill
  // then runs from 82 to 82 and paints nothing, so the tank shows empty.
  const int top = state == TankState::kFull ? 14 : state == TankState::kLow ? kTankH - 22 : kTankH - 4;
  if (state != TankState::kNone) FillRect(p.image, 5, top, w - 5, kTankH - 4, ink);
  // No information paints the whole inside grey in place of ink.
  if (state == TankState::kNone) FillRect(p.image, 5, 10, w - 5, kTankH - 4, 0xB0B0B0);
  if (mark) {
    FillEllipse(p.image, w - 17, 0, w, 17, state == TankState::kOut ? kMarkRed : kMarkYellow);
    // A white bar and dot inside the mark circle.
    FillRect(p.image, w - 10, 4, w - 7, 10, kWhite);
    FillRect(p.image, w - 10, 12, w - 7, 14, kWhite);
  }
  // A mark that overlaps the tank's corner: the mask of a masked state
  // holds both.
  p.maskId = 0;
  return p;
}

// A small picture over a round mask: a shape in a colour.
Picture SmallPicture(uint16_t id, int w, int h, uint32_t colour, uint16_t mask, const char* what) {
  Picture p;
  p.id = id;
  p.what = what;
  p.image = Canvas(w, h, kBlack);
  // Inset one pixel exactly like RoundMask's ellipse, so over a round mask of the same size the
  // colour falls only where the mask is black.
  FillEllipse(p.image, 1, 1, w - 1, h - 1, colour);
  p.maskId = mask;
  return p;
}
Picture RoundMask(uint16_t id, int w, int h, const char* what) {
  Picture p;
  p.id = id;
  p.kind = Kind::kMask;
  p.what = what;
  p.image = Canvas(w, h, kWhite);
  FillEllipse(p.image, 1, 1, w - 1, h - 1, kBlack);
  return p;
}
Picture BoxPicture(uint16_t id, int w, int h, uint32_t colour, uint16_t mask, const char* what) {
  Picture p;
  p.id = id;
  p.what = what;
  p.image = Canvas(w, h, kBlack);
  // The wall starts 2 pixels in, the same inset as BoxMask's black rectangle, and the colour 5
  // pixels in: at 32 x 24 the colour covers columns 5 to 26 and rows 5 to 18.
  FillRect(p.image, 2, 2, w - 2, h - 2, kTankWall);
  FillRect(p.image, 5, 5, w - 5, h - 5, colour);
  p.maskId = mask;
  return p;
}
Picture BoxMask(uint16_t id, int w, int h, const char* what) {
  Picture p;
  p.id = id;
  p.kind = Kind::kMask;
  p.what = what;
  p.image = Canvas(w, h, kWhite);
  FillRect(p.image, 2, 2, w - 2, h - 2, kBlack);
  return p;
}

// Each colour owns six consecutive ids from its first: +0 to +2 wide out, low, full and +3 to +5
// narrow. Black runs from 1072 to 1077, gray starts at 1078, and photo yellow ends at 1119, just
// below the masks at 1120.
void AddInkPictures(std::vector<Picture>& set) {
  struct Colour {
    uint16_t first;
    uint32_t ink;
    const char* name;
  };
  const Colour kColours[] = {{1072, 0x202020, "black"},         {1078, 0x707070, "gray"},
                             {1084, 0x00A0E0, "cyan"},          {1090, 0xD0208C, "magenta"},
                             {1096, 0xF0E000, "yellow"},        {1102, 0x70C8F0, "photo cyan"},
                             {1108, 0xF090C8, "photo magenta"}, {1114, 0xF8F080, "photo yellow"}};
  const TankState kStates[] = {TankState::kOut, TankState::kLow, TankState::kFull};
  const char* kStateNames[] = {"out", "low", "full"};
  for (const Colour& c : kColours) {
    for (int i = 0; i < 6; ++i) {
      const bool wide = i < 3;
      const TankState s = kStates[i % 3];
      // what is a temporary, but TankPicture copies it into the std::string Picture::what before
      // the next iteration.
      const std::string what = std::string(c.name) + (wide ? " wide " : " narrow ") + kStateNames[i % 3];
      Picture p = TankPicture(static_cast<uint16_t>(c.first + i), wide ? 56 : 34, c.ink, s, what.c_str());
      // Replaces the 0 that TankPicture leaves; which mask each id gets is decided by
      // qzstatus::TankMaskId.
      p.maskId = qzstatus::TankMaskId(static_cast<uint16_t>(c.first + i));
      set.push_back(std::move(p));
    }
  }
  // Masks by width in out, low, full order; only out and low include the mark circle.
  set.push_back(TankMask(1120, 56, true, "mask wide out"));
  set.push_back(TankMask(1121, 56, true, "mask wide low"));
  set.push_back(TankMask(1122, 56, false, "mask wide full"));
  set.push_back(TankMask(1123, 34, true, "mask narrow out"));
  set.push_back(TankMask(1124, 34, true, "mask narrow low"));
  set.push_back(TankMask(1125, 34, false, "mask narrow full"));
  Picture wideNone = TankPicture(1126, 56, 0, TankState::kNone, "wide no information");
  // No-information tanks draw no mark, so they take the full masks, 1122 wide and 1125 narrow.
  wideNone.maskId = 1122;
  set.push_back(std::move(wideNone));
  Picture narrowNone = TankPicture(1127, 34, 0, TankState::kNone, "narrow no information");
  narrowNone.maskId = 1125;
  set.push_back(std::move(narrowNone));
  // Cartridge kinds (32 x 24) with their masks.
  set.push_back(BoxPicture(1052, 32, 24, 0xC04080, 1068, "cartridge colour"));
  set.push_back(BoxPicture(1055, 32, 24, 0x202020, 1065, "cartridge black"));
  set.push_back(BoxPicture(1056, 32, 24, 0x6060A0, 1067, "cartridge pair"));
  set.push_back(BoxMask(1065, 32, 24, "mask cartridge black"));
  set.push_back(BoxMask(1067, 32, 24, "mask cartridge pair"));
  set.push_back(BoxMask(1068, 32, 24, "mask cartridge colour"));
  // Ink states of the status page (16 x 16) over one mask.
  const struct {
    uint16_t id;
    uint32_t colour;
    const char* what;
  } kStatesSmall[] = {{1053, 0xC04080, "state colour"},     {1054, 0x202020, "state black"},
                      {1061, 0x00A0E0, "state cyan"},       {1062, 0xD0208C, "state magenta"},
                      {1063, 0xF0E000, "state yellow"},     {1064, 0x707070, "state gray"},
                      {1069, 0x70C8F0, "state photo cyan"}, {1070, 0xF090C8, "state photo magenta"}};
  // All eight state pictures share the round mask 1066.
  for (const auto& s : kStatesSmall) set.push_back(SmallPicture(s.id, 16, 16, s.colour, 1066, s.what));
  set.push_back(RoundMask(1066, 16, 16, "mask state"));
  // Large tanks (40 x 40): 1133 to 1136 by the colour parts, 1137/1138 black.
  for (int n = 0; n < 4; ++n) {
    set.push_back(BoxPicture(static_cast<uint16_t>(1133 + n), 40, 40, n == 0 ? 0xA0A0A0 : 0x40A0E0,
                             static_cast<uint16_t>(1139 + n), "large tank colour"));
    set.push_back(BoxMask(static_cast<uint16_t>(1139 + n), 40, 40, "mask large tank colour"));
  }
  set.push_back(BoxPicture(1137, 40, 40, 0xA0A0A0, 1143, "large tank black, none"));
  set.push_back(BoxPicture(1138, 40, 40, 0x202020, 1144, "large tank black"));
  set.push_back(BoxMask(1143, 40, 40, "mask large tank black, none"));
  set.push_back(BoxMask(1144, 40, 40, "mask large tank black"));
  // Warning marks (19 x 19).
  set.push_back(SmallPicture(1130, 19, 19, kMarkRed, 1131, "mark inks out"));
  set.push_back(SmallPicture(1129, 19, 19, kMarkYellow, 1131, "mark inks low"));
  set.push_back(RoundMask(1131, 19, 19, "mask marks"));
}

std::vector<Picture> InkwatchSet() {
  std::vector<Picture> set;
  // Icons first, then every ink picture; ValidateSet looks everything up by id, so order in the
  // vector doesn't matter.
  set.push_back(Icon(1051, "program icon", kGreen, ' '));
  // The window's icon by the state statcore reports.
  set.push_back(Icon(1059, "state normal", kGreen, ' '));
  set.push_back(Icon(1060, "state warning", kYellow, '!'));
  set.push_back(Icon(1057, "state error", kRed, '!'));
  AddInkPictures(set);
  return set;
}

// A picture library of the catalogue: the printer by the state statcore
// reports (2001 ready, 2002 printing, 2003 a warning, 2004 an error), the
// picture that blinks with the error one (2010), and the detail pictures
// the detail page steps through (2101 to 2104).
Canvas PrinterPicture(uint32_t light, int paper) {
  // Every printer picture is 120 x 96 on a 0xC0C0C0 background.
  Canvas c(120, 96, 0xC0C0C0);
  FillRect(c, 14, 34, 106, 78, 0x606870);       // the body
  FillRect(c, 20, 40, 100, 52, 0x404850);       // the paper slot
  // paper pushes the sheet's top down: 0 gives rows 10 to 39, 8 gives rows 18 to 39.
  FillRect(c, 36, 10 + paper, 84, 40, kWhite);  // the sheet
  FrameRect(c, 36, 10 + paper, 84, 40, kBlack);
  FillEllipse(c, 88, 60, 100, 72, light);  // the light
  FillRect(c, 24, 78, 96, 86, 0x404850);   // the feet
  return c;
}

Canvas DetailPicture(int step) {
  Canvas c(120, 96, 0xE8E8E8);
  FillRect(c, 20, 40, 100, 80, 0x606870);
  // A hand and an arrow that move with the step.
  const int x = 24 + step * 18;
  FillPolygon(c, {{x, 10}, {x + 16, 10}, {x + 8, 34}}, kRed);
  // The stem runs from the arrow's tip at row 34 into the body, whose top is row 40.
  Line(c, x + 8, 34, x + 8, 44, kRed);
  return c;
}

// The set name is unused, so every library name gets the same pictures.
std::vector<Picture> LibrarySet(const std::string&) {
  std::vector<Picture> set;
  const struct {
    uint16_t id;
    const char* what;
    uint32_t light;
    int paper;
  } kPrinters[] = {{2001, "printer ready", kGreen, 0},      {2002, "printer printing", kGreen, 8},
                   {2003, "printer warning", kYellow, 0},   {2004, "printer error", kRed, 0},
                   {2010, "printer blinking", 0xC0C0C0, 0}, {2011, "printer blinking, paper", 0xC0C0C0, 8}};
  // The blinking entries draw the light in the background grey, so it vanishes into the
  // background.
  for (const auto& p : kPrinters) {
    Picture picture;
    picture.id = p.id;
    picture.what = p.what;
    picture.image = PrinterPicture(p.light, p.paper);
    set.push_back(std::move(picture));
  }
  for (int step = 0; step < 4; ++step) {
    Picture picture;
    picture.id = static_cast<uint16_t>(2101 + step);
    picture.what = "detail step " + std::to_string(step + 1);
    picture.image = DetailPicture(step);
    set.push_back(std::move(picture));
  }
  return set;
}

// Case-sensitive, and needs at least one character before the suffix: "A.DLL" matches, ".DLL" and
// "a.dll" don't.
bool IsLibraryName(const std::string& set) { return set.size() > 4 && set.compare(set.size() - 4, 4, ".DLL") == 0; }

// The DIB rows, bottom-up, 24 bits.
void Rows24(std::vector<uint8_t>& b, const Canvas& c) {
  // DIB rows are padded to a multiple of 4 bytes: width 34 gives 102 bytes, rounded up to 104.
  const size_t stride = (static_cast<size_t>(c.width) * 3 + 3) / 4 * 4;
  // Bottom row first, as a DIB with a positive height stores it.
  for (int y = c.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < c.width; ++x) {
      const uint32_t v = c.At(x, y);
      // Bytes go out blue, green, red, the low byte of 0x00RRGGBB first.
      row[3 * x] = static_cast<uint8_t>(v);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
}

// The AND mask, 1 bit, bottom-up: a set bit where the mask is white.
void RowsMask(std::vector<uint8_t>& b, const Canvas& m) {
  // One bit per pixel with rows padded to 4 bytes, so 16 and 32 pixels both give 4-byte rows.
  const size_t stride = (static_cast<size_t>(m.width) + 31) / 32 * 4;
  for (int y = m.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < m.width; ++x) {
      // The most significant bit is the leftmost pixel; only exact white sets the bit that leaves
      // the icon transparent.
      if (m.At(x, y) == kWhite) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
}

std::vector<uint8_t> IconImage(const Canvas& c, const Canvas& mask) {
  std::vector<uint8_t> b;
  // The height is doubled because an icon image holds the colour rows followed by the AND mask
  // rows of the same width.
  dibfile::AppendInfoHeader(b, c.width, 2 * c.height, 24, 0);
  Rows24(b, c);
  RowsMask(b, mask);
  return b;
}

}  // namespace

// Exact names are tried before the library suffix; any other name yields an empty set.
std::vector<Picture> PictureSet(const std::string& set) {
  if (set == "inkwatch") return InkwatchSet();
  // portcourier's window is never shown; its class still carries the icon.
  if (set == "portcourier") return {Icon(101, "program icon", kGreen, ' ')};
  if (set == "prnroster") return RosterSet();
  if (IsLibraryName(set)) return LibrarySet(set);
  return {};
}

// Library and unknown names require nothing, so ValidateSet checks those sets only against
// themselves.
std::vector<Required> RequiredIds(const std::string& set) {
  if (set == "prnroster") return RosterRequiredIds();
  if (set == "portcourier") return {{101, 0, 0, Kind::kIcon}};
  if (set == "inkwatch") {
    std::vector<Required> r = {
        {1051, 0, 0, Kind::kIcon}, {1057, 0, 0, Kind::kIcon}, {1059, 0, 0, Kind::kIcon}, {1060, 0, 0, Kind::kIcon}};
    // The tank sets: wide 56 x 86, narrow 34 x 86, and their masks.
    for (uint16_t id = qzstatus::kFirstTankPicture; id <= qzstatus::kLastTankPicture; ++id) {
      // 1120 to 1125 are the masks; the ink tanks lie below them and the no-information tanks
      // above.
      const bool mask = id >= 1120 && id <= 1125;
      // Below 1120 the position in a colour's block of six decides: 1093 is 21 past 1072 and 21 %
      // 6 = 3, so narrow. Masks 1120 to 1122 are wide, and of 1126 and above only 1126 is.
      const bool wide = id == 1126 || (id < 1120 ? (id - 1072) % 6 < 3 : id <= 1122);
      r.push_back({id, wide ? 56 : 34, 86, mask ? Kind::kMask : Kind::kBitmap});
    }
    for (uint16_t id : {1052, 1053, 1054, 1055, 1056, 1061, 1062, 1063, 1064, 1069, 1070}) {
      r.push_back({id, 0, 0, Kind::kBitmap});
    }
    for (uint16_t id : {1065, 1066, 1067, 1068}) r.push_back({id, 0, 0, Kind::kMask});
    for (uint16_t id = 1133; id <= 1138; ++id) r.push_back({id, 0, 0, Kind::kBitmap});
    for (uint16_t id = 1139; id <= 1144; ++id) r.push_back({id, 0, 0, Kind::kMask});
    r.push_back({1129, 19, 19, Kind::kBitmap});
    r.push_back({1130, 19, 19, Kind::kBitmap});
    r.push_back({1131, 19, 19, Kind::kMask});
    return r;
  }
  return {};
}

// Three passes: per-picture checks that also build the id index, then each mask reference, then
// the ids RequiredIds demands. Every fault is collected rather than stopping at the first.
std::vector<std::string> ValidateSet(const std::string& set, const std::vector<Picture>& pictures) {
  std::vector<std::string> faults;
  std::map<uint16_t, const Picture*> byId;
  for (const Picture& p : pictures) {
    const std::string name = set + " " + std::to_string(p.id) + " (" + p.what + ")";
    // emplace keeps the first picture of a repeated id, so later checks look at that one.
    if (!byId.emplace(p.id, &p).second) faults.push_back(name + ": id given twice");
    const Canvas& c = p.image;
    // Catches a default Canvas and a pixel vector whose size doesn't match width x height.
    if (c.width <= 0 || c.height <= 0 || c.pixels.size() != static_cast<size_t>(c.width) * c.height) {
      faults.push_back(name + ": no pixels");
    }
    if (p.kind == Kind::kMask) {
      for (uint32_t v : c.pixels) {
        if (v != kBlack && v != kWhite) {
          faults.push_back(name + ": a mask must be black on white");
          break;
        }
      }
    }
    if (p.kind == Kind::kIcon && (c.width != 32 || c.height != 32 || p.iconSmall.width != 16 ||
                                  p.iconSmall.height != 16 || p.iconMask.width != 32 || p.iconMaskSmall.width != 16)) {
      faults.push_back(name + ": an icon has a 32- and a 16-pixel image with masks");
    }
  }
  for (const Picture& p : pictures) {
    if (p.maskId == 0) continue;
    const std::string name = set + " " + std::to_string(p.id) + " (" + p.what + ")";
    auto m = byId.find(p.maskId);
    // A missing id and an id naming a non-mask picture report the same fault.
    if (m == byId.end() || m->second->kind != Kind::kMask) {
      faults.push_back(name + ": its mask " + std::to_string(p.maskId) + " is missing");
      continue;
    }
    const Canvas& mask = m->second->image;
    // Sizes are compared first so the pixel loop below can index both canvases with the same i.
    if (mask.width != p.image.width || mask.height != p.image.height) {
      faults.push_back(name + ": its mask has another size");
      continue;
    }
    for (size_t i = 0; i < mask.pixels.size(); ++i) {
      // Where the mask is transparent the bitmap must be black, e.g. every tank pixel outside
      // TankShape's outline, left black by the canvas fill.
      if (mask.pixels[i] == kWhite && p.image.pixels[i] != kBlack) {
        faults.push_back(name + ": its surround is not black");
        break;
      }
    }
  }
  for (const Required& r : RequiredIds(set)) {
    auto found = byId.find(r.id);
    if (found == byId.end()) {
      faults.push_back(set + " " + std::to_string(r.id) + ": missing");
      continue;
    }
    const Picture& p = *found->second;
    if (p.kind != r.kind) faults.push_back(set + " " + std::to_string(r.id) + ": of the wrong kind");
    // A required width of 0 means any size, so only the kind is checked.
    if (r.width != 0 && (p.image.width != r.width || p.image.height != r.height)) {
      faults.push_back(set + " " + std::to_string(r.id) + ": must be " + std::to_string(r.width) + " x " +
                       std::to_string(r.height));
    }
  }
  return faults;
}

std::vector<uint8_t> BmpFile(const Canvas& c) {
  std::vector<uint8_t> dib;
  // The same bottom-up 24-bit rows that icons use, after a header with the canvas's own height.
  dibfile::AppendInfoHeader(dib, c.width, c.height, 24, 0);
  Rows24(dib, c);
  return dibfile::BmpFile(dib, 0);
}

// Packs both sizes, 16 first, each as colour rows plus AND mask from IconImage.
std::vector<uint8_t> IcoFile(const Picture& icon) {
  return dibfile::IcoFile(
      {{16, IconImage(icon.iconSmall, icon.iconMaskSmall)}, {32, IconImage(icon.image, icon.iconMask)}}, 24);
}

}  // namespace qzpicture
