// PNG pictures of what the printer would receive, written row by row so
// that no picture is ever held whole in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace render {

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

}  // namespace render
