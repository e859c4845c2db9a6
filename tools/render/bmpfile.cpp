/*
 * Reads uncompressed, bit-field, RLE8 and RLE4 BMP files band by band, always handing rows back
 * top-down. ParseBmp checks the first bytes of the file and fills a BmpInfo: size, row stride,
 * masks and 16-bit layout, colour table, and a rebuilt 40-byte information header with the table
 * that the run-length decoders take. BmpReader::Open checks the path, parses the head and, for
 * run-length files, scans the stream once for where each row starts and ends. PrepareDecoding must
 * come before ReadRows for run-length files: it decodes band by band when BandsDecodeAlone allows
 * that, and otherwise decodes the whole picture once into memory.
 */
#include "bmpfile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/bytes.h"
#include "common/text.h"
#include "raster/bitmap.h"

namespace render {

namespace {

// These are the compression values acted on here, and the size of the 12-byte core header.
constexpr uint32_t kPlain = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kCoreHeader = 12;

const char* CompressionName(uint32_t c) {
  switch (c) {
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 4: return "JPEG";
    case 5: return "PNG";
    case 6: return "alpha bit-field";
    default: return "unknown";
  }
}

bool HeaderFormRead(uint32_t size) {
  // The only header sizes accepted are the 12-byte core header and the 40, 52, 56, 108 and
  // 124-byte forms.
  return size == kCoreHeader || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// A mask the command can apply: non-zero, one run of set bits, inside the
// pixel.
bool UsableMask(uint32_t m, uint16_t bits) {
  if (m == 0) return false;
  if (bits == 16 && (m >> 16) != 0) return false;
  // Shifting out the trailing zeros leaves the run of set bits at bit 0. A single run plus one is
  // a power of two, so the AND is zero. For 0x07E0 the run is 0x3F, and 0x3F & 0x40 = 0; for 0x5
  // the run is 0b101, and 0b101 & 0b110 = 0b100, which is refused.
  const uint32_t run = m >> std::countr_zero(m);
  return (run & (run + 1)) == 0;
}

// A field of `width` bits widened to 8 bits by repeating its bits, or cut
// to its top 8.
uint8_t Widen(uint32_t v, int width) {
  // Fields of 8 bits or more keep their top 8 bits, so a 10-bit 0x3FF gives 0xFF.
  if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
  uint32_t r = 0;
  int have = 0;
  while (have < 8) {
    // Narrow fields are repeated until at least 8 bits are filled, then the top 8 are kept. The
    // 5-bit 0b10110 becomes 1011010110, shifted right by 2 to give 0xB5.
    r = (r << width) | v;
    have += width;
  }
  return static_cast<uint8_t>(r >> (have - 8));
}

void SetLayout16(uint16_t* l, bool six) {
  // 5-6-5 or 5-5-5, with the shifts that widen each field to 8 bits the
  // way dibfetch's 16-bit readers take them (red, green: two right shifts;
  // blue: left and right).
  static constexpr uint16_t k565[9] = {0xF800, 0x07E0, 0x001F, 8, 13, 3, 9, 3, 2};
  static constexpr uint16_t k555[9] = {0x7C00, 0x03E0, 0x001F, 7, 12, 2, 7, 3, 2};
  std::copy_n(six ? k565 : k555, 9, l);
}

std::string N(uint64_t v) { return std::to_string(v); }

std::string Hex(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08X", v);
  return s;
}

}  // namespace

bool ParseBmp(std::span<const uint8_t> head, uint64_t fileSize, BmpInfo* info, std::string* error) {
  // head is cut to the file's size and to kBmpHeadBytes, so every later size check measures bytes
  // the file really holds.
  head = head.first(std::min<size_t>(head.size(), std::min<uint64_t>(fileSize, kBmpHeadBytes)));
  if (fileSize == 0) {
    *error = "the file is empty (0 bytes), not a bitmap file";
    return false;
  }
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') {
    *error = "not a bitmap file";
    return false;
  }
  if (head.size() < 14) {
    *error = "file cut short inside its file header (" + N(fileSize) + " of 14 bytes)";
    return false;
  }
  // The 4-byte header size at byte 14 must be there before its form can be judged.
  if (head.size() < 18) {
    *error = "file cut short inside its information header";
    return false;
  }
  // The pixel offset is at byte 10 and the header size at byte 14, both little-endian.
  const uint32_t offset = common::LoadLe32(common::First<4>(head, 10));
  const uint32_t headerSize = common::LoadLe32(common::First<4>(head, 14));
  if (!HeaderFormRead(headerSize)) {
    *error = "bitmap header of " + N(headerSize) + " bytes is not read (12, 40, 52, 56, 108 or 124 are)";
    return false;
  }
  if (head.size() < 14 + static_cast<size_t>(headerSize)) {
    *error = "file cut short inside its " + std::string(headerSize == kCoreHeader ? "core" : "information") +
             " header (" + N(fileSize) + " bytes, the " + N(headerSize) + "-byte header ends at byte " +
             N(14 + headerSize) + ")";
    return false;
  }
  // The core header's fields: 16-bit width and height (always bottom-up),
  // planes and bits, nothing else.
  const bool core = headerSize == kCoreHeader;
  raster::BitmapInfoHeader h{};
  if (core) {
    h.size = headerSize;
    // The core fields are read as unsigned 16-bit values, so the height is never negative and a
    // core bitmap is always bottom-up.
    h.width = common::LoadLe16(common::First<2>(head, 18));
    h.height = common::LoadLe16(common::First<2>(head, 20));
    h.planes = common::LoadLe16(common::First<2>(head, 22));
    h.bitCount = common::LoadLe16(common::First<2>(head, 24));
  } else {
    h = raster::ReadBitmapInfoHeader(common::First<raster::kBitmapInfoHeaderSize>(head, 14));
  }
  const int64_t width = h.width;
  const int64_t height = h.height;
  // A negative height means top-down rows. Each way is limited to 32767, and width must be at
  // least 1.
  if (width < 1 || width > 32767 || height == 0 || height < -32767 || height > 32767) {
    *error = "picture size " + std::to_string(width) + " x " + std::to_string(height) +
             " out of range (1 to 32767 pixels each way)";
    return false;
  }
  const uint16_t bits = h.bitCount;
  if (core && bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    *error = N(bits) + " bits per pixel are not read with the 12-byte core header (1, 4, 8 or 24 are)";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = N(bits) + " bits per pixel are not read (1, 4, 8, 16, 24 or 32 are)";
    return false;
  }
  const uint32_t compression = h.compression;
  if (compression == kBitFields && bits != 16 && bits != 32) {
    *error = "bit-field rows of " + N(bits) + " bits per pixel are not read (16 or 32 are)";
    return false;
  }
  const bool runLength = compression == kRle8 || compression == kRle4;
  // RLE8 needs 8-bit pixels and RLE4 needs 4-bit pixels.
  if (runLength && bits != (compression == kRle8 ? 8 : 4)) {
    *error = std::string(CompressionName(compression)) + " compression (compression " + N(compression) + ") is for " +
             (compression == kRle8 ? "8" : "4") + "-bit pixels, not " + N(bits);
    return false;
  }
  if (runLength && height < 0) {
    *error = std::string(CompressionName(compression)) + " bitmaps are stored bottom-up: a top-down one " + "(height " +
             std::to_string(height) + ") is not read";
    return false;
  }
  // Every other compression, such as JPEG, PNG or an unknown value, is refused after the checks
  // above.
  if (compression != kPlain && compression != kBitFields && !runLength) {
    *error = std::string(CompressionName(compression)) + " compressed bitmaps (compression " + N(compression) +
             ") are not read by this command";
    return false;
  }

