/*
 * Exercises VyrFileSystem on real files in a temporary folder: opening in three modes, queries,
 * pattern search, deleting, moving, making folders and copying. The fixture gives each test its
 * own file system and ends it through Destroy, while files obtained from it are given back with
 * Release. Results are mostly checked on disk by independent helpers and not through the object
 * under test. The copy tests feed CopyFrom from a memory file, a disk file and a source defined
 * here that runs dry early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "support/test_support.h"

namespace {

// Builds test bytes in which a misplaced block shows. As 29 * 256 is a multiple of 256, the first
// term alone would repeat every 256 bytes; adding i >> 8 shifts each block by one, so byte 0 is 0
// and byte 256 is 7424 + 1, which is 1 in eight bits.
std::vector<uint8_t> Pattern(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + (i >> 8));
  return bytes;
}

// Uses lstat so that a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override { fs = new VyrFileSystem; }
  // Runs before the member `dir` is destructed, so the file system is gone before its folder
  // object.
  void TearDown() override { fs->Destroy(); }
  VyrFileSystem* fs = nullptr;
  TempDir dir;
};

TEST_F(FileSystemTest, OpeningsReportFailureAsNull) {
  EXPECT_EQ(fs->Open(dir.Path("missing").c_str()), nullptr);
  EXPECT_EQ(fs->Open(""), nullptr);
  EXPECT_EQ(fs->Open(nullptr), nullptr);
  EXPECT_EQ(fs->Create(""), nullptr);
  EXPECT_EQ(fs->Create(nullptr), nullptr);
  EXPECT_EQ(fs->OpenAlways(""), nullptr);
  // Create does not make missing parent folders.
  EXPECT_EQ(fs->Create(dir.Path("no/such/folder").c_str()), nullptr);
  // The failed Open at the top must not have created the file.
  EXPECT_FALSE(Exists(dir.Path("missing")));
}

TEST_F(FileSystemTest, CreateEmptiesAnExistingFileAtOnce) {
  const std::string name = dir.Path("out.wav");
  ASSERT_TRUE(WriteFileBytes(name, Pattern(5000)));
  VyrFile* file = fs->Create(name.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->OpenMode(), 0);
  EXPECT_TRUE(Exists(name));
  EXPECT_TRUE(ReadFileBytes(name).empty());  // before anything is written or released
  EXPECT_EQ(file->Size(), 0u);
  file->Release();
}

TEST_F(FileSystemTest, OpenAndOpenAlwaysKeepTheContent) {
  const std::string name = dir.Path("in.mp2");
  const std::vector<uint8_t> content = Pattern(3000);
  ASSERT_TRUE(WriteFileBytes(name, content));
  VyrFile* reader = fs->Open(name.c_str());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->OpenMode(), 1);
  EXPECT_EQ(reader->Size(), 3000u);
  EXPECT_EQ(reader->Write("x", 1), 0u);  // read only
  reader->Release();

  VyrFile* both = fs->OpenAlways(name.c_str());
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->OpenMode(), 2);
  EXPECT_EQ(both->Size(), 3000u);
  both->Release();
  // Opening for both reading and writing, then releasing without a write, must not change the
  // file.
  EXPECT_EQ(ReadFileBytes(name), content);

  // With no file of that name, OpenAlways makes an empty one instead of failing.
  VyrFile* fresh = fs->OpenAlways(dir.Path("new").c_str());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Size(), 0u);
  fresh->Release();
  EXPECT_TRUE(Exists(dir.Path("new")));
}

TEST_F(FileSystemTest, IsFileAndIsDirectory) {
  ASSERT_TRUE(WriteFileBytes(dir.Path("file"), Pattern(1)));
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0777), 0);
  ASSERT_EQ(symlink("file", dir.Path("to-file").c_str()), 0);
  ASSERT_EQ(symlink("folder", dir.Path("to-folder").c_str()), 0);
  // Both queries answer for a link's target. This link has none, so it is neither file nor folder,
  // although the link itself exists.
  ASSERT_EQ(symlink("nothing", dir.Path("dangling").c_str()), 0);
  struct Case {
    std::string path;
    bool isFile, isDirectory;
  } cases[] = {
      {dir.Path("file"), true, false},     {dir.Path("folder"), false, true},
      {dir.Path("to-file"), true, false},  {dir.Path("to-folder"), false, true},
      {dir.Path("dangling"), false, false}, {dir.Path("missing"), false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs->IsFile(c.path.c_str()), c.isFile) << c.path;
    EXPECT_EQ(fs->IsDirectory(c.path.c_str()), c.isDirectory) << c.path;
  }
  EXPECT_FALSE(fs->IsFile(nullptr));
  EXPECT_FALSE(fs->IsDirectory(nullptr));
}

TEST_F(FileSystemTest, FindFilesByPattern) {
  const char* files[] = {"b.mp3", "a.mp3", "c.wav", "sub/d.mp3", "sub/deep/e.mp3", "sub/f.MP3",
                         "x.mp3/inside.mp3"};
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("sub/deep").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Path("x.mp3").c_str(), 0777), 0);
  for (const char* f : files) ASSERT_TRUE(WriteFileBytes(dir.Path(f), Pattern(1)));
  // A link back up: a walk that followed it would never end.
  ASSERT_EQ(symlink("..", dir.Path("sub/up").c_str()), 0);

  const std::string root = dir.path + "/";
  // `names` lists the expected hits in order, relative to the root. The name part of the pattern
  // is matched in each folder visited, and case counts: the recursive "*.mp3" enters x.mp3 and
  // finds inside.mp3, yet leaves out x.mp3 itself without `directories`, and skips sub/f.MP3. An
  // empty name part, as in "sub/", matches everything. The link sub/up counts as a folder, so it
  // is listed only when folders are wanted.
  struct Case {
    std::string pattern;
    bool recurse, directories;
    std::vector<std::string> names;
  } cases[] = {
      {root + "*.mp3", false, false, {"a.mp3", "b.mp3"}},
      {root + "*.mp3", false, true, {"a.mp3", "b.mp3", "x.mp3"}},
      {root + "?.wav", false, false, {"c.wav"}},
      {root + "*.mp3", true, false,
       {"a.mp3", "b.mp3", "sub/d.mp3", "sub/deep/e.mp3", "x.mp3/inside.mp3"}},
      {root + "sub/*", false, false, {"sub/d.mp3", "sub/f.MP3"}},
      {root + "sub/", false, true, {"sub/d.mp3", "sub/deep", "sub/f.MP3", "sub/up"}},
      {root + "s*b", false, true, {"sub"}},
      {root + "*a*", false, false, {"a.mp3", "c.wav"}},
      {root + "a.mp3", false, false, {"a.mp3"}},
      {root + "*.ogg", true, true, {}},
      {root + "missing/*", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + (c.recurse ? " recursive" : "") + (c.directories ? " +dirs" : ""));
    // The entry already there must survive: FindFiles appends to the list, and its return value
    // counts only what it added.
    std::vector<std::string> names = {"kept"};
    const uint32_t added = fs->FindFiles(&names, c.pattern.c_str(), c.recurse, c.directories);
    std::vector<std::string> expected = {"kept"};
    for (const std::string& n : c.names) expected.push_back(root + n);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(added, c.names.size());
  }
  EXPECT_EQ(fs->FindFiles(nullptr, (root + "*").c_str(), false, false), 0u);
  std::vector<std::string> names;
  EXPECT_EQ(fs->FindFiles(&names, "", false, false), 0u);
}

TEST_F(FileSystemTest, FindFilesWithoutAFolderPartNamesEntriesOfTheCurrentFolder) {
  ASSERT_TRUE(WriteFileBytes(dir.Path("only.mp2"), Pattern(1)));
  // Given a null buffer, getcwd allocates the result itself, hence the free below.
  char* saved = getcwd(nullptr, 0);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  std::vector<std::string> names;
  const uint32_t added = fs->FindFiles(&names, "*.mp2", false, false);
  // The current folder belongs to the whole process, so it is restored before the results are
  // checked.
  EXPECT_EQ(chdir(saved), 0);
  free(saved);
  EXPECT_EQ(added, 1u);
  // The name comes back bare, with no "./" in front.
  EXPECT_EQ(names, std::vector<std::string>{"only.mp2"});
}

TEST_F(FileSystemTest, DeleteRemovesFilesOnly) {
  ASSERT_TRUE(WriteFileBytes(dir.Path("f"), Pattern(1)));
  ASSERT_EQ(mkdir(dir.Path("d").c_str(), 0777), 0);
  EXPECT_TRUE(fs->Delete(dir.Path("f").c_str()));
  EXPECT_FALSE(Exists(dir.Path("f")));
  EXPECT_FALSE(fs->Delete(dir.Path("f").c_str()));
  EXPECT_FALSE(fs->Delete(dir.Path("d").c_str()));
  EXPECT_TRUE(Exists(dir.Path("d")));
  EXPECT_FALSE(fs->Delete(""));
}

TEST_F(FileSystemTest, MoveNeverReplacesAnExistingFile) {
  // The lengths differ, so a replaced or swapped file shows at once.
  const std::vector<uint8_t> first = Pattern(100), second = Pattern(7);
  ASSERT_TRUE(WriteFileBytes(dir.Path("a"), first));
  ASSERT_TRUE(WriteFileBytes(dir.Path("b"), second));
  EXPECT_FALSE(fs->Move(dir.Path("a").c_str(), dir.Path("b").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.Path("a")), first);
  EXPECT_EQ(ReadFileBytes(dir.Path("b")), second);

  EXPECT_TRUE(fs->Move(dir.Path("a").c_str(), dir.Path("c").c_str()));
  EXPECT_FALSE(Exists(dir.Path("a")));
  EXPECT_EQ(ReadFileBytes(dir.Path("c")), first);
  EXPECT_FALSE(fs->Move(dir.Path("a").c_str(), dir.Path("d").c_str()));
  EXPECT_FALSE(fs->Move(dir.Path("c").c_str(), ""));
}

TEST_F(FileSystemTest, MakeDirectoriesMakesTheWholePath) {
  // The doubled and the trailing slash must not produce empty components or a failure.
  const std::string deep = dir.Path("one/two//three/");
  EXPECT_TRUE(fs->MakeDirectories(deep.c_str()));
  EXPECT_TRUE(fs->IsDirectory(dir.Path("one/two/three").c_str()));
  EXPECT_TRUE(fs->MakeDirectories(deep.c_str()));  // already there
  ASSERT_TRUE(WriteFileBytes(dir.Path("file"), Pattern(1)));
  EXPECT_FALSE(fs->MakeDirectories(dir.Path("file/below").c_str()));
  // The path exists but is a plain file, so it does not pass as "already there".
  EXPECT_FALSE(fs->MakeDirectories(dir.Path("file").c_str()));
  EXPECT_FALSE(fs->MakeDirectories(""));
}

TEST_F(FileSystemTest, CopyFromCopiesTheWholeSource) {
  // The size is no multiple of the smaller chunks: with 1000 bytes a piece, 200 full pieces leave
  // a last one of 3 bytes.
  const std::vector<uint8_t> content = Pattern(200003);
  VyrMemoryFile* source = new VyrMemoryFile(const_cast<uint8_t*>(content.data()),
                                            static_cast<uint32_t>(content.size()), 1);
  source->SeekTo(777);  // copying starts from the start regardless
  // The cases cover a plain chunk size, a size of 0, a buffer supplied by the caller, and a chunk
  // larger than the whole content. They share one source, which each copy leaves at its end, so
  // every later case also depends on the rewind.
  struct Case {
    uint32_t chunk;
    bool ownBuffer;
  } cases[] = {{4096, false}, {0, false}, {1000, true}, {300000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.chunk);
    std::vector<uint8_t> buffer(c.ownBuffer ? c.chunk : 0);
    // Both start at a wrong value, so CopyFrom has to set them and not merely add to them.
    uint32_t progress = 1, size = 1;
    const std::string name = dir.Path("copy" + std::to_string(c.chunk));
    EXPECT_TRUE(fs->CopyFrom(source, name.c_str(), c.chunk, c.ownBuffer ? buffer.data() : nullptr,
                             &progress, &size));
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(progress, content.size());
    EXPECT_EQ(ReadFileBytes(name), content);
    EXPECT_TRUE(source->AtEnd());
  }
  EXPECT_TRUE(fs->CopyFrom(source, dir.Path("plain").c_str(), 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(ReadFileBytes(dir.Path("plain")), content);
  EXPECT_FALSE(fs->CopyFrom(source, dir.Path("no/folder").c_str(), 0, nullptr, nullptr, nullptr));
  EXPECT_FALSE(fs->CopyFrom(nullptr, dir.Path("x").c_str(), 0, nullptr, nullptr, nullptr));
  source->Release();
}

TEST_F(FileSystemTest, CopyOntoTheSourceItselfFailsWithoutHarm) {
  const std::string name = dir.Path("in.mp2");
  const std::vector<uint8_t> content = Pattern(5000);
  ASSERT_TRUE(WriteFileBytes(name, content));
  VyrFile* source = fs->Open(name.c_str());
  ASSERT_NE(source, nullptr);
  // Creating the destination in the usual way would empty the very file being read, so the call
  // has to fail before any content is lost.
  EXPECT_FALSE(fs->CopyFrom(source, name.c_str(), 0, nullptr, nullptr, nullptr));
  source->Release();
  EXPECT_EQ(ReadFileBytes(name), content);
}

// A source that gives out fewer bytes than its size claims.
class ShortSource : public VyrFile {
 public:
  ShortSource() : VyrFile(1) {}
  // Deletes the object, so a ShortSource must come from new and must not be used after this call.
  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void* buffer, uint32_t count) override {
    // Gives out at most 6000 bytes in all. With 4096 per call the first read returns 4096, the
    // second 6000 - 4096 = 1904, and the next 0. The test for 6000 comes first because the
    // unsigned subtraction would wrap once the position is beyond it, as after a seek to the end.
    const uint32_t n = position >= 6000 ? 0 : (count < 6000 - position ? count : 6000 - position);
    std::memset(buffer, 'r', n);
    position += n;
    return n;
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  uint32_t Tell() override { return position; }
  // Origin 2 ignores the offset and answers 10000, the size this source claims; origin 1 counts
  // from the current position and other values from the start. A negative offset works with origin
  // 1, since unsigned addition wraps back to the smaller position.
  uint32_t Seek(int32_t offset, int32_t origin) override {
    position = origin == 2 ? 10000 : origin == 1 ? position + static_cast<uint32_t>(offset)
                                                 : static_cast<uint32_t>(offset);
    return position;
  }
  const uint8_t* Data() override { return nullptr; }

 private:
  uint32_t position = 0;
};

TEST_F(FileSystemTest, IncompleteCopyLeavesNoDestination) {
  VyrFile* source = new ShortSource;
  uint32_t progress = 0, size = 0;
  EXPECT_FALSE(
      fs->CopyFrom(source, dir.Path("copy").c_str(), 4096, nullptr, &progress, &size));
  EXPECT_EQ(size, 10000u);
  // Progress holds the bytes really copied, 4096 + 1904, and not the claimed size, even though the
  // copy failed and its partial file must be gone.
  EXPECT_EQ(progress, 6000u);
  EXPECT_FALSE(Exists(dir.Path("copy")));
  source->Release();
}

}  // namespace
