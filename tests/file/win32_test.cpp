// The platform layer over Win32: what the system's own rules decide (sharing, deletion of an
// open file), transfers that come in pieces, and paths with either separator.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

const std::vector<uint8_t> kContent = {'M', 'P', 'E', 'G', ' ', 'b', 'y', 't', 'e', 's'};

// Every open lets others read and nothing more: while a file is open for writing it cannot be
// opened again at all, and while it is open for reading only readers get it.
TEST(Win32Platform, EveryOpenLetsOthersReadOnly) {
  TempDir dir;
  const std::string name = dir.Path("f.wav");
  ASSERT_TRUE(WriteFileBytes(name, kContent));
  const struct {
    int32_t held;
    int32_t second;
    bool opens;
  } cases[] = {
      {1, 1, true},  {1, 0, false}, {1, 2, false},  // a reader shares with readers only
      {0, 1, false}, {0, 0, false}, {0, 2, false},  // a writer shares with nobody who writes...
      {2, 1, false}, {2, 2, false},                 // ...and readers need others' reading only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.held << ", second " << c.second);
    ASSERT_TRUE(WriteFileBytes(name, kContent));
    PLAT_FILE held = PLAT_OpenFile(name.c_str(), c.held);
    ASSERT_NE(held, nullptr);
    PLAT_FILE second = PLAT_OpenFile(name.c_str(), c.second);
    EXPECT_EQ(second != nullptr, c.opens);
    PLAT_CloseFile(second);
    PLAT_CloseFile(held);
    // A refused CREATE_ALWAYS empties nothing; only the held open of mode 0 did.
    EXPECT_EQ(ReadFileBytes(name).size(), c.held == 0 ? 0u : kContent.size());
  }
}

TEST(Win32Platform, RefusedCreateLeavesTheReadFileWhole) {
  TempDir dir;
  const std::string name = dir.Path("in.mp2");
  std::vector<uint8_t> content(70000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + 1);
  ASSERT_TRUE(WriteFileBytes(name, content));
  PLAT_FILE reader = PLAT_OpenFile(name.c_str(), 1);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(PLAT_OpenFile(name.c_str(), 0), nullptr);
  EXPECT_EQ(PLAT_OpenFile(dir.Path("IN.MP2").c_str(), 0), nullptr);  // names ignore case
  EXPECT_EQ(PLAT_OpenFile((dir.path + "\\in.mp2").c_str(), 2), nullptr);
  std::vector<uint8_t> got(content.size() + 10);
  EXPECT_EQ(PLAT_ReadFile(reader, got.data(), static_cast<uint32_t>(got.size())), content.size());
  got.resize(content.size());
  EXPECT_EQ(got, content);
  PLAT_CloseFile(reader);
  EXPECT_EQ(ReadFileBytes(name), content);
}

TEST(Win32Platform, AnOpenFileIsNotDeleted) {
  TempDir dir;
  const std::string name = dir.Path("in.mp2");
  ASSERT_TRUE(WriteFileBytes(name, kContent));
  PLAT_FILE reader = PLAT_OpenFile(name.c_str(), 1);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(PLAT_DeleteFile(name.c_str()));
  EXPECT_TRUE(PLAT_IsFile(name.c_str()));
  PLAT_CloseFile(reader);
  EXPECT_TRUE(PLAT_DeleteFile(name.c_str()));
  EXPECT_FALSE(PLAT_IsFile(name.c_str()));
  EXPECT_FALSE(PLAT_DeleteFile(name.c_str()));
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("d")));
  EXPECT_FALSE(PLAT_DeleteFile(dir.Path("d").c_str()));
  EXPECT_TRUE(PLAT_IsDirectory(dir.Path("d").c_str()));
}

// A pipe delivers what its writer wrote so far: a read goes on until it has the whole count, and
// one that the writer's end cuts short returns what came before.
TEST(Win32Platform, ReadsGatherPiecesAndStopAtABrokenPipe) {
  const std::string name = "\\\\.\\pipe\\sarvelin-test-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  PLAT_FILE client = PLAT_OpenFile(name.c_str(), 1);
  ASSERT_NE(client, nullptr);
  std::thread writer([server] {
    const char* pieces[] = {"abc", "defg", "hi"};
    for (const char* piece : pieces) {
      DWORD put = 0;
      WriteFile(server, piece, static_cast<DWORD>(std::strlen(piece)), &put, nullptr);
      Sleep(50);
    }
  });
  char got[32] = {};
  EXPECT_EQ(PLAT_ReadFile(client, got, 5), 5u);
  EXPECT_EQ(std::string(got, 5), "abcde");
  writer.join();
  CloseHandle(server);  // what is still in the pipe stays readable
  std::memset(got, 0, sizeof got);
  EXPECT_EQ(PLAT_ReadFile(client, got, 20), 4u);
  EXPECT_EQ(std::string(got, 4), "fghi");
  EXPECT_EQ(PLAT_ReadFile(client, got, 20), 0u);
  PLAT_CloseFile(client);
}

