// PNG pictures of what the printer would receive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Writes 8-bit gray (channels 1) or R, G, B (channels 3) rows, top row first.
// Returns false with a message on failure.
bool WritePng(const std::string& path, int width, int height, int channels,
              const std::vector<uint8_t>& pixels, std::string* error);

}  // namespace render
