/*
 * Exercises the buffered wrapper that a disk file hands out, comparing each result with bytes held
 * in memory. The tests on disk write a file into a temporary directory, open it through one shared
 * helper, then read, write and seek through the wrapper alone. Releasing the wrapper ends the use
 * of the disk file, so checks of the stored bytes or of reopening come after that call. A last
 * test covers memory files, which need no wrapper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file/cachedfile.h"
#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "support/test_support.h"

namespace {

// The low byte of i * 131 repeats every 256 bytes, so i >> 9 is mixed in to tell 512-byte blocks
// apart: byte 0 is 0, byte 512 is 0 ^ 1 = 1. Data read from a wrong block therefore fails the
// comparison. The whole pattern repeats after 131072 bytes.
std::vector<uint8_t> Pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
  return bytes;
}

// Returns null when the disk file does not open, so callers assert on the result before using it.
// Otherwise the caller holds just the wrapper and releases only that. The check inside is an
// EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
VyrFile* BufferedDiskFile(const std::string& name, int32_t mode) {
  VyrDiskFile* disk = new VyrDiskFile(name.c_str(), mode);
  if (!disk->IsOpen()) {
    disk->Release();
    return nullptr;
  }
  VyrFile* cached = disk->Buffered(0);
  EXPECT_NE(cached, static_cast<VyrFile*>(disk));
  return cached;
}

TEST(CachedFile, ReadsTheSameBytesInAnyChunking) {
  TempDir dir;
  const std::vector<uint8_t> content = Pattern(300000);
  ASSERT_TRUE(WriteFileBytes(dir.Path("f"), content));
  VyrFile* file = BufferedDiskFile(dir.Path("f"), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->OpenMode(), 1);
  EXPECT_EQ(file->Size(), 300000u);
  // Buffering twice must not stack a second wrapper on the first.
  EXPECT_EQ(file->Buffered(0), file);

  // Small reads across cache borders, one read larger than the cache, and the end.
  const uint32_t chunks[] = {1, 7, 4095, 65536 - 4103, 3, 70000, 12345, 65536, 200000};
  std::vector<uint8_t> got;
  for (uint32_t chunk : chunks) {
    std::vector<uint8_t> part(chunk);
    const uint32_t expected = std::min<uint32_t>(chunk, 300000 - static_cast<uint32_t>(got.size()));
    EXPECT_EQ(file->Read(part.data(), chunk), expected) << chunk;
    got.insert(got.end(), part.begin(), part.begin() + expected);
    EXPECT_EQ(file->Tell(), got.size());
  }
  EXPECT_EQ(got, content);
  EXPECT_TRUE(file->AtEnd());

  // Back to the middle through each origin.
  uint8_t byte = 0;
  EXPECT_EQ(file->SeekTo(150000), 150000u);
  EXPECT_EQ(file->Read(&byte, 1), 1u);
  EXPECT_EQ(byte, content[150000]);
  // The one-byte read left the position at 150001, so two back is 149999.
  EXPECT_EQ(file->SeekBy(-2), 149999u);
  EXPECT_EQ(file->Read(&byte, 1), 1u);
  EXPECT_EQ(byte, content[149999]);
  EXPECT_EQ(file->Seek(-1, 2), 299999u);
  EXPECT_EQ(file->Read(&byte, 1), 1u);
  EXPECT_EQ(byte, content[299999]);
  EXPECT_EQ(file->Seek(-400000, 2), 300000u);  // before the start: the position stays
  EXPECT_NE(file->Data(), nullptr);
  EXPECT_EQ(std::memcmp(file->Data(), content.data(), content.size()), 0);
  file->Release();
}

// The cached file against a plain byte vector under a long random sequence of reads, writes and
// seeks: every count, byte and position must agree.
TEST(CachedFile, AgreesWithAModelUnderMixedUse) {
  TempDir dir;
  std::vector<uint8_t> model = Pattern(150000);
  ASSERT_TRUE(WriteFileBytes(dir.Path("f"), model));
  VyrFile* file = BufferedDiskFile(dir.Path("f"), 2);
  ASSERT_NE(file, nullptr);
  // The fixed seed gives the same sequence on every run, so a reported step number can be
  // reproduced.
  std::mt19937 engine(20240611);
  auto random = [&engine] { return static_cast<uint32_t>(engine()); };
  uint32_t position = 0;
  for (int step = 0; step < 3000; ++step) {
    const uint32_t size = static_cast<uint32_t>(model.size());
    switch (random() % 4) {
      case 0: {  // read
        const uint32_t count = random() % 3 == 0 ? random() % 100000 : random() % 3000;
        // The spare byte keeps the buffer non-empty when count is 0.
        std::vector<uint8_t> got(count + 1);
        // Seeks may leave the position up to 19 bytes past the end; the test against size keeps
        // the unsigned subtraction from wrapping.
        const uint32_t expected = position < size ? std::min(count, size - position) : 0;
        ASSERT_EQ(file->Read(got.data(), count), expected) << "step " << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, model.begin() + position))
            << "step " << step;
        position += expected;
        break;
      }
      case 1: {  // write, at times past the end
        const uint32_t count = random() % 5000 + 1;
        std::vector<uint8_t> bytes(count);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        ASSERT_EQ(file->Write(bytes.data(), count), count);
        // A write that starts past the end must leave zeros in the gap: with size 150000 and
        // position 150010, bytes 150000 to 150009 become 0.
        if (position + count > model.size()) model.resize(position + count, 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + position);
        position += count;
        break;
      }
      case 2: {  // seek from the start or by an offset
        const uint32_t target = random() % (size + 20);
        if (random() % 2) {
          ASSERT_EQ(file->SeekTo(target), target);
        } else {
          ASSERT_EQ(file->SeekBy(static_cast<int32_t>(target) - static_cast<int32_t>(position)),
                    target);
        }
        position = target;
        break;
      }
      default: {  // seek from the end
        const int32_t offset = -static_cast<int32_t>(random() % (size + 1));
        // The sum is unsigned and wraps to the right value, as 150000 + (-1) gives 149999. The
        // offset can equal the whole size, which reaches position 0.
        ASSERT_EQ(file->Seek(offset, 2), size + offset);
        position = size + offset;
        break;
      }
    }
    ASSERT_EQ(file->Tell(), position);
  }
  EXPECT_EQ(file->Size(), model.size());
  file->Release();
  EXPECT_EQ(ReadFileBytes(dir.Path("f")), model);
}

TEST(CachedFile, WritesShowInCachedReadsAndInTheView) {
  TempDir dir;
  std::vector<uint8_t> content = Pattern(1000);
  ASSERT_TRUE(WriteFileBytes(dir.Path("f"), content));
  VyrFile* file = BufferedDiskFile(dir.Path("f"), 2);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> got(1000);
  ASSERT_EQ(file->Read(got.data(), 100), 100u);  // the whole file is cached now
  const uint8_t* view = file->Data();
  ASSERT_NE(view, nullptr);

  file->SeekTo(50);
  ASSERT_EQ(file->Write("twenty bytes written", 20), 20u);
  std::memcpy(content.data() + 50, "twenty bytes written", 20);
  file->SeekTo(40);
  // Reads 40..79, so the written bytes 50..69 are checked together with untouched ones on both
  // sides.
  ASSERT_EQ(file->Read(got.data(), 40), 40u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 40, content.begin() + 40));
  // The view was fetched before the write and is not fetched again, so the same pointer must show
  // the new bytes.
  EXPECT_EQ(std::memcmp(view + 50, "twenty bytes written", 20), 0);

  // Appending past the cached end: the new bytes are read back, not a stale end of file.
  file->SeekTo(1000);
  ASSERT_EQ(file->Write("tail", 4), 4u);
  file->SeekTo(998);
  // The file is now 1004 bytes long, so from 998 two old and four new bytes remain.
  ASSERT_EQ(file->Read(got.data(), 10), 6u);
  EXPECT_EQ(got[0], content[998]);
  EXPECT_EQ(std::memcmp(got.data() + 2, "tail", 4), 0);
  file->Release();
}

TEST(CachedFile, ReleaseReleasesTheDiskFile) {
  TempDir dir;
  const std::string name = dir.Path("f");
  ASSERT_TRUE(WriteFileBytes(name, Pattern(10)));
  VyrFileSystem* fs = new VyrFileSystem;
  VyrFile* file = BufferedDiskFile(name, 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fs->Create(name.c_str()), nullptr);  // the disk file is open for reading
  file->Release();
  VyrFile* writer = fs->Create(name.c_str());  // ... and no longer
  // Not an ASSERT, so that the file system is still destroyed after a failure.
  EXPECT_NE(writer, nullptr);
  if (writer != nullptr) writer->Release();
  fs->Destroy();
}

TEST(CachedFile, MemoryFileIsItsOwnBufferedFile) {
  VyrMemoryFile* file = new VyrMemoryFile(nullptr, 0, 0);
  EXPECT_EQ(file->Buffered(0), file);
  file->Release();
}

}  // namespace
