// The whole run, mostly through the real executable, which reads its arguments with the POSIX
// syntax: exit codes, exact messages, the files left behind. The Windows command-line text, and
// a memory file that cannot grow, go to WinMain in this process.

#include "frontend/winmain.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file/allocation.h"
#include "frontend/messages.h"
#include "frontend/trim.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The path is built by joining string literals, so the build must define SARVELIN_SOURCE_DIR as a
// quoted string.
const char* const kFixture = SARVELIN_SOURCE_DIR "/tests/data/tone.mp2";

// exitCode stays at -1 when the fork or the wait fails, or when a signal ends the child. A process
// that exits by itself reports 0 to 255, so a crash can't be mistaken for one of the program's own
// codes.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Bytes go into the string unchanged, with no newline conversion, so the message tests compare
// exactly what was written.
std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs the executable in folder `cwd` with exactly these arguments (no shell in between).
RunResult Run(const std::vector<std::string>& arguments, const std::string& cwd) {
  // The captured streams go to a folder of their own, so they don't turn up in the folder under
  // test. Files also take any amount of output, where an undrained pipe could block the child.
  TempDir capture;
  const std::string outPath = capture.Path("stdout");
  const std::string errPath = capture.Path("stderr");
  std::vector<char*> argv;
  std::string program = SARVELIN_EXE;
  argv.push_back(&program[0]);
  // execv wants pointers to writable characters, hence the copies. The vector of copies must not
  // grow or go away once argv holds pointers into its strings.
  std::vector<std::string> copies(arguments);
  for (std::string& a : copies) argv.push_back(&a[0]);
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);

  RunResult result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    // Both capture files are opened before the change of folder, so their paths still resolve in
    // the folder the test runs in. SARVELIN_EXE is used after it: a relative path there would be
    // looked up under cwd.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 120 means the child could not be set up and 121 below that the executable could not be
    // started; no test expects either code. _exit leaves the test process's exit handlers and
    // buffered output alone, which exit would run and flush a second time in the child.
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(120);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return result;
  // Only the low 8 bits of an exit status reach the parent: a return of -1 from the program
  // arrives here as 255. The tests through the executable therefore expect 255 where the
  // in-process ones expect -1.
  result.exitCode = WEXITSTATUS(status);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

// The text of one information message, which the tests expect on standard output. Several messages
// are compared by joining calls in the order in which they appear.
std::string Info(const std::string& text) {
  return std::string(FE_TITLE) + " - information\n" + text + "\n";
}

// The text of one error message, expected on standard error.
std::string Error(const std::string& text) {
  return std::string(FE_TITLE) + " - error\n" + text + "\n";
}

// The start and end amounts are passed as finished text with four decimals, for example "13.8400"
// for an argument of 13.84, so the program's number format is itself checked. The last line has no
// newline, because Info adds it.
std::string Report(const std::string& input, const std::string& output, const char* start,
                   const char* end, bool deleteInput) {
  return "Params :\nInput file : \"" + input + "\"\nOutput file : \"" + output +
         "\"\nStart skipping in ms : " + start + "\nEnd skipping in ms : " + end +
         "\nDelete original file after successful conversion : " + (deleteInput ? "Yes" : "No");
}

// The usage text as it must read, kept apart from the program's own copy: the Windows text, and
// the POSIX text, which names "-" alone.
const char* const kUsage =
    "Sarvelin inputfile [outputfile] [-start <param>] [-end <param>] [-verbose] [-delete]\n"
    "Converts an mp2 or mp3 to a wav. Use either \"-\" or \"/\" for options.\n"
    "\n"
    "All parameters except inputfile are optional.\n"
    "\n"
    "outputfile :\n"
    "             Filename for the outgoing .wav file. Defaults to the input filename without "
    "extension\n"
    "             and \".wav\" added.\n"
    "\n"
    "-start :\n"
    "             Amount of sound in (fractional) milliseconds that needs to be stripped from the "
    "beginning of\n"
    "             the wave. The default param is 0 milliseconds which means no leading stripping "
    "is done\n"
    "\n"
    "-end :\n"
    "             Amount of sound in (fractional) milliseconds that needs to be stripped from the "
    "end of the\n"
    "             wave. The default param is 0 milliseconds which means no trailing stripping is "
    "done\n"
    "\n"
    "-verbose :\n"
    "             If specified shows helpful conversion-information and error messages.\n"
    "\n"
    "-delete :\n"
    "             If specified deletes the original file after a succesful conversion. Use at "
    "your own risk.\n"
    "\n"
    "Some examples :\n"
    "             sarvelin test.mp3\n"
    "             sarvelin test.mp3 -start 13.84\n"
    "             sarvelin test.mp3 -start 0.004 -end 12.29\n"
    "             sarvelin test.mp3 output.wav  -end 12.34\n"
    "             sarvelin \"a filename with spaces.mp3\" -end 45.20 -delete\n";

