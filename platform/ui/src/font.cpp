/*
 * Turns font handles into a text face that measures and draws ANSI text on surfaces. Resolve picks
 * one of two sources once per process. One is a built-in fixed face that draws each visible
 * character as a box outline. The other is DejaVu Sans, found through fontconfig, rendered with
 * cairo and cached per em size, weight and slant. FaceOf reads the font object's height, weight
 * and italic flag under the table lock and then resolves them. The fixed face stands in whenever
 * the system font cannot be had, including after the exit handler has released the cache.
 */
#include "platform/ui/font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/ui/codepage.h"
#include "platform/ui/dc.h"
#include "platform/ui/src/drawingobjects.h"

namespace platform::ui {

namespace {

uint8_t CharSetOfCodePage() { return GetACP() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET; }

// What both sources share: 96 dots per inch, the characters 0x20 to 0xFF.
TEXTMETRICA BaseMetrics() {
  TEXTMETRICA m;
  std::memset(&m, 0, sizeof m);
  m.tmWeight = FW_NORMAL;
  m.tmDigitizedAspectX = 96;
  m.tmDigitizedAspectY = 96;
  m.tmFirstChar = ' ';
  m.tmLastChar = static_cast<char>(0xFF);
  m.tmDefaultChar = '?';
  m.tmBreakChar = ' ';
  return m;
}

// ---- The fixed-metrics font ------------------------------------------------

class FixedFace final : public TextFace {
 public:
  FixedFace() : m_(BaseMetrics()) {
    m_.tmHeight = kFixedCharHeight;
    m_.tmAscent = kFixedAscent;
    m_.tmDescent = kFixedCharHeight - kFixedAscent;
    m_.tmAveCharWidth = kFixedCharWidth;
    m_.tmMaxCharWidth = kFixedCharWidth;
    m_.tmPitchAndFamily = 0x30;  // modern family; fixed pitch (the pitch bit clear)
  }
  TEXTMETRICA Metrics() const override {
    TEXTMETRICA m = m_;
    m.tmCharSet = CharSetOfCodePage();
    return m;
  }
  // Every byte of a character takes a cell, so a two-byte character is twice as wide.
  int Advance(std::string_view ch) const override { return kFixedCharWidth * static_cast<int>(ch.size()); }
  // Each visible character is the outline of a box inside its cell, rows 2
  // to 9 (under the ascent), one pixel in from either side.
  void Draw(Surface& s, const RECT& clip, int x, int y, std::string_view text, uint32_t colour) const override {
    RECT area;
    const RECT bounds = s.bounds();
    if (!IntersectRect(&area, &clip, &bounds)) return;
    size_t at = 0;
    while (at < text.size()) {
      const size_t len = AnsiCharLength(text, at);
      const int w = Advance(text.substr(at, len));
      // Spaces and control bytes only advance. A character whose first byte is above space draws
      // one box across its whole width.
      if (static_cast<uint8_t>(text[at]) > ' ') {
        // For a cell at x=10 and width w, the box spans columns 11 to 8+w and rows y+2 to
        // y+kFixedAscent-1. Only the border pixels of that area are set.
        const int l = x + 1, r = x + w - 1, t = y + 2, b = y + kFixedAscent;
        for (int py = t; py < b; ++py) {
          if (py < area.top || py >= area.bottom) continue;
          for (int px = l; px < r; ++px) {
            if (px < area.left || px >= area.right) continue;
            if (py == t || py == b - 1 || px == l || px == r - 1) s.row(py)[px] = colour;
          }
        }
      }
      x += w;
      at += len;
    }
  }
  bool fixed() const override { return true; }

