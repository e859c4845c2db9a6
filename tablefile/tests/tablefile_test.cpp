// The container reader on files the builder writes: path building, open
// modes, chunk lookup and load, broken files, allocation and file-call
// failures, the byte-swapped path, recorded blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/gen/tablefilewriter.h"
#include "platform/memory.h"
#include "tablefile/tablefile.h"
#include "tablefile/tests/fixture.h"

namespace {

using namespace tablefile;
using qzgen::tablefile::ByteOrder;
using qzgen::tablefile::TableFileWriter;
using tablefile_test::RootTest;

// Lets byte lists be written inline and compared with vectors.
std::vector<uint8_t> Body(std::initializer_list<uint8_t> b) { return b; }

// swapUnit defaults to 1, which leaves the bytes as they are (see the SwapBytes tests).
ChunkRequest Request(uint32_t type, uint16_t id, uint32_t swapUnit = 1) {
  ChunkRequest r{};
  r.type = type;
  r.id = id;
  r.swapUnit = swapUnit;
  return r;
}

class Reader : public RootTest {
 protected:
  // Opens the named file of the system directory, loads one chunk, closes.
  int16_t Load(const char* name, ChunkRequest* request) {
    TableFile f = FileRecord(name);
    int16_t s = TableFileOpen(&f, kOpenRead);
    if (s != kStatusOk) return s;
    s = LoadChunk(&f, request);
    TableFileClose(&f);
    return s;
  }
  // An empty vector stands for no data loaded.
  std::vector<uint8_t> Loaded(const ChunkRequest& r) {
    return r.data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(r.data, r.data + r.size);
  }
};

// A file with no chunks is enough for an open to succeed.
TEST_F(Reader, OpensThroughTheDirectoryInEitherMode) {
  Install("T.TBL", TableFileWriter().Write());
  // The lower-case name opens the file installed as T.TBL.
  TableFile f = FileRecord("t.tbl");
  ASSERT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk);
  TableFileClose(&f);
  EXPECT_EQ(f.file, nullptr) << "a closed record holds no handle";
  // A closed record can be opened again, here for read-write.
  ASSERT_EQ(TableFileOpen(&f, kOpenReadWrite), kStatusOk);
  TableFileClose(&f);
  TableFileClose(&f);  // a second close does nothing
}

TEST_F(Reader, RefusesOtherModesWithoutOpening) {
  Install("T.TBL", TableFileWriter().Write());
  TableFile f = FileRecord("T.TBL");
  // Mode values 2 and -1 fail before any file is opened, as the unchanged open-file count
  // confirms.
  EXPECT_EQ(TableFileOpen(&f, 2), kStatusBadFile);
  EXPECT_EQ(TableFileOpen(&f, -1), kStatusBadFile);
  EXPECT_EQ(platform::hooks::OpenFiles(), filesBefore_);
  TableFileClose(&f);
}

TEST_F(Reader, MissingFileIsRefused) {
  TableFile f = FileRecord("NONE.TBL");
  EXPECT_EQ(TableFileOpen(&f, kOpenRead), kStatusBadFile);
  TableFileClose(&f);
}

TEST_F(Reader, WithoutDirectoryTheBareNameIsOpenedFromTheCurrentDirectory) {
  Install("T.TBL", TableFileWriter().Write());
  char before[4096];
  // The working directory is restored before the last check, so later tests run where they
  // started.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(platform::SystemDirectory().c_str()), 0);
  TableFile f = FileRecord("T.TBL", nullptr);
  EXPECT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk);
  TableFileClose(&f);
  ASSERT_EQ(chdir(before), 0);
  // With no directory the bare name is looked up in the current directory, which is no longer the
  // system directory.
  f = FileRecord("T.TBL", nullptr);
  EXPECT_EQ(TableFileOpen(&f, kOpenRead), kStatusBadFile) << "not found from elsewhere";
}

TEST_F(Reader, ADirectoryEndingInASeparatorGetsOneMore) {
  Install("T.TBL", TableFileWriter().Write());
  TableFile f = FileRecord("T.TBL", "C:\\WINDOWS\\SYSTEM\\");
  // The directory's own separator plus the added one still reach the file.
  EXPECT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk) << "C:\\WINDOWS\\SYSTEM\\\\T.TBL";
  TableFileClose(&f);
}