// The sentence to replace must occur in kUsage word for word. If it did not, find would give npos
// and replace would throw std::out_of_range.
std::string PosixUsage() {
  std::string text = kUsage;
  const std::string both = "Use either \"-\" or \"/\" for options.";
  text.replace(text.find(both), both.size(), "Use \"-\" for options.");
  return text;
}

// Reads a little-endian value, the byte order of WAV header fields. The caller must make sure that
// at + 3 lies inside the vector, since operator[] does not check. The casts come before the shifts
// so that a top byte of 0x80 or more is not shifted into the sign bit of an int.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// symlink_status looks at the name itself and does not follow it, so a link whose target is gone
// still counts as there. With the error code overload a failed lookup gives false and no
// exception.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A folder holding the fixture under a given name.
struct Workspace {
  TempDir dir;
  // Kept beside the copy on disk so that a test can show that the input came through a run
  // unchanged.
  std::vector<uint8_t> fixture = ReadFileBytes(kFixture);
  // Returns the full path, for tests that name the input absolutely. A failed write is recorded
  // without ending the function, as ASSERT macros can't be used in one that returns a value.
  std::string Put(const std::string& name) {
    EXPECT_TRUE(WriteFileBytes(dir.Path(name), fixture));
    return dir.Path(name);
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    return ReadFileBytes(dir.Path(name));
  }
  RunResult Run(const std::vector<std::string>& arguments) const {
    // The qualifier is needed: inside the struct the plain name finds this member, which hides the
    // free function with two parameters.
    return ::Run(arguments, dir.path);
  }
};

// The untrimmed WAV file of the fixture, as the program writes it.
const std::vector<uint8_t>& Reference() {
  // Built on first use and then shared by the tests in this process. A failed conversion leaves it
  // empty, which NeedReference reports. The trimming tests compare slices against it, so they show
  // where the cuts fall and not whether the decoded sound is right; the test of the reference
  // itself looks at that.
  static const std::vector<uint8_t> reference = [] {
    Workspace w;
    w.Put("test.mp3");
    const RunResult r = w.Run({"test.mp3"});
    return r.exitCode == 0 ? w.Bytes("test.wav") : std::vector<uint8_t>();
  }();
  return reference;
}

class Frontend : public testing::Test {
 protected:
  // An empty fixture is a fatal failure in SetUp, after which the framework does not run the test
  // body.
  void SetUp() override { ASSERT_FALSE(ReadFileBytes(kFixture).empty()) << kFixture; }
  // For the cases that need decoded sound.
  void NeedReference() {
    const std::vector<uint8_t>& ref = Reference();
    ASSERT_GT(ref.size(), 44u) << "the fixture does not convert";
    // Tests take the number of PCM bytes from the size field at offset 40, so it has to agree with
    // the real length after the 44-byte header.
    ASSERT_EQ(Get32(ref, 40), ref.size() - 44);
  }
};

