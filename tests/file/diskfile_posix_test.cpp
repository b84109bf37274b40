// Disk-file behaviour that is POSIX's own: symbolic links, other processes, and reading a file
// that is open for writing (which Windows refuses).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file/disk_sharing.h"
#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

const std::vector<uint8_t> kContent = {'M', 'P', 'E', 'G', ' ', 'b', 'y', 't', 'e', 's'};

TEST(DiskFile, FileOpenForReadingRefusesWritersThroughASymbolicLink) {
  TempDir dir;
  const std::string name = dir.Path("song.wav");
  ASSERT_TRUE(WriteFileBytes(name, kContent));
  ASSERT_EQ(symlink("song.wav", dir.Path("soft.wav").c_str()), 0);
  ExpectReaderRefusesWriters(name, dir.Path("soft.wav"));
}

TEST(DiskFile, FileOpenForReadingRefusesWritersOfAnotherProcess) {
  TempDir dir;
  const std::string name = dir.Path("in.mp2");
  ASSERT_TRUE(WriteFileBytes(name, kContent));
  VyrFileSystem* fs = new VyrFileSystem;
  VyrFile* reader = fs->Open(name.c_str());
  ASSERT_NE(reader, nullptr);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0: both write opens refused and a read open allowed.
    PLAT_FILE created = PLAT_OpenFile(name.c_str(), 0);
    PLAT_FILE always = PLAT_OpenFile(name.c_str(), 2);
    PLAT_FILE read = PLAT_OpenFile(name.c_str(), 1);
    _exit(created == nullptr && always == nullptr && read != nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(name), kContent);
  reader->Release();
  fs->Destroy();
}

TEST(DiskFile, FileOpenForWritingCanStillBeRead) {
  TempDir dir;
  const std::string name = dir.Path("out.wav");
  VyrFileSystem* fs = new VyrFileSystem;
  VyrFile* writer = fs->Create(name.c_str());
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Write(kContent.data(), 10), 10u);
  VyrFile* reader = fs->Open(name.c_str());
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> got(10);
  EXPECT_EQ(reader->Read(got.data(), 10), 10u);
  EXPECT_EQ(got, kContent);
  // The writer goes on writing while the file is read.
  EXPECT_EQ(writer->Write("++", 2), 2u);
  reader->Release();
  writer->Release();
  fs->Destroy();
}

}  // namespace