 private:
  TEXTMETRICA m_;
};

const FixedFace& Fixed() {
  static const FixedFace* face = new FixedFace;  // never destroyed: serves after exit begins
  return *face;
}

// ---- The system font (cairo, fontconfig) ----------------------------------

constexpr int kMaxEm = 512;

struct FaceKey {
  int em;
  bool bold;
  bool italic;
  bool operator<(const FaceKey& o) const { return std::tie(em, bold, italic) < std::tie(o.em, o.bold, o.italic); }
};

class SystemFace final : public TextFace {
 public:
  SystemFace(cairo_font_face_t* face, const FaceKey& key, cairo_scaled_font_t* font)
      : face_(face), font_(font), m_(BaseMetrics()) {
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(font_, &fe);
    m_.tmAscent = static_cast<int32_t>(std::ceil(fe.ascent));
    m_.tmDescent = static_cast<int32_t>(std::ceil(fe.descent));
    m_.tmHeight = m_.tmAscent + m_.tmDescent;
    // Internal leading is the amount by which the cell exceeds the em. An em of 16 with ascent 15
    // and descent 4 gives a height of 19 and a leading of 3.
    m_.tmInternalLeading = m_.tmHeight > key.em ? m_.tmHeight - key.em : 0;
    m_.tmMaxCharWidth = static_cast<int32_t>(std::lround(fe.max_x_advance));
    m_.tmWeight = key.bold ? FW_BOLD : FW_NORMAL;
    m_.tmItalic = key.italic ? 1 : 0;
    m_.tmPitchAndFamily = 0x27;  // swiss family, TrueType, vector, variable pitch
    // Every single-byte value is measured once here, so Advance and Draw need no cairo call for
    // one-byte characters. A byte that yields no glyph gets glyph 0 and advance 0.
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      Measure(std::string_view(&c, 1), &glyph_[b], &advance_[b]);
    }
    m_.tmAveCharWidth = advance_[static_cast<uint8_t>('x')];
  }
  ~SystemFace() override {
    cairo_scaled_font_destroy(font_);
    cairo_font_face_destroy(face_);
  }
  TEXTMETRICA Metrics() const override {
    TEXTMETRICA m = m_;
    m.tmCharSet = CharSetOfCodePage();
    return m;
  }
  int Advance(std::string_view ch) const override {
    if (ch.size() == 1) return advance_[static_cast<uint8_t>(ch[0])];
    unsigned long glyph;
    int advance;
    Measure(ch, &glyph, &advance);
    return advance;
  }
  void Draw(Surface& s, const RECT& clip, int x, int y, std::string_view text, uint32_t colour) const override {
    RECT area;
    const RECT bounds = s.bounds();
    if (text.empty() || !IntersectRect(&area, &clip, &bounds)) return;
    std::vector<cairo_glyph_t> glyphs;
    const double baseline = y + m_.tmAscent;
    size_t at = 0;
    while (at < text.size()) {
      const size_t len = AnsiCharLength(text, at);
      unsigned long glyph;
      int advance;
      if (len == 1) {
        glyph = glyph_[static_cast<uint8_t>(text[at])];
        advance = advance_[static_cast<uint8_t>(text[at])];
      } else {
        Measure(text.substr(at, len), &glyph, &advance);
      }
      glyphs.push_back(cairo_glyph_t{glyph, static_cast<double>(x), baseline});
      x += advance;
      at += len;
    }
    // Cairo draws straight into the surface's pixels, which are taken as 32-bit xRGB with a stride
    // of width times four.
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(s.data()), CAIRO_FORMAT_RGB24, s.width(), s.height(), s.width() * 4);
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
    cairo_set_scaled_font(cr, font_);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_destroy(cr);
    // Flushing the surface makes the drawing land in surface memory before it is read back below.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    // cairo may set the unused top byte; surfaces keep it 0. Glyphs stay
    // within a cell height of the text's box.
    const int reach = m_.tmHeight;
    // Only a box around the drawn run is scanned, grown by one cell height each way and cut to the
    // clip area. For text at y=100 with a cell of 19, that is rows 81 to 137.
    const RECT box{static_cast<int>(glyphs.front().x) - reach, y - reach, x + reach, y + 2 * reach};
    RECT drawn;
    if (IntersectRect(&drawn, &box, &area)) {
      for (int py = drawn.top; py < drawn.bottom; ++py) {
        uint32_t* row = s.row(py);
        for (int px = drawn.left; px < drawn.right; ++px) row[px] &= 0x00FFFFFFu;
      }
    }
  }
  bool fixed() const override { return false; }

