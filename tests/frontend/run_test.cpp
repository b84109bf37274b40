// The whole run, mostly through the real executable, which reads its arguments as POSIX words:
// exit codes, exact messages, and every file of the folder afterwards, byte for byte. The
// Windows command-line text, and a memory file that cannot grow, go to the Windows program's run
// (FE_WindowsMain) in this process.

#include "frontend/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "file/allocation.h"
#include "file/no_unnamed_files.h"
#include "frontend/messages.h"
#include "mpg/header.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = SARVELIN_SOURCE_DIR "/tests/data/";
const std::string kFixture = kData + "tone.mp2";

struct RunResult {
  int exitCode = -1;  // -1 also when the program did not end by itself
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
};

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<char*> Argv(std::string* program, std::vector<std::string>* copies) {
  std::vector<char*> argv;
  argv.push_back(&(*program)[0]);
  for (std::string& a : *copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return argv;
}

// Runs the executable in folder `cwd` with exactly these arguments (no shell in between), its
// standard input the file `input` (or the null device).
RunResult Run(const std::vector<std::string>& arguments, const std::string& cwd,
              const std::string& input = "/dev/null") {
  TempDir capture;
  const std::string outPath = capture.Path("stdout");
  const std::string errPath = capture.Path("stderr");
  std::string program = SARVELIN_EXE;
  std::vector<std::string> copies(arguments);
  std::vector<char*> argv = Argv(&program, &copies);

  RunResult result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

std::string Report(const std::string& input, const std::string& output, const char* start,
                   const char* end, bool deleteInput) {
  return "Params :\nInput file : \"" + input + "\"\nOutput file : \"" + output +
         "\"\nStart skipping in ms : " + start + "\nEnd skipping in ms : " + end +
         "\nDelete original file after successful conversion : " + (deleteInput ? "Yes" : "No") +
         "\n";
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Every entry under a folder, hidden ones too: files by content, folders and links by kind.
typedef std::map<std::string, std::vector<uint8_t>> Snapshot;

Snapshot Take(const std::string& folder) {
  Snapshot snapshot;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      const std::string target = fs::read_symlink(it->path()).string();
      snapshot[name] = std::vector<uint8_t>(target.begin(), target.end());
      snapshot[name].insert(snapshot[name].begin(), '@');
    } else if (it->is_directory()) {
      snapshot[name] = {'/'};
    } else if (!it->is_regular_file()) {
      snapshot[name] = {'|'};  // a FIFO is not read: that would wait for a writer
    } else {
      snapshot[name] = ReadFileBytes(it->path().string());
    }
  }
  return snapshot;
}

std::string Names(const Snapshot& snapshot) {
  std::string names;
  for (const auto& entry : snapshot) names += "[" + entry.first + "] ";
  return names;
}

// A folder holding the fixture under a given name.
struct Workspace {
  TempDir dir;
  std::vector<uint8_t> fixture = ReadFileBytes(kFixture);
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(WriteFileBytes(dir.Path(name), bytes)) << name;
    return dir.Path(name);
  }
  std::string Put(const std::string& name) { return Put(name, fixture); }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    return ReadFileBytes(dir.Path(name));
  }
  RunResult Run(const std::vector<std::string>& arguments,
                const std::string& input = "/dev/null") const {
    return ::Run(arguments, dir.path, input);
  }
};

// The untrimmed WAV file of a committed stream, as the program writes it.
std::vector<uint8_t> Converted(const std::string& stream) {
  Workspace w;
  w.Put("in", ReadFileBytes(stream));
  const RunResult r = w.Run({"in", "out.wav"});
  return r.exitCode == 0 ? w.Bytes("out.wav") : std::vector<uint8_t>();
}

const std::vector<uint8_t>& Reference() {
  static const std::vector<uint8_t> reference = Converted(kFixture);
  return reference;
}

// An existing WAV file the user has (only a WAV file is ever replaced).
const std::vector<uint8_t> kKeep = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'k', 'e', 'e', 'p'};

class Frontend : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(ReadFileBytes(kFixture).empty()) << kFixture; }
  // For the cases that need decoded sound.
  void NeedReference() {
    const std::vector<uint8_t>& ref = Reference();
    ASSERT_GT(ref.size(), 44u) << "the fixture does not convert";
    ASSERT_EQ(Get32(ref, 40), ref.size() - 44);
  }
};

TEST_F(Frontend, ReferenceIsTheWholeToneAsStereo16Bit) {
  NeedReference();
  const std::vector<uint8_t>& ref = Reference();
  EXPECT_EQ(0, std::memcmp(ref.data(), "RIFF", 4));
  EXPECT_EQ(Get32(ref, 4), ref.size() - 8);
  EXPECT_EQ(Get32(ref, 24), 44100u);
  EXPECT_EQ(Get32(ref, 28), 176400u);
  // 1 s of sound in whole frames of 1152 samples: 39 frames of 4608 bytes.
  EXPECT_EQ(Get32(ref, 40), 39u * 4608u);
  // Sound, not silence: the tone peaks near half of full scale.
  int peak = 0;
  for (size_t i = 44; i + 1 < ref.size(); i += 2) {
    const int v = static_cast<int16_t>(ref[i] | ref[i + 1] << 8);
    peak = std::max(peak, std::abs(v));
  }
  EXPECT_GT(peak, 8000);
}

// Conversions that succeed: which file is written, and which slice of the untrimmed PCM it holds.
TEST_F(Frontend, WritesTheTrimmedSliceUnderTheRightName) {
  NeedReference();
  const std::vector<uint8_t>& ref = Reference();
  const uint32_t decoded = Get32(ref, 40);
  const uint32_t kRest = 0xFFFFFFFFu;  // whatever the start cut left
  const struct {
    const char* inputFile;
    std::vector<std::string> arguments;
    const char* outputFile;
    uint32_t cutStart;
    uint32_t cutEnd;
  } cases[] = {
      {"test.mp3", {"test.mp3"}, "test.wav", 0, 0},
      {"track", {"track"}, "track.wav", 0, 0},
      {"song.", {"song."}, "song.wav", 0, 0},
      // The extension is the last component's; a leading dot is none.
      {"music.d/song", {"music.d/song"}, "music.d/song.wav", 0, 0},
      {"noext", {"./noext"}, "noext.wav", 0, 0},
      {".hidden", {".hidden"}, ".hidden.wav", 0, 0},
      {"a.b/c.mp3", {"a.b/c.mp3"}, "a.b/c.wav", 0, 0},
      {"C:\\my.music\\track", {"C:\\my.music\\track"}, "C:\\my.wav", 0, 0},
      {"my song.mp3", {"my song.mp3"}, "my song.wav", 0, 0},
      {"test.mp3", {"test.mp3", "-start", "10"}, "test.wav", 1760, 0},
      {"test.mp3", {"test.mp3", "-end", "1000"}, "test.wav", 0, 176396},
      {"test.mp3", {"test.mp3", "-start", "13.84"}, "test.wav", 2440, 0},
      {"test.mp3", {"test.mp3", "-end", "12.29"}, "test.wav", 0, 2164},
      {"test.mp3", {"test.mp3", "-start", "0.004"}, "test.wav", 0, 0},
      {"test.mp3", {"test.mp3", "output.wav", "-end", "12.34"}, "output.wav", 0, 2176},
      {"test.mp3", {"test.mp3", "-start", "0.004", "-end", "12.29"}, "test.wav", 0, 2164},
      {"test.mp3", {"test.mp3", "-START", "500", "-End", "400"}, "test.wav", 88196, 70556},
      {"test.mp3", {"test.mp3", "--start=500", "--END", "400"}, "test.wav", 88196, 70556},
      // A value takes the next word alone: names may follow it.
      {"in.mp3", {"in.mp3", "-start", "100", "out.wav"}, "out.wav", 17636, 0},
      {"in.mp3", {"-st", "100", "in.mp3"}, "in.wav", 17636, 0},
      {"-in.mp3", {"-ve", "--", "-in.mp3"}, "-in.wav", 0, 0},
      // Quotes and spaces are part of the names.
      {"my \"best\" song.mp3", {"my \"best\" song.mp3"}, "my \"best\" song.wav", 0, 0},
      {"a \"b", {"a \"b", "c \" d.wav"}, "c \" d.wav", 0, 0},
      // More than there is: the start cut takes it all, or the end cut takes what is left.
      {"test.mp3", {"test.mp3", "-start", "1e9"}, "test.wav", decoded, 0},
      {"test.mp3", {"test.mp3", "-end", "1e30"}, "test.wav", 0, decoded},
      {"test.mp3", {"test.mp3", "-start", "600", "-end", "600"}, "test.wav", 105836, kRest},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    Workspace w;
    fs::create_directory(w.dir.Path("music.d"));
    fs::create_directory(w.dir.Path("a.b"));
    w.Put(c.inputFile);
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.empty(), std::find(c.arguments.begin(), c.arguments.end(), "-ve") ==
                                 c.arguments.end());
    // Nothing else appears: no file cut at a dot of a folder name, no temporary file.
    Snapshot expected;
    expected["music.d"] = {'/'};
    expected["a.b"] = {'/'};
    expected[c.inputFile] = w.fixture;
    const std::vector<uint8_t> wav = w.Bytes(c.outputFile);
    expected[c.outputFile] = wav;
    EXPECT_EQ(Names(Take(w.dir.path)), Names(expected));
    const uint32_t cutEnd = c.cutEnd == kRest ? decoded - c.cutStart : c.cutEnd;
    const uint32_t kept = decoded - c.cutStart - cutEnd;
    ASSERT_EQ(wav.size(), 44u + kept);
    EXPECT_EQ(Get32(wav, 40), kept);
    EXPECT_EQ(Get32(wav, 4), kept + 36);
    EXPECT_TRUE(std::equal(wav.begin() + 8, wav.begin() + 40, ref.begin() + 8));
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), ref.begin() + 44 + c.cutStart));
  }
}

