/*
 * Writes PNG files through libpng. A PngWriter is used in order: Open creates the file and writes
 * the header, WriteRow is called once for each of the height rows, and Finish writes the end and
 * closes the file. libpng errors reach OnPngError, which copies the message into the one shared
 * g_pngError buffer and jumps back to the setjmp of whichever call is running. Every failure path
 * calls Release, which frees the libpng structures and closes the file. WritePng checks a whole
 * buffer's shape and drives this sequence.
 */
#include "common/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace common {

namespace {

// libpng reports an error by calling this and then longjmp-ing back to the
// setjmp of the call in progress; the text is kept for the message.
char g_pngError[200];

// snprintf cuts longer messages to 199 characters.
void OnPngError(png_structp png, png_const_charp message) {
  std::snprintf(g_pngError, sizeof g_pngError, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped.
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

PngWriter::~PngWriter() { Release(); }

// Both members are set to null after being freed, so Release can run again from the destructor or
// a later Open.
void PngWriter::Release() {
  if (png_ != nullptr) {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    png_destroy_write_struct(&png, &info);
    png_ = info_ = nullptr;
  }
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool PngWriter::Open(const std::string& path, int width, int height, Kind kind, std::string* error) {
  Release();
  path_ = path;
  if (width <= 0 || height <= 0) {
    *error = "bad picture size for " + path;
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_ = png;
  info_ = info;
  if (png == nullptr || info == nullptr) {
    Release();
    *error = "out of memory writing " + path;
    return false;
  }
  // setjmp returns nonzero when OnPngError jumps back here. It has to be armed before any libpng
  // call in this function.
  if (setjmp(png_jmpbuf(png))) {
    Release();
    *error = "cannot write " + path + ": " + g_pngError;
    return false;
  }
  png_init_io(png, file_);
  // kGray1 is written at 1 bit per sample and the other kinds at 8. Only kRgb8 is written as RGB.
  const int depth = kind == kGray1 ? 1 : 8;
  const int type = kind == kRgb8 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // rowsLeft_ counts down in WriteRow, and Finish accepts only 0.
  rowsLeft_ = height;
  return true;
}

bool PngWriter::WriteRow(const uint8_t* row, std::string* error) {
  png_structp png = static_cast<png_structp>(png_);
  if (png == nullptr || rowsLeft_ <= 0) {
    *error = "no row left to write in " + path_;
    return false;
  }
  // Each call sets its own jump target, because the target must be a frame that is still live when
  // libpng jumps.
  if (setjmp(png_jmpbuf(png))) {
    Release();
    *error = "cannot write " + path_ + ": " + g_pngError;
    return false;
  }
  png_write_row(png, row);
  --rowsLeft_;
  return true;
}

bool PngWriter::Finish(std::string* error) {
  png_structp png = static_cast<png_structp>(png_);
  if (png == nullptr || rowsLeft_ != 0) {
    Release();
    *error = "picture " + path_ + " is incomplete";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    Release();
    *error = "cannot write " + path_ + ": " + g_pngError;
    return false;
  }
  png_write_end(png, nullptr);
  // The libpng structures are freed before fclose. fclose's result is checked separately, since
  // buffered data can fail to write at close.
  png_structp p = png;
  png_infop info = static_cast<png_infop>(info_);
  png_destroy_write_struct(&p, &info);
  png_ = info_ = nullptr;
  FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels,
              std::string* error) {
  // The buffer may be longer than width*height*channels; the extra bytes are ignored.
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      pixels.size() < static_cast<size_t>(width) * height * channels) {
    *error = "bad picture shape for " + path;
    return false;
  }
  PngWriter png;
  if (!png.Open(path, width, height, channels == 1 ? PngWriter::kGray8 : PngWriter::kRgb8, error)) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    // Rows are width*channels bytes apart. At width 10 in RGB, row y starts at byte 30y.
    if (!png.WriteRow(pixels.data() + static_cast<size_t>(y) * width * channels, error)) return false;
  }
  return png.Finish(error);
}

}  // namespace common
