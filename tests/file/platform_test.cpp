// The platform layer's contract as every system keeps it: the file pointer, null files, the
// whole-file view, directory listings, the output that replaces a file only once complete.
#include <gtest/gtest.h>

#include <algorithm>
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

// The entries of a folder, with their content.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Entries(const std::string& folder) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    entries.emplace_back(entry.path().filename().string(),
                         entry.is_directory() ? std::vector<uint8_t>({'/'})
                                              : ReadFileBytes(entry.path().string()));
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(PlatformOutput, ANewFileTakesTheNameOnlyWhenCommitted) {
  TempDir dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  ASSERT_TRUE(WriteFileBytes(dir.Path("out"), old));
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    PLAT_OUTPUT output;
    ASSERT_TRUE(PLAT_CreateOutput(dir.Path("out").c_str(), &output));
    ASSERT_NE(output.file, nullptr);
    EXPECT_FALSE(output.temporary.empty());
    ASSERT_EQ(PLAT_WriteFile(output.file, "new bytes", 9), 9u);
    // Until then the old file is whole, and the new one stands beside it.
    EXPECT_EQ(ReadFileBytes(dir.Path("out")), old);
    EXPECT_EQ(Entries(dir.path).size(), 2u);
    if (commit) {
      EXPECT_TRUE(PLAT_CommitOutput(&output));
    } else {
      PLAT_AbandonOutput(&output);
    }
    EXPECT_EQ(output.file, nullptr);
    EXPECT_TRUE(output.temporary.empty());
    const auto entries = Entries(dir.path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "out");
    EXPECT_EQ(entries[0].second,
              commit ? std::vector<uint8_t>({'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'}) : old);
  }
  // A name that does not exist yet is made by the commit.
  PLAT_OUTPUT output;
  ASSERT_TRUE(PLAT_CreateOutput(dir.Path("fresh").c_str(), &output));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("fresh")));
  EXPECT_TRUE(PLAT_CommitOutput(&output));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("fresh")));
  EXPECT_EQ(std::filesystem::file_size(dir.Path("fresh")), 0u);
}

TEST(PlatformOutput, RefusedWithoutChangingAnything) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("folder"));
  ASSERT_TRUE(WriteFileBytes(dir.Path("read"), {1, 2, 3}));
  PLAT_FILE reading = PLAT_OpenFile(dir.Path("read").c_str(), 1);
  ASSERT_NE(reading, nullptr);
  for (const std::string& name :
       {dir.Path("folder"), dir.Path("missing/out"), dir.Path("read"), std::string()}) {
    SCOPED_TRACE(name);
    PLAT_OUTPUT output;
    PLAT_ClearLastError();
    EXPECT_FALSE(PLAT_CreateOutput(name.c_str(), &output));
    EXPECT_EQ(output.file, nullptr);
    EXPECT_NE(PLAT_LastError(), 0);
    EXPECT_FALSE(PLAT_ErrorText(PLAT_LastError()).empty());
  }
  PLAT_CloseFile(reading);
  EXPECT_EQ(ReadFileBytes(dir.Path("read")), std::vector<uint8_t>({1, 2, 3}));
  const auto entries = Entries(dir.path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "folder");
  EXPECT_EQ(entries[1].first, "read");
  EXPECT_TRUE(PLAT_SameFile(dir.Path("read").c_str(), (dir.path + "/./read").c_str()));
  EXPECT_FALSE(PLAT_SameFile(dir.Path("read").c_str(), dir.Path("folder").c_str()));
}

}  // namespace