// The trims are real time at every stream's rate: the cut is ms x byte rate / 1000 in whole
// sample frames.
TEST_F(Frontend, TrimFiguresFollowTheStreamsRate) {
  const struct {
    const char* stream;
    const char* start;
    const char* end;
    uint32_t byteRate, cutStart, cutEnd;
  } cases[] = {
      {"attack_mono_22k.mp3", "100", "250", 44100, 4408, 11024},
      {"tone.mp2", "10", "1000", 176400, 1760, 176396},
      {"joint_48k_crc.mp3", "1000", "0", 192000, 192000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    const std::vector<uint8_t> whole = Converted(kData + c.stream);
    ASSERT_GT(whole.size(), 44u);
    ASSERT_EQ(Get32(whole, 28), c.byteRate);
    const uint32_t decoded = Get32(whole, 40);
    ASSERT_GT(decoded, c.cutStart + c.cutEnd);
    Workspace w;
    w.Put("in.mp3", ReadFileBytes(kData + c.stream));
    const RunResult r = w.Run({"in.mp3", "-start", c.start, "-end", c.end});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> wav = w.Bytes("in.wav");
    const uint32_t kept = decoded - c.cutStart - c.cutEnd;
    ASSERT_EQ(wav.size(), 44u + kept);
    EXPECT_EQ(Get32(wav, 40), kept);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), whole.begin() + 44 + c.cutStart));
  }
}

// Command lines that must touch nothing: each row's exit code, standard output and error, and
// the folder afterwards exactly as it was before.
TEST_F(Frontend, CommandLineErrorsTouchNothing) {
  const std::string unrecognised = "\" (sarvelin --help lists them)\n";
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"a.mp3", "b.mp3", "c.mp3"}, 1,
       "sarvelin: too many file names: \"c.mp3\" is a third one\n"},
      {{"a.mp3", "b.mp3", "keep.wav", "-delete"}, 1,
       "sarvelin: too many file names: \"keep.wav\" is a third one\n"},
      {{"a.mp3", "--decode"}, 1, "sarvelin: unrecognised option \"--decode" + unrecognised},
      {{"a.mp3", "-destroy"}, 1, "sarvelin: unrecognised option \"-destroy" + unrecognised},
      {{"a.mp3", "-x", "-delete"}, 1, "sarvelin: unrecognised option \"-x" + unrecognised},
      {{"a.mp3", "-e", "500"}, 1, "sarvelin: unrecognised option \"-e" + unrecognised},
      {{"a.mp3", "--version=2"}, 1, "sarvelin: option \"--version\" takes no value\n"},
      {{"a.mp3", "-start", "abc", "-delete"}, 1,
       "sarvelin: option \"-start\" needs a number of milliseconds, not \"abc\"\n"},
      {{"a.mp3", "-start", "1:30"}, 1,
       "sarvelin: option \"-start\" needs a number of milliseconds, not \"1:30\"\n"},
      {{"a.mp3", "-start", "1,5"}, 1,
       "sarvelin: option \"-start\" needs a number of milliseconds, not \"1,5\"\n"},
      {{"a.mp3", "-start", "-3"}, 1,
       "sarvelin: option \"-start\" needs a number of milliseconds, not \"-3\"\n"},
      {{"a.mp3", "-delete", "-end"}, 1,
       "sarvelin: option \"-end\" needs a number of milliseconds\n"},
      {{""}, 1, "sarvelin: an empty word is no file name\n"},
      {{"-verbose", "-delete"}, 1,
       "sarvelin: no input file name (sarvelin --help shows the usage)\n"},
      {{"-", "-delete", "-verbose"}, 1,
       "sarvelin: standard input (\"-\") needs an output file name\n"},
      {{"-", "x.wav", "-delete"}, 1, "sarvelin: -delete cannot delete standard input (\"-\")\n"},
      // The input cannot be opened: the reason is the system's.
      {{"missing.mp3", "keep.wav", "-delete"}, 255,
       "sarvelin: cannot open \"missing.mp3\": No such file or directory\n"},
      {{"/music/a.mp3"}, 255, "sarvelin: cannot open \"/music/a.mp3\": No such file or directory\n"},
      {{"sub", "keep.wav"}, 255, "sarvelin: cannot open \"sub\": Is a directory\n"},
      // The output cannot be made.
      {{"a.mp3", "nodir/out.wav", "-delete"}, 255,
       "sarvelin: cannot create \"nodir/out.wav\": No such file or directory\n"},
      {{"a.mp3", "sub", "-delete"}, 255, "sarvelin: cannot create \"sub\": Is a directory\n"},
      {{"a.mp3", "a.mp3", "-delete"}, 255, "sarvelin: cannot create \"a.mp3\": it is the input file\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    Workspace w;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) w.Put(name);
    w.Put("keep.wav", kKeep);
    fs::create_directory(w.dir.Path("sub"));
    const Snapshot before = Take(w.dir.path);
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(Take(w.dir.path) == before) << Names(Take(w.dir.path));
  }
}

// The shell's "sarvelin *.mp3" in a folder of three MP3 files once replaced the third with a WAV
// file of the first.
TEST_F(Frontend, ThreeNamesAreAnErrorNotAnOverwrite) {
  Workspace w;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) w.Put(name);
  const Snapshot before = Take(w.dir.path);
  const RunResult r = w.Run({"a.mp3", "b.mp3", "c.mp3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Take(w.dir.path) == before);
}

// "--decode" and its like once counted as "-delete" and removed the input after converting it.
TEST_F(Frontend, WordsThatBeginLikeDeleteDeleteNothing) {
  for (const char* word : {"--decode", "--debug", "--dev", "-destroy", "-d"}) {
    SCOPED_TRACE(word);
    Workspace w;
    w.Put("song.mp3");
    const Snapshot before = Take(w.dir.path);
    const RunResult r = w.Run({"song.mp3", word});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("unrecognised option"), std::string::npos);
    EXPECT_TRUE(Take(w.dir.path) == before);
  }
}

TEST_F(Frontend, AnEmptyArgumentVectorShowsTheUsageOnStandardError) {
  Workspace w;
  w.Put("test.mp3");
  TempDir capture;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int err = open(capture.Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || chdir(w.dir.path.c_str()) != 0) _exit(120);
    dup2(err, 2);
    char* const none[] = {nullptr};
    execv(SARVELIN_EXE, none);
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadText(capture.Path("stderr")), FE_POSIX_USAGE_TEXT);
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
  EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
}

TEST_F(Frontend, HelpAndVersionGoToStandardOutput) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {{"-h"}, 0, FE_POSIX_USAGE_TEXT, ""},
      {{"-?"}, 0, FE_POSIX_USAGE_TEXT, ""},
      {{"--help"}, 0, FE_POSIX_USAGE_TEXT, ""},
      {{"test.mp3", "out.wav", "-HELP", "-delete"}, 0, FE_POSIX_USAGE_TEXT, ""},
      {{"-V"}, 0, "sarvelin 0.9\n", ""},
      {{"--version"}, 0, "sarvelin 0.9\n", ""},
      {{"test.mp3", "--vers", "-delete"}, 0, "sarvelin 0.9\n", ""},
      {{}, 1, "", FE_POSIX_USAGE_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
    Workspace w;
    w.Put("test.mp3");
    const Snapshot before = Take(w.dir.path);
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(Take(w.dir.path) == before);
  }
}

// Verbose reports go to standard error, so that standard output carries only data.
TEST_F(Frontend, VerboseReportsGoToStandardError) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  RunResult r = w.Run({"test.mp3", "-start", "13.84", "-verbose"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Report("test.mp3", "test.wav", "13.8400", "0.0000", false) +
                       "Conversion went fine\n");

  r = w.Run({"test.mp3", "-", "--verbose"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), Reference());
  EXPECT_EQ(r.err, Report("test.mp3", "-", "0.0000", "0.0000", false) + "Conversion went fine\n");
}

// Inputs the decoder refuses: the message says what was found; an existing output stays byte for
// byte, no new file stays behind, and the input is kept even with -delete.
TEST_F(Frontend, AFailedConversionKeepsAnExistingOutput) {
  const struct {
    const char* name;
    std::vector<uint8_t> content;
    const char* reason;
  } inputs[] = {
      {"text.mp3", std::vector<uint8_t>({'n', 'o', ' ', 'm', 'p', 'e', 'g', '\n'}),
       "no MPEG audio frame in its 8 bytes"},
      {"empty.mp3", {}, "the file is empty"},
      {"zeros.mp3", std::vector<uint8_t>(5000, 0),
       "no MPEG audio frame, only tags or zero bytes up to its end at byte 5000"},
      {"late.mp3", std::vector<uint8_t>({0, 0, 0, 'x'}), "no MPEG audio frame in its 4 bytes"},
  };
  for (const auto& input : inputs) {
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(std::string(input.name) + (verbose ? " verbose" : ""));
      Workspace w;
      w.Put(input.name, input.content);
      w.Put("keep.wav", kKeep);
      const Snapshot before = Take(w.dir.path);
      std::vector<std::string> arguments = {input.name, "keep.wav", "-delete"};
      if (verbose) arguments.push_back("-verbose");
      const RunResult r = w.Run(arguments);
      EXPECT_EQ(r.exitCode, 255);
      EXPECT_EQ(r.out, "");
      const std::string line =
          std::string("sarvelin: cannot convert \"") + input.name + "\": " + input.reason + "\n";
      EXPECT_EQ(r.err, verbose ? Report(input.name, "keep.wav", "0.0000", "0.0000", true) + line
                               : line);
      EXPECT_TRUE(Take(w.dir.path) == before) << Names(Take(w.dir.path));
    }
  }
}

