/*
 * Writes PNG files whose compressed rows are made band by band on several threads and joined into
 * one zlib stream. Each thread reuses a BandEncoder: Begin, then Row for every row of its band,
 * then End, which gives a PngSegment ending in a sync flush together with the Adler-32 and length
 * of the filtered bytes. BandPng::Open writes the signature, IHDR, any PLTE and an IDAT holding
 * the zlib header. Put may be called from any thread in any order; it writes segments as IDAT
 * chunks in index order under a mutex and folds their Adler-32 values into one. Finish adds the
 * final empty deflate block, the combined check value and IEND, then closes the file.
 */
#include "bandpng.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace render {

namespace {

// PNG stores lengths, sizes and CRCs most significant byte first.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

BandEncoder::BandEncoder() {}

BandEncoder::~BandEncoder() {
  if (stream_ != nullptr) {
    z_stream* z = static_cast<z_stream*>(stream_);
    deflateEnd(z);
    delete z;
  }
}

void BandEncoder::Begin(const PngForm& form, size_t rowBytes) {
  z_stream* z = static_cast<z_stream*>(stream_);
  // The deflate state is built again only when the level or the strategy changes. Otherwise
  // deflateReset clears it for the next band and keeps its memory.
  if (z == nullptr || form.level != level_ || form.strategy != strategy_) {
    if (z != nullptr) {
      deflateEnd(z);
    } else {
      z = new z_stream{};
      stream_ = z;
    }
    *z = z_stream{};
    // Raw deflate: the zlib header and check value are the file's, written
    // once around all the bands.
    if (deflateInit2(z, form.level, Z_DEFLATED, -15, 8, form.strategy) != Z_OK) throw std::bad_alloc();
    level_ = form.level;
    strategy_ = form.strategy;
  } else {
    deflateReset(z);
  }
  filter_ = form.filter;
  rowBytes_ = rowBytes;
  const int channels = form.colourType == 2 ? 3 : 1;
  // Sub subtracts the byte one whole pixel back. Depths below a byte use 1: 8-bit RGB gives 3, and
  // 4-bit gray gives 4/8 = 0, raised to 1.
  bpp_ = std::max(1, form.bitDepth * channels / 8);
  line_.resize(rowBytes + 1);
  used_ = 0;
  // adler32 called with no data returns the starting value 1, so every band's check begins fresh.
  adler_ = adler32(0, nullptr, 0);
  length_ = 0;
}

void BandEncoder::Deflate(const uint8_t* data, size_t n, int flush) {
  z_stream* z = static_cast<z_stream*>(stream_);
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = static_cast<uInt>(n);
  do {
    // The output grows whenever fewer than 4096 + n/2 free bytes remain. It grows to the larger of
    // twice its size and used_ + 65536 + n: an empty buffer with n = 1000 becomes 66536 bytes.
    if (out_.size() - used_ < 4096 + n / 2) out_.resize(std::max<size_t>(out_.size() * 2, used_ + 65536 + n));
    z->next_out = out_.data() + used_;
    z->avail_out = static_cast<uInt>(out_.size() - used_);
    deflate(z, flush);
    used_ = out_.size() - z->avail_out;
  } while (z->avail_in != 0 || z->avail_out == 0);
}

void BandEncoder::Row(const uint8_t* row) {
  uint8_t* l = line_.data();
  l[0] = static_cast<uint8_t>(filter_);
  if (filter_ == 1) {
    // Sub: each byte less the byte of the pixel to its left.
    const size_t b = std::min(bpp_, rowBytes_);
    std::memcpy(l + 1, row, b);
    // The first bpp bytes have no left neighbour and are kept as they are. Later bytes subtract in
    // uint8_t, wrapping at 256: the RGB row 10 20 30 12 25 33 becomes 10 20 30 2 5 3.
    for (size_t i = b; i < rowBytes_; ++i) l[1 + i] = static_cast<uint8_t>(row[i] - row[i - b]);
  } else {
    std::memcpy(l + 1, row, rowBytes_);
  }
  // The check value and length cover the filter byte too, because the reader inflates filter byte
  // and row together.
  adler_ = adler32(adler_, l, static_cast<uInt>(rowBytes_ + 1));
  length_ += rowBytes_ + 1;
  Deflate(l, rowBytes_ + 1, Z_NO_FLUSH);
}

void BandEncoder::End(PngSegment* out) {
  // The sync flush ends the band on a byte boundary without a final block, so segments can be
  // placed one after another. Finish supplies the final block.
  Deflate(nullptr, 0, Z_SYNC_FLUSH);
  out->bytes.assign(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(used_));
  out->adler = adler_;
  out->length = length_;
  // Only the used count is cleared; out_ keeps its capacity for the next band.
  used_ = 0;
}

BandPng::~BandPng() {
  if (file_ != nullptr) std::fclose(file_);
}

bool BandPng::Chunk(const char* type, const uint8_t* data, size_t n) {
  uint8_t head[8];
  Put32(head, static_cast<uint32_t>(n));
  std::memcpy(head + 4, type, 4);
  // The PNG CRC covers the chunk type and data but not the length.
  uLong crc = crc32(0, head + 4, 4);
  if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
  uint8_t tail[4];
  Put32(tail, static_cast<uint32_t>(crc));
  return std::fwrite(head, 1, 8, file_) == 8 && (n == 0 || std::fwrite(data, 1, n, file_) == n) &&
         std::fwrite(tail, 1, 4, file_) == 4;
}

bool BandPng::Open(int fd, const std::string& path, int width, int height, const PngForm& form, std::string* error) {
  path_ = path;
  form_ = form;
  if (width <= 0 || height <= 0) {
    // The descriptor is closed on every failed return. After fdopen succeeds, file_ owns it and
    // the destructor closes it.
    close(fd);
    *error = "bad picture size for " + path;
    return false;
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t ihdr[13];
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = static_cast<uint8_t>(form.bitDepth);
  ihdr[9] = static_cast<uint8_t>(form.colourType);
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
  // The zlib header: deflate with a 32 KB window, fastest.
  static const uint8_t kZlibHead[2] = {0x78, 0x01};
  bool ok = std::fwrite(kSignature, 1, 8, file_) == 8 && Chunk("IHDR", ihdr, sizeof ihdr);
  // PLTE is written only for colour type 3, with the palette's bytes as given.
  if (ok && form.colourType == 3) ok = Chunk("PLTE", form.palette.data(), form.palette.size());
  // The two-byte zlib header goes in an IDAT of its own, so every band's segment can follow it
  // directly.
  ok = ok && Chunk("IDAT", kZlibHead, 2);
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool BandPng::WriteSegment(const PngSegment& s) {
  // Segments arrive here in index order, so adler32_combine extends the check value of all the
  // rows before this band by this band's check value over its length.
  adler_ = adler32_combine(adler_, s.adler, static_cast<z_off_t>(s.length));
  // An empty segment writes no chunk, but its check value and length are still combined.
  return s.bytes.empty() || Chunk("IDAT", s.bytes.data(), s.bytes.size());
}

bool BandPng::Put(int index, PngSegment&& segment, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) {
    *error = "picture " + path_ + " is not open";
    return false;
  }
  // A band that arrives early waits in held_. The loop then writes next_ and every band held after
  // it. If bands arrive as 2, 0, 1, band 2 is held, band 0 is written, and band 1 writes 1 and
  // then 2. A repeated index keeps the segment held first.
  held_.emplace(index, std::move(segment));
  for (auto it = held_.find(next_); it != held_.end(); it = held_.find(next_)) {
    if (!WriteSegment(it->second)) {
      *error = "cannot write " + path_ + ": " + std::strerror(errno);
      return false;
    }
    held_.erase(it);
    ++next_;
  }
  return true;
}

bool BandPng::Finish(int bands, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every band from 0 to bands-1 must have been written and none may still be held. Otherwise
  // nothing is written and the file stays open.
  if (file_ == nullptr || next_ != bands || !held_.empty()) {
    *error = "picture " + path_ + " is incomplete";
    return false;
  }
  // An empty last block (fixed codes), then the check value of all rows.
  uint8_t end[6] = {0x03, 0x00};
  Put32(end + 2, adler_);
  bool ok = Chunk("IDAT", end, sizeof end) && Chunk("IEND", nullptr, 0);
  // file_ is cleared before fclose so that the destructor does not close the file a second time.
  // fclose runs even when a chunk failed.
  FILE* f = file_;
  file_ = nullptr;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace render