  BmpInfo& b = *info;
  b = BmpInfo{};
  b.width = static_cast<int32_t>(width);
  b.height = static_cast<int32_t>(height < 0 ? -height : height);
  b.topDown = height < 0;
  b.bitCount = bits;
  b.headerSize = headerSize;
  b.compression = compression;
  // Rows are padded to whole 32-bit words: 3 pixels at 24 bits is 72 bits, (72 + 31) / 32 = 3
  // words = 12 bytes, and 10 pixels at 1 bit is 4 bytes.
  b.rowBytes = static_cast<uint32_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4);
  b.pixelOffset = offset;
  // end follows where the headers, masks and colour table stop. It is used later for the length
  // checks, for headersEnd and for the pixel offset check.
  uint64_t end = 14 + static_cast<uint64_t>(headerSize);
  // The colour masks: inside a header of 52 bytes or more, else the three
  // words after the 40-byte header.
  if (compression == kBitFields) {
    // After a 40-byte header, the masks are 12 more bytes that the pixels must not overlap. Larger
    // headers hold them inside, so both cases read them from byte 54.
    if (headerSize == 40) {
      end += 12;
      if (offset < end) {
        *error = "bit-field bitmap without its colour masks (pixel offset " + N(offset) +
                 ", the masks would end at byte " + N(end) + ")";
        return false;
      }
    }
    if (head.size() < end) {
      *error = "file cut short inside its colour masks (" + N(fileSize) + " bytes, the masks end at byte " + N(end) +
               ")";
      return false;
    }
    for (int i = 0; i < 3; ++i) b.masks[i] = common::LoadLe32(common::First<4>(head, 14 + 40 + 4 * i));
    const char* names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
      if (!UsableMask(b.masks[i], bits)) {
        *error = std::string("the ") + names[i] + " mask " + Hex(b.masks[i]) +
                 " is not one run of bits inside the pixel";
        return false;
      }
    }
    // Masks that share bits would read the same pixel bits as two colours.
    if ((b.masks[0] & b.masks[1]) != 0 || (b.masks[0] & b.masks[2]) != 0 || (b.masks[1] & b.masks[2]) != 0) {
      *error = "the colour masks overlap";
      return false;
    }
  } else if (bits == 16) {
    // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8.
    b.masks[0] = 0x7C00;
    b.masks[1] = 0x03E0;
    b.masks[2] = 0x001F;
  } else if (bits == 32) {
    b.masks[0] = 0xFF0000;
    b.masks[1] = 0x00FF00;
    b.masks[2] = 0x0000FF;
  }
  if (bits == 16) {
    const bool is555 = b.masks[0] == 0x7C00 && b.masks[1] == 0x03E0 && b.masks[2] == 0x001F;
    const bool is565 = b.masks[0] == 0xF800 && b.masks[1] == 0x07E0 && b.masks[2] == 0x001F;
    // The 5-5-5 and 5-6-5 layouts get the shift table for the decoders. Any other 16-bit masks,
    // and any 32-bit masks other than 8-8-8, are widened by ExpandBitFields instead.
    if (is555 || is565) SetLayout16(b.layout16, is565);
    b.expandMasks = !is555 && !is565;
  } else if (bits == 32) {
    b.expandMasks = !(b.masks[0] == 0xFF0000 && b.masks[1] == 0x00FF00 && b.masks[2] == 0x0000FF);
  }

  // The colour table: the entries in use (all 2^bits when the header says
  // 0 or more), the rest of the readers' table left black. The core
  // header's entries are 3 bytes (B, G, R) and all 2^bits of them are there.
  if (bits <= 8) {
    const uint32_t all = 1u << bits;
    // The entry count is clrUsed only when it is nonzero and below 2^bits; otherwise it is all
    // 2^bits. An 8-bit file with clrUsed 16 reads 16 entries (64 bytes), and one with clrUsed 300
    // reads 256.
    const uint32_t entries = !core && h.clrUsed != 0 && h.clrUsed < all ? h.clrUsed : all;
    const uint32_t entryBytes = core ? 3 : 4;
    const uint64_t at = end;
    end += static_cast<uint64_t>(entries) * entryBytes;
    if (head.size() < end) {
      *error = "file cut short inside its colour table (" + N(fileSize) + " bytes, " +
               common::Counted(entries, "entry", "entries") + " from byte " + N(at) +
               (entries == 1 ? " ends" : " end") + " at byte " + N(end) + ")";
      return false;
    }
    // The table always has 2^bits four-byte slots, with the unused ones zero. A core entry's three
    // bytes fill the first three bytes of its slot, and the fourth stays 0.
    b.colourTable.assign(static_cast<size_t>(all) * 4, 0);
    for (uint32_t i = 0; i < entries; ++i) {
      std::copy_n(head.begin() + static_cast<ptrdiff_t>(at + i * entryBytes), entryBytes,
                  b.colourTable.begin() + static_cast<ptrdiff_t>(i) * 4);
    }
    // The information header dibfetch's decoders read, with the table.
    b.infoHeader.assign(raster::kBitmapInfoHeaderSize, 0);
    common::MutableBytes ih(b.infoHeader);
    common::StoreLe32(common::FirstMut<4>(ih, 0), raster::kBitmapInfoHeaderSize);
    common::StoreLe32(common::FirstMut<4>(ih, 4), static_cast<uint32_t>(b.width));
    common::StoreLe32(common::FirstMut<4>(ih, 8), static_cast<uint32_t>(b.height));
    common::StoreLe16(common::FirstMut<2>(ih, 12), 1);
    common::StoreLe16(common::FirstMut<2>(ih, 14), bits);
    common::StoreLe32(common::FirstMut<4>(ih, 16), compression);
    common::StoreLe32(common::FirstMut<4>(ih, 32), core ? 0 : h.clrUsed);
    b.infoHeader.insert(b.infoHeader.end(), b.colourTable.begin(), b.colourTable.end());
  }
  b.headersEnd = end;

  // Headers, masks and table must all end at or before the pixel offset.
  if (b.pixelOffset < end) {
    *error = "pixel offset " + N(b.pixelOffset) + " points inside the headers" +
             (bits <= 8 ? std::string(" and colour table") : std::string()) + ", which end at byte " + N(end);
    return false;
  }
  if (runLength) {
    // The stream: biSizeImage bytes, or to the end of the file when it
    // gives none.
    if (b.pixelOffset > fileSize || (h.sizeImage != 0 && h.sizeImage > fileSize - b.pixelOffset)) {
      *error = "pixel data cut short (the " + N(h.sizeImage) + "-byte " + CompressionName(compression) +
               " stream from byte " + N(b.pixelOffset) + " ends at byte " + N(b.pixelOffset + h.sizeImage) +
               ", the file has " + N(fileSize) + ")";
      return false;
    }
    // When biSizeImage is 0, the stream runs from the pixel offset to the end of the file.
    b.streamBytes = h.sizeImage != 0 ? h.sizeImage : fileSize - b.pixelOffset;
    return true;
  }
  const uint64_t pixelBytes = static_cast<uint64_t>(b.rowBytes) * b.height;
  // The same order of checks keeps the subtraction from wrapping. Plain rows must all fit:
  // rowBytes times height bytes from the pixel offset.
  if (b.pixelOffset > fileSize || pixelBytes > fileSize - b.pixelOffset) {
    *error = "pixel data cut short (" + common::Counted(b.height, "row") + " of " + N(b.rowBytes) +
             " bytes from byte " + N(b.pixelOffset) + (b.height == 1 ? " ends" : " end") + " at byte " +
             N(b.pixelOffset + pixelBytes) + ", the file has " + N(fileSize) + ")";
    return false;
  }
  return true;
}