TEST_F(Frontend, ReferenceIsTheWholeToneAsStereo16Bit) {
  NeedReference();
  const std::vector<uint8_t>& ref = Reference();
  EXPECT_EQ(0, std::memcmp(ref.data(), "RIFF", 4));
  // The RIFF size counts what follows its own field, so the tag and the field, 8 bytes together,
  // are left out.
  EXPECT_EQ(Get32(ref, 4), ref.size() - 8);
  EXPECT_EQ(Get32(ref, 24), 44100u);
  // 44100 sample frames of 4 bytes each, two channels of 16 bits: 176400 bytes a second.
  EXPECT_EQ(Get32(ref, 28), 176400u);
  // 1 s of sound in whole frames of 1152 samples: 39 frames of 4608 bytes.
  EXPECT_EQ(Get32(ref, 40), 39u * 4608u);
  // Sound, not silence: the tone peaks near half of full scale.
  int peak = 0;
  for (size_t i = 44; i + 1 < ref.size(); i += 2) {
    // The two bytes are joined as an int, and the narrowing to 16 bits brings back the sign.
    // Widening again before std::abs matters: the absolute value of -32768 does not fit 16 bits.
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
  // The cuts follow the byte rate in single precision, which is a little below 176.4 a
  // millisecond. 10 ms give 1763.9999, truncated to 1763, then down to a whole 4-byte frame: 1760,
  // not 1764. The default name is cut at the last dot wherever it stands, so C:\my.music\track
  // becomes C:\my.wav. An empty argument is passed over, an unknown option such as -x takes no
  // value, so the 7 after it names the output, and a third name is ignored.
  const struct {
    const char* inputFile;
    std::vector<std::string> arguments;
    const char* outputFile;
    uint32_t cutStart;
    uint32_t cutEnd;  // FE_ALL_DATA: whatever the start cut left
  } cases[] = {
      {"test.mp3", {"test.mp3"}, "test.wav", 0, 0},
      {"track", {"track"}, "track.wav", 0, 0},
      {"song.", {"song."}, "song.wav", 0, 0},
      {"C:\\my.music\\track", {"C:\\my.music\\track"}, "C:\\my.wav", 0, 0},
      {"my song.mp3", {"my song.mp3"}, "my song.wav", 0, 0},
      {"test.mp3", {"", "test.mp3"}, "test.wav", 0, 0},
      {"test.mp3", {"test.mp3", "-start", "10"}, "test.wav", 1760, 0},
      {"test.mp3", {"test.mp3", "-end", "1000"}, "test.wav", 0, 176396},
      {"test.mp3", {"test.mp3", "-start", "13.84"}, "test.wav", 2440, 0},
      {"test.mp3", {"test.mp3", "-end", "12.29"}, "test.wav", 0, 2164},
      {"test.mp3", {"test.mp3", "-start", "0.004"}, "test.wav", 0, 0},
      {"test.mp3", {"test.mp3", "output.wav", "-end", "12.34"}, "output.wav", 0, 2176},
      {"test.mp3", {"test.mp3", "-start", "0.004", "-end", "12.29"}, "test.wav", 0, 2164},
      {"test.mp3", {"test.mp3", "-START", "500", "-End", "400"}, "test.wav", 88196, 70556},
      {"test.mp3", {"test.mp3", "--start", "500", "--END", "400"}, "test.wav", 88196, 70556},
      // Quotes and spaces are part of the names.
      {"my \"best\" song.mp3", {"my \"best\" song.mp3"}, "my \"best\" song.wav", 0, 0},
      {"a \"b", {"a \"b", "c \" d.wav"}, "c \" d.wav", 0, 0},
      {"\"", {"\"", "-end", "10"}, "\".wav", 0, 1760},
      {"test.mp3", {"test.mp3", "out.wav", "-start", "5", "6"}, "out.wav", 1056, 0},
      {"test.mp3", {"test.mp3", "-start", "5", "-x", "7"}, "7", 880, 0},
      {"test.mp3", {"test.mp3", "-start", "-5"}, "test.wav", 0, 0},
      // Negative amounts count as nothing; forms other than plain decimals read as 0.
      {"test.mp3", {"test.mp3", "-start", " -5", "-end", " -1e3"}, "test.wav", 0, 0},
      {"test.mp3", {"test.mp3", "-start", "inf", "-end", "nan"}, "test.wav", 0, 0},
      {"test.mp3", {"test.mp3", "-end", "0x10"}, "test.wav", 0, 0},
      // More than there is: the start cut takes it all, or the end cut takes what is left.
      {"test.mp3", {"test.mp3", "-start", "1e9"}, "test.wav", decoded, 0},
      {"test.mp3", {"test.mp3", "-end", "1e30"}, "test.wav", 0, decoded},
      {"test.mp3", {"test.mp3", "-start", "600", "-end", "600"}, "test.wav", 105836, FE_ALL_DATA},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep empty arguments and embedded spaces visible in a failure message.
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    // A new folder for each case, so an output left by an earlier one can't satisfy the checks.
    Workspace w;
    w.Put(c.inputFile);
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, 0);
    // Without -verbose even a successful run says nothing on either stream.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists(w.dir.Path(c.inputFile)));
    const std::vector<uint8_t> wav = w.Bytes(c.outputFile);
    // The marker stands for the rest after the start cut. With 600 ms at both ends the start takes
    // 105836 of 179712 bytes; the end asks for 105836 too but gets the 73876 that are left, so
    // kept is 0 and the file is a bare header.
    const uint32_t cutEnd = c.cutEnd == FE_ALL_DATA ? decoded - c.cutStart : c.cutEnd;
    const uint32_t kept = decoded - c.cutStart - cutEnd;
    // Fatal on a mismatch, because the reads and iterator ranges below rely on this size.
    ASSERT_EQ(wav.size(), 44u + kept);
    EXPECT_EQ(Get32(wav, 40), kept);
    EXPECT_EQ(Get32(wav, 4), kept + 36);
    // Bytes 8 to 39 hold the format description and the data tag, which a trim must not alter.
    // Only the two size fields around them, at 4 and 40, depend on the cut.
    EXPECT_TRUE(std::equal(wav.begin() + 8, wav.begin() + 40, ref.begin() + 8));
    // Equal to the reference from cutStart on. The length check above has already fixed where the
    // slice ends.
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), ref.begin() + 44 + c.cutStart));
  }
}

