#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file/allocation.h"
#include "file/vyrfile.h"

namespace {

std::vector<uint8_t> Pattern(uint32_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

std::vector<uint8_t> Content(VyrFile* file) {
  const uint8_t* data = file->Data();
  const uint32_t size = file->Size();
  if (data == nullptr) return {};
  return std::vector<uint8_t>(data, data + size);
}

// Replaces the memory file's allocator for one test: counts requests and fails on demand.
struct AllocatorSeam {
  static inline uint32_t calls = 0;
  static inline size_t lastRequest = 0;
  static inline bool fail = false;
  static void* Allocate(void* old, size_t bytes) {
    ++calls;
    lastRequest = bytes;
    return fail ? nullptr : std::realloc(old, bytes);
  }
  AllocatorSeam() {
    calls = 0;
    lastRequest = 0;
    fail = false;
    saved = vyrMemoryFileAllocate;
    vyrMemoryFileAllocate = Allocate;
  }
  ~AllocatorSeam() { vyrMemoryFileAllocate = saved; }
  VyrAllocateFunction saved;
};

TEST(MemoryFile, EmptyFileReadsNothing) {
  VyrMemoryFile* file = new VyrMemoryFile(nullptr, 0, 0);
  uint8_t byte = 0xAA;
  EXPECT_EQ(file->Size(), 0u);
  EXPECT_TRUE(file->AtEnd());
  EXPECT_EQ(file->Read(&byte, 1), 0u);
  EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(file->Data(), nullptr);
  EXPECT_EQ(file->Capacity(), 0u);
  EXPECT_EQ(file->Buffered(0), file);
  file->Release();
}

// Growth from an empty file, in one write or in two: the capacity follows the size reached,
// and the content survives every move into a larger buffer.
TEST(MemoryFile, CapacityFollowsTheSizeReached) {
  struct Case {
    uint32_t first, second, capacity;
  } cases[] = {
      {1, 0, 4096},       {4096, 0, 4096},   {4097, 0, 8192},   {4096, 1, 8192},
      {70000, 0, 131072}, {3000, 67000, 131072}, {65536, 0, 65536}, {65536, 1, 131072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
    const std::vector<uint8_t> bytes = Pattern(c.first + c.second, c.first);
    VyrMemoryFile* file = new VyrMemoryFile(nullptr, 0, 0);
    EXPECT_EQ(file->Write(bytes.data(), c.first), c.first);
    if (c.second > 0) {
      EXPECT_EQ(file->Write(bytes.data() + c.first, c.second), c.second);
    }
    EXPECT_EQ(file->Capacity(), c.capacity);
    EXPECT_EQ(file->Size(), c.first + c.second);
    EXPECT_EQ(file->Tell(), c.first + c.second);
    EXPECT_EQ(Content(file), bytes);
    file->Release();
  }
}

TEST(MemoryFile, CapacityRuleStopsAtThe32BitLimit) {
  struct Case {
    uint32_t size, capacity;
  } cases[] = {
      {0, 4096},
      {4096, 4096},
      {4097, 8192},
      {70000, 131072},
      {0x80000000u, 0x80000000u},
      {0x80000001u, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(VyrMemoryFile::CapacityFor(c.size), c.capacity) << c.size;
}

TEST(MemoryFile, ExternalBufferIsHandedOverOnTheFirstWritePastItsEnd) {
  uint8_t external[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  VyrMemoryFile* file = new VyrMemoryFile(external, sizeof external, 0);
  EXPECT_EQ(file->Size(), 10u);
  EXPECT_EQ(file->Capacity(), 10u);
  EXPECT_EQ(file->Data(), external);

  // Within its size the external buffer takes the bytes.
  file->SeekTo(2);
  EXPECT_EQ(file->Write("AB", 2), 2u);
  EXPECT_EQ(external[2], 'A');
  EXPECT_EQ(external[3], 'B');
  EXPECT_EQ(file->Data(), external);

  // Four bytes at 8 pass its end: the content moves into an owned buffer.
  file->SeekTo(8);
  EXPECT_EQ(file->Write("WXYZ", 4), 4u);
  EXPECT_NE(file->Data(), external);
  EXPECT_EQ(file->Capacity(), 4096u);
  EXPECT_EQ(file->Size(), 12u);
  const std::vector<uint8_t> expected = {0, 1, 'A', 'B', 4, 5, 6, 7, 'W', 'X', 'Y', 'Z'};
  EXPECT_EQ(Content(file), expected);
  const uint8_t untouched[10] = {0, 1, 'A', 'B', 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(external, untouched, 10), 0);

  // From then on the external buffer is left as it was.
  file->SeekTo(0);
  EXPECT_EQ(file->Write("QQ", 2), 2u);
  EXPECT_EQ(std::memcmp(external, untouched, 10), 0);
  file->Release();  // frees the owned buffer, not the external one (ASan would tell)
}

TEST(MemoryFile, SeekClampsToTheContent) {
  struct Case {
    uint32_t from;
    int32_t offset, origin;
    uint32_t expected;
  } cases[] = {
      {4, -5, 0, 0},  {4, 3, 0, 3},    {4, 11, 0, 10},  {4, 5, 2, 10},  {4, -3, 2, 7},
      {4, -11, 2, 0}, {4, 100, 1, 10}, {4, -100, 1, 0}, {4, -1, 1, 3},  {4, 2, 7, 4},
  };
  uint8_t bytes[10] = {};
  for (const Case& c : cases) {
    VyrMemoryFile* file = new VyrMemoryFile(bytes, sizeof bytes, 1);
    file->SeekTo(c.from);
    EXPECT_EQ(file->Seek(c.offset, c.origin), c.expected)
        << c.offset << " from origin " << c.origin;
    EXPECT_EQ(file->Tell(), c.expected);
    file->Release();
  }
}

TEST(MemoryFile, ReadStopsAtTheEnd) {
  uint8_t bytes[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  VyrMemoryFile* file = new VyrMemoryFile(bytes, sizeof bytes, 1);
  uint8_t out[16] = {};
  file->SeekTo(3);
  EXPECT_EQ(file->Remaining(), 7u);
  EXPECT_EQ(file->Read(out, 16), 7u);
  EXPECT_EQ(out[0], 13);
  EXPECT_EQ(out[6], 19);
  EXPECT_TRUE(file->AtEnd());
  EXPECT_EQ(file->Read(out, 16), 0u);
  file->Release();
}

// The bytes written may come from the file's own buffer, also when that buffer is replaced by
// the growth the write causes.
TEST(MemoryFile, WriteFromItsOwnBufferSurvivesGrowth) {
  const std::vector<uint8_t> bytes = Pattern(4096, 7);
  VyrMemoryFile* file = new VyrMemoryFile(nullptr, 0, 0);
  ASSERT_EQ(file->Write(bytes.data(), 4096), 4096u);
  ASSERT_EQ(file->Capacity(), 4096u);
  EXPECT_EQ(file->Write(file->Data(), 4096), 4096u);
  EXPECT_EQ(file->Capacity(), 8192u);
  std::vector<uint8_t> expected = bytes;
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(Content(file), expected);

  // And inside the buffer, with overlapping ranges.
  file->SeekTo(1);
  EXPECT_EQ(file->Write(file->Data(), 100), 100u);
  expected.erase(expected.begin() + 1, expected.begin() + 101);
  expected.insert(expected.begin() + 1, bytes.begin(), bytes.begin() + 100);
  EXPECT_EQ(Content(file), expected);
  file->Release();
}

// Writes that cross into a new mebibyte have the rest of it backed ahead of them: the bytes
// written before, after and over such a point stay exactly what was written, through growth,
// a seek back and an overwrite across a boundary, and the capacities stay the powers of two.
TEST(MemoryFile, ContentSurvivesTheBackingAheadOfLargeWrites) {
  const uint32_t total = 3 * (1u << 20) + 12345;
  const std::vector<uint8_t> bytes = Pattern(total, 99);
  VyrMemoryFile* file = new VyrMemoryFile(nullptr, 0, 0);
  uint32_t at = 0;
  for (uint32_t step = 4608; at < total; step = step * 7 % 65521 + 1) {
    const uint32_t n = std::min(step, total - at);
    ASSERT_EQ(file->Write(bytes.data() + at, n), n);
    at += n;
  }
  EXPECT_EQ(file->Capacity(), 4u << 20);
  std::vector<uint8_t> expected = bytes;
  EXPECT_EQ(Content(file), expected);
  const std::vector<uint8_t> over = Pattern(300000, 5);
  file->SeekTo((2u << 20) - 150000);
  ASSERT_EQ(file->Write(over.data(), 300000), 300000u);
  std::copy(over.begin(), over.end(), expected.begin() + (2u << 20) - 150000);
  EXPECT_EQ(Content(file), expected);
  EXPECT_EQ(file->Size(), total);
  file->Release();
}

TEST(MemoryFile, GrowthThatCannotBeAllocatedWritesNothing) {
  AllocatorSeam seam;
  const std::vector<uint8_t> bytes = Pattern(5000, 3);
  VyrMemoryFile* file = new VyrMemoryFile(nullptr, 0, 0);
  ASSERT_EQ(file->Write(bytes.data(), 4000), 4000u);
  const uint8_t* before = file->Data();

  seam.fail = true;
  // Room left in the buffer needs no allocation.
  EXPECT_EQ(file->Write(bytes.data() + 4000, 96), 96u);
  // Beyond it the write is refused whole: content, size and position stay.
  EXPECT_EQ(file->Write(bytes.data() + 4096, 904), 0u);
  EXPECT_EQ(seam.lastRequest, 8192u);
  EXPECT_EQ(file->Size(), 4096u);
  EXPECT_EQ(file->Tell(), 4096u);
  EXPECT_EQ(file->Data(), before);
  EXPECT_EQ(Content(file), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));

  seam.fail = false;
  EXPECT_EQ(file->Write(bytes.data() + 4096, 904), 904u);
  EXPECT_EQ(Content(file), bytes);
  file->Release();
}

TEST(MemoryFile, FailedHandOverKeepsTheExternalBuffer) {
  AllocatorSeam seam;
  seam.fail = true;
  uint8_t external[4] = {1, 2, 3, 4};
  VyrMemoryFile* file = new VyrMemoryFile(external, sizeof external, 0);
  file->SeekTo(2);
  EXPECT_EQ(file->Write("abcd", 4), 0u);
  EXPECT_EQ(file->Data(), external);
  EXPECT_EQ(file->Size(), 4u);
  EXPECT_EQ(file->Tell(), 2u);
  const uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(external, untouched, 4), 0);
  file->Release();
}

// A file near 4 GiB, made by wrapping a reserved but untouched mapping: only the pages the
// test writes cost memory.
TEST(MemoryFile, WriteThatWouldPassFourGibibytesIsRefused) {
  const size_t reserved = 0xFFFFFFF0u;
  void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  uint8_t* bytes = static_cast<uint8_t*>(region);
  AllocatorSeam seam;
  seam.fail = true;  // a 4 GiB copy is not what this test is about

  VyrMemoryFile* file = new VyrMemoryFile(bytes, 0xFFFFFFF0u, 0);
  EXPECT_EQ(file->Size(), 0xFFFFFFF0u);
  // Positions beyond 2 GiB are reached from the start and kept by Size.
  EXPECT_EQ(file->SeekTo(0xFFFFFFE0u), 0xFFFFFFE0u);
  EXPECT_EQ(file->Size(), 0xFFFFFFF0u);
  EXPECT_EQ(file->Tell(), 0xFFFFFFE0u);
  EXPECT_EQ(file->Remaining(), 16u);

  // Inside the wrapped size the bytes land.
  EXPECT_EQ(file->Write("0123456789abcdef", 16), 16u);
  EXPECT_EQ(std::memcmp(bytes + 0xFFFFFFE0u, "0123456789abcdef", 16), 0);
  EXPECT_TRUE(file->AtEnd());

  // 32 more bytes would need a size of 2^32 + 16: refused before any allocation.
  EXPECT_EQ(file->Write("0123456789abcdef0123456789abcdef", 32), 0u);
  EXPECT_EQ(seam.calls, 0u);
  EXPECT_EQ(file->Size(), 0xFFFFFFF0u);
  EXPECT_EQ(file->Tell(), 0xFFFFFFF0u);

  // Up to exactly 4 GiB - 1 is a size the file can have: it asks for that capacity, no more.
  EXPECT_EQ(file->Write("0123456789abcde", 15), 0u);
  EXPECT_EQ(seam.calls, 1u);
  EXPECT_EQ(seam.lastRequest, 0xFFFFFFFFu);
  EXPECT_EQ(file->Data(), bytes);
  EXPECT_EQ(std::memcmp(bytes + 0xFFFFFFE0u, "0123456789abcdef", 16), 0);
  file->Release();
  munmap(region, reserved);
}

}  // namespace