void ExpandBitFields(const uint8_t* row, int32_t width, uint16_t bitCount, const uint32_t masks[3], uint8_t* bgr) {
  int shift[3], size[3];
  for (int i = 0; i < 3; ++i) {
    // The shift and width of each mask are worked out once per row. Their order is red, green,
    // blue, as in masks.
    shift[i] = std::countr_zero(masks[i]);
    size[i] = std::popcount(masks[i]);
  }
  const int step = bitCount / 8;
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = row + static_cast<size_t>(x) * step;
    // step is 2 or 4, since only 16- and 32-bit pixels have masks. Pixels are little-endian.
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    if (step == 4) v |= (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    uint8_t* o = bgr + static_cast<size_t>(x) * 3;
    // The output is B, G, R per pixel. A 5-6-5 pixel 0xF800 gives a red field of 31, widened to
    // 0xFF, so its bytes are 00 00 FF.
    o[0] = Widen((v & masks[2]) >> shift[2], size[2]);
    o[1] = Widen((v & masks[1]) >> shift[1], size[1]);
    o[2] = Widen((v & masks[0]) >> shift[0], size[0]);
  }
}

bool BmpReader::Open(const std::string& path, std::string* error) {
  path_ = path;
  std::error_code ec;
  // The error_code forms of status and file_size report trouble through ec instead of throwing.
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) {
    *error = "cannot open " + path + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  if (std::filesystem::is_directory(st)) {
    *error = path + " is a folder, not a bitmap file";
    return false;
  }
  if (!std::filesystem::is_regular_file(st)) {
    *error = path + " is not a regular file";
    return false;
  }
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    *error = "cannot read " + path + ": " + ec.message();
    return false;
  }
  in_.open(path, std::ios::binary);
  if (!in_) {
    *error = "cannot open " + path;
    return false;
  }
  // Only the first min(size, kBmpHeadBytes) bytes are read, and ParseBmp is told the real size for
  // its checks.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kBmpHeadBytes)));
  in_.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (static_cast<size_t>(in_.gcount()) != head.size()) {
    *error = "cannot read " + path;
    return false;
  }
  if (!ParseBmp(head, size, &info_, error)) {
    *error = path + ": " + *error;
    return false;
  }
  if (info_.RunLength()) {
    RleLayout layout;
    layout.bits = info_.bitCount;
    layout.width = info_.width;
    layout.height = info_.height;
    layout.rowBytes = info_.rowBytes;
    layout.streamAt = info_.pixelOffset;
    layout.streamBytes = info_.streamBytes;
    // clear() drops any stream state left by the head read, so the seek to the stream is not
    // refused.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(info_.pixelOffset));
    // ScanRle fills rle_ with each row's start and end in the stream and the count of rows it
    // decoded. DecodeRows and BandsDecodeAlone work from these.
    const std::string why = ScanRle(in_, layout, &rle_);
    if (!why.empty()) {
      *error = path + ": " + why;
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> BmpReader::HeaderFor(int32_t rows, uint64_t streamBytes) const {
  std::vector<uint8_t> h = info_.infoHeader;
  common::MutableBytes b(h);
  // The height at offset 8 and the image size at offset 20 are replaced, so the decoder sees a
  // picture of just these rows fed by just this slice of the stream.
  common::StoreLe32(common::FirstMut<4>(b, 8), static_cast<uint32_t>(rows));
  common::StoreLe32(common::FirstMut<4>(b, 20), static_cast<uint32_t>(streamBytes));
  return h;
}

bool BmpReader::ReadStream(uint64_t from, uint64_t bytes, std::vector<uint8_t>* out, std::string* error) {
  out->resize(static_cast<size_t>(bytes));
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(info_.pixelOffset + from));
  in_.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(bytes));
  if (!in_ || static_cast<uint64_t>(in_.gcount()) != bytes) {
    *error = "cannot read the stream of " + path_;
    return false;
  }
  return true;
}

