// PNG pictures: the render command's dot and ink planes and previews, and
// the user-interface layer's pictures of windows.
//
// PngWriter writes a picture row by row, so that no caller needs to hold a
// whole picture; WritePng writes one held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace common {

class PngWriter {
 public:
  enum Kind {
    kGray1,  // 1-bit gray, eight pixels a byte, most significant bit first; 1 = white
    kGray8,  // 8-bit gray
    kRgb8,   // 8-bit R, G, B
  };
  PngWriter() = default;
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Creates the file and writes the picture's header. False with a message
  // on failure.
  bool Open(const std::string& path, int width, int height, Kind kind, std::string* error);
  // The next row, in the kind's packed form.
  bool WriteRow(const uint8_t* row, std::string* error);
  // Ends the picture and closes the file; every row must have been written.
  bool Finish(std::string* error);

 private:
  void Release();
  std::string path_;
  FILE* file_ = nullptr;
  void* png_ = nullptr;   // png_structp
  void* info_ = nullptr;  // png_infop
  int rowsLeft_ = 0;
};

// Writes 8-bit gray (channels 1) or R, G, B (channels 3) rows, top row first,
// from `pixels` (width * height * channels bytes). Returns false with a
// message on failure.
bool WritePng(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels,
              std::string* error);

}  // namespace common
