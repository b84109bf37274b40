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
    EXPECT_EQ(output.stream, nullptr);
    ASSERT_EQ(PLAT_WriteFile(output.file, "new bytes", 9), 9u);
    // Until then the old file is whole, and the new one has no name or a hidden one of its own
    // beside it.
    EXPECT_EQ(ReadFileBytes(dir.Path("out")), old);
    std::vector<std::string> names = {"out"};
    if (!output.temporary.empty())
      names.push_back(std::filesystem::path(output.temporary).filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> present;
    for (const auto& entry : Entries(dir.path)) present.push_back(entry.first);
    EXPECT_EQ(present, names);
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

#if defined(_WIN32)
const char kNullDevice[] = "NUL";
#else
const char kNullDevice[] = "/dev/null";
#endif

// Whatever the output, its file is written as a WAV file is: a header left empty, the data, the
// header rewritten in place, the end cut off; what the commit puts in place is what the file
// held then.
TEST(PlatformOutput, TheFileReadsSeeksAndIsCutWhateverTheOutput) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("old.wav"), std::vector<uint8_t>(300, 'o')));
  ASSERT_TRUE(WriteFileBytes(dir.Path("here.wav"), std::vector<uint8_t>(300, 'o')));
  const std::filesystem::path previous = std::filesystem::current_path();
  const struct {
    const char* what;
    std::string name;
    bool isFile;
  } cases[] = {
      {"a new name", dir.Path("new.wav"), true},
      {"an existing file", dir.Path("old.wav"), true},
      {"an existing file in the current folder", "here.wav", true},
      {"a new name in the current folder", "there.wav", true},
      {"a device", kNullDevice, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::current_path(dir.path);
    PLAT_OUTPUT output;
    const bool created = PLAT_CreateOutput(c.name.c_str(), &output);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(created);
    ASSERT_NE(output.file, nullptr);
    EXPECT_EQ(output.stream != nullptr, !c.isFile);
    EXPECT_EQ(PLAT_SeekFile(output.file, 0, 2), 0u);  // new and empty
    ASSERT_EQ(PLAT_WriteFile(output.file, "....0123456789tail", 18), 18u);
    EXPECT_EQ(PLAT_SeekFile(output.file, 0, 0), 0u);
    char back[18] = {};
    ASSERT_EQ(PLAT_ReadFile(output.file, back, 18), 18u);
    EXPECT_EQ(std::string(back, 18), "....0123456789tail");
    EXPECT_EQ(PLAT_SeekFile(output.file, 0, 0), 0u);
    ASSERT_EQ(PLAT_WriteFile(output.file, "HEAD", 4), 4u);
    EXPECT_TRUE(PLAT_TruncateFile(output.file, 14));
    EXPECT_EQ(PLAT_SeekFile(output.file, 0, 1), 4u);  // the cut leaves the pointer
    EXPECT_EQ(PLAT_SeekFile(output.file, 0, 2), 14u);
    std::filesystem::current_path(dir.path);
    const bool committed = PLAT_CommitOutput(&output);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(committed);
    EXPECT_EQ(output.file, nullptr);
    EXPECT_EQ(output.stream, nullptr);
    if (c.isFile) {
      const std::vector<uint8_t> got =
          ReadFileBytes((std::filesystem::path(dir.path) / c.name).string());
      EXPECT_EQ(std::string(got.begin(), got.end()), "HEAD0123456789");
    }
  }
  // Nothing stays behind in the folder but the outputs.
  std::vector<std::string> names;
  for (const auto& entry : Entries(dir.path)) names.push_back(entry.first);
  EXPECT_EQ(names, std::vector<std::string>({"here.wav", "new.wav", "old.wav", "there.wav"}));

  // Abandoned, a device gets nothing and the output is empty.
  PLAT_OUTPUT output;
  ASSERT_TRUE(PLAT_CreateOutput(kNullDevice, &output));
  ASSERT_EQ(PLAT_WriteFile(output.file, "x", 1), 1u);
  PLAT_AbandonOutput(&output);
  EXPECT_EQ(output.file, nullptr);
  EXPECT_EQ(output.stream, nullptr);
}