void BmpReader::WhiteRows(int32_t count, uint8_t* out) const {
  // A stream of ends of line, one per row: the decoder fills each row with
  // the colour table's white.
  if (count <= 0) return;
  // eol_ is all zero bytes, two per row, and PrepareDecoding sized it for the larger of a band and
  // the picture, so any count here fits.
  const std::vector<uint8_t> header = HeaderFor(count, 2ull * count);
  decoder_(eol_.data(), out, header.data(), info_.rowBytes);
}

bool BmpReader::DecodeRows(int32_t first, int32_t count, uint8_t* out, std::string* error) {
  // Rows at or after decodedRows have no stream bytes, so decoding stops at decodedRows.
  const int32_t end = std::min(first + count, rle_.decodedRows);
  // The range runs from the start of the first row to the end of the last. It is relative to the
  // pixel offset, which ReadStream adds.
  const uint64_t from = first < end ? rle_.start[static_cast<size_t>(first)] : 0;
  const uint64_t to = first < end ? rle_.end[static_cast<size_t>(end - 1)] : 0;
  if (to > from) {
    if (!ReadStream(from, to - from, &slice_, error)) return false;
    const std::vector<uint8_t> header = HeaderFor(end - first, slice_.size());
    decoder_(slice_.data(), out, header.data(), info_.rowBytes);
  }
  // White rows begin at the first row that was not decoded. With decodedRows 100, first 90 and
  // count 20, rows 90 to 99 are decoded and 10 white rows follow them. When no bytes were read,
  // all count rows are white.
  const int32_t white = to > from ? std::max(first, rle_.decodedRows) : first;
  WhiteRows(first + count - white, out + static_cast<size_t>(white - first) * info_.rowBytes);
  return true;
}

