/*
 * Reads chunks from a table file through the platform file calls. It opens the file by directory
 * and name, seeks and reads exact byte counts, looks up a chunk's offset in the directory of its
 * type, and loads the chunk's body into a MemBlock. Callers go through open, LoadChunk (which
 * calls FindChunk to position the file at the body), FreeChunk and close. The only shared state is
 * a relaxed atomic switch that forces NeedsByteSwap on for tests; everything else lives in the
 * caller's TableFile and ChunkRequest. Two helpers keep a block's own MemBlock inside its first
 * bytes, so the block can be freed from its pointer alone.
 */
#include "tablefile/tablefile.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "platform/log.h"

namespace tablefile {

namespace {

// Read relaxed on every NeedsByteSwap call; it orders no other data.
std::atomic<bool> g_forceSwap{false};

// Both null (after close) and INVALID_HANDLE_VALUE (after a failed open) count as not open.
bool IsOpen(const TableFile* file) { return file->file != nullptr && file->file != platform::INVALID_HANDLE_VALUE; }

// Reads one 32-bit number of the file at the current position.
bool ReadWord(TableFile* file, uint32_t* value) {
  // A successful read advances the position by 4 bytes; a short read returns false.
  uint8_t b[4];
  if (TableFileRead(file, b, 4) != kStatusOk) return false;
  *value = FileWord32(b);
  return true;
}

uint32_t FileSize(TableFile* file) {
  uint32_t high = 0;
  const uint32_t low = platform::GetFileSize(file->file, &high);
  // A file of 4 GiB or more cannot be addressed by 32-bit offsets; its
  // first 4 GiB are what the reader can reach.
  return high != 0 ? 0xFFFFFFFFu : low;
}

}  // namespace

// The explicit loader that matches the native order gives the word exactly as memory holds it.
uint16_t HostWord16(std::span<const uint8_t, 2> b) {
  return std::endian::native == std::endian::little ? common::LoadLe16(b) : common::LoadBe16(b);
}

uint32_t HostWord32(std::span<const uint8_t, 4> b) {
  return std::endian::native == std::endian::little ? common::LoadLe32(b) : common::LoadBe32(b);
}

// Example: bytes 01 00 00 00 read on a big-endian host give 0x01000000, which is reversed to 1.
uint32_t FileWord32(std::span<const uint8_t, 4> b) {
  const uint32_t v = HostWord32(b);
  if (!NeedsByteSwap()) return v;
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// On a big-endian host the first byte of the uint16_t value 1 is zero. The check is made on each
// call and combined with the test switch.
bool NeedsByteSwap() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 0 || g_forceSwap.load(std::memory_order_relaxed);
}

void SwapBytes(void* buffer, uint32_t length, uint32_t unit) {
  // LoadChunk relies on unit 1 leaving the buffer untouched.
  if (unit != 2 && unit != 4) return;
  auto* p = static_cast<uint8_t*>(buffer);
  // The position only grows while a whole unit fits, so length - at cannot wrap. With length 10
  // and unit 4, bytes 0–3 and 4–7 are reversed and bytes 8–9 stay.
  for (uint32_t at = 0; length - at >= unit; at += unit) {
    for (uint32_t i = 0; i < unit / 2; ++i) {
      const uint8_t t = p[at + i];
      p[at + i] = p[at + unit - 1 - i];
      p[at + unit - 1 - i] = t;
    }
  }
}

int16_t TableFileOpen(TableFile* file, int16_t mode) {
  // Set first, so every refused call leaves the file counted as not open.
  file->file = platform::INVALID_HANDLE_VALUE;
  if (mode != kOpenRead && mode != kOpenReadWrite) return kStatusBadFile;

  // The path: the directory and one "\" when there is a directory, then the
  // name, in a buffer of fixed size. A path that does not fit is refused
  // before anything is opened; the directory is measured only as far as the
  // buffer reaches.
  char path[layout::kPathBufferBytes];
  // Bounded by the name field, so an unterminated name does not run past it.
  const size_t nameLength = strnlen(file->name, sizeof file->name);
  size_t length = 0;
  if (file->directory != nullptr) {
    // A directory with no terminator inside the buffer's length measures as the full buffer and
    // fails the check below.
    const size_t dirLength = strnlen(file->directory, sizeof path);
    // Counts the separator and the terminator. For example, with a 64-byte buffer, a 50-character
    // directory and a 13-character name need 65 bytes and are refused.
    if (dirLength + 1 + nameLength + 1 > sizeof path) {
      QZ_LOG("tablefile", "path of %.32s too long for the buffer", file->name);
      return kStatusBadFile;
    }
    std::memcpy(path, file->directory, dirLength);
    path[dirLength] = '\\';
    length = dirLength + 1;
  }
  std::memcpy(path + length, file->name, nameLength);
  path[length + nameLength] = '\0';

  const bool readOnly = mode == kOpenRead;
  // OPEN_EXISTING never creates the file. Read-only opens let others read, and read-write opens
  // let them write too.
  file->file = platform::CreateFileA(
      path, readOnly ? platform::GENERIC_READ : platform::GENERIC_READ | platform::GENERIC_WRITE,
      readOnly ? platform::FILE_SHARE_READ : platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsOpen(file)) {
    QZ_LOG("tablefile", "cannot open \"%s\" (mode %d)", path, mode);
    return kStatusBadFile;
  }
  QZ_LOG("tablefile", "opened \"%s\" (mode %d)", path, mode);
  return kStatusOk;
}

void TableFileClose(TableFile* file) {
  if (IsOpen(file)) platform::CloseHandle(file->file);
  // Cleared to null so a second close does nothing.
  file->file = nullptr;
}

int16_t TableFileRead(TableFile* file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  // A short read counts as failure, like a failed call.
  if (!IsOpen(file) || !platform::ReadFile(file->file, buffer, count, &got, nullptr) || got != count) {
    return kStatusBadFile;
  }
  return kStatusOk;
}

int16_t TableFileSeek(TableFile* file, uint32_t offset) {
  if (!IsOpen(file)) return kStatusBadFile;
  int32_t high = 0;
  const uint32_t at = platform::SetFilePointer(file->file, static_cast<int32_t>(offset), &high, platform::FILE_BEGIN);
  // Succeeds only when the new position is exactly `offset` and the high part stayed 0.
  return at == offset && high == 0 ? kStatusOk : kStatusBadFile;
}

int32_t FindChunk(TableFile* file, const ChunkRequest* request) {
  // 1. The directory offset, from the header slot of the chunk type.
  uint32_t dirAt = 0;
  // The chunk type is used as the byte offset of its directory-offset slot in the file header.
  if (TableFileSeek(file, 0) != kStatusOk || TableFileSeek(file, request->type) != kStatusOk ||
      !ReadWord(file, &dirAt)) {
    return kStatusBadFile;
  }
  // 2. The entry count.
  uint32_t countWord = 0;
  if (TableFileSeek(file, dirAt) != kStatusOk || !ReadWord(file, &countWord)) return kStatusBadFile;
  // Read as signed, so a huge word becomes negative and yields an empty directory.
  const int32_t count = static_cast<int32_t>(countWord);
  // A count the rest of the file cannot hold is refused before any
  // allocation. A count of 0 or less asks for the empty directory block.
  const uint64_t room = static_cast<uint64_t>(FileSize(file)) - (static_cast<uint64_t>(dirAt) + 4);
  // Example: entries of 12 bytes and a count of 10 need 120 bytes after the count word.
  if (count > 0 && static_cast<uint64_t>(count) * layout::kDirEntryBytes > room) {
    QZ_LOG("tablefile", "directory of type %u claims %d entries, more than the file holds", request->type, count);
    return kStatusBadFile;
  }
  const uint32_t dirBytes = count > 0 ? static_cast<uint32_t>(count) * layout::kDirEntryBytes : 0;
  // 3. The whole directory in one read.
  auto* dir = static_cast<uint8_t*>(libbase::AllocLocked(dirBytes));
  if (dir == nullptr) return kStatusNoMemory;
  if (TableFileRead(file, dir, dirBytes) != kStatusOk) {
    libbase::FreeLocked(dir);
    return kStatusBadFile;
  }
  // Directory fields are reversed in 4-byte units before the host-order reads below.
  if (NeedsByteSwap()) SwapBytes(dir, dirBytes, 4);
  // 4. The first entry of the type and id wins.
  const common::Bytes entries(dir, dirBytes);
  bool found = false;
  uint32_t chunkAt = 0;
  // The loop stops at the first matching entry.
  for (int32_t i = 0; i < count && !found; ++i) {
    const size_t at = static_cast<size_t>(i) * layout::kDirEntryBytes;
    ChunkDirEntry e;
    e.type = HostWord32(common::First<4>(entries, at + layout::kDirEntryType));
    e.id = HostWord16(common::First<2>(entries, at + layout::kDirEntryId));
    e.offset = HostWord32(common::First<4>(entries, at + layout::kDirEntryOffset));
    if (e.type == request->type && e.id == request->id) {
      found = true;
      chunkAt = e.offset;
    }
  }
  // 5. and 6. The directory goes; the size word of the chunk is read.
  libbase::FreeLocked(dir);
  if (!found) {
    QZ_LOG("tablefile", "no chunk of type %u and id %u", request->type, request->id);
    return kStatusBadFile;
  }
  uint32_t size = 0;
  // After the size word is read, the file sits at the first body byte, which LoadChunk reads from
  // next.
  if (TableFileSeek(file, chunkAt) != kStatusOk || !ReadWord(file, &size)) return kStatusBadFile;
  const uint64_t left = static_cast<uint64_t>(FileSize(file)) - (static_cast<uint64_t>(chunkAt) + 4);
  // The cap of 0x7FFFFFFF keeps a valid size positive as int32, apart from the negative statuses.
  if (size > left || size > 0x7FFFFFFFu) {
    QZ_LOG("tablefile", "chunk %u/%u claims %u bytes, more than the file holds", request->type, request->id, size);
    return kStatusBadFile;
  }
  return static_cast<int32_t>(size);
}

int16_t LoadChunk(TableFile* file, ChunkRequest* request) {
  // Any body still held from an earlier load is freed first.
  FreeChunk(request);
  const int32_t size = FindChunk(file, request);
  // A negative result is one of FindChunk's statuses, all of which fit in 16 bits.
  if (size < 0) return static_cast<int16_t>(size);
  if (libbase::MemBlockAlloc(static_cast<uint32_t>(size), &request->block) != 0) {
    return kStatusNoMemory;
  }
  request->data = static_cast<uint8_t*>(request->block.pointer);
  // Reads from the position FindChunk left, at the start of the body.
  if (TableFileRead(file, request->data, static_cast<uint32_t>(size)) != kStatusOk) {
    FreeChunk(request);
    return kStatusBadFile;
  }
  if (NeedsByteSwap()) SwapBytes(request->data, static_cast<uint32_t>(size), request->swapUnit);
  // The size is set only after a complete, successful load.
  request->size = static_cast<uint32_t>(size);
  QZ_LOG("tablefile", "loaded chunk %u/%u (%.32s), %d bytes", request->type, request->id, request->tag, size);
  return kStatusOk;
}

void FreeChunk(ChunkRequest* request) {
  if (request->block.pointer != nullptr) libbase::MemBlockFree(&request->block);
  request->data = nullptr;
}

void* AllocRecordedBlock(uint32_t bytes) {
  libbase::MemBlock own;
  // At least sizeof(MemBlock) bytes, so the descriptor copied into the block always fits.
  const uint32_t size = bytes < sizeof own ? static_cast<uint32_t>(sizeof own) : bytes;
  if (libbase::MemBlockAlloc(size, &own) != 0) return nullptr;
  // The block stores its own descriptor in its first bytes.
  std::memcpy(own.pointer, &own, sizeof own);
  return own.pointer;
}

void FreeRecordedBlock(void* block) {
  if (block == nullptr) return;
  libbase::MemBlock own;
  // The descriptor is copied out first, because freeing releases the memory that holds it.
  std::memcpy(&own, block, sizeof own);
  libbase::MemBlockFree(&own);
}

namespace hooks {
void SetByteSwapForTests(bool on) { g_forceSwap.store(on, std::memory_order_relaxed); }
}  // namespace hooks

}  // namespace tablefile