TEST_F(Reader, PathsLongerThanTheBufferAreRefused) {
  Install("T.TBL", TableFileWriter().Write());
  // 288 bytes hold directory + "\" + name + NUL: a 281-character directory
  // and a 5-character name fill it exactly, one more does not fit.
  std::string dir = "C:\\WINDOWS\\SYSTEM";
  while (dir.size() < 281) dir += "\\.";
  // The loop can overshoot by one character. resize trims the directory to 281, and its last
  // character becomes a separator.
  dir.resize(281, '.');
  dir.back() = '\\';
  ASSERT_EQ(dir.size() + 1 + 5 + 1, 288u);
  TableFile f = FileRecord("T.TBL", dir.c_str());
  EXPECT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk);
  TableFileClose(&f);
  // Replacing the final separator with ".\\" adds one character: 282 + 1 + 5 + 1 = 289 bytes, one
  // past the buffer.
  dir = dir.substr(0, dir.size() - 1) + ".\\";
  f = FileRecord("T.TBL", dir.c_str());
  EXPECT_EQ(TableFileOpen(&f, kOpenRead), kStatusBadFile);
}

TEST_F(Reader, FindsAChunkByTypeAndIdAndStandsAtItsBody) {
  TableFileWriter w;
  w.Add(16, 7, Body({1, 2, 3}));
  w.Add(20, 5, Body({9, 9}));  // right id elsewhere, other type
  w.Add(16, 5, Body({4, 5, 6, 7}));
  Install("T.TBL", w.Write());
  TableFile f = FileRecord("T.TBL");
  ASSERT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk);
  ChunkRequest r = Request(16, 5);
  // FindChunk returns the chunk's body size, 4 here, and leaves the file at the start of that
  // body.
  EXPECT_EQ(FindChunk(&f, &r), 4);
  uint8_t body[4];
  ASSERT_EQ(TableFileRead(&f, body, 4), kStatusOk);
  EXPECT_EQ(std::vector<uint8_t>(body, body + 4), Body({4, 5, 6, 7}));
  // The type-16 id 5 chunk was added last, so its body ends the file.
  EXPECT_EQ(TableFileRead(&f, body, 1), kStatusBadFile) << "the file ends there";
  ChunkRequest other = Request(8, 5);
  // No type-8 chunk was added, so there is no directory of that type.
  EXPECT_EQ(FindChunk(&f, &other), kStatusBadFile) << "type 8 has no directory";
  ChunkRequest noId = Request(16, 6);
  EXPECT_EQ(FindChunk(&f, &noId), kStatusBadFile);
  TableFileClose(&f);
}

TEST_F(Reader, TheFirstOfTwoEqualEntriesWins) {
  TableFileWriter w;
  w.Add(16, 3, Body({1}));
  // Two chunks share type 16 and id 3. The one added first, with body {1}, is the one loaded.
  w.Add(16, 3, Body({2, 2}));
  Install("T.TBL", w.Write());
  ChunkRequest r = Request(16, 3);
  ASSERT_EQ(Load("T.TBL", &r), kStatusOk);
  EXPECT_EQ(Loaded(r), Body({1}));
  FreeChunk(&r);
  // FreeChunk clears data, so the second free finds nothing to release.
  EXPECT_EQ(r.data, nullptr);
  FreeChunk(&r);  // nothing held: nothing happens
}

TEST_F(Reader, ALoadFreesTheBodyItStillHolds) {
  TableFileWriter w;
  w.Add(16, 1, Body({1}));
  w.Add(16, 2, Body({2}));
  Install("T.TBL", w.Write());
  ChunkRequest r = Request(16, 1);
  ASSERT_EQ(Load("T.TBL", &r), kStatusOk);
  // r still holds body {1}. The second load must free it before taking body {2}, or the fixture's
  // block count differs at teardown.
  r.id = 2;
  ASSERT_EQ(Load("T.TBL", &r), kStatusOk);
  EXPECT_EQ(Loaded(r), Body({2}));
  FreeChunk(&r);  // the fixture checks that nothing is left
}

TEST_F(Reader, EmptyAndNegativeCountsHoldNoEntry) {
  // The empty directory block is refused by the memory service (a block of
  // 0 bytes does not lock), so the lookup fails with -108.
  for (int32_t count : {0, -1, -2147483647 - 1}) {
    TableFileWriter w;
    w.Add(16, 1, Body({1}));
    w.SetDirectoryCount(16, count);
    Install("T.TBL", w.Write());
    ChunkRequest r = Request(16, 1);
    EXPECT_EQ(Load("T.TBL", &r), kStatusNoMemory) << count;
    EXPECT_EQ(r.data, nullptr);
  }
}

