#include "tools/render/runlength.h"

#include <algorithm>

#include "common/text.h"

namespace render {

namespace {

// The stream's bytes, read ahead a block at a time, with the offset reached.
class Cursor {
 public:
  Cursor(std::istream& in, uint64_t length) : in_(in), left_(length) {}

  uint64_t offset() const { return offset_; }
  uint64_t left() const { return left_; }

  bool Take(uint8_t* b) {
    if (left_ == 0 || !Fill()) return false;
    *b = buffer_[next_++];
    ++offset_;
    --left_;
    return true;
  }
  bool Take2(uint8_t* a, uint8_t* b) {
    if (left_ < 2) return false;
    return Take(a) && Take(b);
  }
  // The next two bytes without taking them; false when fewer are left.
  bool Peek2(uint8_t* a, uint8_t* b) {
    if (left_ < 2 || !Fill(2)) return false;
    *a = buffer_[next_];
    *b = buffer_[next_ + 1];
    return true;
  }
  // Steps over up to n bytes; the number stepped over.
  uint64_t Skip(uint64_t n) {
    uint64_t done = 0;
    uint8_t b;
    while (done < n && Take(&b)) ++done;
    return done;
  }
  bool failed() const { return failed_; }

 private:
  // At least `want` unread bytes in the buffer, as far as the stream has them.
  bool Fill(size_t want = 1) {
    if (have_ - next_ >= want) return true;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next_));
    have_ -= next_;
    next_ = 0;
    const uint64_t ahead = std::min<uint64_t>(left_, kBlock);
    if (have_ < ahead) {
      buffer_.resize(static_cast<size_t>(ahead));
      in_.read(reinterpret_cast<char*>(buffer_.data() + have_), static_cast<std::streamsize>(ahead - have_));
      have_ += static_cast<size_t>(in_.gcount());
      buffer_.resize(have_);
    }
    if (have_ - next_ < want) failed_ = true;
    return have_ - next_ >= want;
  }

  static constexpr uint64_t kBlock = 1 << 16;
  std::istream& in_;
  uint64_t left_;
  uint64_t offset_ = 0;
  std::vector<uint8_t> buffer_;
  size_t have_ = 0;
  size_t next_ = 0;
  bool failed_ = false;
};

std::string N(uint64_t v) { return std::to_string(v); }

}  // namespace

