// sarvelin.exe as Windows starts it: each case is the raw command-line text that follows the
// program's name, handed to CreateProcessA. The messages go to message boxes, which return at
// once without a display, so a run is judged by its exit code and by the files it leaves.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNotRun = 1000;  // no exit code of the program

// A path the test may pass to other programs and use after any change of folder: the build
// hands over its paths in the form of the build machine, which wine reads on its current drive.
std::string Absolute(const char* path) {
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  return length > 0 && length < sizeof full ? std::string(full, length) : std::string(path);
}

const std::string& Program() {
  static const std::string program = Absolute(SARVELIN_EXE);
  return program;
}

const std::string& Fixture() {
  static const std::string fixture = Absolute(SARVELIN_SOURCE_DIR "/tests/data/tone.mp2");
  return fixture;
}

// Runs sarvelin.exe in folder `cwd` with `arguments` as the text after its name, and returns
// its exit code as a signed value (so -1 reads as -1).
int Run(const std::string& arguments, const std::string& cwd) {
  std::string text = "\"" + Program() + "\" " + arguments;
  std::vector<char> commandLine(text.begin(), text.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(Program().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.c_str(), &startup, &process)) {
    return kNotRun;
  }
  CloseHandle(process.hThread);
  DWORD code = kNotRun;
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    TerminateProcess(process.hProcess, kNotRun);
    code = kNotRun;
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

// A folder holding the fixture under given names.
struct Workspace {
  TempDir dir;
  std::vector<uint8_t> fixture = ReadFileBytes(Fixture());
  void Put(const std::string& name) { EXPECT_TRUE(WriteFileBytes(dir.Path(name), fixture)); }
  std::vector<uint8_t> Bytes(const std::string& name) const { return ReadFileBytes(dir.Path(name)); }
  int Run(const std::string& arguments) const { return ::Run(arguments, dir.path); }
};

// The untrimmed WAV file of the fixture, as the program writes it.
const std::vector<uint8_t>& Reference() {
  static const std::vector<uint8_t> reference = [] {
    Workspace w;
    w.Put("test.mp3");
    return w.Run("test.mp3") == 0 ? w.Bytes("test.wav") : std::vector<uint8_t>();
  }();
  return reference;
}

class Program : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ReadFileBytes(Fixture()).empty()) << Fixture();
    ASSERT_TRUE(Exists(::Program())) << ::Program();
  }
  void NeedReference() {
    const std::vector<uint8_t>& ref = Reference();
    ASSERT_GT(ref.size(), 44u) << "the fixture does not convert";
    ASSERT_EQ(Get32(ref, 40), ref.size() - 44);
  }
};

TEST_F(Program, ReferenceIsTheWholeToneAsStereo16Bit) {
  NeedReference();
  const std::vector<uint8_t>& ref = Reference();
  EXPECT_EQ(0, std::memcmp(ref.data(), "RIFF", 4));
  EXPECT_EQ(Get32(ref, 4), ref.size() - 8);
  EXPECT_EQ(Get32(ref, 24), 44100u);
  EXPECT_EQ(Get32(ref, 28), 176400u);
  EXPECT_EQ(Get32(ref, 40), 39u * 4608u);
}

