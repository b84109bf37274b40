// The platform layer's contract as every system keeps it: the file pointer, null files, the
// whole-file view, directory listings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

TEST(PlatformFile, SeekOrigins) {
  TempDir dir;
  PLAT_FILE file = PLAT_OpenFile(dir.Path("f").c_str(), 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(PLAT_WriteFile(file, "0123456789", 10), 10u);
  struct Case {
    int32_t offset, origin;
    uint32_t expected;
  } cases[] = {
      {4, 0, 4},   {3, 1, 7},   {-2, 1, 5},  {-6, 1, 5},   // before the start: stays
      {-1, 2, 9},  {-11, 2, 9}, {2, 2, 12},  {6, 9, 12},   // unknown origin: stays
      {-1, 0, 0xFFFFFFFFu},                                // origin 0 is an unsigned position
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PLAT_SeekFile(file, c.offset, c.origin), c.expected)
        << c.offset << " from origin " << c.origin;
  }
  // Beyond 4 GiB - 1 the position reads as the largest 32-bit one.
  PLAT_SeekFile(file, -1, 0);
  EXPECT_EQ(PLAT_SeekFile(file, 100, 1), 0xFFFFFFFFu);
  PLAT_SeekFile(file, 0, 0);
  char out[4] = {};
  EXPECT_EQ(PLAT_ReadFile(file, out, 3), 3u);
  EXPECT_EQ(std::memcmp(out, "012", 3), 0);
  PLAT_CloseFile(file);
  EXPECT_EQ(ReadFileBytes(dir.Path("f")).size(), 10u);  // seeking wrote nothing
  PLAT_CloseFile(nullptr);
}

TEST(PlatformFile, NullFileTransfersNothing) {
  char byte = 0;
  EXPECT_EQ(PLAT_ReadFile(nullptr, &byte, 1), 0u);
  EXPECT_EQ(PLAT_WriteFile(nullptr, &byte, 1), 0u);
  EXPECT_EQ(PLAT_SeekFile(nullptr, 0, 2), 0u);
  uint32_t length = 5;
  EXPECT_EQ(PLAT_MapFile(nullptr, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(PlatformFile, MappingGivesTheLengthAndNullForAnEmptyFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("empty"), {}));
  ASSERT_TRUE(WriteFileBytes(dir.Path("full"), {1, 2, 3, 4, 5}));
  uint32_t length = 99;
  PLAT_FILE empty = PLAT_OpenFile(dir.Path("empty").c_str(), 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(PLAT_MapFile(empty, &length), nullptr);
  EXPECT_EQ(length, 0u);
  PLAT_CloseFile(empty);
  PLAT_FILE full = PLAT_OpenFile(dir.Path("full").c_str(), 1);
  ASSERT_NE(full, nullptr);
  const uint8_t* view = PLAT_MapFile(full, &length);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(view[4], 5);
  PLAT_CloseFile(full);  // the view outlives the handle until it is unmapped
  EXPECT_EQ(view[0], 1);
  PLAT_UnmapFile(view, length);
  PLAT_UnmapFile(nullptr, 0);
}

TEST(PlatformFile, ListDirectorySortsAndMarksFolders) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("b"), {1}));
  ASSERT_TRUE(WriteFileBytes(dir.Path("B2"), {1}));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("a")));
  ASSERT_TRUE(WriteFileBytes(dir.Path("a/inner"), {1}));
  std::vector<PLAT_DirEntry> entries = {{"kept", false, false}};
  ASSERT_TRUE(PLAT_ListDirectory(dir.path.c_str(), &entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "kept");
  EXPECT_EQ(entries[1].name, "B2");  // byte order: upper case first
  EXPECT_FALSE(entries[1].isDirectory);
  EXPECT_EQ(entries[2].name, "a");
  EXPECT_TRUE(entries[2].isDirectory);
  EXPECT_FALSE(entries[2].isLink);
  EXPECT_EQ(entries[3].name, "b");
  EXPECT_FALSE(entries[3].isDirectory);
  // A trailing separator changes nothing; an empty folder lists nothing and is no failure.
  std::vector<PLAT_DirEntry> inner;
  ASSERT_TRUE(PLAT_ListDirectory(dir.Path("a/").c_str(), &inner));
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].name, "inner");
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("empty")));
  inner.clear();
  EXPECT_TRUE(PLAT_ListDirectory(dir.Path("empty").c_str(), &inner));
  EXPECT_TRUE(inner.empty());
  // Neither a missing folder nor a file can be listed, and nothing is appended then.
  EXPECT_FALSE(PLAT_ListDirectory(dir.Path("missing").c_str(), &entries));
  EXPECT_FALSE(PLAT_ListDirectory(dir.Path("b").c_str(), &entries));
  EXPECT_FALSE(PLAT_ListDirectory("", &entries));
  EXPECT_EQ(entries.size(), 4u);
}

}  // namespace
