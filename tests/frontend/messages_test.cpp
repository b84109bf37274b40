/*
 * Pins the texts the program shows its user, character for character, so rewording a message means
 * changing the expected string here too. The tests fill a TFE_SETTINGS, one of them by scanning a
 * command line, and compare what a text function returns for it; no conversion runs. Two styles
 * are covered: the Windows texts, which may span lines and carry no final newline, and the POSIX
 * problem lines, which end in one. Only the last test looks at real output, by capturing the
 * standard streams. No state passes from one test to another.
 */
#include "frontend/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessagesParameterReport, ReadsAsInTheExample) {
  TFE_SETTINGS s;
  // The rest depends on this scan, so a failure stops the test here. Options not given must show
  // as their defaults: 0.0000 for the end trim and No for deletion.
  ASSERT_EQ(FE_ScanCommandLine("test.mp3 -start 13.84", &s), FE_SCAN_DONE);
  // The command line names no output, so the name is derived from the input's: test.mp3 gives
  // test.wav.
  s.outputName = FE_DefaultOutputName(s.inputName, FE_WINDOWS_SEPARATORS);
  EXPECT_EQ(FE_ParameterReport(s),
            "Params :\n"
            "Input file : \"test.mp3\"\n"
            "Output file : \"test.wav\"\n"
            "Start skipping in ms : 13.8400\n"
            "End skipping in ms : 0.0000\n"
            "Delete original file after successful conversion : No");
}

TEST(MessagesParameterReport, ShowsValuesOfAnySize) {
  TFE_SETTINGS s;
  // A name this long would be cut short, or worse, if the report were built in a fixed-size
  // buffer.
  s.inputName = std::string(2000, 'a');
  s.outputName = "o";
  // The report prints what the settings hold without judging it, so a negative trim appears as it
  // is.
  s.startTrimMs = -5.0f;
  s.endTrimMs = 1e30f;  // the float's exact value, with all its digits
  s.deleteInput = true;
  EXPECT_EQ(FE_ParameterReport(s),
            "Params :\n"
            "Input file : \"" + std::string(2000, 'a') + "\"\n"
            "Output file : \"o\"\n"
            "Start skipping in ms : -5.0000\n"
            "End skipping in ms : 1000000015047466219876688855040.0000\n"
            "Delete original file after successful conversion : Yes");
}

TEST(MessagesTexts, NameTheFileInQuotes) {
  EXPECT_EQ(FE_CouldNotOpenText("in.mp3"), "Could not open input file :\n\"in.mp3\"");
  EXPECT_EQ(FE_CouldNotCreateText("out.wav"), "Could not create :\n\"out.wav\"");
  EXPECT_EQ(FE_CouldNotWriteText("out.wav"), "Could not write :\n\"out.wav\"");
  EXPECT_STREQ(FE_CONVERSION_FAILED_TEXT,
               "Something went wrong during conversion.\n(Bad input file?)");
}

TEST(MessagesUsage, TwentyNineLinesEachEnded) {
  const std::string usage = FE_USAGE_TEXT;
  size_t lines = 0;
  // Each comparison adds 1 for a newline and 0 otherwise.
  for (char c : usage) lines += c == '\n';
  EXPECT_EQ(lines, 29u);
  EXPECT_EQ(usage.back(), '\n');
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(usage.rfind("Sarvelin inputfile [outputfile] [-start <param>] [-end <param>] "
                        "[-verbose] [-delete]\n",
                        0),
            0u);
}