std::string ScanRle(std::istream& in, const RleLayout& l, RleRows* rows) {
  const std::string name = l.bits == 8 ? "RLE8" : "RLE4";
  const uint32_t height = static_cast<uint32_t>(l.height);
  const uint32_t rowPixels = l.bits == 8 ? l.rowBytes : l.rowBytes * 2;
  // The pixels a row's data may reach: its width, for RLE4 up to its last
  // whole byte (the pixels of a byte come in pairs).
  const uint32_t reach = l.bits == 8 ? static_cast<uint32_t>(l.width) : (static_cast<uint32_t>(l.width) + 1) & ~1u;
  Cursor s(in, l.streamBytes);
  rows->start.assign(height, 0);
  rows->end.assign(height, 0);
  rows->clean.assign(height, 0);
  rows->decodedRows = 0;

  uint32_t y = 0, x = 0;
  bool endedByEol = false;
  rows->clean[0] = 1;
  // Where something happens: the row, and for a malformed unit its byte
  // in the file.
  auto row = [&] { return "in row " + N(y + 1) + " of " + N(height) + " counted from the bottom"; };
  auto cut = [&](const std::string& inside) {
    if (s.failed()) return "the " + name + " stream cannot be read at byte " + N(l.streamAt + s.offset());
    return "the " + name + " stream is cut short: its " + common::Counted(l.streamBytes, "byte") + " from byte " +
           N(l.streamAt) + (l.streamBytes == 1 ? " ends " : " end ") + inside + row() + ", before an end of bitmap";
  };
  auto malformed = [&](uint64_t unitAt, const std::string& what) {
    return "the " + name + " stream is malformed: " + what + " at byte " + N(l.streamAt + unitAt) + " of the file, " +
           row();
  };
  for (;;) {
    if (x >= rowPixels) {
      rows->end[y] = s.offset();
      if (++y >= height) break;
      x = 0;
      uint8_t a = 0, b = 0;
      if (!s.Peek2(&a, &b)) return cut("");
      if (a == 0 && b == 1) {  // end of bitmap right after a full row
        rows->decodedRows = static_cast<int32_t>(y);
        return "";
      }
      if (!endedByEol && a == 0 && b == 0) s.Skip(2);
      endedByEol = false;
      rows->start[y] = s.offset();
      rows->clean[y] = 1;
      continue;
    }
    const uint64_t unitAt = s.offset();
    uint8_t n = 0, v = 0;
    if (!s.Take2(&n, &v)) {
      // The last row may end with the stream once all its pixels came.
      if (y + 1 == height && x >= static_cast<uint32_t>(l.width) && !s.failed() && s.left() == 0) {
        rows->end[y] = s.offset();
        rows->decodedRows = static_cast<int32_t>(height);
        return "";
      }
      return cut(s.left() == 1 ? "inside a unit, " : "");
    }
    if (n > 0) {
      if (n > reach - std::min(x, reach)) {
        return malformed(unitAt, "a run of " + common::Counted(n, "pixel") + " from pixel " + N(x) +
                                     " passes the row's end (" + common::Counted(l.width, "pixel") + ")");
      }
      x += n;
      continue;
    }
    if (v == 0) {  // end of line
      x = rowPixels;
      endedByEol = true;
      continue;
    }
    if (v == 1) {  // end of bitmap
      rows->end[y] = s.offset();
      rows->decodedRows = static_cast<int32_t>(y + 1);
      return "";
    }
    if (v == 2) {  // delta
      uint8_t dx = 0, dy = 0;
      if (!s.Take2(&dx, &dy)) return cut("inside a delta, ");
      if (x + dx > reach) {
        return malformed(unitAt, "a delta of " + common::Counted(dx, "pixel") + " from pixel " + N(x) +
                                     " passes the row's end (" + common::Counted(l.width, "pixel") + ")");
      }
      if (dy == 0) {
        x += dx;
        continue;
      }
      if (y + dy >= height) {
        return malformed(unitAt, "a delta of " + common::Counted(dy, "row") + " passes the picture's last row");
      }
      // The rows passed are white and carry no data of their own.
      rows->end[y] = s.offset();
      for (uint32_t r = y + 1; r < y + dy; ++r) rows->start[r] = rows->end[r] = s.offset();
      y += dy;
      x += dx;
      rows->start[y] = s.offset();
      rows->clean[y] = x == 0 ? 1 : 0;
      continue;
    }
    // An absolute run of v values: v bytes (RLE8) or ceil(v / 2) (RLE4),
    // padded to a 16-bit word.
    if (v > reach - std::min(x, reach)) {
      return malformed(unitAt, "an absolute run of " + N(v) + " pixels from pixel " + N(x) + " passes the row's end (" +
                                   N(l.width) + " pixels)");
    }
    const uint64_t bytes = l.bits == 8 ? v : (v + 1u) / 2;
    if (s.Skip(bytes) != bytes) return cut("inside an absolute run, ");
    s.Skip(bytes & 1);  // the pad, as far as the stream has it
    x += v;
  }
  // Every row written: only ends of line and an end of bitmap may follow.
  rows->decodedRows = static_cast<int32_t>(height);
  for (;;) {
    const uint64_t unitAt = s.offset();
    uint8_t n = 0, v = 0;
    if (!s.Take2(&n, &v)) return s.failed() ? cut("") : "";
    if (n == 0 && v == 1) return "";
    if (n != 0 || v != 0) {
      return "the " + name + " stream is malformed: it goes on past the picture's last row at byte " +
             N(l.streamAt + unitAt) + " of the file";
    }
  }
}

bool BandsDecodeAlone(const RleRows& rows, int32_t height, int32_t bandRows) {
  for (int32_t top = 0; top < height; top += bandRows) {
    const int32_t count = std::min(bandRows, height - top);
    const int32_t first = height - top - count;  // the band's bottom row, in stream order
    if (first < rows.decodedRows && rows.clean[static_cast<size_t>(first)] == 0) return false;
  }
  return true;
}

}  // namespace render