 private:
  // The first glyph of one character and its whole-pixel advance.
  void Measure(std::string_view ch, unsigned long* glyph, int* advance) const {
    // Cairo maps text in UTF-8, so the ANSI bytes are converted first. When cairo fails or returns
    // no glyph, the result stays glyph 0 with advance 0.
    const std::string utf8 = Utf8FromAnsi(ch);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    *glyph = 0;
    *advance = 0;
    if (cairo_scaled_font_text_to_glyphs(font_, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
      return;
    }
    if (count > 0) {
      *glyph = glyphs[0].index;
      cairo_text_extents_t te;
      cairo_scaled_font_glyph_extents(font_, glyphs, 1, &te);
      *advance = static_cast<int>(std::lround(te.x_advance));
    }
    cairo_glyph_free(glyphs);
  }

  cairo_font_face_t* face_;
  cairo_scaled_font_t* font_;
  TEXTMETRICA m_;
  unsigned long glyph_[256];
  int advance_[256];
};

// 0: not chosen yet, 1: fixed, 2: system.
std::atomic<int> g_source{0};

// The first call reads QZ_UI_FONT: "fixed" selects the fixed face and anything else selects the
// system font. The compare-exchange makes every thread agree on whichever value was stored first,
// whether by another caller or by hooks::UseFixedFont.
bool FixedChosen() {
  int s = g_source.load(std::memory_order_acquire);
  if (s == 0) {
    const char* v = std::getenv("QZ_UI_FONT");
    s = (v != nullptr && std::strcmp(v, "fixed") == 0) ? 1 : 2;
    int expected = 0;
    if (!g_source.compare_exchange_strong(expected, s)) s = expected;
  }
  return s == 1;
}

struct SystemFonts {
  std::mutex lock;
  bool closed = false;                                   // released at exit
  bool registered = false;                               // the release is registered
  std::map<FaceKey, std::unique_ptr<SystemFace>> faces;  // null: not available
  double cellPerEm = 0;                                  // (ascent + descent) / em, for cell heights
};

SystemFonts& Fonts() {
  static SystemFonts* fonts = new SystemFonts;  // outlives the release at exit
  return *fonts;
}

// Releases every face and the static data of cairo and fontconfig.
void ReleaseSystemFonts() {
  SystemFonts& f = Fonts();
  std::lock_guard<std::mutex> guard(f.lock);
  // Closing first makes later lookups return null instead of building faces after cairo and
  // fontconfig have been shut down.
  f.closed = true;
  f.faces.clear();
  cairo_debug_reset_static_data();
  FcFini();
}

// DejaVu Sans through fontconfig; null when fontconfig finds another family.
cairo_font_face_t* OpenDejaVu(bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  // Configuration and default substitution fill in the pattern before matching, as FcFontMatch
  // expects.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  FcChar8* family = nullptr;
  cairo_font_face_t* face = nullptr;
  // Fontconfig returns its best match even when the family is missing, so the family name is
  // compared to reject substitutes.
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") == 0) {
    face = cairo_ft_font_face_create_for_pattern(match);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      face = nullptr;
    }
  }
  FcPatternDestroy(match);
  return face;
}

cairo_scaled_font_t* Scaled(cairo_font_face_t* face, double size, bool hinted) {
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, size, size);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Drawing faces use hinted metrics, which round the extents to whole pixels. CellPerEm turns
  // hinting off to get an exact ratio.
  cairo_font_options_set_hint_metrics(options, hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* font = cairo_scaled_font_create(face, &fm, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(font);
    return nullptr;
  }
  return font;
}

// The face for a key, made on first use; null when DejaVu Sans is missing.
const SystemFace* SystemFaceFor(const FaceKey& key) {
  SystemFonts& f = Fonts();
  std::lock_guard<std::mutex> guard(f.lock);
  if (f.closed) return nullptr;
  if (!f.registered) {
    f.registered = true;
    std::atexit(ReleaseSystemFonts);
  }
  auto it = f.faces.find(key);
  if (it != f.faces.end()) return it->second.get();
  std::unique_ptr<SystemFace> made;
  // A failed open is cached as a null entry too, so a missing font is looked for only once per
  // key.
  if (cairo_font_face_t* face = OpenDejaVu(key.bold, key.italic)) {
    if (cairo_scaled_font_t* font = Scaled(face, key.em, true)) {
      made = std::make_unique<SystemFace>(face, key, font);
    } else {
      // Creating the scaled font failed, so the face is released here. On success, SystemFace owns
      // both the face and the scaled font.
      cairo_font_face_destroy(face);
    }
  }
  return f.faces.emplace(key, std::move(made)).first->second.get();
}