// A program may be started with no argument vector at all, not even its own name.
TEST_F(Frontend, AnEmptyArgumentVectorIsNoInput) {
  Workspace w;
  w.Put("test.mp3");
  // Run puts the program name in front, so it can't make this call; the fork is done here by hand.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(w.dir.path.c_str()) != 0) _exit(120);
    // The list holds its terminator and nothing else.
    char* const none[] = {nullptr};
    execv(SARVELIN_EXE, none);
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The same code as for a run without an input file. The 120 and 121 of a failed start would show
  // up here as a mismatch.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
  EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
}

TEST_F(Frontend, VerboseReportsTheParametersAndTheSuccess) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  const RunResult r = w.Run({"test.mp3", "-start", "13.84", "-verbose"});
  EXPECT_EQ(r.exitCode, 0);
  // Two messages in a fixed order: the parameters before the conversion, the success after it. The
  // amount left out is shown as 0.0000.
  EXPECT_EQ(r.out, Info(Report("test.mp3", "test.wav", "13.8400", "0.0000", false)) +
                       Info("Conversion went fine"));
  EXPECT_EQ(r.err, "");
}

TEST_F(Frontend, HelpShowsTheUsageAndTouchesNothing) {
  // Options match in any letter case, with one dash or two, and may be shortened, as --HE shows.
  // Help wins wherever it stands: after two file names, or beside -delete, where the input must
  // survive.
  const std::vector<std::vector<std::string>> commandLines = {
      {"-?"}, {"--?"}, {"-help"}, {"--help"}, {"--HE"}, {"test.mp3", "out.wav", "-help"},
      {"test.mp3", "-delete", "-?", "-verbose"}, {"-verbose", "-HELP"},
  };
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments.back());
    Workspace w;
    w.Put("test.mp3");
    const RunResult r = w.Run(arguments);
    EXPECT_EQ(r.exitCode, 1);
    // The usage appears although most of these command lines don't ask for -verbose, and it
    // appears once, with no parameter report next to it.
    EXPECT_EQ(r.out, Info(PosixUsage()));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
    EXPECT_FALSE(Exists(w.dir.Path("out.wav")));
    EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
  }
}

