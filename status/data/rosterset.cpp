// prnroster's pictures: its program and tray icons, the six severity
// pictures of the list in two image lists, the tree's pictures, the
// toolbar strips of every group combination and the menu check marks.
#include "status/data/rosterset.h"

#include <map>

#include "status/shared/rosterpictures.h"

namespace qzpicture {

namespace {

constexpr uint32_t kGreen = 0x20A040;
constexpr uint32_t kYellow = 0xF0C000;
constexpr uint32_t kRed = 0xD02020;
// kGrey is also the toolbar button face, so DrawButton's grey inner disk blends into the face.
constexpr uint32_t kGrey = 0xC0C0C0;
constexpr uint32_t kDark = 0x606060;
constexpr uint32_t kBlue = 0x2050C0;
constexpr uint32_t kPaper = 0xFFFFFF;

// kDevice and kRoot are drawn with no light in RosterSet, and only printers are drawn remote
// there.
enum class Glyph { kPrinter, kComputer, kHub, kDevice, kRoot };

// One icon image at size s (16 or 32): the glyph, a state light, and for a
// printer on another computer a small network cable below it.
void DrawGlyph(Canvas& c, Canvas& mask, Glyph glyph, uint32_t light, bool remote) {
  // s is 16 or 32; u scales coordinates given on the 32-pixel grid, flooring.
  const int s = c.width;
  auto u = [s](int v32) { return v32 * s / 32; };
  // solid paints a part and blacks the same rectangle in the mask, so everything drawn through it
  // is opaque; the frames below lie on solid parts and need no mask.
  auto solid = [&](int l, int t, int r, int b, uint32_t colour) {
    FillRect(c, u(l), u(t), u(r), u(b), colour);
    FillRect(mask, u(l), u(t), u(r), u(b), kBlack);
  };
  switch (glyph) {
    case Glyph::kPrinter:
      solid(8, 2, 24, 12, kPaper);
      FrameRect(c, u(8), u(2), u(24), u(12), kDark);
      // A remote printer's body ends at 22 instead of 26, leaving room for the cable at rows 22 to
      // 30.
      solid(2, 10, 30, remote ? 22 : 26, kGrey);
      FrameRect(c, u(2), u(10), u(30), u(remote ? 22 : 26), kDark);
      break;
    case Glyph::kComputer:
      solid(4, 4, 28, 22, kGrey);
      solid(7, 7, 25, 19, kBlue);
      solid(10, 23, 22, 28, kDark);
      break;
    case Glyph::kHub:
      solid(4, 12, 28, 22, kGrey);
      // Four ports at x = 7, 13, 19 and 25, each 3 wide; the last ends at 28, the hub's right
      // edge.
      for (int x = 7; x < 26; x += 6) solid(x, 15, x + 3, 19, kDark);
      break;
    case Glyph::kDevice:
      solid(10, 4, 22, 28, kGrey);
      FrameRect(c, u(10), u(4), u(22), u(28), kDark);
      break;
    case Glyph::kRoot:
      solid(3, 6, 29, 26, kBlue);
      solid(6, 9, 26, 23, kPaper);
      break;
  }
  // A light of 0 means no light, so pure black can't serve as a light colour.
  if (light != 0) {
    FillEllipse(c, u(19), u(13), u(27), u(21), light);
    // The light is masked on its own because its box can reach past a glyph's body, e.g. past the
    // device's right edge at 22.
    FillEllipse(mask, u(19), u(13), u(27), u(21), kBlack);
  }
  if (remote) {
    // The cable is a stem under the body and a bar across the bottom; at 16 pixels the stem runs
    // from u(15) = 7 to u(17) = 8, one pixel wide.
    solid(15, 22, 17, 28, kDark);
    solid(6, 27, 26, 30, kDark);
  }
}

// draw runs inside MakeIconPicture, so the reference captures stay valid.
Picture MakeIcon(uint16_t id, const char* what, Glyph glyph, uint32_t light, bool remote = false) {
  return MakeIconPicture(id, what, [&](Canvas& c, Canvas& mask) { DrawGlyph(c, mask, glyph, light, remote); });
}

// One 16 x 15 toolbar image at x in the strip, on the button face.
void DrawButton(Canvas& c, int x, int command) {
  // box shifts every rectangle by x, the image's left edge in the strip; rows are absolute within
  // the 15-row strip.
  auto box = [&](int l, int t, int r, int b, uint32_t colour) { FillRect(c, x + l, t, x + r, b, colour); };
  // Commands without a case leave their slot as plain button face.
  switch (command) {
    case 1441:  // open the status window: a printer with a light
      box(4, 1, 12, 6, kPaper);
      box(1, 5, 15, 12, kDark);
      box(10, 7, 13, 10, kGreen);
      break;
    case 1444:  // large icons
      box(2, 2, 14, 13, kBlue);
      break;
    case 1445:  // small icons
      box(1, 2, 7, 7, kBlue);
      box(9, 2, 15, 7, kBlue);
      box(1, 9, 7, 14, kBlue);
      box(9, 9, 15, 14, kBlue);
      break;
    case 1446:  // list
      for (int y = 2; y < 14; y += 4) box(1, y, 15, y + 2, kBlue);
      break;
    case 1447:  // details
      for (int y = 2; y < 14; y += 3) {
        box(1, y, 4, y + 2, kBlue);
        box(5, y, 15, y + 2, kDark);
      }
      break;
    case 1448:  // refresh: a ring
      // A green disk with a smaller face-grey disk over it makes the ring.
      FillEllipse(c, x + 2, 1, x + 14, 13, kGreen);
      FillEllipse(c, x + 5, 4, x + 11, 10, kGrey);
      break;
    case 1450:  // about: an "i"
      box(7, 2, 9, 4, kBlue);
      box(7, 6, 9, 13, kBlue);
      break;
    case 1449:  // help: a "?"
      box(5, 2, 11, 4, kBlue);
      box(9, 4, 11, 8, kBlue);
      box(7, 7, 9, 10, kBlue);
      box(7, 11, 9, 13, kBlue);
      break;
    default: break;
  }
}

Picture Strip(uint16_t id, const char* what, const std::vector<int>& commands) {
  Picture p;
  p.id = id;
  p.what = what;
  // Slots are 16 pixels wide, one per command, so 5 commands give an 80 x 15 strip, the size
  // RosterRequiredIds computes from the same table.
  p.image = Canvas(static_cast<int>(commands.size()) * 16, 15, kGrey);
  for (size_t i = 0; i < commands.size(); ++i) DrawButton(p.image, static_cast<int>(i) * 16, commands[i]);
  return p;
}

Picture CheckMark(uint16_t id, const char* what, bool marked) {
  Picture p;
  p.id = id;
  p.what = what;
  p.image = Canvas(kCheckMarkSize, kCheckMarkSize, kPaper);
  // A 7-pixel dot covering 3 to 9 on the white 13 x 13 square; the unmarked picture stays plain
  // white.
  if (marked) FillEllipse(p.image, 3, 3, 10, 10, kBlack);
  return p;
}

}  // namespace

std::vector<Picture> RosterSet() {
  std::vector<Picture> set;
  // Ids 1233 to 1251 are all icons except 1243, which is never drawn; RosterRequiredIds requires
  // the same ids.
  set.push_back(MakeIcon(1233, "program icon", Glyph::kPrinter, kGreen));
  // The list's severity pictures, large and small, local and remote.
  set.push_back(MakeIcon(1234, "large error", Glyph::kPrinter, kRed));
  set.push_back(MakeIcon(1235, "large error remote", Glyph::kPrinter, kRed, true));
  set.push_back(MakeIcon(1236, "large warning", Glyph::kPrinter, kYellow));
  set.push_back(MakeIcon(1237, "large warning remote", Glyph::kPrinter, kYellow, true));
  set.push_back(MakeIcon(1238, "large normal", Glyph::kPrinter, kGreen));
  set.push_back(MakeIcon(1239, "large normal remote", Glyph::kPrinter, kGreen, true));
  // The tray's state pictures.
  set.push_back(MakeIcon(1240, "tray warning", Glyph::kPrinter, kYellow));
  set.push_back(MakeIcon(1241, "tray error", Glyph::kPrinter, kRed));
  set.push_back(MakeIcon(1242, "tray normal", Glyph::kPrinter, kGreen));
  set.push_back(MakeIcon(1244, "tree device", Glyph::kDevice, 0));
  set.push_back(MakeIcon(1245, "small error", Glyph::kPrinter, kRed));
  set.push_back(MakeIcon(1246, "small error remote", Glyph::kPrinter, kRed, true));
  set.push_back(MakeIcon(1247, "small warning", Glyph::kPrinter, kYellow));
  set.push_back(MakeIcon(1248, "small warning remote", Glyph::kPrinter, kYellow, true));
  set.push_back(MakeIcon(1249, "small normal", Glyph::kPrinter, kGreen));
  set.push_back(MakeIcon(1250, "small normal remote", Glyph::kPrinter, kGreen, true));
  set.push_back(MakeIcon(1251, "tree root", Glyph::kRoot, 0));
  // One strip per entry of the shared toolbar table, stored under that entry's bitmap id.
  for (const qzstatus::RosterStrip& s : qzstatus::RosterToolbarStrips()) {
    set.push_back(Strip(s.bitmap, "toolbar strip", s.commands));
  }
  set.push_back(CheckMark(1258, "check mark, marked", true));
  set.push_back(CheckMark(1259, "check mark, not marked", false));
  return set;
}

std::vector<Required> RosterRequiredIds() {
  std::vector<Required> ids;
  for (uint16_t id = 1233; id <= 1251; ++id) {
    // 18 icons of any size, 1243 excluded.
    if (id != 1243) ids.push_back({id, 0, 0, Kind::kIcon});
  }
  for (const qzstatus::RosterStrip& s : qzstatus::RosterToolbarStrips()) {
    // Each strip's required width follows from its command count, the same formula Strip draws
    // with.
    ids.push_back({s.bitmap, static_cast<int>(s.commands.size()) * 16, 15, Kind::kBitmap});
  }
  ids.push_back({1258, kCheckMarkSize, kCheckMarkSize, Kind::kBitmap});
  ids.push_back({1259, kCheckMarkSize, kCheckMarkSize, Kind::kBitmap});
  return ids;
}

}  // namespace qzpicture
