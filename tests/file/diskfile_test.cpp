/*
 * Checks disk files through VyrDiskFile: which modes open or create a file, how the pointer moves,
 * what the mapped view shows, and when writers are refused. Tests work in a TempDir of their own,
 * so what one leaves on disk cannot reach the next. A file object opens in its constructor, is
 * asked through IsOpen, and ends with Release. Results are checked both through the object and by
 * reading the file back from disk. The sharing test only prepares the names;
 * ExpectReaderRefusesWriters does the checking.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file/disk_sharing.h"
#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Ten bytes: the sizes and seek targets in the tests below are worked out from this length.
const std::vector<uint8_t> kContent = {'M', 'P', 'E', 'G', ' ', 'b', 'y', 't', 'e', 's'};

// Looks at the name itself without following a symbolic link, and a missing name gives false
// instead of throwing.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Mode 1 needs an existing file and cannot write, 2 keeps or creates, 0 empties or creates, and
// other values open nothing and leave the file alone.
TEST(DiskFile, OpenModes) {
  struct Case {
    int32_t mode;
    bool existsBefore, opens;
    size_t sizeAfter;  // of the file on disk once opened (when it exists)
    bool writable;
  } cases[] = {
      {1, false, false, 0, false}, {1, true, true, 10, false},  {2, false, true, 0, true},
      {2, true, true, 10, true},   {0, false, true, 0, true},   {0, true, true, 0, true},
      {3, true, false, 10, false}, {-1, true, false, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.existsBefore ? " existing" : " missing"));
    TempDir dir;
    const std::string name = dir.Path("a.bin");
    if (c.existsBefore) {
      ASSERT_TRUE(WriteFileBytes(name, kContent));
    }
    VyrDiskFile* file = new VyrDiskFile(name.c_str(), c.mode);
    EXPECT_EQ(file->IsOpen(), c.opens);
    EXPECT_EQ(file->OpenMode(), c.mode);
    if (c.opens || c.existsBefore) {
      ASSERT_TRUE(Exists(name));
      // Measured before the write below, so the size shows the effect of opening alone: 10 becomes
      // 0 in mode 0 but stays 10 in mode 2.
      EXPECT_EQ(ReadFileBytes(name).size(), c.sizeAfter);
    } else {
      EXPECT_FALSE(Exists(name));
    }
    if (c.opens) {
      EXPECT_EQ(file->Size(), c.sizeAfter);
      EXPECT_EQ(file->Write("xy", 2), c.writable ? 2u : 0u);
    }
    file->Release();
  }
}

TEST(DiskFile, NoNameOrADirectoryOpensNothing) {
  TempDir dir;
  const char* names[] = {nullptr, ""};
  for (int32_t mode = 0; mode < 3; ++mode) {
    for (const char* name : names) {
      VyrDiskFile* file = new VyrDiskFile(name, mode);
      EXPECT_FALSE(file->IsOpen());
      uint8_t byte;
      EXPECT_EQ(file->Read(&byte, 1), 0u);
      EXPECT_EQ(file->Write(&byte, 1), 0u);
      EXPECT_EQ(file->Data(), nullptr);
      file->Release();
    }
    // Mode 1 matters here too: POSIX open() accepts a directory for reading, so a plain open would
    // not refuse it.
    VyrDiskFile* folder = new VyrDiskFile(dir.path.c_str(), mode);
    EXPECT_FALSE(folder->IsOpen()) << "mode " << mode;
    folder->Release();
  }
}

TEST(DiskFile, ReadWriteAndThePointer) {
  TempDir dir;
  VyrDiskFile* file = new VyrDiskFile(dir.Path("f").c_str(), 0);
  ASSERT_TRUE(file->IsOpen());
  EXPECT_TRUE(file->AtEnd());
  EXPECT_EQ(file->Write(kContent.data(), 10), 10u);
  EXPECT_EQ(file->Tell(), 10u);
  EXPECT_EQ(file->Size(), 10u);
  EXPECT_EQ(file->SeekTo(3), 3u);
  EXPECT_EQ(file->Size(), 10u);  // Size keeps the position
  EXPECT_EQ(file->Tell(), 3u);
  EXPECT_EQ(file->Remaining(), 7u);
  EXPECT_EQ(file->SeekBy(2), 5u);
  // Origin 2 counts from the end: 10 - 4 = 6.
  EXPECT_EQ(file->Seek(-4, 2), 6u);
  // A target before the start is refused: the pointer stays.
  EXPECT_EQ(file->Seek(-7, 1), 6u);
  // 10 - 11 is -1, as 6 - 7 was from the current position.
  EXPECT_EQ(file->Seek(-11, 2), 6u);
  EXPECT_EQ(file->Tell(), 6u);

  uint8_t out[16] = {};
  EXPECT_EQ(file->Read(out, 16), 4u);
  EXPECT_EQ(std::memcmp(out, kContent.data() + 6, 4), 0);
  EXPECT_EQ(file->Read(out, 16), 0u);

  // Past the end: nothing remains, and a write there extends the file with zeros.
  EXPECT_EQ(file->SeekTo(12), 12u);
  // At 12 of 10 bytes the pointer is beyond the end, not at it; Remaining gives 0 rather than
  // wrapping below zero.
  EXPECT_FALSE(file->AtEnd());
  EXPECT_EQ(file->Remaining(), 0u);
  EXPECT_EQ(file->Write("!", 1), 1u);
  EXPECT_EQ(file->Size(), 13u);
  file->Release();

  std::vector<uint8_t> expected = kContent;
  // Bytes 10 and 11 are the gap, and '!' lands at 12, which makes 13.
  expected.insert(expected.end(), {0, 0, '!'});
  EXPECT_EQ(ReadFileBytes(dir.Path("f")), expected);
}

TEST(DiskFile, DataIsOneReadOnlyViewOfTheWholeFile) {
  TempDir dir;
  std::vector<uint8_t> content(100000);
  // i * 7 alone repeats every 256 bytes, making 4096-byte pages identical; i / 300 shifts the
  // pattern so that a misplaced page shows.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 300);
  ASSERT_TRUE(WriteFileBytes(dir.Path("f"), content));
  VyrDiskFile* file = new VyrDiskFile(dir.Path("f").c_str(), 1);
  ASSERT_TRUE(file->IsOpen());
  // A pointer away from 0 proves that the view starts at the beginning of the file.
  file->SeekTo(500);
  const uint8_t* view = file->Data();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, content.data(), content.size()), 0);
  EXPECT_EQ(file->Data(), view);
  EXPECT_EQ(file->Tell(), 500u);  // the view does not move the pointer
  file->Release();
}

TEST(DiskFile, DataOfAnEmptyFileIsNullUntilItHasContent) {
  TempDir dir;
  VyrDiskFile* file = new VyrDiskFile(dir.Path("f").c_str(), 2);
  ASSERT_TRUE(file->IsOpen());
  EXPECT_EQ(file->Data(), nullptr);
  EXPECT_EQ(file->Write("abc", 3), 3u);
  // The earlier null must not be remembered: this call has to look at the file again.
  const uint8_t* view = file->Data();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, "abc", 3), 0);
  // Writes made afterwards show through the view within its length.
  file->SeekTo(1);
  EXPECT_EQ(file->Write("Z", 1), 1u);
  EXPECT_EQ(view[1], 'Z');
  file->Release();
}

// The sharing rule: a file open for reading cannot be opened for writing under any name that
// leads to it, and such an attempt leaves it untouched. (Symbolic links and other processes:
// the POSIX and the Windows tests.)
TEST(DiskFile, FileOpenForReadingRefusesWritersUnderEveryName) {
  enum Alias { kSameName, kOtherSpelling, kHardLink };
  const Alias aliases[] = {kSameName, kOtherSpelling, kHardLink};
  for (Alias alias : aliases) {
    SCOPED_TRACE(testing::Message() << "alias " << alias);
    // Made anew for each alias, because the helper ends by emptying the file and needs content at
    // its start.
    TempDir dir;
    const std::string name = dir.Path("song.wav");
    ASSERT_TRUE(WriteFileBytes(name, kContent));
    // POSIX looks up "sub" before applying "..", so the folder must exist for the second spelling.
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path("sub")));
    std::string other;
    switch (alias) {
      case kSameName: other = name; break;
      case kOtherSpelling: other = dir.Path("sub/../song.wav"); break;
      case kHardLink:
        other = dir.Path("hard.wav");
        // A hard link is a separate name with no path in common to normalise, so only the identity
        // of the file can match the two.
        std::filesystem::create_hard_link(name, other);
        break;
    }
    ExpectReaderRefusesWriters(name, other);
  }
}

}  // namespace