// Runs that end before a file is opened or after a failure; messages only when verbose.
TEST_F(Frontend, FailuresEndWithTheirCodeAndMessage) {
  // Code 1 means that no input was named, 255 that a file could not be opened or created. In
  // {"-start", "5", "test.mp3"} the name comes after an option, so it does not count as the input.
  // The out column is empty even in the verbose rows, because the parameter report comes only once
  // both files are open.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 1, "", ""},
      {{""}, 1, "", ""},
      {{"/music/a.mp3"}, 255, "", ""},
      {{"-start", "5", "test.mp3"}, 1, "", ""},
      {{"-start", "5", "test.mp3", "-ve"}, 1, "", Error("No inputfile parameter found")},
      {{"/music/a.mp3", "-verbose"}, 255, "",
       Error("Could not open input file :\n\"/music/a.mp3\"")},
      {{"/?"}, 255, "", ""},
      {{"/help", "-verbose"}, 255, "", Error("Could not open input file :\n\"/help\"")},
      {{"missing.mp3"}, 255, "", ""},
      {{"missing.mp3", "-verbose"}, 255, "", Error("Could not open input file :\n\"missing.mp3\"")},
      {{"test.mp3", "nodir/out.wav", "-delete"}, 255, "", ""},
      {{"test.mp3", "nodir/out.wav", "-delete", "-verbose"}, 255, "",
       Error("Could not create :\n\"nodir/out.wav\"")},
      {{"test.mp3", "sub", "-delete", "-verbose"}, 255, "", Error("Could not create :\n\"sub\"")},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    Workspace w;
    w.Put("test.mp3");
    // An existing folder of this name makes creating the output "sub" fail.
    fs::create_directory(w.dir.Path("sub"));
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Several rows pass -delete; a run that fails must leave the input as it was.
    EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
    EXPECT_FALSE(Exists(w.dir.Path("test.wav")));
    EXPECT_FALSE(Exists(w.dir.Path("missing.wav")));
    EXPECT_FALSE(Exists(w.dir.Path("a.wav")));
  }
}

TEST_F(Frontend, AFailedConversionLeavesAnEmptyOutputAndKeepsTheInput) {
  // Text, nothing at all, and zero bytes: three inputs that can be opened but hold no MPEG audio
  // frame. The output is already open when that is found out, which is why an empty file stays
  // behind.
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
    // Drops the last four characters, so each name in the table must end in ".mp3".
    const std::string base = std::string(input.name).substr(0, std::strlen(input.name) - 4);
    const RunResult quiet = w.Run({input.name, "-delete"});
    EXPECT_EQ(quiet.exitCode, 255);
    EXPECT_EQ(quiet.out + quiet.err, "");
    // The second run works in the same folder. It needs the input that the first one, also given
    // -delete, had to keep, and it meets the empty output already there.
    const RunResult told = w.Run({input.name, "-delete", "-verbose"});
    EXPECT_EQ(told.exitCode, 255);
    // The report is printed here, unlike in the cases where a file can't be opened, since the
    // failure comes later.
    EXPECT_EQ(told.out, Info(Report(input.name, base + ".wav", "0.0000", "0.0000", true)));
    EXPECT_EQ(told.err, Error("Something went wrong during conversion.\n(Bad input file?)"));
    EXPECT_EQ(w.Bytes(input.name), input.content);
    ASSERT_TRUE(Exists(w.dir.Path(base + ".wav")));
    EXPECT_EQ(fs::file_size(w.dir.Path(base + ".wav")), 0u);
  }
}