// Ascent plus descent per em pixel of DejaVu Sans, unhinted; 0 when missing.
double CellPerEm() {
  SystemFonts& f = Fonts();
  {
    std::lock_guard<std::mutex> guard(f.lock);
    // Zero is not kept as final: while DejaVu Sans is missing, each call tries to open it again.
    if (f.cellPerEm > 0 || f.closed) return f.cellPerEm;
  }
  double ratio = 0;
  if (cairo_font_face_t* face = OpenDejaVu(false, false)) {
    if (cairo_scaled_font_t* font = Scaled(face, 1000, false)) {
      cairo_font_extents_t fe;
      cairo_scaled_font_extents(font, &fe);
      // Sizing at 1000 units keeps rounding out of the ratio: for example, ascent 900 plus descent
      // 250 gives 1.15.
      ratio = (fe.ascent + fe.descent) / 1000;
      cairo_scaled_font_destroy(font);
    }
    cairo_font_face_destroy(face);
  }
  std::lock_guard<std::mutex> guard(f.lock);
  f.cellPerEm = ratio;
  return ratio;
}

const TextFace& Resolve(int height, int weight, bool italic) {
  if (FixedChosen()) return Fixed();
  int em;
  // A negative height asks for the em size directly, 0 asks for the default, and a positive height
  // asks for the whole cell. With a ratio of 1.15, height 23 gives an em of 20. Without the system
  // font there is no ratio, and the fixed face is used.
  if (height < 0) {
    em = -height;
  } else if (height == 0) {
    em = kDefaultFontPixels;
  } else {
    const double ratio = CellPerEm();
    if (ratio <= 0) return Fixed();
    em = static_cast<int>(std::lround(height / ratio));
  }
  // Clamping the em to 1..kMaxEm bounds how many faces can be cached for each weight and slant.
  em = em < 1 ? 1 : (em > kMaxEm ? kMaxEm : em);
  // Weights of 600 and above count as bold; all others count as normal.
  const SystemFace* face = SystemFaceFor(FaceKey{em, weight >= 600, italic});
  if (face == nullptr) return Fixed();
  return *face;
}

}  // namespace

const TextFace& FaceOf(HFONT font) {
  int height = 0, weight = FW_NORMAL;
  bool italic = false;
  {
    std::lock_guard<std::mutex> guard(detail::TableLock());
    // An unknown or deleted handle leaves the defaults in place, which gives the default-size
    // normal face.
    if (auto* f = static_cast<detail::Font*>(detail::FindLocked(font, detail::Kind::Font))) {
      height = f->height;
      weight = f->weight;
      italic = f->italic;
    }
  }
  return Resolve(height, weight, italic);
}

const TextFace& FaceOfDC(HDC dc) { return FaceOf(CurrentFont(dc)); }

// Sums the advances while stepping by whole ANSI characters, so each multi-byte character is
// measured as one.
int TextWidth(const TextFace& face, std::string_view text) {
  int width = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t len = AnsiCharLength(text, at);
    width += face.Advance(text.substr(at, len));
    at += len;
  }
  return width;
}

bool DrawTextAt(HDC dc, int x, int y, std::string_view text, COLORREF colour) {
  DcView view;
  if (!GetDcView(dc, &view)) return false;
  // The context's origin shifts the logical coordinates into surface coordinates, and drawing is
  // cut to the context's clip.
  FaceOfDC(dc).Draw(*view.surface, view.clip, x + view.origin.x, y + view.origin.y, text, PixelFromColorRef(colour));
  return true;
}

}  // namespace platform::ui

namespace platform {

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                  uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face) {
  // Widths, angles, underlining, precision, quality and the face name do not
  // change the font: every face is the system font at the asked height.
  (void)width, (void)escapement, (void)orientation, (void)underline, (void)strikeOut;
  (void)charSet, (void)outPrecision, (void)clipPrecision, (void)quality, (void)pitchAndFamily;
  (void)face;
  GetStockObject(SYSTEM_FONT);  // the table's stock objects first
  auto f = std::make_unique<ui::detail::Font>();
  f->height = height;
  f->weight = weight == 0 ? FW_NORMAL : weight;
  f->italic = italic != 0;
  return static_cast<HFONT>(ui::detail::Add(std::move(f)));
}

bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  // Fails when metrics is null or the context has no font.
  if (metrics == nullptr || ui::CurrentFont(dc) == nullptr) return false;
  *metrics = ui::FaceOfDC(dc).Metrics();
  return true;
}

namespace hooks {
// Overrides the chosen source. If called before first use it takes precedence over QZ_UI_FONT; if
// called later, every following resolve uses the new source.
void UseFixedFont(bool fixed) { ui::g_source.store(fixed ? 1 : 2, std::memory_order_release); }
}  // namespace hooks

}  // namespace platform