bool BmpReader::PrepareDecoding(RleDecodeFn decoder, int32_t bandRows, std::string* error) {
  if (!info_.RunLength()) return true;
  decoder_ = decoder;
  // The end-of-line stream must cover the most white rows any call can ask for.
  eol_.assign(2 * static_cast<size_t>(std::max(bandRows, info_.height)), 0);
  // When every band can start decoding on its own, rows are decoded per band in ReadRows, and
  // whole_ stays empty.
  if (BandsDecodeAlone(rle_, info_.height, bandRows)) return true;
  // Some band would start inside a delta: the whole picture, once.
  whole_.assign(static_cast<size_t>(info_.height) * info_.rowBytes, 0);
  return DecodeRows(0, info_.height, whole_.data(), error);
}

std::string BmpReader::DecodingNote() const {
  if (!info_.RunLength()) return "";
  const std::string name = CompressionName(info_.compression);
  // An empty whole_ means band-by-band decoding was chosen, or PrepareDecoding has not run yet.
  if (whole_.empty()) return name + " stream decoded band by band";
  // What the whole decoding holds: the picture and the stream it used.
  const uint64_t held = whole_.size() + slice_.size();
  char amount[32];
  // Amounts under 1,000,000 bytes are printed exactly. Larger ones are printed in MB with one
  // decimal, so 2,500,000 bytes prints 2.5 MB.
  if (held < 1000000) {
    std::snprintf(amount, sizeof amount, "%llu bytes", static_cast<unsigned long long>(held));
  } else {
    std::snprintf(amount, sizeof amount, "%.1f MB", static_cast<double>(held) / 1e6);
  }
  return name + " stream decoded whole, once (a band would start inside a delta): " + amount + " held";
}