// On POSIX a word that begins with '/' is a path: absolute names for both files, and an output
// whose path begins with "/de" is no request to delete the input.
TEST_F(Frontend, AbsolutePathsAreNames) {
  NeedReference();
  Workspace w;
  // The program is started from a folder that holds neither file, so a name that lost its leading
  // path would not be found.
  TempDir elsewhere;
  const std::string input = w.Put("test.mp3");
  // The test depends on this: with a relative path it would say nothing about a leading '/'.
  ASSERT_EQ(input[0], '/');
  fs::create_directory(w.dir.Path("delivery"));

  RunResult r = ::Run({input, w.dir.Path("delivery/out.wav")}, elsewhere.path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(w.Bytes("delivery/out.wav"), Reference());
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);

  r = ::Run({input, "-verbose"}, elsewhere.path);
  EXPECT_EQ(r.exitCode, 0);
  // The default output goes beside the input and not into the current folder: only the extension
  // of the full path changes.
  EXPECT_EQ(r.out, Info(Report(input, w.dir.Path("test.wav"), "0.0000", "0.0000", false)) +
                       Info("Conversion went fine"));
  EXPECT_EQ(w.Bytes("test.wav"), Reference());

  if (!Exists("/dev/null")) GTEST_SKIP() << "no null device";
  // This name begins with "/de", which the Windows text would take as a request for deletion. Here
  // it has to come out as the output file, with "No" on the report's last line and the input still
  // in place.
  r = w.Run({"test.mp3", "/dev/null", "-verbose"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Info(Report("test.mp3", "/dev/null", "0.0000", "0.0000", false)) +
                       Info("Conversion went fine"));
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
}

TEST_F(Frontend, DeleteRemovesTheInputAfterACompleteFile) {
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  const RunResult r = w.Run({"test.mp3", "-delete"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(Exists(w.dir.Path("test.mp3")));
  // Checked together with the missing input: the original may go only when the whole result is
  // there.
  EXPECT_EQ(w.Bytes("test.wav"), Reference());
}

// The fixture behind a 72-byte RIFF/WAVE prefix, so that its default output name is itself.
std::vector<uint8_t> Wrapped(const std::vector<uint8_t>& mpeg) {
  // The prefix is zero except for the tags and the size written below; the stream follows it
  // unchanged from offset 72.
  std::vector<uint8_t> bytes(72 + mpeg.size(), 0);
  std::copy(mpeg.begin(), mpeg.end(), bytes.begin() + 72);
  std::memcpy(bytes.data(), "RIFF", 4);
  // The size counts everything after the first 8 bytes, so it is the length of the whole vector
  // less 8, stored with the low byte first.
  const uint32_t riffSize = static_cast<uint32_t>(72 - 8 + mpeg.size());
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
  return bytes;
}

TEST_F(Frontend, TheInputIsNeverItsOwnOutput) {
  Workspace w;
  const std::vector<uint8_t> wrapped = Wrapped(w.fixture);
  ASSERT_TRUE(WriteFileBytes(w.dir.Path("x.wav"), wrapped));
  // A hard link and a symbolic link reach the same file under other names, so comparing the two
  // names as text would miss them. The link's target "x.wav" is relative and resolves in the
  // link's own folder.
  fs::create_hard_link(w.dir.Path("x.wav"), w.dir.Path("hard.wav"));
  fs::create_symlink("x.wav", w.dir.Path("soft.wav"));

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
  // The cases share one folder. That works because each run must be refused before it changes
  // anything; damage by one would show in the ones after it as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r = w.Run(c.arguments);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");
    // The refusal uses the message for an output that can't be created, with the name spelled as
    // the user gave it, "./" included.
    EXPECT_EQ(r.err, Error(std::string("Could not create :\n\"") + c.output + "\""));
    EXPECT_EQ(w.Bytes("x.wav"), wrapped);
  }

  // Under its own output name the wrapped stream converts like the bare one.
  const std::vector<uint8_t>& ref = Reference();
  if (ref.empty()) GTEST_SKIP() << "the fixture does not convert yet";
  // The same input with a separate output succeeds, which shows that the runs above were refused
  // for the output's identity and not for the wrapped format.
  const RunResult r = w.Run({"x.wav", "copy.wav"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(w.Bytes("copy.wav"), ref);
}

TEST_F(Frontend, AFullDiskIsAFailureAndKeepsTheInput) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no full device";
  NeedReference();
  Workspace w;
  w.Put("test.mp3");
  // Writing to this device fails with "no space left", while opening it works. The link gives it
  // an ordinary name in the test folder.
  fs::create_symlink("/dev/full", w.dir.Path("full.wav"));
  const RunResult quiet = w.Run({"test.mp3", "full.wav", "-delete"});
  EXPECT_EQ(quiet.exitCode, 255);
  EXPECT_EQ(quiet.out + quiet.err, "");
  const RunResult told = w.Run({"test.mp3", "full.wav", "-delete", "-verbose"});
  EXPECT_EQ(told.exitCode, 255);
  // Opening succeeded, so the report is printed first and the failure appears as a write error,
  // told apart from "Could not create" and from the bad input message.
  EXPECT_EQ(told.out, Info(Report("test.mp3", "full.wav", "0.0000", "0.0000", true)));
  EXPECT_EQ(told.err, Error("Could not write :\n\"full.wav\""));
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
}

// WinMain in this process, for the Windows command-line text and for a memory file that cannot
// grow.
class FrontendInProcess : public Frontend {
 protected:
  void SetUp() override {
    Frontend::SetUp();
    // The current folder belongs to the whole process, so it is remembered here and put back in
    // TearDown. WinMain then resolves plain names such as "test.mp3" in the workspace.
    previousDir = fs::current_path();
    fs::current_path(w.dir.path);
    w.Put("test.mp3");
  }
  void TearDown() override {
    // Restored here too, so that a test that ends early can't leave a refusing allocator to the
    // tests after it. TearDown runs before the members are destroyed, so the process has left the
    // workspace folder by then.
    vyrMemoryFileAllocate = std::realloc;
    fs::current_path(previousDir);
  }
  Workspace w;
  fs::path previousDir;
};

TEST_F(FrontendInProcess, RawTexts) {
  // No text, empty text, blanks and an empty pair of quotes all amount to no input file: code 1
  // and no output.
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(WinMain(nullptr, nullptr, "", 0), 1);
  EXPECT_EQ(WinMain(nullptr, nullptr, "    ", 0), 1);
  EXPECT_EQ(WinMain(nullptr, nullptr, "\"\"", 0), 1);
  EXPECT_EQ(WinMain(nullptr, nullptr, "\"\"  ", 0), 1);
  EXPECT_FALSE(Exists(w.dir.Path("test.wav")));

  NeedReference();
  // Doubled and trailing blanks add no arguments. 12.34 ms come to 2176.78 bytes, cut down to
  // 2176.
  EXPECT_EQ(WinMain(nullptr, nullptr, "test.mp3  out.wav  -end 12.34  ", 0), 0);
  const std::vector<uint8_t> wav = w.Bytes("out.wav");
  ASSERT_EQ(wav.size(), Reference().size() - 2176);
  // Only the end was trimmed, so what is left must match the reference from its first PCM byte.
  // The comparison skips the header, whose sizes differ.
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), Reference().begin() + 44));
  // A second run in the same process starts from the initial settings.
  EXPECT_EQ(WinMain(nullptr, nullptr, "\"test.mp3\"\"again.wav\"", 0), 0);
  EXPECT_EQ(w.Bytes("again.wav"), Reference());
}