TEST_F(Reader, CountsAndOffsetsTheFileCannotHoldAreRefused) {
  struct Case {
    const char* what;
    void (*lie)(TableFileWriter&);
  };
  const Case cases[] = {
      {"count above the file", [](TableFileWriter& w) { w.SetDirectoryCount(16, 3); }},
      {"huge count", [](TableFileWriter& w) { w.SetDirectoryCount(16, 0x7FFFFFFF); }},
      {"directory past the end", [](TableFileWriter& w) { w.SetDirectoryOffset(16, 0x10000); }},
      {"chunk past the end", [](TableFileWriter& w) { w.SetEntryOffset(16, 0, 0x10000); }},
      {"chunk offset at the end", [](TableFileWriter& w) { w.SetEntryOffset(16, 0, 0xFFFFFFFF); }},
      {"size past the end", [](TableFileWriter& w) { w.SetChunkSize(16, 0, 5); }},
      {"huge size", [](TableFileWriter& w) { w.SetChunkSize(16, 0, 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    TableFileWriter w;
    w.Add(16, 1, Body({1, 2, 3, 4}));
    c.lie(w);
    Install("T.TBL", w.Write());
    // Counting allocations shows how far each load got before it refused.
    const long calls = platform::hooks::AllocationCalls();
    ChunkRequest r = Request(16, 1);
    EXPECT_EQ(Load("T.TBL", &r), kStatusBadFile) << c.what;
    EXPECT_EQ(r.data, nullptr) << c.what;
    // Lies in the count or the directory offset are caught before the directory is allocated. Lies
    // in an entry offset or a chunk size are caught after the directory is allocated and before
    // the body is.
    if (std::strstr(c.what, "count") != nullptr || std::strstr(c.what, "directory") != nullptr) {
      EXPECT_EQ(platform::hooks::AllocationCalls(), calls) << c.what << ": nothing allocated";
    } else {
      EXPECT_EQ(platform::hooks::AllocationCalls(), calls + 1) << c.what << ": the directory only";
    }
  }
}

TEST_F(Reader, FilesEndingEarlyAreRefused) {
  TableFileWriter w;
  w.Add(16, 1, std::vector<uint8_t>(40, 7));
  const std::vector<uint8_t> whole = w.Write();
  // The body starts 4 bytes after the chunk offset, past the chunk's size word.
  const uint32_t body = w.ChunkOffset(16, 0) + 4;
  // Cut inside the header slot, the count, an entry, the size word, the body.
  for (size_t cut : {size_t{10}, size_t{26}, size_t{30}, size_t{body - 2}, size_t{body + 39}}) {
    Install("T.TBL", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    ChunkRequest r = Request(16, 1);
    EXPECT_EQ(Load("T.TBL", &r), kStatusBadFile) << "cut at " << cut;
    EXPECT_EQ(r.data, nullptr);
  }
}

TEST_F(Reader, EachAllocationFailureIsNoMemory) {
  TableFileWriter w;
  w.Add(16, 1, Body({1, 2}));
  Install("T.TBL", w.Write());
  for (long n = 1; n <= 2; ++n) {  // the directory, then the body
    TableFile f = FileRecord("T.TBL");
    ASSERT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk);
    ChunkRequest r = Request(16, 1);
    platform::hooks::FailAllocationAt(n);
    EXPECT_EQ(LoadChunk(&f, &r), kStatusNoMemory) << n;
    // The hook is disarmed before the checks, so the close and the next pass allocate normally.
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(r.data, nullptr);
    TableFileClose(&f);
  }
}

TEST_F(Reader, EachFileCallFailureIsABadFile) {
  TableFileWriter w;
  w.Add(16, 1, Body({1, 2}));
  Install("T.TBL", w.Write());
  // Seek 0, seek to the slot, read it, seek to the directory, read the count,
  // read the entries, seek to the chunk, read its size, read the body.
  for (long n = 1; n <= 9; ++n) {
    TableFile f = FileRecord("T.TBL");
    ASSERT_EQ(TableFileOpen(&f, kOpenRead), kStatusOk);
    ChunkRequest r = Request(16, 1);
    // Failing each of the nine calls in turn must give a bad file and leave no body.
    platform::hooks::FailFileCallAt(n);
    EXPECT_EQ(LoadChunk(&f, &r), kStatusBadFile) << n;
    platform::hooks::FailFileCallAt(0);
    EXPECT_EQ(r.data, nullptr);
    TableFileClose(&f);
  }
  ChunkRequest r = Request(16, 1);
  // This final load shows that the nine failures came from the hook.
  EXPECT_EQ(Load("T.TBL", &r), kStatusOk) << "without a failure the load succeeds";
  FreeChunk(&r);
}

TEST(SwapBytes, ReversesWholeUnitsOnly) {
  uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
  // Unit 2 swaps three pairs and leaves the seventh byte, which is not a whole unit.
  SwapBytes(b, 7, 2);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 7), std::vector<uint8_t>({2, 1, 4, 3, 6, 5, 7}));
  uint8_t c[7] = {1, 2, 3, 4, 5, 6, 7};
  // Unit 4 reverses the first four bytes. The last three are not a whole unit and stay as they
  // are.
  SwapBytes(c, 7, 4);
  EXPECT_EQ(std::vector<uint8_t>(c, c + 7), std::vector<uint8_t>({4, 3, 2, 1, 5, 6, 7}));
  // Of the units tried, 0, 1, 3 and 8 leave the bytes unchanged; 8 is larger than the buffer.
  for (uint32_t unit : {0u, 1u, 3u, 8u}) {
    uint8_t d[4] = {1, 2, 3, 4};
    SwapBytes(d, 4, unit);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 4), std::vector<uint8_t>({1, 2, 3, 4})) << unit;
  }
}

