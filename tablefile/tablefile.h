// The table-file reader shared by tintmatch4 and dotscreen6: open the file a
// print mode names, find a chunk by type and id in the directory of its type,
// load its body into a locked block, free it again. It keeps no state of its
// own; everything lives in the caller's TableFile and ChunkRequest.
//
// Statuses are the colour libraries' 16-bit codes: 0, -108 (no memory for
// the directory or the body), -138 (open mode, missing file, seek or read
// failure, short read, chunk not in the directory, or file data that cannot
// be true: a directory count above what the rest of the file can hold, a
// chunk that runs past the end of the file).
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "libbase/memblock.h"
#include "platform/files.h"
#include "tablefile/layout.h"

namespace tablefile {

inline constexpr int16_t kStatusOk = 0;
inline constexpr int16_t kStatusBadArgument = -128;
inline constexpr int16_t kStatusNoMemory = -108;
inline constexpr int16_t kStatusBadFile = -138;

// The open-file record. The caller sets the name and the directory.
struct TableFile {
  char name[layout::kFileNameField];  // NUL-terminated file name
  platform::HANDLE file;              // open handle; null or invalid otherwise
  const char* directory;              // NUL-terminated, or null for none
};

// One directory entry as the reader uses it (12 bytes in the file).
struct ChunkDirEntry {
  uint32_t type;
  uint16_t id;
  uint16_t reserved;
  uint32_t offset;
};

// One chunk load. The requester owns it; it holds at most one body at a time.
struct ChunkRequest {
  char tag[layout::kRequestTagField];  // "QZDB", "QZWC" or empty; never compared
  uint16_t id;
  uint32_t type;
  int32_t lastStatus;  // set by the colour-table fetcher, not by the reader
  uint32_t swapUnit;   // 1, 2 or 4
  uint32_t size;       // body size of the last successful load
  uint8_t* data;       // the loaded body, null when none
  libbase::MemBlock block;
};

// Open modes.
inline constexpr int16_t kOpenRead = 0;       // read; others may read
inline constexpr int16_t kOpenReadWrite = 1;  // read and write; others may read and write

// Builds "<directory>\<name>" (or the bare name without a directory) and
// opens the existing file. -138 for another mode, a path longer than the
// buffer, or a file that does not open; the handle is then invalid.
int16_t TableFileOpen(TableFile* file, int16_t mode);
// Closes the handle (nothing for one that is not open) and clears it.
void TableFileClose(TableFile* file);
// Reads exactly `count` bytes at the current position; -138 otherwise.
int16_t TableFileRead(TableFile* file, void* buffer, uint32_t count);
// Moves to `offset` from the start; -138 on failure.
int16_t TableFileSeek(TableFile* file, uint32_t offset);

// The chunk's body size (positive or 0) with the file at its first body
// byte; -138 or -108 as above. The first entry of the request's type and id
// wins.
int32_t FindChunk(TableFile* file, const ChunkRequest* request);
// Loads the body into a new block and sets data and size: 0, -138 or -108.
// The body holds the file's bytes with each unit of the request's swap unit
// reversed when NeedsByteSwap(): a body requested with unit 2 or 4 holds
// host-order words on any host (read them with HostWord16/HostWord32), one
// requested with unit 1 holds the file's little-endian bytes. A body still
// held from an earlier load is freed first. On failure the request holds no
// body.
int16_t LoadChunk(TableFile* file, ChunkRequest* request);
// Frees the body (nothing for a request without one) and clears data.
void FreeChunk(ChunkRequest* request);

// True when the file's numbers must be reversed before use: on a host that
// stores the most significant byte first, or while the test switch is on.
bool NeedsByteSwap();
// Reverses each whole unit of 2 or 4 bytes; any other unit changes nothing.
// A trailing partial unit stays as it is.
void SwapBytes(void* buffer, uint32_t length, uint32_t unit);

// Words in host byte order (the in-memory form of swapped bodies).
uint16_t HostWord16(std::span<const uint8_t, 2> bytes);
uint32_t HostWord32(std::span<const uint8_t, 4> bytes);
// A 32-bit number of the file as the reader uses it: the host-order word,
// reversed when NeedsByteSwap(). This is the little-endian value on any
// host, and the big-endian one while the test switch is on.
uint32_t FileWord32(std::span<const uint8_t, 4> bytes);

// A zero-filled locked block whose first bytes hold its own MemBlock (at
// least that many bytes are allocated), or null when out of memory.
void* AllocRecordedBlock(uint32_t bytes);
// Frees a recorded block through its own MemBlock; null is ignored.
void FreeRecordedBlock(void* block);

namespace hooks {
// Makes NeedsByteSwap answer true on this little-endian host, so the
// swapped path can be driven with files written in the other byte order.
void SetByteSwapForTests(bool on);
}  // namespace hooks

}  // namespace tablefile