// The Windows command-line text keeps '/' as an option prefix: a path that begins with '/' is an
// option, "/de" asks for deletion, "/?" for help with the Windows usage text.
TEST_F(FrontendInProcess, WindowsTextTakesSlashForOptions) {
  // One capture spans both runs: the first writes only to standard error and the second only to
  // standard output, so each stream holds a single message.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The executable takes the same word as a path and ends with 255. Here it is an unknown option,
  // so no input is left and the code is 1.
  EXPECT_EQ(WinMain(nullptr, nullptr, "/music/a.mp3 -verbose", 0), 1);
  EXPECT_EQ(WinMain(nullptr, nullptr, "test.mp3 /?", 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Info(kUsage));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), Error("No inputfile parameter found"));
  EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);

  NeedReference();
  // Comes last because it removes the input that the checks above still need.
  EXPECT_EQ(WinMain(nullptr, nullptr, "test.mp3 out.wav /de", 0), 0);
  EXPECT_EQ(w.Bytes("out.wav"), Reference());
  EXPECT_FALSE(Exists(w.dir.Path("test.mp3")));
}

// Keeps to the contract of realloc: on a refusal it returns null and leaves the old block valid
// and unchanged. The reference file is 179756 bytes, so an image of it starts well and is refused
// while it grows.
void* RefuseAbove64KiB(void* old, size_t bytes) {
  return bytes > 65536 ? nullptr : std::realloc(old, bytes);
}
// Refuses from the first request, so not even the header finds room.
void* RefuseAll(void*, size_t) { return nullptr; }

TEST_F(FrontendInProcess, AnImageThatCannotBeHeldIsAFailure) {
  NeedReference();
  for (VyrAllocateFunction allocate : {RefuseAbove64KiB, RefuseAll}) {
    vyrMemoryFileAllocate = allocate;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exitCode = WinMain(nullptr, nullptr, "test.mp3 -delete -verbose", 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Put back before the checks, so the replaced allocator is in force only during the call under
    // test.
    vyrMemoryFileAllocate = std::realloc;
    // Seen directly as -1, since no process exit cuts it down to 255.
    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(out, Info(Report("test.mp3", "test.wav", "0.0000", "0.0000", true)));
    // Running out of memory for the image is reported like a full disk, as an output that could
    // not be written.
    EXPECT_EQ(err, Error("Could not write :\n\"test.wav\""));
    EXPECT_EQ(w.Bytes("test.mp3"), w.fixture);
    EXPECT_TRUE(Exists(w.dir.Path("test.wav")));
    // The output was opened before the failure, but nothing of the partial image may reach it.
    EXPECT_EQ(fs::file_size(w.dir.Path("test.wav")), 0u);
  }
}

}  // namespace