// Each POSIX problem is one line: the program's name, the file, the system's reason.
TEST(MessagesPosix, OneLineNamingTheFileAndTheReason) {
  TFE_SETTINGS s;
  s.inputName = "in.mp3";
  s.outputName = "out.wav";
  // Holds the settings by reference, so the names changed further down reach the later calls.
  const auto line = [&s](FE_ProblemKind kind, const std::string& detail, PIPE_Refusal refusal,
                         uint32_t at) {
    // A new problem for each call, so nothing carries over from the case before.
    TFE_PROBLEM problem;
    problem.kind = kind;
    problem.detail = detail;
    problem.refusal = refusal;
    problem.at = at;
    return FE_PosixProblemLine(s, problem);
  };
  EXPECT_EQ(line(FE_PROBLEM_OPEN, "No such file or directory", PIPE_ACCEPTED, 0),
            "sarvelin: cannot open \"in.mp3\": No such file or directory\n");
  EXPECT_EQ(line(FE_PROBLEM_CREATE, "Permission denied", PIPE_ACCEPTED, 0),
            "sarvelin: cannot create \"out.wav\": Permission denied\n");
  EXPECT_EQ(line(FE_PROBLEM_WRITE, "No space left on device", PIPE_ACCEPTED, 0),
            "sarvelin: cannot write \"out.wav\": No space left on device\n");
  // A refused conversion takes its reason from the refusal and its number from the position, here
  // 215; the system's detail is empty.
  EXPECT_EQ(line(FE_PROBLEM_CONVERSION, "", PIPE_REFUSED_NO_FRAME, 215),
            "sarvelin: cannot convert \"in.mp3\": no MPEG audio frame in its 215 bytes\n");
  EXPECT_EQ(line(FE_PROBLEM_CONVERSION, "", PIPE_REFUSED_EMPTY, 0),
            "sarvelin: cannot convert \"in.mp3\": the file is empty\n");
  EXPECT_EQ(line(FE_PROBLEM_TOO_LONG, "", PIPE_ACCEPTED, 0),
            "sarvelin: cannot convert \"in.mp3\": the sound is too long for a WAV file (4 GiB at "
            "most)\n");
  EXPECT_EQ(line(FE_PROBLEM_NOTHING_LEFT, "", PIPE_ACCEPTED, 0),
            "sarvelin: \"out.wav\" holds no sound after the trims, so \"in.mp3\" was not deleted\n");
  // Without a detail the line ends after the name, with no dangling colon.
  EXPECT_EQ(line(FE_PROBLEM_DELETE, "", PIPE_ACCEPTED, 0), "sarvelin: cannot delete \"in.mp3\"\n");

  // The standard streams by name; control characters cannot break the line.
  s.inputName = "-";
  // A dash changes more than the name: the stream is unquoted, and a failed open reads "cannot
  // read".
  s.outputName = "-";
  EXPECT_EQ(line(FE_PROBLEM_OPEN, "Bad file descriptor", PIPE_ACCEPTED, 0),
            "sarvelin: cannot read standard input: Bad file descriptor\n");
  EXPECT_EQ(line(FE_PROBLEM_WRITE, "Broken pipe", PIPE_ACCEPTED, 0),
            "sarvelin: cannot write standard output: Broken pipe\n");
  // The newline and the escape character each come out as one question mark.
  s.outputName = "two\nlines\x1b.wav";
  EXPECT_EQ(line(FE_PROBLEM_CREATE, "", PIPE_ACCEPTED, 0),
            "sarvelin: cannot create \"two?lines?.wav\"\n");
}

TEST(MessagesWindows, TheFixedTextsAndTheirForm) {
  TFE_SETTINGS s;
  s.inputName = "in.mp3";
  s.outputName = "out.wav";
  TFE_PROBLEM problem;
  // Set only to prove that it stays out: none of the texts below contains it.
  problem.detail = "not shown on Windows";
  const struct {
    FE_ProblemKind kind;
    const char* text;
  } cases[] = {
      {FE_PROBLEM_NO_INPUT, "No inputfile parameter found"},
      {FE_PROBLEM_OPEN, "Could not open input file :\n\"in.mp3\""},
      {FE_PROBLEM_CREATE, "Could not create :\n\"out.wav\""},
      {FE_PROBLEM_CONVERSION, "Something went wrong during conversion.\n(Bad input file?)"},
      {FE_PROBLEM_WRITE, "Could not write :\n\"out.wav\""},
      {FE_PROBLEM_TOO_LONG, "Too long for a WAV file :\n\"out.wav\""},
      {FE_PROBLEM_DELETE, "Could not delete :\n\"in.mp3\""},
      {FE_PROBLEM_NOTHING_LEFT,
       "No sound is left after trimming, so the input file was kept :\n\"in.mp3\""},
  };
  // One problem object serves all rows; only its kind changes.
  for (const auto& c : cases) {
    problem.kind = c.kind;
    EXPECT_EQ(FE_WindowsProblemText(s, problem), c.text);
  }
}

TEST(MessagesUsage, PosixTextTellsTheRules) {
  const std::string usage = FE_POSIX_USAGE_TEXT;
  // Looks for key phrases only, so the wording around them may change; a failure prints the
  // missing phrase.
  for (const char* rule : {"\"--\" ends the options", "\"-\" reads standard input",
                           "\"-\" writes standard output", "--start=<ms>", "-V, --version",
                           "-h, -?, --help", "last component"})
    EXPECT_NE(usage.find(rule), std::string::npos) << rule;
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_STREQ(FE_VERSION_TEXT, "sarvelin 0.9\n");
}

TEST(MessagesShow, NothingUnlessVerbose) {
  TFE_SETTINGS s;
  // Fetching the captured text also ends the capture, so the verbose half below must start both
  // again.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FE_Inform(s, "quiet");
  FE_Complain(s, "quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  s.verbose = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FE_Inform(s, "told");
  FE_Complain(s, "warned");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sarvelin 0.9 - information\ntold\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sarvelin 0.9 - error\nwarned\n");
}

}  // namespace
