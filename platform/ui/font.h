// Fonts: CreateFont and GetTextMetrics, and the one font interface through
// which the layer measures, wraps and draws text.
//
// Callers rely on:
// - Two sources. The system font: cairo with fontconfig, every face name
//   mapped to DejaVu Sans (bold from weight 600, oblique when italic) at the
//   requested pixel height: a negative height is the character (em) height,
//   a positive one the cell height, 0 is 11 pixels; a context's default font
//   and fonts asked with height 0 are 11 pixels. The fixed-metrics font:
//   every character 6 pixels wide and 13 high (ascent 10, descent 3) at any
//   requested height, drawn as its metrics alone (a box per visible
//   character), so placement can be worked by hand.
// - The source is chosen by QZ_UI_FONT ("fixed" for the fixed-metrics font,
//   anything else the system font), read at the first use; when DejaVu Sans
//   cannot be found, the fixed-metrics font serves. hooks::UseFixedFont
//   chooses in-process.
// - Text is ANSI in the system code page; a double-byte character is one
//   character (the fixed font gives it two cells, 12 pixels). A text's
//   width is the sum of its characters' whole-pixel advances, and drawing
//   places each character at exactly that position.
// - The system font's static data (fontconfig and cairo) is released when
//   the process exits, so leak checkers see none; text drawn after that
//   uses the fixed-metrics font.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"

namespace platform {

inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr uint32_t ANSI_CHARSET = 0;
inline constexpr uint32_t DEFAULT_CHARSET = 1;
inline constexpr uint32_t SHIFTJIS_CHARSET = 128;

struct TEXTMETRICA {
  int32_t tmHeight;
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmInternalLeading;
  int32_t tmExternalLeading;
  int32_t tmAveCharWidth;
  int32_t tmMaxCharWidth;
  int32_t tmWeight;
  int32_t tmOverhang;
  int32_t tmDigitizedAspectX;
  int32_t tmDigitizedAspectY;
  char tmFirstChar;
  char tmLastChar;
  char tmDefaultChar;
  char tmBreakChar;
  uint8_t tmItalic;
  uint8_t tmUnderlined;
  uint8_t tmStruckOut;
  uint8_t tmPitchAndFamily;
  uint8_t tmCharSet;
};

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                  uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face);
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

namespace hooks {
// true: the fixed-metrics font from now on; false: the system font.
void UseFixedFont(bool fixed);
}  // namespace hooks

}  // namespace platform

namespace platform::ui {

inline constexpr int kDefaultFontPixels = 11;
inline constexpr int kFixedCharWidth = 6;
inline constexpr int kFixedCharHeight = 13;
inline constexpr int kFixedAscent = 10;

// A font resolved at its size.
class TextFace {
 public:
  virtual ~TextFace() = default;
  virtual TEXTMETRICA Metrics() const = 0;
  // Advance of one character: one byte, or a double-byte pair.
  virtual int Advance(std::string_view character) const = 0;
  // Draws `text` with its cell's top-left at (x, y) of the surface, in
  // `colour` (0x00RRGGBB), nothing outside `clip`.
  virtual void Draw(Surface& surface, const RECT& clip, int x, int y, std::string_view text, uint32_t colour) const = 0;
  virtual bool fixed() const = 0;
};

// The face of a font handle (a dead or null handle: the default font), and
// of the font selected into a context. Faces live until the process exits.
const TextFace& FaceOf(HFONT font);
const TextFace& FaceOfDC(HDC dc);

// Width of `text` in pixels (the sum of its characters' advances).
int TextWidth(const TextFace& face, std::string_view text);
// Draws `text` through the context's font with its cell's top-left at the
// logical point (x, y), in `colour`; clipped to the context.
bool DrawTextAt(HDC dc, int x, int y, std::string_view text, COLORREF colour);

}  // namespace platform::ui
