// Word wrap: how a multi-line text box breaks its text into lines.
//
// Callers rely on (the rule the layer's multi-line boxes use, and so
// EM_GETLINECOUNT and EM_LINEINDEX):
// - "\r\n" ends a line; the next line starts after it, so a text ending in
//   "\r\n" has an empty last line. An empty text is one empty line.
// - Otherwise a line takes as many whole words as fit in `width` pixels;
//   the blanks after its last word stay on it even past the edge, and the
//   next line starts at the next word.
// - A word wider than a line is cut after the last character that fits, and
//   a line always takes at least one character; a double-byte character is
//   never cut.
//
// EndEllipsis: a one-line text as a column or a label with an ellipsis
// shows it in `width` pixels: the text itself when it fits; else the longest
// run of its first characters (a double-byte character whole) followed by
// "..." that fits; when not even "..." fits, as many of its dots as fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/font.h"

namespace platform::ui {

struct TextLine {
  size_t start;   // byte index of the line's first character
  size_t length;  // bytes of the line, its trailing blanks included, "\r\n" excluded
};

std::vector<TextLine> WrapText(const TextFace& face, std::string_view text, int width);

std::string EndEllipsis(const TextFace& face, std::string_view text, int width);

}  // namespace platform::ui