// Zero bytes before the first frame, at the start or behind an ID3v2 tag, are padding.
TEST_F(Frontend, ZeroPaddingBeforeTheFirstFrameConverts) {
  NeedReference();
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  tag.resize(30, 'T');
  const struct {
    const char* what;
    std::vector<uint8_t> head;
  } cases[] = {
      {"215 zero bytes", std::vector<uint8_t>(215, 0)},
      {"a tag, then zero bytes", [&tag] {
         std::vector<uint8_t> head(tag);
         head.resize(head.size() + 4000, 0);
         return head;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace w;
    std::vector<uint8_t> padded(c.head);
    padded.insert(padded.end(), w.fixture.begin(), w.fixture.end());
    w.Put("padded.mp3", padded);
    const RunResult r = w.Run({"padded.mp3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(w.Bytes("padded.wav"), Reference());
  }
}

// A successful run replaces the old file whole, keeps its access rights, writes through a
// symbolic link to the file it points to, and leaves no other file.
TEST_F(Frontend, TheOutputIsReplacedWhole) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  w.Put("old.wav", kKeep);
  ASSERT_EQ(chmod(w.dir.Path("old.wav").c_str(), 0640), 0);
  fs::create_directory(w.dir.Path("real"));
  w.Put("real/target.wav", kKeep);
  fs::create_symlink("real/target.wav", w.dir.Path("link.wav"));

  RunResult r = w.Run({"test.mp3", "old.wav"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(w.Bytes("old.wav"), Reference());
  struct stat st;
  ASSERT_EQ(stat(w.dir.Path("old.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  r = w.Run({"test.mp3", "link.wav"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(w.dir.Path("link.wav")));
  EXPECT_EQ(w.Bytes("real/target.wav"), Reference());

  Snapshot expected = {{"test.mp3", w.fixture}, {"old.wav", Reference()}, {"real", {'/'}},
                       {"real/target.wav", Reference()}};
  expected["link.wav"] = {'@'};
  const std::string link = "real/target.wav";
  expected["link.wav"].insert(expected["link.wav"].end(), link.begin(), link.end());
  EXPECT_TRUE(Take(w.dir.path) == expected) << Names(Take(w.dir.path));
}

TEST_F(Frontend, DeleteRemovesTheInputAfterACompleteFile) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  const RunResult r = w.Run({"test.mp3", "-delete"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(Exists(w.dir.Path("test.mp3")));
  EXPECT_EQ(w.Bytes("test.wav"), Reference());
}

// A trim longer than the sound writes a WAV file without samples; the input is all the user has
// then, so -delete keeps it and says so.
TEST_F(Frontend, DeleteKeepsTheInputWhenTheTrimsLeaveNoSound) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  const RunResult r = w.Run({"test.mp3", "-start", "600", "-end", "600", "-delete"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "sarvelin: \"test.wav\" holds no sound after the trims, so \"test.mp3\" was not "
            "deleted\n");
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
  const std::vector<uint8_t> wav = w.Bytes("test.wav");
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(Get32(wav, 40), 0u);
}

// Where each frame of a stream begins (each frame's own length, padding included).
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& stream) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const int32_t length = MPG_InputFrameBytes(stream.data() + at, 0);
    if (length <= 0) break;
    starts.push_back(at);
    at += static_cast<size_t>(length);
  }
  return starts;
}

// Bytes inserted before each of the given frames.
std::vector<uint8_t> WithInserted(const std::vector<uint8_t>& stream,
                                  const std::vector<size_t>& frames,
                                  const std::vector<uint8_t>& insert) {
  const std::vector<size_t> starts = FrameStarts(stream);
  std::vector<uint8_t> out;
  size_t from = 0;
  for (size_t frame : frames) {
    out.insert(out.end(), stream.begin() + static_cast<long>(from),
               stream.begin() + static_cast<long>(starts.at(frame)));
    out.insert(out.end(), insert.begin(), insert.end());
    from = starts[frame];
  }
  out.insert(out.end(), stream.begin() + static_cast<long>(from), stream.end());
  return out;
}

// Damaged files convert whole; each region passed over is one line on standard error, the exit
// code stays 0, and -delete keeps an input of which more than tags and zeros was passed over.
TEST_F(Frontend, DamagedInputsConvertWholeAndSayWhatWasPassedOver) {
  NeedReference();
  const std::vector<uint8_t> tone = Workspace().fixture;
  const std::vector<size_t> starts = FrameStarts(tone);
  ASSERT_EQ(starts.size(), 39u);
  const std::vector<uint8_t> junk(1000, 0x55);
  const std::vector<uint8_t> other = ReadFileBytes(kData + "mono_16k.mp2");
  std::vector<uint8_t> joined(tone);
  joined.insert(joined.end(), other.begin(), other.end());
  // Junk before every third frame of the stream played twice: each stretch ends at a chain of
  // three frames.
  std::vector<uint8_t> twice(tone);
  twice.insert(twice.end(), tone.begin(), tone.end());
  std::vector<size_t> many;
  for (size_t f = 3; f <= 75; f += 3) many.push_back(f);
  std::string manyLines;
  for (size_t i = 0; i < 20; ++i) {
    const size_t frame = many[i];
    const size_t at = (frame < 39 ? starts[frame] : tone.size() + starts[frame - 39]) + 4 * i;
    manyLines += "sarvelin: \"in.mp3\": 4 damaged bytes passed over at byte " +
                 std::to_string(at) + " (up to 0.03 s of sound)\n";
  }
  manyLines += "sarvelin: \"in.mp3\": and 5 more regions passed over\n";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string err;
    bool kept;  // by -delete
  } cases[] = {
      {"junk between frames", WithInserted(tone, {20}, junk),
       "sarvelin: \"in.mp3\": 1000 damaged bytes passed over at byte " +
           std::to_string(starts[20]) + " (up to 0.05 s of sound)\n",
       true},
      {"junk before the first frame", WithInserted(tone, {0}, junk),
       "sarvelin: \"in.mp3\": 1000 bytes before the first frame passed over\n", true},
      {"zeros between frames", WithInserted(tone, {20}, std::vector<uint8_t>(1024, 0)),
       "sarvelin: \"in.mp3\": 1024 bytes of tags or zero padding passed over at byte " +
           std::to_string(starts[20]) + "\n",
       false},
      {"a stream of another kind behind", joined,
       "sarvelin: \"in.mp3\": from byte " + std::to_string(tone.size()) +
           " to the end: frames of another kind (MPEG-2 Layer II, 16000 Hz), not converted\n",
       true},
      {"more regions than lines", WithInserted(twice, many, {1, 2, 3, 4}), manyLines, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace w;
    w.Put("in.mp3", c.bytes);
    const RunResult r = w.Run({"in.mp3", "out.wav", "-delete"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string kept = "sarvelin: \"in.mp3\" was not deleted: parts of it could not be converted\n";
    EXPECT_EQ(r.err, c.err + (c.kept ? kept : ""));
    EXPECT_EQ(Exists(w.dir.Path("in.mp3")), c.kept);
    // All of the stream's sound is there: the reference's, for damage between frames.
    const std::vector<uint8_t> wav = w.Bytes("out.wav");
    if (c.bytes.size() < twice.size()) {
      EXPECT_EQ(wav, Reference());
    } else {
      EXPECT_EQ(wav.size(), 2 * Reference().size() - 44);
    }
  }

  // With -verbose, the totals follow the lines.
  Workspace w;
  w.Put("in.mp3", WithInserted(tone, {10, 20}, junk));
  const RunResult r = w.Run({"in.mp3", "out.wav", "-verbose"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string lines = "sarvelin: \"in.mp3\": 1000 damaged bytes passed over at byte " +
                            std::to_string(starts[10]) + " (up to 0.05 s of sound)\n" +
                            "sarvelin: \"in.mp3\": 1000 damaged bytes passed over at byte " +
                            std::to_string(starts[20] + 1000) + " (up to 0.05 s of sound)\n";
  EXPECT_EQ(r.err, Report("in.mp3", "out.wav", "0.0000", "0.0000", false) + lines +
                       "Frames decoded : 39\n"
                       "Bytes before the first frame passed over : 0\n"
                       "Damaged regions passed over : 2 (2000 bytes)\n"
                       "Frames of another kind not converted : 0\n"
                       "Tags and zero padding passed over : 0 bytes\n"
                       "Conversion went fine\n");
}

// FNV-1a, 64 bits: the digest of the table below.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

// The WAV files of every fixture and sample, untrimmed and with trims (also longer than the
// sound), as the program wrote them when it still built the whole image in memory before
// writing it: its length and digest. Written to a file and to a pipe, they are the same today.
TEST_F(Frontend, EveryOutputIsTheOneOfTheWholeImageInMemory) {
  const struct {
    const char* input;
    const char* trims;
    int exitCode;
    uint32_t bytes;
    uint64_t digest;
  } cases[] = {
      {"tests/data/attack_joint_44k.mp3", "", 0, 188972u, 0x2d4f7f34c42a5966ull},
      {"tests/data/attack_joint_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0xd1325db2db531142ull},
      {"tests/data/attack_joint_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0x47aca00c3b8ad03dull},
      {"tests/data/attack_joint_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/attack_mono_22k.mp3", "", 0, 47276u, 0x50fd50d91a86d049ull},
      {"tests/data/attack_mono_22k.mp3", "-start 100 -end 37.5", 0, 41216u, 0xab6bc139e4feba2aull},
      {"tests/data/attack_mono_22k.mp3", "-start 13.84 -end 1000", 0, 2568u, 0x7afc1bcc937d5af7ull},
      {"tests/data/attack_mono_22k.mp3", "-end 100000", 0, 44u, 0x131add002cce897aull},
      {"tests/data/attack_mono_8k.mp3", "", 0, 19628u, 0x760739f626ebca8dull},
      {"tests/data/attack_mono_8k.mp3", "-start 100 -end 37.5", 0, 17428u, 0xf8c5c4161c1126cbull},
      {"tests/data/attack_mono_8k.mp3", "-start 13.84 -end 1000", 0, 3408u, 0x264cb53913212664ull},
      {"tests/data/attack_mono_8k.mp3", "-end 100000", 0, 44u, 0x829c1dae4ebe2351ull},
      {"tests/data/attack_stereo_44k.mp3", "", 0, 188972u, 0x6e3179c87cad2e2eull},
      {"tests/data/attack_stereo_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0x7478fa5fbc71e772ull},
      {"tests/data/attack_stereo_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0xe5e5373bd13f2b59ull},
      {"tests/data/attack_stereo_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/dual_32k.mp2", "", 0, 55340u, 0xe87a7d40a5aebbd8ull},
      {"tests/data/dual_32k.mp2", "-start 100 -end 37.5", 0, 37740u, 0xab0c03ef17d5d8f0ull},
      {"tests/data/dual_32k.mp2", "-start 13.84 -end 1000", 0, 44u, 0x6f1f7c6e64acbf3dull},
      {"tests/data/dual_32k.mp2", "-end 100000", 0, 44u, 0x6f1f7c6e64acbf3dull},
      {"tests/data/id3_joint_44k.mp3", "", 0, 188972u, 0x0a01756c4e11e5d1ull},
      {"tests/data/id3_joint_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0x510eba02303f51cbull},
      {"tests/data/id3_joint_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0xe1db7e5549d60004ull},
      {"tests/data/id3_joint_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/joint_12k_crc.mp3", "", 0, 55340u, 0xe947dada7b898575ull},
      {"tests/data/joint_12k_crc.mp3", "-start 100 -end 37.5", 0, 48740u, 0x065f832f470f2a8cull},
      {"tests/data/joint_12k_crc.mp3", "-start 13.84 -end 1000", 0, 6676u, 0x88835db7637573d3ull},
      {"tests/data/joint_12k_crc.mp3", "-end 100000", 0, 44u, 0x4f160910b4a95218ull},
      {"tests/data/joint_22k_vbr.mp3", "", 0, 96812u, 0x7878bfa53ff86205ull},
      {"tests/data/joint_22k_vbr.mp3", "-start 100 -end 37.5", 0, 84692u, 0x6473bc6f0b3ea476ull},
      {"tests/data/joint_22k_vbr.mp3", "-start 13.84 -end 1000", 0, 7396u, 0x10987a6e03368c4aull},
      {"tests/data/joint_22k_vbr.mp3", "-end 100000", 0, 44u, 0x9d4b61b67c87956aull},
      {"tests/data/joint_24k.mp3", "", 0, 103724u, 0xffbbf137e535a36bull},
      {"tests/data/joint_24k.mp3", "-start 100 -end 37.5", 0, 90524u, 0x175f42a6ce82a49eull},
      {"tests/data/joint_24k.mp3", "-start 13.84 -end 1000", 0, 6396u, 0x5cb635f767c87019ull},
      {"tests/data/joint_24k.mp3", "-end 100000", 0, 44u, 0x5b2a1e90d0faded4ull},
      {"tests/data/joint_24k_crc.mp2", "", 0, 41516u, 0x7428088c11e60f92ull},
      {"tests/data/joint_24k_crc.mp2", "-start 100 -end 37.5", 0, 28316u, 0x4627334c76c5e621ull},
      {"tests/data/joint_24k_crc.mp2", "-start 13.84 -end 1000", 0, 44u, 0x5b2a1e90d0faded4ull},
      {"tests/data/joint_24k_crc.mp2", "-end 100000", 0, 44u, 0x5b2a1e90d0faded4ull},
      {"tests/data/joint_44k.mp3", "", 0, 188972u, 0x0a01756c4e11e5d1ull},
      {"tests/data/joint_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0x510eba02303f51cbull},
      {"tests/data/joint_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0xe1db7e5549d60004ull},
      {"tests/data/joint_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/joint_44k_pad.mp2", "", 0, 73772u, 0x1ba60eeae24ec466ull},
      {"tests/data/joint_44k_pad.mp2", "-start 100 -end 37.5", 0, 49524u, 0xf4f22c11eb9d3350ull},
      {"tests/data/joint_44k_pad.mp2", "-start 13.84 -end 1000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/joint_44k_pad.mp2", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/joint_48k_crc.mp3", "", 0, 202796u, 0x2e5fd44ea28f4cffull},
      {"tests/data/joint_48k_crc.mp3", "-start 100 -end 37.5", 0, 176396u, 0xc9032771abe1a07bull},
      {"tests/data/joint_48k_crc.mp3", "-start 13.84 -end 1000", 0, 8140u, 0x3b4ce461119da8ecull},
      {"tests/data/joint_48k_crc.mp3", "-end 100000", 0, 44u, 0x8a6aec74b1284862ull},
      {"tests/data/low_joint_22k.mp3", "", 0, 96812u, 0x32341da46f0df9c6ull},
      {"tests/data/low_joint_22k.mp3", "-start 100 -end 37.5", 0, 84692u, 0x0c4a061683687b45ull},
      {"tests/data/low_joint_22k.mp3", "-start 13.84 -end 1000", 0, 7396u, 0x4f061ed9cf5b32c4ull},
      {"tests/data/low_joint_22k.mp3", "-end 100000", 0, 44u, 0x9d4b61b67c87956aull},
      {"tests/data/low_joint_44k.mp3", "", 0, 188972u, 0x2f7577abfc4d5865ull},
      {"tests/data/low_joint_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0x58dd6cb47d0c99adull},
      {"tests/data/low_joint_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0x18c5caf0703d7e2dull},
      {"tests/data/low_joint_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/low_stereo_44k.mp3", "", 0, 188972u, 0xf526cb4dffef7743ull},
      {"tests/data/low_stereo_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0x0bc80b4e3c5137d5ull},
      {"tests/data/low_stereo_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0xa58393b90aa2ff9eull},
      {"tests/data/low_stereo_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/mono_16k.mp2", "", 0, 13868u, 0x65bdf3a9ac81c412ull},
      {"tests/data/mono_16k.mp2", "-start 100 -end 37.5", 0, 9468u, 0x23eba665660beeebull},
      {"tests/data/mono_16k.mp2", "-start 13.84 -end 1000", 0, 44u, 0x11efd3a14e46b953ull},
      {"tests/data/mono_16k.mp2", "-end 100000", 0, 44u, 0x11efd3a14e46b953ull},
      {"tests/data/mono_16k.mp3", "", 0, 34604u, 0xdef16c8235b6c37eull},
      {"tests/data/mono_16k.mp3", "-start 100 -end 37.5", 0, 30204u, 0x32aeb0e82d1a422aull},
      {"tests/data/mono_16k.mp3", "-start 13.84 -end 1000", 0, 2162u, 0x568a492f067d5012ull},
      {"tests/data/mono_16k.mp3", "-end 100000", 0, 44u, 0x11efd3a14e46b953ull},
      {"tests/data/mono_24k_free.mp3", "", 0, 50732u, 0xc42f7db94114f8b5ull},
      {"tests/data/mono_24k_free.mp3", "-start 100 -end 37.5", 0, 44132u, 0x0bd25f2fd48fbe30ull},
      {"tests/data/mono_24k_free.mp3", "-start 13.84 -end 1000", 0, 2068u, 0x7f991ad21d339860ull},
      {"tests/data/mono_24k_free.mp3", "-end 100000", 0, 44u, 0x93e51a2f067002a0ull},
      {"tests/data/mono_32k.mp2", "", 0, 27692u, 0xbf8866cfdd687cfdull},
      {"tests/data/mono_32k.mp2", "-start 100 -end 37.5", 0, 18892u, 0xee72e3aa2d3acaf3ull},
      {"tests/data/mono_32k.mp2", "-start 13.84 -end 1000", 0, 44u, 0x1805f948ac0fdcafull},
      {"tests/data/mono_32k.mp2", "-end 100000", 0, 44u, 0x1805f948ac0fdcafull},
      {"tests/data/mono_32k_notag.mp3", "", 0, 66860u, 0x8c92c9725b6a7082ull},
      {"tests/data/mono_32k_notag.mp3", "-start 100 -end 37.5", 0, 58060u, 0x55df65a7325f461eull},
      {"tests/data/mono_32k_notag.mp3", "-start 13.84 -end 1000", 0, 1976u, 0x7e7154c739b10ce3ull},
      {"tests/data/mono_32k_notag.mp3", "-end 100000", 0, 44u, 0x1805f948ac0fdcafull},
      {"tests/data/mono_48k_crc.mp2", "", 0, 39212u, 0xc43c87b3a65fc1abull},
      {"tests/data/mono_48k_crc.mp2", "-start 100 -end 37.5", 0, 26012u, 0x90b6f404ebc4d321ull},
      {"tests/data/mono_48k_crc.mp2", "-start 13.84 -end 1000", 0, 44u, 0xec94cd6cab9a885full},
      {"tests/data/mono_48k_crc.mp2", "-end 100000", 0, 44u, 0xec94cd6cab9a885full},
      {"tests/data/mono_48k_vbr.mp3", "", 0, 101420u, 0x107107afd1a0a171ull},
      {"tests/data/mono_48k_vbr.mp3", "-start 100 -end 37.5", 0, 88220u, 0x45e324397f703c66ull},
      {"tests/data/mono_48k_vbr.mp3", "-start 13.84 -end 1000", 0, 4092u, 0x14aacb934ea5af66ull},
      {"tests/data/mono_48k_vbr.mp3", "-end 100000", 0, 44u, 0xec94cd6cab9a885full},
      {"tests/data/mono_8k_notag.mp3", "", 0, 18476u, 0xec0022f3eb9485c8ull},
      {"tests/data/mono_8k_notag.mp3", "-start 100 -end 37.5", 0, 16276u, 0x74a166b64e2704b6ull},
      {"tests/data/mono_8k_notag.mp3", "-start 13.84 -end 1000", 0, 2256u, 0xafb566255327ad2full},
      {"tests/data/mono_8k_notag.mp3", "-end 100000", 0, 44u, 0x829c1dae4ebe2351ull},
      {"tests/data/stereo_11k.mp3", "", 0, 53036u, 0x05c746e3e353bf7cull},
      {"tests/data/stereo_11k.mp3", "-start 100 -end 37.5", 0, 46976u, 0x7e0aa2bad65957a1ull},
      {"tests/data/stereo_11k.mp3", "-start 13.84 -end 1000", 0, 8332u, 0x8c9c1d841a2d0b61ull},
      {"tests/data/stereo_11k.mp3", "-end 100000", 0, 44u, 0xcb6cb76db6f26453ull},
      {"tests/data/stereo_22k.mp2", "", 0, 36908u, 0x775a8a42945d5e60ull},
      {"tests/data/stereo_22k.mp2", "-start 100 -end 37.5", 0, 24788u, 0x44d09ebaaeb8c488ull},
      {"tests/data/stereo_22k.mp2", "-start 13.84 -end 1000", 0, 44u, 0x9d4b61b67c87956aull},
      {"tests/data/stereo_22k.mp2", "-end 100000", 0, 44u, 0x9d4b61b67c87956aull},
      {"tests/data/stereo_22k_crc.mp3", "", 0, 96812u, 0xd3b2326d7eaebb9dull},
      {"tests/data/stereo_22k_crc.mp3", "-start 100 -end 37.5", 0, 84692u, 0x8d32099081ce80beull},
      {"tests/data/stereo_22k_crc.mp3", "-start 13.84 -end 1000", 0, 7396u, 0xd541f6ebd0c1bbfaull},
      {"tests/data/stereo_22k_crc.mp3", "-end 100000", 0, 44u, 0x9d4b61b67c87956aull},
      {"tests/data/stereo_32k_384.mp2", "", 0, 55340u, 0x9a4464f31154a187ull},
      {"tests/data/stereo_32k_384.mp2", "-start 100 -end 37.5", 0, 37740u, 0xae36430fe8fbde16ull},
      {"tests/data/stereo_32k_384.mp2", "-start 13.84 -end 1000", 0, 44u, 0x6f1f7c6e64acbf3dull},
      {"tests/data/stereo_32k_384.mp2", "-end 100000", 0, 44u, 0x6f1f7c6e64acbf3dull},
      {"tests/data/stereo_32k_free640.mp3", "", 0, 138284u, 0x5f1fc23152dffc77ull},
      {"tests/data/stereo_32k_free640.mp3", "-start 100 -end 37.5", 0, 120684u, 0x399b95ea2ff24e6cull},
      {"tests/data/stereo_32k_free640.mp3", "-start 13.84 -end 1000", 0, 8516u, 0x14cb9487a5a321f2ull},
      {"tests/data/stereo_32k_free640.mp3", "-end 100000", 0, 44u, 0x6f1f7c6e64acbf3dull},
      {"tests/data/stereo_44k.mp3", "", 0, 188972u, 0x6797c7279957a717ull},
      {"tests/data/stereo_44k.mp3", "-start 100 -end 37.5", 0, 164724u, 0xec8e8b65c4eb980dull},
      {"tests/data/stereo_44k.mp3", "-start 13.84 -end 1000", 0, 10136u, 0xcf0e967860eb3fb3ull},
      {"tests/data/stereo_44k.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/stereo_44k_crc.mp2", "", 0, 73772u, 0x2a3de8c3c90a22cfull},
      {"tests/data/stereo_44k_crc.mp2", "-start 100 -end 37.5", 0, 49524u, 0xd6ac2f0f0a22f015ull},
      {"tests/data/stereo_44k_crc.mp2", "-start 13.84 -end 1000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/stereo_44k_crc.mp2", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"tests/data/stereo_48k.mp2", "", 0, 78380u, 0xcf621454aba05a9eull},
      {"tests/data/stereo_48k.mp2", "-start 100 -end 37.5", 0, 51980u, 0xa2ed42076440eb75ull},
      {"tests/data/stereo_48k.mp2", "-start 13.84 -end 1000", 0, 44u, 0x8a6aec74b1284862ull},
      {"tests/data/stereo_48k.mp2", "-end 100000", 0, 44u, 0x8a6aec74b1284862ull},
      {"tests/data/tone.mp2", "", 0, 179756u, 0xe8a6fb6af39b6e47ull},
      {"tests/data/tone.mp2", "-start 100 -end 37.5", 0, 155508u, 0x51c0457c9b80278dull},
      {"tests/data/tone.mp2", "-start 13.84 -end 1000", 0, 920u, 0x6cdbb6545a9c6341ull},
      {"tests/data/tone.mp2", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"samples/sample.mp2", "", 0, 1129004u, 0xe4d562b2199f7dd2ull},
      {"samples/sample.mp2", "-start 100 -end 37.5", 0, 1104756u, 0xd53cc3f238b34abaull},
      {"samples/sample.mp2", "-start 13.84 -end 1000", 0, 950168u, 0x85bdc6e1e7838d63ull},
      {"samples/sample.mp2", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
      {"samples/sample.mp3", "", 0, 1138220u, 0xf2491a86fc64bd85ull},
      {"samples/sample.mp3", "-start 100 -end 37.5", 0, 1113972u, 0x79d9c04fb9ea7a77ull},
      {"samples/sample.mp3", "-start 13.84 -end 1000", 0, 959384u, 0x5a296caa8ec053bcull},
      {"samples/sample.mp3", "-end 100000", 0, 44u, 0x359a0c3b27664dfeull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.trims);
    Workspace w;
    w.Put("in", ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/" + c.input));
    std::vector<std::string> arguments = {"in", "out.wav"};
    for (const std::string& word : Words(c.trims)) arguments.push_back(word);
    RunResult r = w.Run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    const std::vector<uint8_t> file = w.Bytes("out.wav");
    EXPECT_EQ(file.size(), c.bytes);
    EXPECT_EQ(Digest(file), c.digest);
    arguments[1] = "-";
    r = w.Run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out.size(), c.bytes);
    EXPECT_EQ(Digest(std::vector<uint8_t>(r.out.begin(), r.out.end())), c.digest);
  }
}

// An existing output that is no WAV file (another MP3 named second, say) is never replaced;
// a WAV file, an empty file and a stream are.
TEST_F(Frontend, AnOutputThatIsNoWavFileIsNotReplaced) {
  NeedReference();
  Workspace w;
  w.Put("a.mp3");
  w.Put("b.mp3", ReadFileBytes(kData + "joint_44k.mp3"));
  w.Put("short", {'R', 'I', 'F', 'F'});
  w.Put("text.wav", {'k', 'e', 'e', 'p', '\n'});
  const Snapshot before = Take(w.dir.path);
  for (const char* output : {"b.mp3", "short", "text.wav"}) {
    SCOPED_TRACE(output);
    const RunResult r = w.Run({"a.mp3", output, "-delete"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("sarvelin: \"") + output +
                         "\" exists and is not a WAV file: not replaced\n");
    EXPECT_TRUE(Take(w.dir.path) == before) << Names(Take(w.dir.path));
  }
  w.Put("old.wav", Reference());
  w.Put("empty.wav", {});
  for (const char* output : {"old.wav", "empty.wav"}) {
    SCOPED_TRACE(output);
    const RunResult r = w.Run({"a.mp3", output, "-start", "10"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(w.Bytes(output).size(), Reference().size() - 1760);
  }
}

// On POSIX a word that begins with '/' is a path: absolute names for both files.
TEST_F(Frontend, AbsolutePathsAreNames) {
  NeedReference();
  Workspace w;
  TempDir elsewhere;
  const std::string input = w.Put("test.mp3");
  ASSERT_EQ(input[0], '/');
  fs::create_directory(w.dir.Path("delivery"));

  RunResult r = ::Run({input, w.dir.Path("delivery/out.wav")}, elsewhere.path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(w.Bytes("delivery/out.wav"), Reference());
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);

  r = ::Run({input, "-verbose"}, elsewhere.path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, Report(input, w.dir.Path("test.wav"), "0.0000", "0.0000", false) +
                       "Conversion went fine\n");
  EXPECT_EQ(w.Bytes("test.wav"), Reference());
  EXPECT_TRUE(Take(elsewhere.path).empty());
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

TEST_F(Frontend, TheInputIsNeverItsOwnOutput) {
  Workspace w;
  const std::vector<uint8_t> wrapped = Wrapped(w.fixture);
  ASSERT_TRUE(WriteFileBytes(w.dir.Path("x.wav"), wrapped));
  fs::create_hard_link(w.dir.Path("x.wav"), w.dir.Path("hard.wav"));
  fs::create_symlink("x.wav", w.dir.Path("soft.wav"));
  const Snapshot before = Take(w.dir.path);

  const struct {
    std::vector<std::string> arguments;
    const char* output;
  } cases[] = {
      {{"x.wav", "-delete", "-verbose"}, "x.wav"},
      {{"x.wav", "./x.wav", "-delete", "-verbose"}, "./x.wav"},
      {{"x.wav", "hard.wav", "-delete", "-verbose"}, "hard.wav"},
      {{"x.wav", "soft.wav", "-delete", "-verbose"}, "soft.wav"},
      {{"hard.wav", "soft.wav", "-delete", "-verbose"}, "soft.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("sarvelin: cannot create \"") + c.output +
                         "\": it is the input file\n");
    EXPECT_TRUE(Take(w.dir.path) == before);
  }

  // Under another output name the wrapped stream converts like the bare one.
  NeedReference();
  const RunResult r = w.Run({"x.wav", "copy.wav"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(w.Bytes("copy.wav"), Reference());
}

// "-" as the input reads standard input to its end; as the output it writes standard output.
TEST_F(Frontend, DashIsTheStandardStreams) {
  NeedReference();
  Workspace w;
  const std::string input = w.Put("test.mp3");
  RunResult r = w.Run({"-", "from-stdin.wav"}, input);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(w.Bytes("from-stdin.wav"), Reference());

  r = w.Run({"test.mp3", "-", "-start", "10"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<uint8_t> trimmed(r.out.begin(), r.out.end());
  ASSERT_EQ(trimmed.size(), Reference().size() - 1760);
  EXPECT_TRUE(std::equal(trimmed.begin() + 44, trimmed.end(), Reference().begin() + 44 + 1760));

  r = w.Run({"-", "-"}, input);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), Reference());

  // Standard input that holds no stream is refused by its name.
  r = w.Run({"-", "x.wav"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "sarvelin: cannot convert standard input: the file is empty\n");
  EXPECT_FALSE(Exists(w.dir.Path("x.wav")));
}

// An output that exists and is no regular file (a FIFO, the null device) is written as it is,
// once, from its start; nothing is created beside it.
TEST_F(Frontend, StreamsAreWrittenAsTheyAre) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  ASSERT_EQ(mkfifo(w.dir.Path("out.fifo").c_str(), 0644), 0);
  std::vector<uint8_t> got;
  std::thread reader([&w, &got] { got = ReadFileBytes(w.dir.Path("out.fifo")); });
  RunResult r = w.Run({"test.mp3", "out.fifo"});
  // Should the program have ended without opening the FIFO, the reader still waits for a writer.
  const int release = open(w.dir.Path("out.fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(got, Reference());

  r = w.Run({"test.mp3", "/dev/null", "-verbose"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, Report("test.mp3", "/dev/null", "0.0000", "0.0000", false) +
                       "Conversion went fine\n");
  EXPECT_EQ(Names(Take(w.dir.path)), "[out.fifo] [test.mp3] ");
}

// Starts the program with standard output the write end of a pipe, reads `take` bytes, closes
// the read end and waits at most `seconds` for the program to end; -2 when it did not.
RunResult RunIntoClosedPipe(const std::vector<std::string>& arguments, const std::string& cwd,
                            size_t take, int seconds, std::string* got) {
  RunResult result;
  TempDir capture;
  const std::string errPath = capture.Path("stderr");
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::string program = SARVELIN_EXE;
  std::vector<std::string> copies(arguments);
  std::vector<char*> argv = Argv(&program, &copies);
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || chdir(cwd.c_str()) != 0) _exit(120);
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(fds[1]);
  std::vector<char> buffer(take);
  size_t have = 0;
  while (have < take) {
    const ssize_t n = read(fds[0], buffer.data() + have, take - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  got->assign(buffer.data(), have);
  close(fds[0]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended != child) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    result.exitCode = -2;
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.err = ReadText(errPath);
  return result;
}

// A reader that goes away ends the conversion with a message, never a hang; /dev/stdout is
// opened for writing only, so the program holds no read end of its own pipe.
TEST_F(Frontend, AReaderThatClosesEarlyEndsTheRun) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  const struct {
    const char* output;
    const char* err;
  } cases[] = {
      {"-", "sarvelin: cannot write standard output: Broken pipe\n"},
      {"/dev/stdout", "sarvelin: cannot write \"/dev/stdout\": Broken pipe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::string got;
    const RunResult r = RunIntoClosedPipe({"test.mp3", c.output}, w.dir.path, 100, 20, &got);
    EXPECT_EQ(r.exitCode, 255) << "signal " << r.signal;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()),
              std::vector<uint8_t>(Reference().begin(), Reference().begin() + 100));
  }
}

// A 10-minute stream: the committed fixture's whole frames, again and again.
std::vector<uint8_t> TenMinutes(const std::vector<uint8_t>& oneSecond) {
  std::vector<uint8_t> stream;
  stream.reserve(oneSecond.size() * 600);
  for (int i = 0; i < 600; ++i) stream.insert(stream.end(), oneSecond.begin(), oneSecond.end());
  return stream;
}

// /dev/full takes no byte: a stream that fails, with the system's reason.
TEST_F(Frontend, AFullDeviceIsAFailureAndKeepsTheInput) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no full device";
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  fs::create_symlink("/dev/full", w.dir.Path("full.wav"));
  const Snapshot before = Take(w.dir.path);
  const RunResult r = w.Run({"test.mp3", "full.wav", "-delete"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "sarvelin: cannot write \"full.wav\": No space left on device\n");
  EXPECT_TRUE(Take(w.dir.path) == before);
}

// A small file system of its own, mounted where the test may (as root), for a disk that fills up
// and one that is read-only.
struct SmallDisk {
  explicit SmallDisk(const char* options) {
    mounted = mount("sarvelin-test", dir.path.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) umount(dir.path.c_str());
  }
  bool Remount(unsigned long flags, const char* options) {
    return mount("sarvelin-test", dir.path.c_str(), "tmpfs", MS_REMOUNT | flags, options) == 0;
  }
  TempDir dir;
  bool mounted = false;
  std::string why;
};

TEST_F(Frontend, AFullDiskKeepsTheOldOutputAndLeavesNothing) {
  NeedReference();
  SmallDisk disk("size=64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why;
  Workspace w;
  const std::string input = w.Put("test.mp3");
  ASSERT_TRUE(WriteFileBytes(disk.dir.Path("keep.wav"), kKeep));
  const Snapshot before = Take(disk.dir.path);
  const RunResult r = w.Run({input, disk.dir.Path("keep.wav"), "-delete"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "sarvelin: cannot write \"" + disk.dir.Path("keep.wav") +
                       "\": No space left on device\n");
  EXPECT_TRUE(Take(disk.dir.path) == before) << Names(Take(disk.dir.path));
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
}

// A deletion that fails is reported; the conversion succeeded all the same.
TEST_F(Frontend, AFailedDeletionIsReported) {
  NeedReference();
  SmallDisk disk("size=1m");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why;
  ASSERT_TRUE(WriteFileBytes(disk.dir.Path("test.mp3"), ReadFileBytes(kFixture)));
  ASSERT_TRUE(disk.Remount(MS_RDONLY, "size=1m"));
  Workspace w;
  const RunResult r = w.Run({disk.dir.Path("test.mp3"), "out.wav", "-delete"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "sarvelin: cannot delete \"" + disk.dir.Path("test.mp3") +
                       "\": Read-only file system\n");
  EXPECT_EQ(w.Bytes("out.wav"), Reference());
  EXPECT_EQ(ReadFileBytes(disk.dir.Path("test.mp3")), ReadFileBytes(kFixture));
}

// The Windows program's run in this process, for the Windows command-line text and for a memory
// file that cannot grow.
class FrontendInProcess : public Frontend {
 protected:
  void SetUp() override {
    Frontend::SetUp();
    previousDir = fs::current_path();
    fs::current_path(w.dir.path);
    w.Put("test.mp3");
  }
  void TearDown() override {
    vyrMemoryFileAllocate = std::realloc;
    fs::current_path(previousDir);
  }
  Workspace w;
  fs::path previousDir;
};

std::string Info(const std::string& text) {
  return std::string(FE_TITLE) + " - information\n" + text + "\n";
}

std::string Error(const std::string& text) {
  return std::string(FE_TITLE) + " - error\n" + text + "\n";
}

TEST_F(FrontendInProcess, RawTexts) {
  EXPECT_EQ(FE_WindowsMain(nullptr), 1);
  EXPECT_EQ(FE_WindowsMain(""), 1);
  EXPECT_EQ(FE_WindowsMain("    "), 1);
  EXPECT_EQ(FE_WindowsMain("\"\""), 1);
  EXPECT_EQ(FE_WindowsMain("\"\"  "), 1);
  EXPECT_FALSE(Exists(w.dir.Path("test.wav")));

  NeedReference();
  EXPECT_EQ(FE_WindowsMain("test.mp3  out.wav  -end 12.34  "), 0);
  const std::vector<uint8_t> wav = w.Bytes("out.wav");
  ASSERT_EQ(wav.size(), Reference().size() - 2176);
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), Reference().begin() + 44));
  // A second run in the same process starts from the initial settings.
  EXPECT_EQ(FE_WindowsMain("\"test.mp3\"\"again.wav\""), 0);
  EXPECT_EQ(w.Bytes("again.wav"), Reference());
  // The default name takes the extension of the last component only.
  fs::create_directory(w.dir.Path("music.d"));
  w.Put("music.d/song");
  EXPECT_EQ(FE_WindowsMain("music.d/song"), 0);
  EXPECT_EQ(w.Bytes("music.d/song.wav"), Reference());
  EXPECT_FALSE(Exists(w.dir.Path("music.wav")));
}

// The Windows command-line text keeps the two-letter scanning and '/' as an option prefix: a
// path that begins with '/' is an option, "/de" asks for deletion, "/?" for help with the
// Windows usage text; "-destroy" deletes too, and every later name replaces the output name.
TEST_F(FrontendInProcess, WindowsTextKeepsItsScanning) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_WindowsMain("/music/a.mp3 -verbose"), 1);
  EXPECT_EQ(FE_WindowsMain("test.mp3 /?"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Info(FE_USAGE_TEXT));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), Error("No inputfile parameter found"));
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);

  NeedReference();
  EXPECT_EQ(FE_WindowsMain("test.mp3 a.wav out.wav -destroy"), 0);
  EXPECT_EQ(w.Bytes("out.wav"), Reference());
  EXPECT_FALSE(Exists(w.dir.Path("a.wav")));
  EXPECT_FALSE(Exists(w.dir.Path("test.mp3")));
}

// Messages of the Windows program are shown only when verbose; a failure leaves the old output.
TEST_F(FrontendInProcess, WindowsFailuresKeepTheOldOutput) {
  w.Put("junk.mp3", std::vector<uint8_t>(100, 'j'));
  w.Put("keep.wav", kKeep);
  const Snapshot before = Take(w.dir.path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_WindowsMain("junk.mp3 keep.wav -delete"), -1);
  EXPECT_EQ(FE_WindowsMain("junk.mp3 keep.wav -delete -verbose"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            Info(Report("junk.mp3", "keep.wav", "0.0000", "0.0000", true).substr(
                0, Report("junk.mp3", "keep.wav", "0.0000", "0.0000", true).size() - 1)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Error("Something went wrong during conversion.\n(Bad input file?)"));
  EXPECT_TRUE(Take(w.dir.path) == before);
}

// The Windows program recovers damage the same way and names no region; -delete keeps such an
// input, and says so only when verbose.
TEST_F(FrontendInProcess, WindowsKeepsADamagedInputOnDelete) {
  NeedReference();
  w.Put("damaged.mp3", WithInserted(w.fixture, {20}, std::vector<uint8_t>(1000, 0x55)));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_WindowsMain("damaged.mp3 out.wav -delete"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(Exists(w.dir.Path("damaged.mp3")));
  EXPECT_EQ(w.Bytes("out.wav"), Reference());

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_WindowsMain("damaged.mp3 out.wav -delete -verbose"), 0);
  const std::string report = Report("damaged.mp3", "out.wav", "0.0000", "0.0000", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            Info(report.substr(0, report.size() - 1)) + Info("Conversion went fine"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Error("Parts of the input file could not be converted, so it was kept :\n\"damaged.mp3\""));
  EXPECT_TRUE(Exists(w.dir.Path("damaged.mp3")));
}

// The Windows program refuses to replace a file that is no WAV file too, with -1 and, when
// verbose, a message box.
TEST_F(FrontendInProcess, WindowsKeepsAnOutputThatIsNoWavFile) {
  w.Put("b.mp3", {'k', 'e', 'e', 'p', '\n'});
  const Snapshot before = Take(w.dir.path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_WindowsMain("test.mp3 b.mp3"), -1);
  EXPECT_EQ(FE_WindowsMain("test.mp3 b.mp3 -verbose"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Error("Not a WAV file, so it was not replaced :\n\"b.mp3\""));
  EXPECT_TRUE(Take(w.dir.path) == before);
}

void* RefuseAbove64KiB(void* old, size_t bytes) {
  return bytes > 65536 ? nullptr : std::realloc(old, bytes);
}
void* RefuseAll(void*, size_t) { return nullptr; }

// The WAV file is written as it is decoded: no image of it is held in memory, so memory files
// that cannot grow change nothing.
TEST_F(FrontendInProcess, NoImageIsHeldInMemory) {
  NeedReference();
  w.Put("test.wav", kKeep);
  for (VyrAllocateFunction allocate : {RefuseAbove64KiB, RefuseAll}) {
    vyrMemoryFileAllocate = allocate;
    const int exitCode = FE_WindowsMain("test.mp3 -delete");
    vyrMemoryFileAllocate = std::realloc;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(w.Bytes("test.wav"), Reference());
    EXPECT_EQ(Names(Take(w.dir.path)), "[test.wav] ");
    w.Put("test.mp3");
  }
}

// The output file, done safely: what a replaced output keeps, what a signal leaves, streams
// through a scratch file, and a FIFO as the input.


// A WAV file that is not the fixture's, for outputs that exist before the run.
const std::vector<uint8_t>& OldWav() {
  static const std::vector<uint8_t> old = Converted(kData + "mono_16k.mp2");
  return old;
}

// The environment of this process with `changes` ("NAME=value") put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool changed = false;
    for (const std::string& change : changes)
      changed = changed || text.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0;
    if (!changed) environment.push_back(text);
  }
  environment.insert(environment.end(), changes.begin(), changes.end());
  return environment;
}

// Starts the program in `cwd` with these arguments and environment changes, its standard
// input the null device and its standard output `out` (or the null device); `prepare` runs in
// the child first (a filter, a limit). The signals the program handles start at their
// defaults, whatever the test runner ignores. The child's id, or -1.
template <typename F>
pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& cwd,
                   const std::vector<std::string>& changes, int out, F prepare) {
  std::string program = SARVELIN_EXE;
  std::vector<std::string> copies(arguments);
  std::vector<char*> argv = Argv(&program, &copies);
  std::vector<std::string> environment = EnvironmentWith(changes);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(cwd.c_str()) != 0) _exit(120);
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE})
    signal(signalNumber, SIG_DFL);
  prepare();
  execve(program.c_str(), argv.data(), envp.data());
  _exit(121);
}

// How the child ended, as RunResult tells it.
RunResult Ended(pid_t child) {
  RunResult result;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The names in a folder, hidden ones too, sorted; a cheap look while a program writes there.
std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the process holds a regular file of `folder` open, other than `input`, that has grown
// past `bytes`: its new output while the decoding runs.
bool WritingPast(pid_t child, const std::string& folder, const std::string& input, off_t bytes) {
  const std::string descriptors = "/proc/" + std::to_string(child) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(descriptors, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code unread;
    const std::string target = fs::read_symlink(it->path(), unread).string();
    if (unread || target == input || target.rfind(folder + "/", 0) != 0) continue;
    struct stat st;
    if (stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > bytes) return true;
  }
  return false;
}

// A signal in the middle of a long conversion (or a file that passes the size limit) ends the
// program as the signal does and leaves the folder exactly as it was, an old output whole and
// no new file, named or not. Where files can be made without a name, none is ever seen, and
// even SIGKILL leaves nothing; without them the new file has a hidden name, which the program
// removes as the signal ends it.
TEST_F(Frontend, ASignalMidConversionLeavesTheFolderAsItWas) {
  NeedReference();
  const pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) _exit(RefuseUnnamedFiles() ? 0 : 1);
  const bool filters = Ended(probe).exitCode == 0;
  const std::vector<uint8_t> long10 = TenMinutes(Workspace().fixture);
  const struct {
    int signalNumber;  // SIGXFSZ: a file size limit of 4 MiB raises it
    bool named;        // no files without a name
  } cases[] = {
      {SIGKILL, false}, {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGQUIT, false},
      {SIGXFSZ, false}, {SIGTERM, true},  {SIGINT, true},  {SIGHUP, true},  {SIGQUIT, true},
      {SIGXFSZ, true},
  };
  for (const auto& c : cases) {
    if (c.named && !filters) {
      std::printf("skipped %s without unnamed files: no system-call filter here\n",
                  strsignal(c.signalNumber));
      continue;
    }
    for (const char* output : {"keep.wav", "fresh.wav"}) {
      SCOPED_TRACE(std::string(strsignal(c.signalNumber)) + (c.named ? ", named files" : "") +
                   ", " + output);
      Workspace w;
      w.Put("long.mp3", long10);
      w.Put("keep.wav", OldWav());
      const Snapshot before = Take(w.dir.path);
      const bool limited = c.signalNumber == SIGXFSZ;
      const bool named = c.named;
      const pid_t child = StartProgram({"long.mp3", output, "-delete"}, w.dir.path, {}, -1, [named, limited] {
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (limited) {
          const struct rlimit size = {4u << 20, 4u << 20};
          setrlimit(RLIMIT_FSIZE, &size);
        }
        if (named && !RefuseUnnamedFiles()) _exit(122);
      });
      ASSERT_GE(child, 0);
      RunResult r;
      if (limited) {
        r = Ended(child);
      } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
          writing = WritingPast(child, w.dir.path, w.dir.Path("long.mp3"), 1 << 16);
          if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Held still while the folder is looked at; the signal comes as it goes on.
        kill(child, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the conversion ended before the signal came";
        EXPECT_TRUE(writing) << "no output written";
        // What the folder shows meanwhile: the new file's hidden name, or nothing new at all.
        std::vector<std::string> expected = EntryNames(w.dir.path);
        const std::string hidden = std::string(".") + output + ".sarvelin-";
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](const std::string& name) {
                                        return named && name.rfind(hidden, 0) == 0;
                                      }),
                       expected.end());
        EXPECT_EQ(EntryNames(w.dir.path).size(), expected.size() + (named ? 1 : 0))
            << Names(Take(w.dir.path));
        EXPECT_EQ(expected, (std::vector<std::string>{"keep.wav", "long.mp3"}));
        kill(child, c.signalNumber);
        kill(child, SIGCONT);
        r = Ended(child);
      }
      EXPECT_EQ(r.signal, c.signalNumber) << "exit code " << r.exitCode;
      EXPECT_TRUE(Take(w.dir.path) == before) << Names(Take(w.dir.path));
    }
  }
}

// What the user had stays: a replaced file keeps its other names, its owner, its ACL (and its
// mode, less set-user-ID); a new file in a folder with a default ACL has the mode and the ACL
// that any new file there gets. Setups run as shell commands on "$F" (the output) and "$D" (its
// folder).
TEST_F(Frontend, TheOutputKeepsWhatTheUserHad) {
  NeedReference();
  ASSERT_GT(OldWav().size(), 44u);
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    const char* output;
    const char* setup;
    bool needsRoot;
    bool sameFile;        // the old file itself holds the new content
    mode_t mode;          // expected, or 0: what the system's open gives a new file there
  } cases[] = {
      {"a hard-linked output", "out.wav", "chmod 640 \"$F\" && ln \"$F\" \"$D/other.wav\"", false, true, 0640},
      {"an output of another user", "out.wav", "chmod 644 \"$F\" && chown 65534:65534 \"$F\"", true, true, 0644},
      {"an output with an ACL entry", "out.wav", "chmod 644 \"$F\" && setfacl -m u:65534:r \"$F\"", false, true, 0644},
      {"a set-user-ID output", "out.wav", "chmod 4755 \"$F\"", false, false, 0755},
      {"a folder's default ACL", "new.wav", "setfacl -d -m u::rw,g::-,o::-,u:65534:r \"$D\"", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) {
      std::printf("skipped %s: not root\n", c.what);
      continue;
    }
    Workspace w;
    w.Put("test.mp3");
    const std::string folder = w.dir.Path("music");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string name = folder + "/" + c.output;
    const bool existed = std::string(c.output) == "out.wav";
    if (existed) w.Put("music/out.wav", OldWav());
    const std::string setup = "F='" + name + "'; D='" + folder + "'; " + c.setup + " >/dev/null 2>&1";
    if (std::system(setup.c_str()) != 0) {
      std::printf("skipped %s: the file system or the tools refuse it here\n", c.what);
      continue;
    }
    struct stat before = {};
    stat(name.c_str(), &before);
    const auto acl = [](const std::string& path) {
      std::string text;
      FILE* pipe = popen(("getfacl -cn '" + path + "' 2>/dev/null").c_str(), "r");
      if (pipe == nullptr) return text;
      char buffer[1024];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
      pclose(pipe);
      return text;
    };
    const std::string aclBefore = acl(name);

    const RunResult r = w.Run({"test.mp3", "music/" + std::string(c.output)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(w.Bytes("music/" + std::string(c.output)), Reference());
    struct stat after = {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    if (existed) {
      EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(after.st_nlink, before.st_nlink);
      EXPECT_EQ(acl(name), aclBefore);
    }
    if (c.mode != 0) {
      EXPECT_EQ(after.st_mode & 07777, c.mode);
    } else {
      // The oracle: a file the system's own open makes there.
      const int fd = open((folder + "/oracle").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
      ASSERT_GE(fd, 0);
      close(fd);
      struct stat oracle = {};
      stat((folder + "/oracle").c_str(), &oracle);
      EXPECT_EQ(after.st_mode & 07777, oracle.st_mode & 07777);
      EXPECT_EQ(after.st_mode & 07777, 0640u);  // the ACL's mask, not the umask's 0644
      EXPECT_EQ(acl(name), acl(folder + "/oracle"));
      unlink((folder + "/oracle").c_str());
    }
    if (after.st_nlink > 1) {
      EXPECT_EQ(w.Bytes("music/other.wav"), Reference());
    }
    // Nothing else appeared.
    std::string expected = "[music] [music/" + std::string(c.output) + "] ";
    if (after.st_nlink > 1) expected = "[music] [music/other.wav] [music/out.wav] ";
    EXPECT_EQ(Names(Take(w.dir.path)), expected + "[test.mp3] ");
  }
}

// A FIFO as the input: the program waits for its writer, then converts all of it.
// Also a stream behind an ID3v2 tag, whose search would seek (the input is read whole first).
TEST_F(Frontend, AFifoInputConvertsWhole) {
  NeedReference();
  for (const std::string& stream : {kFixture, kData + "id3_joint_44k.mp3"}) {
    SCOPED_TRACE(stream);
    const std::vector<uint8_t> content = ReadFileBytes(stream);
    Workspace w;
    TempDir capture;
    const std::string errPath = capture.Path("stderr");
    ASSERT_EQ(mkfifo(w.dir.Path("in.mp2").c_str(), 0644), 0);
    const pid_t child = StartProgram({"in.mp2", "out.wav"}, w.dir.path, {}, -1, [&errPath] {
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
    });
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer comes later
    // The program's open is there to meet; should the program have ended instead, no reader ever
    // comes.
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
      writer = open(w.dir.Path("in.mp2").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writer < 0) kill(child, SIGKILL);
    ASSERT_GE(writer, 0) << "the program never opened its input: " << ReadText(errPath);
    ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
    // A program that stops reading fails the write rather than this process.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    size_t written = 0;
    while (written < content.size()) {
      const size_t count = std::min<size_t>(4000, content.size() - written);
      if (write(writer, content.data() + written, count) != static_cast<ssize_t>(count)) break;
      written += count;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(writer);
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(written, content.size());
    const RunResult r = Ended(child);
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal << ": " << ReadText(errPath);
    EXPECT_EQ(w.Bytes("out.wav"), Converted(stream));
  }
}

// Every stream (standard output as a pipe and as a file, a FIFO, /dev/stdout) gets the bytes a
// file output gets, trims and all, once the file in the folder of temporary files is complete;
// that file leaves nothing there. Without it the system's own folder serves.
TEST_F(Frontend, AStreamGetsTheBytesOfAFileOutput) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  ASSERT_EQ(mkfifo(w.dir.Path("out.fifo").c_str(), 0644), 0);
  TempDir scratch;
  const std::vector<std::vector<std::string>> trims = {{}, {"-start", "13.84", "-end", "12.29"}};
  for (const std::vector<std::string>& trim : trims) {
    std::vector<std::string> toFile = {"test.mp3", "file.wav"};
    toFile.insert(toFile.end(), trim.begin(), trim.end());
    ASSERT_EQ(w.Run(toFile).exitCode, 0);
    const std::vector<uint8_t> expected = w.Bytes("file.wav");
    ASSERT_GT(expected.size(), 44u);
    const struct {
      const char* what;
      const char* output;
      bool pipe;  // standard output a pipe (else a file)
      std::string tmpdir;
    } cases[] = {
        {"standard output, a pipe", "-", true, scratch.path},
        {"standard output, a file", "-", false, scratch.path},
        {"/dev/stdout, a pipe", "/dev/stdout", true, scratch.path},
        {"a FIFO", "out.fifo", false, scratch.path},
        {"a FIFO, no folder of temporary files", "out.fifo", false, w.dir.Path("missing")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (trim.empty() ? "" : ", trimmed"));
      std::vector<std::string> arguments = {"test.mp3", c.output};
      arguments.insert(arguments.end(), trim.begin(), trim.end());
      const bool fifo = std::string(c.output) == "out.fifo";
      int fds[2] = {-1, -1};
      TempDir capture;
      int out = -1;
      if (c.pipe) {
        ASSERT_EQ(pipe(fds), 0);
        out = fds[1];
      } else if (!fifo) {
        out = open(capture.Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(out, 0);
      }
      std::vector<uint8_t> got;
      std::thread reader([&] {
        if (fifo) got = ReadFileBytes(w.dir.Path("out.fifo"));
      });
      const pid_t child = StartProgram(arguments, w.dir.path, {"TMPDIR=" + c.tmpdir}, out, [fds] {
        if (fds[0] >= 0) close(fds[0]);
      });
      if (out >= 0) close(out);
      if (c.pipe) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + n);
        close(fds[0]);
      }
      const RunResult r = Ended(child);
      // Should the program have ended without opening the FIFO, the reader still waits for it.
      const int release = fifo ? open(w.dir.Path("out.fifo").c_str(), O_WRONLY | O_NONBLOCK) : -1;
      if (release >= 0) close(release);
      reader.join();
      if (!c.pipe && !fifo) got = ReadFileBytes(capture.Path("stdout"));
      EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal;
      EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size();
      EXPECT_TRUE(Take(scratch.path).empty()) << Names(Take(scratch.path));
    }
  }
  EXPECT_EQ(Names(Take(w.dir.path)), "[file.wav] [out.fifo] [test.mp3] ");
}

}  // namespace
