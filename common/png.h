// PNG pictures: the render command's ink planes and previews, and the
// user-interface layer's pictures of windows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace common {

// Writes 8-bit gray (channels 1) or R, G, B (channels 3) rows, top row first,
// from `pixels` (width * height * channels bytes). Returns false with a
// message on failure.
bool WritePng(const std::string& path, int width, int height, int channels,
              std::span<const uint8_t> pixels, std::string* error);

}  // namespace common
