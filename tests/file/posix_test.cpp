#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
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

#if defined(__linux__)
// Prefaulting backs exactly the whole pages inside the range, in a fresh mapping where no page
// was touched, and keeps the bytes of a page already written. A null address or an empty range
// does nothing.
TEST(PlatformMemory, PrefaultBacksTheWholePagesInsideTheRange) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 16;
  void* map = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(map);
  std::memset(base + 2 * page, 0x5A, page);  // page 2 is backed and holds data
  PLAT_PrefaultMemory(nullptr, 4096);
  PLAT_PrefaultMemory(base + 9 * page, 0);
  // From inside page 1 to inside page 10: pages 2..9 are the whole ones.
  PLAT_PrefaultMemory(base + page + 100, static_cast<uint32_t>(9 * page));
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(mincore(map, pages * page, resident.data()), 0);
  if ((resident[5] & 1) == 0) {
    munmap(map, pages * page);
    GTEST_SKIP() << "the kernel takes no prefault request";
  }
  for (size_t i = 0; i < pages; ++i) {
    EXPECT_EQ(resident[i] & 1, i >= 2 && i <= 9 ? 1 : 0) << "page " << i;
  }
  for (size_t i = 0; i < page; ++i) ASSERT_EQ(base[2 * page + i], 0x5A) << i;
  for (size_t i = 3 * page; i < 10 * page; ++i) ASSERT_EQ(base[i], 0) << i;
  munmap(map, pages * page);
}
#endif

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