// Conversions that succeed: which file is written, and which slice of the untrimmed PCM it holds.
TEST_F(Program, WritesTheTrimmedSliceUnderTheRightName) {
  NeedReference();
  const std::vector<uint8_t>& ref = Reference();
  const uint32_t decoded = Get32(ref, 40);
  const uint32_t kRest = 0xFFFFFFFFu;  // whatever the start cut left
  const struct {
    const char* inputFile;
    const char* commandLine;
    const char* outputFile;
    uint32_t cutStart;
    uint32_t cutEnd;
  } cases[] = {
      {"test.mp3", "test.mp3", "test.wav", 0, 0},
      {"track", "track", "track.wav", 0, 0},
      {"song.", "song.", "song.wav", 0, 0},
      // The extension is the last component's (after the last '\\', '/' or ':'), and a dot that
      // begins the component is none.
      {"my.music\\track", "my.music\\track", "my.music\\track.wav", 0, 0},
      {"my.music\\song.mp3", "my.music/song.mp3", "my.music\\song.wav", 0, 0},
      {".hidden", ".hidden", ".hidden.wav", 0, 0},
      {"noext", ".\\noext", "noext.wav", 0, 0},
      {"my song.mp3", "\"my song.mp3\"", "my song.wav", 0, 0},
      {"test.mp3", "\"\" test.mp3", "test.wav", 0, 0},
      {"test.mp3", "test.mp3   ", "test.wav", 0, 0},
      {"test.mp3", "\"test.mp3\"-start 10", "test.wav", 1760, 0},
      {"test.mp3", "test.mp3 -verbose", "test.wav", 0, 0},
      {"test.mp3", "test.mp3 -start 10", "test.wav", 1760, 0},
      {"test.mp3", "test.mp3 -end 1000", "test.wav", 0, 176396},
      {"test.mp3", "test.mp3 -start 13.84", "test.wav", 2440, 0},
      {"test.mp3", "test.mp3 -end 12.29", "test.wav", 0, 2164},
      {"test.mp3", "test.mp3 -start 0.004", "test.wav", 0, 0},
      {"test.mp3", "test.mp3 output.wav  -end 12.34", "output.wav", 0, 2176},
      {"test.mp3", "test.mp3 -start 0.004 -end 12.29", "test.wav", 0, 2164},
      {"test.mp3", "test.mp3 -START 500 /End 400", "test.wav", 88196, 70556},
      {"test.mp3", "test.mp3 out.wav -start 5 6", "out.wav", 1056, 0},
      {"test.mp3", "test.mp3 -start 5 -x 7", "7", 880, 0},
      {"test.mp3", "test.mp3 -start -5", "test.wav", 0, 0},
      {"test.mp3", "test.mp3 -start \" -5\" -end \" -1e3\"", "test.wav", 0, 0},
      {"test.mp3", "test.mp3 -start inf -end nan", "test.wav", 0, 0},
      {"test.mp3", "test.mp3 -end 0x10", "test.wav", 0, 0},
      {"test.mp3", "test.mp3 -start 1e9", "test.wav", decoded, 0},
      {"test.mp3", "test.mp3 -end 1e30", "test.wav", 0, decoded},
      {"test.mp3", "test.mp3 -start 600 -end 600", "test.wav", 105836, kRest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.commandLine + "]");
    Workspace w;
    fs::create_directory(w.dir.Path("my.music"));
    w.Put(c.inputFile);
    EXPECT_EQ(w.Run(c.commandLine), 0);
    EXPECT_TRUE(Exists(w.dir.Path(c.inputFile)));
    const std::vector<uint8_t> wav = w.Bytes(c.outputFile);
    const uint32_t cutEnd = c.cutEnd == kRest ? decoded - c.cutStart : c.cutEnd;
    const uint32_t kept = decoded - c.cutStart - cutEnd;
    ASSERT_EQ(wav.size(), 44u + kept);
    EXPECT_EQ(Get32(wav, 40), kept);
    EXPECT_EQ(Get32(wav, 4), kept + 36);
    EXPECT_TRUE(std::equal(wav.begin() + 8, wav.begin() + 40, ref.begin() + 8));
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), ref.begin() + 44 + c.cutStart));
  }
}

TEST_F(Program, HelpEndsWithOneAndTouchesNothing) {
  const char* commandLines[] = {
      "-?", "/?", "-help", "/HE", "test.mp3 out.wav -help", "test.mp3 -delete /? -verbose",
      "-verbose -HELP",
  };
  for (const char* commandLine : commandLines) {
    SCOPED_TRACE(commandLine);
    Workspace w;
    w.Put("test.mp3");
    EXPECT_EQ(w.Run(commandLine), 1);
    EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
    EXPECT_FALSE(Exists(w.dir.Path("out.wav")));
    EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
  }
}

// Runs that end before a file is opened, or because one cannot be opened or created.
TEST_F(Program, FailuresEndWithTheirCode) {
  const struct {
    const char* commandLine;
    int exitCode;
  } cases[] = {
      {"", 1},
      {"    ", 1},
      {"\"\"", 1},
      {"\"\"  ", 1},
      {"/music/a.mp3", 1},
      {"-start 5 test.mp3", 1},
      {"-start 5 test.mp3 -ve", 1},
      {"/music/a.mp3 -verbose", 1},
      {"missing.mp3", -1},
      {"missing.mp3 -verbose", -1},
      {"test.mp3 nodir\\out.wav -delete", -1},
      {"test.mp3 nodir/out.wav -delete -verbose", -1},
      {"test.mp3 sub -delete -verbose", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.commandLine + "]");
    Workspace w;
    w.Put("test.mp3");
    fs::create_directory(w.dir.Path("sub"));
    EXPECT_EQ(w.Run(c.commandLine), c.exitCode);
    EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
    EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
    EXPECT_FALSE(Exists(w.dir.Path("missing.wav")));
    EXPECT_FALSE(Exists(w.dir.Path("a.wav")));
  }
}

// Every entry of a folder, hidden ones too, with its content.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Listing(const std::string& folder) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  for (const auto& entry : fs::directory_iterator(folder))
    entries.emplace_back(entry.path().filename().string(),
                         entry.is_directory() ? std::vector<uint8_t>{'/'}
                                              : ReadFileBytes(entry.path().string()));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A failed conversion leaves an existing output as it was and creates none; the input stays,