bool BmpReader::ReadRows(int32_t top, int32_t rows, uint8_t* band, std::string* error) {
  // The band's rows lie together in the file (or the stream): in picture
  // order top-down, in reverse order bottom-up (turned round after the
  // read).
  const int32_t first = info_.topDown ? top : info_.height - top - rows;
  const size_t bytes = static_cast<size_t>(rows) * info_.rowBytes;
  if (info_.RunLength()) {
    if (!whole_.empty()) {
      std::copy_n(whole_.begin() + static_cast<ptrdiff_t>(first) * info_.rowBytes, bytes, band);
    } else if (decoder_ == nullptr || !DecodeRows(first, rows, band, error)) {
      if (decoder_ == nullptr) *error = "no decoder for the stream of " + path_;
      return false;
    }
  } else {
    // Plain rows lie rowBytes apart from the pixel offset, so a band is read in a single read.
    const uint64_t at = info_.pixelOffset + static_cast<uint64_t>(first) * info_.rowBytes;
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at));
    in_.read(reinterpret_cast<char*>(band), static_cast<std::streamsize>(bytes));
    if (!in_ || static_cast<size_t>(in_.gcount()) != bytes) {
      *error = "cannot read rows " + std::to_string(top) + " to " + std::to_string(top + rows - 1) + " of " + path_;
      return false;
    }
  }
  if (!info_.topDown) {
    // Swapping the first row with the last, then working inward, puts a bottom-up band into
    // top-down order without a second buffer.
    for (int32_t i = 0, j = rows - 1; i < j; ++i, --j) {
      std::swap_ranges(band + static_cast<size_t>(i) * info_.rowBytes,
                       band + static_cast<size_t>(i + 1) * info_.rowBytes,
                       band + static_cast<size_t>(j) * info_.rowBytes);
    }
  }
  return true;
}

}  // namespace render
