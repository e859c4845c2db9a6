#include "platform/ui/textwrap.h"

#include "platform/ui/codepage.h"

namespace platform::ui {

namespace {

// Breaks [start, end) (no "\r\n" inside) into lines.
void WrapParagraph(const TextFace& face, std::string_view text, size_t start, size_t end, int width,
                   std::vector<TextLine>* lines) {
  if (start == end) {
    lines->push_back(TextLine{start, 0});
    return;
  }
  size_t pos = start;
  while (pos < end) {
    const size_t lineStart = pos;
    int used = 0;
    size_t i = pos;
    size_t nextWord = std::string_view::npos;  // where a break after blanks would go
    bool word = false;                         // a word is on the line
    while (i < end) {
      if (text[i] == ' ') {
        // Blanks hang: they stay on the line whatever the width.
        while (i < end && text[i] == ' ') used += face.Advance(text.substr(i++, 1));
        if (word) nextWord = i;
        continue;
      }
      const size_t len = AnsiCharLength(text.substr(0, end), i);
      const int advance = face.Advance(text.substr(i, len));
      if (used + advance > width && i > lineStart) break;
      used += advance;
      i += len;
      word = true;
    }
    size_t lineEnd = i;
    if (i < end && nextWord != std::string_view::npos) lineEnd = nextWord;
    lines->push_back(TextLine{lineStart, lineEnd - lineStart});
    pos = lineEnd;
  }
}

}  // namespace

std::vector<TextLine> WrapText(const TextFace& face, std::string_view text, int width) {
  std::vector<TextLine> lines;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find("\r\n", pos);
    const bool hard = end != std::string_view::npos;
    if (!hard) end = text.size();
    WrapParagraph(face, text, pos, end, width, &lines);
    if (!hard) break;
    pos = end + 2;
  }
  return lines;
}

std::string EndEllipsis(const TextFace& face, std::string_view text, int width) {
  if (TextWidth(face, text) <= width) return std::string(text);
  // The character starts, so that a cut never splits a double-byte one.
  std::vector<size_t> ends;
  for (size_t at = 0; at < text.size(); at += AnsiCharLength(text, at)) ends.push_back(at);
  for (size_t n = ends.size(); n-- > 0;) {
    std::string shown(text.substr(0, ends[n]));
    shown += "...";
    if (TextWidth(face, shown) <= width) return shown;
  }
  std::string dots = "..";
  while (!dots.empty() && TextWidth(face, dots) > width) dots.pop_back();
  return dots;
}

}  // namespace platform::ui