// Cutting and extending: the length is the one asked for, new bytes are zeros, the pointer
// stays where it was, also beyond the new end.
TEST(PlatformFile, TruncateSetsTheLengthAndKeepsThePointer) {
  TempDir dir;
  PLAT_FILE file = PLAT_OpenFile(dir.Path("f").c_str(), 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(PLAT_WriteFile(file, "0123456789", 10), 10u);
  const struct {
    uint32_t pointer;
    uint32_t length;
    std::vector<uint8_t> content;
  } cases[] = {
      {3, 4, {'0', '1', '2', '3'}},
      {2, 7, {'0', '1', '2', '3', 0, 0, 0}},
      {6, 2, {'0', '1'}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    PLAT_SeekFile(file, static_cast<int32_t>(c.pointer), 0);
    EXPECT_TRUE(PLAT_TruncateFile(file, c.length));
    EXPECT_EQ(PLAT_SeekFile(file, 0, 1), c.pointer);
    EXPECT_EQ(PLAT_SeekFile(file, 0, 2), c.length);
    std::vector<uint8_t> got(16);
    PLAT_SeekFile(file, 0, 0);
    got.resize(PLAT_ReadFile(file, got.data(), static_cast<uint32_t>(got.size())));
    EXPECT_EQ(got, c.content);
  }
  PLAT_CloseFile(file);
  EXPECT_FALSE(PLAT_TruncateFile(nullptr, 0));
  // A file open for reading only cannot be cut, and stays as it was.
  ASSERT_TRUE(WriteFileBytes(dir.Path("r"), {1, 2, 3}));
  PLAT_FILE reader = PLAT_OpenFile(dir.Path("r").c_str(), 1);
  ASSERT_NE(reader, nullptr);
  PLAT_ClearLastError();
  EXPECT_FALSE(PLAT_TruncateFile(reader, 1));
  EXPECT_NE(PLAT_LastError(), 0);
  PLAT_CloseFile(reader);
  EXPECT_EQ(ReadFileBytes(dir.Path("r")), std::vector<uint8_t>({1, 2, 3}));
}

// The first bytes of a regular file, and false for what is none; a file open for writing
// elsewhere is read all the same, and the look keeps no writer out afterwards.
TEST(PlatformFile, RegularFileHeadReadsTheFirstBytesOfFilesOnly) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("empty"), {}));
  ASSERT_TRUE(WriteFileBytes(dir.Path("short"), {'R', 'I', 'F'}));
  ASSERT_TRUE(WriteFileBytes(dir.Path("long"), {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 9}));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("folder")));
  const struct {
    std::string name;
    bool regular;
    std::string head;
  } cases[] = {
      {dir.Path("empty"), true, ""},
      {dir.Path("short"), true, "RIF"},
      {dir.Path("long"), true, std::string("RIFF\x01\x02\x03\x04WAVE", 12)},
      {dir.Path("folder"), false, ""},
      {dir.Path("missing"), false, ""},
      {kNullDevice, false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t head[12];
    std::memset(head, 0xEE, sizeof head);
    uint32_t got = 99;
    EXPECT_EQ(PLAT_RegularFileHead(c.name.c_str(), head, 12, &got), c.regular);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), got), c.head);
    EXPECT_EQ(head[11], c.head.size() == 12 ? 'E' : 0xEE);  // nothing written beyond the count
  }

  PLAT_FILE writer = PLAT_OpenFile(dir.Path("long").c_str(), 2);
  ASSERT_NE(writer, nullptr);
  uint8_t head[4];
  uint32_t got = 0;
  EXPECT_TRUE(PLAT_RegularFileHead(dir.Path("long").c_str(), head, 4, &got));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), got), "RIFF");
  PLAT_CloseFile(writer);
  EXPECT_TRUE(PLAT_RegularFileHead(dir.Path("long").c_str(), head, 4, &got));
  writer = PLAT_OpenFile(dir.Path("long").c_str(), 2);
  EXPECT_NE(writer, nullptr);
  PLAT_CloseFile(writer);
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
