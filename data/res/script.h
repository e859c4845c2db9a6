// The resource script of qzres: what a module's resources are, in text.
//
//   // a comment to the end of the line
//   STRINGTABLE BEGIN 1012 "Status" 1013 "Details\n" END
//   1309 MENU BEGIN
//     POPUP "&File" BEGIN MENUITEM "&Open", 100  MENUITEM SEPARATOR
//                         MENUITEM "E&xit", 101, GRAYED END
//   END
//   1037 DIALOG 0, 0, 320, 120          // x, y, width, height in pixels
//   STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU
//   CAPTION "Cancel printing"
//   FONT 8, "MS Sans Serif"
//   BEGIN
//     ICON 1059, -1, 10, 10, 32, 32
//     LTEXT "Cancel?", 1, 50, 10, 200, 20
//     DEFPUSHBUTTON "OK", 1, 60, 80, 90, 24
//     CONTROL "", 1300, "SysTabControl32", WS_TABSTOP, 0, 0, 100, 50
//   END
//   1052 BITMAP "pictures/tank.bmp"      // a .bmp file (relative to the script)
//   1053 BITMAP PROGRAM "${picgen}" "tank" "50"   // a program writing one to stdout
//   1233 ICON "app.ico"                  // an .ico file, or PROGRAM ... likewise
//
// BEGIN and END may be written { and }. Strings take \\ \" \n \r \t \xHH
// and "" for a quote, and ${NAME} for a definition given to qzres (an
// unknown name is an error). Texts are UTF-8. Styles are names of
// platform/styles.h or numbers joined by |; NOT name removes a bit from
// a control's default style. Keyword controls and their default styles (all
// with WS_CHILD | WS_VISIBLE): LTEXT, CTEXT, RTEXT (SS_LEFT, SS_CENTER,
// SS_RIGHT, with WS_GROUP), PUSHBUTTON, DEFPUSHBUTTON, CHECKBOX,
// AUTOCHECKBOX (with WS_TABSTOP), GROUPBOX, EDITTEXT (ES_LEFT, WS_BORDER,
// WS_TABSTOP) and ICON (SS_ICON); CONTROL takes its class by name. A
// dialog's style is WS_POPUP | WS_BORDER | WS_SYSMENU unless STYLE gives
// it; CAPTION adds WS_CAPTION and FONT adds DS_SETFONT.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qzres {

struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MenuNode {
  uint16_t flags = 0;  // MF_ values, MF_POPUP for popups, no MF_END
  uint16_t id = 0;
  std::string text;
  std::vector<MenuNode> items;
};

struct ControlSpec {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::string className;  // a predefined name becomes its ordinal when encoded
  std::string text;
  bool titleOrdinal = false;  // ICON: the title is the icon's resource id
  uint16_t titleId = 0;
};

struct DialogSpec {
  uint16_t id = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  bool font = false;
  uint16_t pointSize = 0;
  std::string face;
  std::string className;
  bool hasMenu = false;
  uint16_t menuId = 0;
  std::vector<ControlSpec> controls;
};

// A picture from a file or from a program's standard output.
struct PictureSpec {
  uint16_t id = 0;
  bool icon = false;
  std::string file;                  // resolved path, or empty
  std::vector<std::string> program;  // program and arguments, or empty
  int line = 0;
};

struct Script {
  std::map<uint16_t, std::string> strings;
  std::vector<std::pair<uint16_t, std::vector<MenuNode>>> menus;
  std::vector<DialogSpec> dialogs;
  std::vector<PictureSpec> pictures;
};

// Parses `text` (from `path`, which names errors and anchors relative file
// names). Throws ScriptError "path:line: what" on the first fault.
Script ParseScript(const std::string& text, const std::string& path, const std::map<std::string, std::string>& defines);

}  // namespace qzres
