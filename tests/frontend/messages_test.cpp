#include "frontend/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessagesParameterReport, ReadsAsInTheExample) {
  TFE_SETTINGS s;
  ASSERT_EQ(FE_ScanCommandLine("test.mp3 -start 13.84", &s), FE_SCAN_DONE);
  s.outputName = FE_DefaultOutputName(s.inputName);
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
  s.inputName = std::string(2000, 'a');
  s.outputName = "o";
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
  for (char c : usage) lines += c == '\n';
  EXPECT_EQ(lines, 29u);
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_EQ(usage.rfind("Sarvelin inputfile [outputfile] [-start <param>] [-end <param>] "
                        "[-verbose] [-delete]\n",
                        0),
            0u);
}

TEST(MessagesUsage, PosixTextNamesOnlyTheDash) {
  std::string expected = FE_USAGE_TEXT;
  const std::string both = "Use either \"-\" or \"/\" for options.\n";
  const size_t at = expected.find(both);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, both.size(), "Use \"-\" for options.\n");
  EXPECT_EQ(FE_POSIX_USAGE_TEXT, expected);
  EXPECT_EQ(FE_UsageText(FE_WINDOWS_SYNTAX), FE_USAGE_TEXT);
  EXPECT_EQ(FE_UsageText(FE_POSIX_SYNTAX), FE_POSIX_USAGE_TEXT);
}

TEST(MessagesShow, NothingUnlessVerbose) {
  TFE_SETTINGS s;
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