TEST(SwapBytes, ThisHostNeedsNoSwapUnlessTheTestSwitchIsOn) {
  EXPECT_FALSE(NeedsByteSwap());
  hooks::SetByteSwapForTests(true);
  EXPECT_TRUE(NeedsByteSwap());
  const uint8_t w[4] = {0x12, 0x34, 0x56, 0x78};
  // With the switch on, FileWord32 reads the first byte as the most significant, giving
  // 0x12345678. With it off, the first byte is the least significant, giving 0x78563412.
  EXPECT_EQ(FileWord32(w), 0x12345678u);
  hooks::SetByteSwapForTests(false);
  EXPECT_EQ(FileWord32(w), 0x78563412u);
}

TEST_F(Reader, TheSwappedPathReadsAFileOfTheOtherByteOrder) {
  TableFileWriter w(ByteOrder::kSwapped);
  w.Add(16, 0x0102, Body({1, 2, 3}));
  std::vector<uint8_t> words;
  qzgen::tablefile::Put16(words, 0x1234, ByteOrder::kSwapped);
  qzgen::tablefile::Put16(words, 0xABCD, ByteOrder::kSwapped);
  w.Add(20, 0x0201, words);
  Install("T.TBL", w.Write());

  ChunkRequest r = Request(16, 0x0102);
  // Without the switch the swapped directory numbers are misread, and the load ends with a bad
  // file.
  EXPECT_EQ(Load("T.TBL", &r), kStatusBadFile) << "without the switch the numbers are wrong";
  hooks::SetByteSwapForTests(true);
  ASSERT_EQ(Load("T.TBL", &r), kStatusOk);
  EXPECT_EQ(Loaded(r), Body({1, 2, 3})) << "swap unit 1 leaves the bytes";
  FreeChunk(&r);
  // Swap unit 2 turns each 16-bit word into host order, so HostWord16 reads back 0x1234 and
  // 0xABCD.
  ChunkRequest h = Request(20, 0x0201, 2);
  ASSERT_EQ(Load("T.TBL", &h), kStatusOk);
  ASSERT_EQ(h.size, 4u);
  EXPECT_EQ(HostWord16(std::span<const uint8_t, 2>(h.data, 2)), 0x1234);
  EXPECT_EQ(HostWord16(std::span<const uint8_t, 2>(h.data + 2, 2)), 0xABCD);
  FreeChunk(&h);
}

TEST_F(RootTest, RecordedBlocksHoldTheirOwnDescriptor) {
  // The block starts with its own MemBlock descriptor, whose pointer is the block itself and whose
  // state is 0. The bytes after the descriptor are zero.
  void* block = AllocRecordedBlock(100);
  ASSERT_NE(block, nullptr);
  libbase::MemBlock own;
  std::memcpy(&own, block, sizeof own);
  EXPECT_EQ(own.pointer, block);
  EXPECT_EQ(own.state, 0);
  auto* bytes = static_cast<uint8_t*>(block);
  for (size_t i = sizeof own; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_ + 1);
  FreeRecordedBlock(block);
  // Freeing null does nothing.
  FreeRecordedBlock(nullptr);
  void* tiny = AllocRecordedBlock(1);
  ASSERT_NE(tiny, nullptr) << "room for the descriptor is always made";
  FreeRecordedBlock(tiny);
  // The next allocation fails, so the block comes back null. TearDown disarms the hook.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(AllocRecordedBlock(100), nullptr);
}

}  // namespace