// also with -delete.
TEST_F(Program, AFailedConversionKeepsTheOldOutputAndCreatesNone) {
  const struct {
    const char* name;
    std::vector<uint8_t> content;
  } inputs[] = {
      {"text.mp3", std::vector<uint8_t>({'n', 'o', ' ', 'm', 'p', 'e', 'g', '\n'})},
      {"empty.mp3", {}},
      {"zeros.mp3", std::vector<uint8_t>(5000, 0)},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    Workspace w;
    ASSERT_TRUE(WriteFileBytes(w.dir.Path(input.name), input.content));
    ASSERT_TRUE(WriteFileBytes(w.dir.Path("keep.wav"), {'k', 'e', 'e', 'p'}));
    const auto before = Listing(w.dir.path);
    EXPECT_EQ(w.Run(std::string(input.name) + " -delete"), -1);
    EXPECT_EQ(w.Run(std::string(input.name) + " -delete -verbose"), -1);
    EXPECT_EQ(w.Run(std::string(input.name) + " keep.wav -delete"), -1);
    EXPECT_TRUE(Listing(w.dir.path) == before);
  }
}

// An earlier WAV file: a header of 8 kHz mono 16-bit sound without samples.
const std::vector<uint8_t> kOldWav = {
    'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
    1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};

// A complete conversion replaces an existing output whole (the system's replacement of one file
// by another) and leaves no other file behind.
TEST_F(Program, TheOutputIsReplacedWhole) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  ASSERT_TRUE(WriteFileBytes(w.dir.Path("old.wav"), kOldWav));
  EXPECT_EQ(w.Run("test.mp3 old.wav"), 0);
  EXPECT_EQ(w.Bytes("old.wav"), Reference());
  EXPECT_EQ(w.Run("test.mp3 old.wav -start 10"), 0);
  EXPECT_EQ(w.Bytes("old.wav").size(), Reference().size() - 1760);
  const auto listing = Listing(w.dir.path);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].first, "old.wav");
  EXPECT_EQ(listing[1].first, "test.mp3");
}

// A device is written as it is: nothing is created beside it.
TEST_F(Program, TheNullDeviceIsWrittenAsItIs) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  EXPECT_EQ(w.Run("test.mp3 NUL"), 0);
  const auto listing = Listing(w.dir.path);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].first, "test.mp3");
}

TEST_F(Program, DeleteRemovesTheInputAfterACompleteFile) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  EXPECT_EQ(w.Run("test.mp3 -delete"), 0);
  EXPECT_FALSE(Exists(w.dir.Path("test.mp3")));
  EXPECT_EQ(w.Bytes("test.wav"), Reference());
}

// The fixture behind a 72-byte RIFF/WAVE prefix, so that its default output name is itself.
std::vector<uint8_t> Wrapped(const std::vector<uint8_t>& mpeg) {
  std::vector<uint8_t> bytes(72 + mpeg.size(), 0);
  std::copy(mpeg.begin(), mpeg.end(), bytes.begin() + 72);
  std::memcpy(bytes.data(), "RIFF", 4);
  const uint32_t riffSize = static_cast<uint32_t>(72 - 8 + mpeg.size());
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
  return bytes;
}

// The system's sharing rule refuses the output while the program itself reads the same file,
// under whatever name.
TEST_F(Program, TheInputIsNeverItsOwnOutput) {
  Workspace w;
  const std::vector<uint8_t> wrapped = Wrapped(w.fixture);
  ASSERT_TRUE(WriteFileBytes(w.dir.Path("x.wav"), wrapped));
  fs::create_hard_link(w.dir.Path("x.wav"), w.dir.Path("hard.wav"));
  const char* commandLines[] = {
      "x.wav -delete -verbose", "x.wav .\\x.wav -delete", "x.wav X.WAV -delete",
      "x.wav hard.wav -delete", "hard.wav x.wav -delete",
  };
  for (const char* commandLine : commandLines) {
    SCOPED_TRACE(commandLine);
    EXPECT_EQ(w.Run(commandLine), -1);
    EXPECT_EQ(w.Bytes("x.wav"), wrapped);
  }
  NeedReference();
  EXPECT_EQ(w.Run("x.wav copy.wav"), 0);
  EXPECT_EQ(w.Bytes("copy.wav"), Reference());
}

// Another program's open handle counts the same: a file it reads is no output, and a file it
// writes is no input.
TEST_F(Program, FilesThatAnotherProgramHoldsAreRefused) {
  Workspace w;
  w.Put("test.mp3");
  ASSERT_TRUE(WriteFileBytes(w.dir.Path("held.wav"), kOldWav));
  HANDLE reading = CreateFileA(w.dir.Path("held.wav").c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w.Run("test.mp3 held.wav"), -1);
  CloseHandle(reading);
  EXPECT_EQ(w.Bytes("held.wav"), kOldWav);

  HANDLE writing = CreateFileA(w.dir.Path("test.mp3").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w.Run("test.mp3 -delete"), -1);
  CloseHandle(writing);
  EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);

  NeedReference();
  EXPECT_EQ(w.Run("test.mp3 held.wav"), 0);
  EXPECT_EQ(w.Bytes("held.wav"), Reference());
  // Nothing of the refused runs stayed behind.
  const auto listing = Listing(w.dir.path);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].first, "held.wav");
  EXPECT_EQ(listing[1].first, "test.mp3");
}

}  // namespace
