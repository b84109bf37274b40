#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Runs `show` with standard output and standard error sent to files, and returns what each got.
template <typename F>
void Capture(F show, std::string* out, std::string* err) {
  TempDir dir;
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  const int toOut = open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int toErr = open(dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(savedOut >= 0 && savedErr >= 0 && toOut >= 0 && toErr >= 0);
  dup2(toOut, 1);
  dup2(toErr, 2);
  show();
  // No flush here: the message must have flushed itself.
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(toOut);
  close(toErr);
  close(savedOut);
  close(savedErr);
  const std::vector<uint8_t> o = ReadFileBytes(dir.Path("out")), e = ReadFileBytes(dir.Path("err"));
  out->assign(o.begin(), o.end());
  err->assign(e.begin(), e.end());
}

TEST(PlatformMessage, InformationGoesToStandardOutput) {
  std::string out, err;
  Capture([] { PLAT_ShowMessage("Sarvelin 0.9", "Conversion went fine", PLAT_INFORMATION); }, &out,
          &err);
  EXPECT_EQ(out, "Sarvelin 0.9 - information\nConversion went fine\n");
  EXPECT_EQ(err, "");
}

TEST(PlatformMessage, ErrorGoesToStandardErrorWithTheTextExactly) {
  std::string out, err;
  Capture([] { PLAT_ShowMessage("Sarvelin 0.9", "Could not open :\n\"100% %s.mp3\"", PLAT_ERROR); },
          &out, &err);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Sarvelin 0.9 - error\nCould not open :\n\"100% %s.mp3\"\n");
  Capture([] { PLAT_ShowMessage(nullptr, nullptr, PLAT_ERROR); }, &out, &err);
  EXPECT_EQ(err, " - error\n\n");
}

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

// Finds the descriptor this process holds on the file at `path` (same device and inode).
int DescriptorOf(const std::string& path) {
  struct stat wanted;
  if (stat(path.c_str(), &wanted) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino) return fd;
  }
  return -1;
}

TEST(PlatformFile, HandlesAreNotInherited) {
  TempDir dir;
  const std::string name = dir.Path("f");
  for (int32_t mode = 0; mode < 3; ++mode) {
    PLAT_FILE file = PLAT_OpenFile(name.c_str(), mode);
    ASSERT_NE(file, nullptr);
    const int fd = DescriptorOf(name);
    if (fd < 0) {
      PLAT_CloseFile(file);
      FAIL() << "no descriptor found";
    }
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "mode " << mode;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "mode " << mode;
    PLAT_CloseFile(file);
  }
}

TEST(PlatformFile, NamedPipeWithoutWriterDoesNotHangTheOpen) {
  TempDir dir;
  const std::string name = dir.Path("pipe");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);  // a hanging open ends the child with SIGALRM
    PLAT_FILE file = PLAT_OpenFile(name.c_str(), 1);
    char byte;
    const bool ok = file != nullptr && PLAT_ReadFile(file, &byte, 1) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the open hung";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformFile, ListDirectorySortsAndMarksFoldersAndLinks) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("b"), {1}));
  ASSERT_EQ(mkdir(dir.Path("a").c_str(), 0777), 0);
  ASSERT_EQ(symlink("a", dir.Path("c").c_str()), 0);
  std::vector<PLAT_DirEntry> entries;
  ASSERT_TRUE(PLAT_ListDirectory(dir.path.c_str(), &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_FALSE(entries[0].isLink);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_FALSE(entries[1].isDirectory);
  EXPECT_EQ(entries[2].name, "c");
  EXPECT_TRUE(entries[2].isDirectory);
  EXPECT_TRUE(entries[2].isLink);
  EXPECT_FALSE(PLAT_ListDirectory(dir.Path("missing").c_str(), &entries));
  EXPECT_FALSE(PLAT_ListDirectory(dir.Path("b").c_str(), &entries));
  EXPECT_EQ(entries.size(), 3u);
}

}  // namespace