TEST(Win32Platform, ShortTransfersAtTheEndAndOnAReadOnlyFile) {
  TempDir dir;
  const std::string name = dir.Path("f");
  ASSERT_TRUE(WriteFileBytes(name, kContent));
  PLAT_FILE file = PLAT_OpenFile(name.c_str(), 1);
  ASSERT_NE(file, nullptr);
  uint8_t got[16] = {};
  EXPECT_EQ(PLAT_SeekFile(file, 6, 0), 6u);
  EXPECT_EQ(PLAT_ReadFile(file, got, 16), 4u);
  EXPECT_EQ(std::memcmp(got, "ytes", 4), 0);
  EXPECT_EQ(PLAT_ReadFile(file, got, 16), 0u);
  EXPECT_EQ(PLAT_WriteFile(file, "xy", 2), 0u);
  PLAT_CloseFile(file);
  EXPECT_EQ(ReadFileBytes(name), kContent);
}

TEST(Win32Platform, PathsTakeEitherSeparator) {
  TempDir dir;
  const std::string deep = dir.path + "\\one/two\\\\three\\";
  EXPECT_TRUE(PLAT_MakeDirectories(deep.c_str()));
  EXPECT_TRUE(PLAT_IsDirectory((dir.path + "/one/two/three").c_str()));
  ASSERT_TRUE(WriteFileBytes(dir.Path("one/two/three/x.mp2"), kContent));
  std::vector<PLAT_DirEntry> entries;
  ASSERT_TRUE(PLAT_ListDirectory((dir.path + "\\one\\two\\three").c_str(), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x.mp2");
  EXPECT_TRUE(PLAT_IsFile((dir.path + "\\one\\two\\three\\x.mp2").c_str()));
  EXPECT_FALSE(PLAT_MakeDirectories(dir.Path("one/two/three/x.mp2/below").c_str()));
  // The root of a drive lists like any folder.
  entries.clear();
  EXPECT_TRUE(PLAT_ListDirectory("C:\\", &entries));
  EXPECT_FALSE(entries.empty());
}

TEST(Win32Platform, MoveNeverReplaces) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("a"), kContent));
  ASSERT_TRUE(WriteFileBytes(dir.Path("b"), {1, 2}));
  EXPECT_FALSE(PLAT_MoveFile(dir.Path("a").c_str(), dir.Path("b").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.Path("b")), std::vector<uint8_t>({1, 2}));
  EXPECT_TRUE(PLAT_MoveFile(dir.Path("a").c_str(), dir.Path("c").c_str()));
  EXPECT_FALSE(PLAT_IsFile(dir.Path("a").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.Path("c")), kContent);
}

// The names in the folder of temporary files that this process's scratch files have.
std::vector<std::string> ScratchNames() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  std::vector<std::string> names;
  const std::string mine = "~sarvelin-" + std::to_string(GetCurrentProcessId()) + "-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(folder, length), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, mine.size(), mine) == 0) names.push_back(name);
  }
  return names;
}

// A pipe gets the output's content once it is complete, from the start of the file (rewritten
// and cut as a WAV file is), and not before; the scratch file that held it is gone with it.
TEST(Win32Platform, APipeGetsTheWholeFileAtTheCommit) {
  const std::string name = "\\\\.\\pipe\\sarvelin-output-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string content(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + i / 4099);
  PLAT_OUTPUT output;
  ASSERT_TRUE(PLAT_CreateOutput(name.c_str(), &output));
  EXPECT_NE(output.stream, nullptr);
  EXPECT_EQ(ScratchNames().size(), 1u);
  ASSERT_EQ(PLAT_WriteFile(output.file, content.data(), static_cast<uint32_t>(content.size())),
            content.size());
  PLAT_SeekFile(output.file, 0, 0);
  ASSERT_EQ(PLAT_WriteFile(output.file, "HEAD", 4), 4u);
  ASSERT_TRUE(PLAT_TruncateFile(output.file, static_cast<uint32_t>(content.size() - 5)));
  content.replace(0, 4, "HEAD");
  content.resize(content.size() - 5);
  DWORD waiting = 0;
  EXPECT_TRUE(PeekNamedPipe(server, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u);  // nothing before the commit

  std::string got;
  std::thread reader([server, &got] {
    std::vector<char> buffer(65536);
    DWORD n = 0;
    while (ReadFile(server, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0)
      got.append(buffer.data(), n);
  });
  EXPECT_TRUE(PLAT_CommitOutput(&output));
  reader.join();
  CloseHandle(server);
  EXPECT_TRUE(got == content) << got.size() << " bytes of " << content.size();
  EXPECT_TRUE(ScratchNames().empty());

  // Abandoned, the null device gets nothing and the scratch file goes as well.
  ASSERT_TRUE(PLAT_CreateOutput("NUL", &output));
  EXPECT_EQ(ScratchNames().size(), 1u);
  PLAT_AbandonOutput(&output);
  EXPECT_TRUE(ScratchNames().empty());
}

}  // namespace
