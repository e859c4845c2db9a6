// PNG pictures written band by band from many threads. Each band of a
// picture is filtered and deflated on its own (BandEncoder, one per
// thread), ending on a byte boundary with a sync flush; the bands are then
// appended to the file in order (BandPng), their check values combined, so
// the file is one ordinary zlib stream that any PNG reader reads. The
// bytes do not depend on how many threads took part.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace render {

// How a picture's rows are stored.
struct PngForm {
  int bitDepth = 8;              // 1, 2, 4 or 8
  int colourType = 0;            // 0 gray, 2 R, G, B, 3 palette
  int filter = 0;                // the one row filter every row takes: 0 none, 1 sub
  int strategy = 0;              // zlib strategy (0: Z_DEFAULT_STRATEGY)
  int level = 1;                 // zlib level
  std::vector<uint8_t> palette;  // R, G, B per entry (colour type 3)
};

// One band, deflated.
struct PngSegment {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;  // of the band's filtered rows
  size_t length = 0;   // filtered bytes
};

// Filters and deflates rows; one per thread, reused band after band.
class BandEncoder {
 public:
  BandEncoder();
  ~BandEncoder();
  BandEncoder(const BandEncoder&) = delete;
  BandEncoder& operator=(const BandEncoder&) = delete;
  // Starts a band of rows of `rowBytes` packed bytes.
  void Begin(const PngForm& form, size_t rowBytes);
  // The next row of the band, packed.
  void Row(const uint8_t* row);
  // Ends the band (sync flush) and hands its bytes over.
  void End(PngSegment* out);

 private:
  void Deflate(const uint8_t* data, size_t n, int flush);
  void* stream_ = nullptr;  // z_stream
  int level_ = -100, strategy_ = -100;
  int filter_ = 0;
  size_t rowBytes_ = 0, bpp_ = 1;
  std::vector<uint8_t> line_;
  std::vector<uint8_t> out_;
  size_t used_ = 0;
  uint32_t adler_ = 1;
  size_t length_ = 0;
};

// A picture's file: its header on Open, then the bands in order, from any
// thread, then the end.
class BandPng {
 public:
  ~BandPng();
  // Takes the file open for writing at `fd` (closed by this picture, also
  // on failure); `path` names it in messages.
  bool Open(int fd, const std::string& path, int width, int height, const PngForm& form, std::string* error);
  // Band `index` (0, 1, ...): written now if every earlier band is, else
  // held until they are.
  bool Put(int index, PngSegment&& segment, std::string* error);
  // Ends the stream and closes the file; every band must have been put.
  bool Finish(int bands, std::string* error);
  const PngForm& form() const { return form_; }

 private:
  bool Chunk(const char* type, const uint8_t* data, size_t n);
  bool WriteSegment(const PngSegment& s);
  std::mutex mutex_;
  std::string path_;
  FILE* file_ = nullptr;
  PngForm form_;
  int next_ = 0;
  uint32_t adler_ = 1;
  std::map<int, PngSegment> held_;
};

}  // namespace render
