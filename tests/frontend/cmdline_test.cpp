#include "frontend/cmdline.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct ScanCase {
  const char* text;
  FE_ScanResult result;
  const char* input;
  const char* output;
  float startMs;
  float endMs;
  bool deleteInput;
  bool verbose;
};

const ScanCase scanCases[] = {
    // The usage text's examples.
    {"test.mp3", FE_SCAN_DONE, "test.mp3", "", 0, 0, false, false},
    {"test.mp3 -start 13.84", FE_SCAN_DONE, "test.mp3", "", 13.84f, 0, false, false},
    {"test.mp3 -start 0.004 -end 12.29", FE_SCAN_DONE, "test.mp3", "", 0.004f, 12.29f, false,
     false},
    {"test.mp3 output.wav  -end 12.34", FE_SCAN_DONE, "test.mp3", "output.wav", 0, 12.34f, false,
     false},
    {"\"a filename with spaces.mp3\" -end 45.20 -delete", FE_SCAN_DONE,
     "a filename with spaces.mp3", "", 0, 45.2f, true, false},
    // Separators: only the space, any number of them; nothing, or spaces alone, gives no token.
    {"", FE_SCAN_DONE, "", "", 0, 0, false, false},
    {"     ", FE_SCAN_DONE, "", "", 0, 0, false, false},
    {"in.mp3   ", FE_SCAN_DONE, "in.mp3", "", 0, 0, false, false},
    {"   in.mp3  out.wav   ", FE_SCAN_DONE, "in.mp3", "out.wav", 0, 0, false, false},
    {"a\tb c", FE_SCAN_DONE, "a\tb", "c", 0, 0, false, false},
    // Every later plain token replaces the output name.
    {"a b c", FE_SCAN_DONE, "a", "c", 0, 0, false, false},
    // Quotes: a quote inside a token is an ordinary character; whatever follows a closing quote
    // directly begins a new token; an unclosed quote runs to the end.
    {"a\"b c", FE_SCAN_DONE, "a\"b", "c", 0, 0, false, false},
    {"\"a b\"c", FE_SCAN_DONE, "a b", "c", 0, 0, false, false},
    {"\"a b\"\"c d\"", FE_SCAN_DONE, "a b", "c d", 0, 0, false, false},
    {"\"a b", FE_SCAN_DONE, "a b", "", 0, 0, false, false},
    {"x \"out put", FE_SCAN_DONE, "x", "out put", 0, 0, false, false},
    // An empty quoted token as the first plain token leaves the input name empty, so the next
    // plain token still becomes the input name.
    {"\"\"", FE_SCAN_DONE, "", "", 0, 0, false, false},
    {"\"\" x y", FE_SCAN_DONE, "x", "y", 0, 0, false, false},
    {"x \"\"", FE_SCAN_DONE, "x", "", 0, 0, false, false},
    // Quoted options are options.
    {"\"-verbose\" in", FE_SCAN_DONE, "in", "", 0, 0, false, true},
    // Option codes: the first two letters, either case, after - or /.
    {"in -VERBOSE", FE_SCAN_DONE, "in", "", 0, 0, false, true},
    {"in -ve", FE_SCAN_DONE, "in", "", 0, 0, false, true},
    {"in /verb", FE_SCAN_DONE, "in", "", 0, 0, false, true},
    {"in -v", FE_SCAN_DONE, "in", "", 0, 0, false, false},
    {"in -DE", FE_SCAN_DONE, "in", "", 0, 0, true, false},
    {"in /Del", FE_SCAN_DONE, "in", "", 0, 0, true, false},
    {"in -destroy", FE_SCAN_DONE, "in", "", 0, 0, true, false},
    {"in -d", FE_SCAN_DONE, "in", "", 0, 0, false, false},
    {"in -", FE_SCAN_DONE, "in", "", 0, 0, false, false},
    {"in -START 3 -EnD 4", FE_SCAN_DONE, "in", "", 3, 4, false, false},
    // Values: every plain token up to the next option is a value, the last one counts.
    {"in.mp3 -start 5 6", FE_SCAN_DONE, "in.mp3", "", 6, 0, false, false},
    {"in.mp3 -start 5 -x 7", FE_SCAN_DONE, "in.mp3", "7", 5, 0, false, false},
    {"in.mp3 -start 5 - 7", FE_SCAN_DONE, "in.mp3", "7", 5, 0, false, false},
    {"in.mp3 -start 5 -verbose 7", FE_SCAN_DONE, "in.mp3", "7", 5, 0, false, true},
    {"in.mp3 -start -5", FE_SCAN_DONE, "in.mp3", "", 0, 0, false, false},
    {"in.mp3 -start \" -5\"", FE_SCAN_DONE, "in.mp3", "", -5, 0, false, false},
    {"-start 5 in.mp3", FE_SCAN_DONE, "", "", 0, 0, false, false},
    {"in -end 5 -start 3 7", FE_SCAN_DONE, "in", "", 7, 5, false, false},
    {"in -start", FE_SCAN_DONE, "in", "", 0, 0, false, false},
    // A token that begins with '/' is an option, never a file name.
    {"/music/a.mp3", FE_SCAN_DONE, "", "", 0, 0, false, false},
    {"/music/a.mp3 b.mp3", FE_SCAN_DONE, "b.mp3", "", 0, 0, false, false},
    // Help: verbose on, the scan ends at once; later tokens are not looked at.
    {"-?", FE_SCAN_HELP, "", "", 0, 0, false, true},
    {"/?", FE_SCAN_HELP, "", "", 0, 0, false, true},
    {"-help", FE_SCAN_HELP, "", "", 0, 0, false, true},
    {"/HE", FE_SCAN_HELP, "", "", 0, 0, false, true},
    {"in out -start 2 -help -delete -end 3 more", FE_SCAN_HELP, "in", "out", 2, 0, false, true},
    {"in -?x", FE_SCAN_DONE, "in", "", 0, 0, false, false},
    {"in -h", FE_SCAN_DONE, "in", "", 0, 0, false, false},
};

// The settings a case of either table expects.
template <typename Case>
void ExpectSettings(const TFE_SETTINGS& s, const Case& c) {
    EXPECT_EQ(s.inputName, c.input);
    EXPECT_EQ(s.outputName, c.output);
    EXPECT_EQ(s.startTrimMs, c.startMs);
    EXPECT_EQ(s.endTrimMs, c.endMs);
    EXPECT_EQ(s.deleteInput, c.deleteInput);
    EXPECT_EQ(s.verbose, c.verbose);
}

TEST(CmdlineScan, TokensOptionsAndValues) {
  for (const ScanCase& c : scanCases) {
    SCOPED_TRACE(std::string("text: [") + c.text + "]");
    TFE_SETTINGS s;
    EXPECT_EQ(FE_ScanCommandLine(c.text, &s), c.result);
    ExpectSettings(s, c);
  }
}

TEST(CmdlineScan, NullTextIsEmpty) {
  TFE_SETTINGS s;
  EXPECT_EQ(FE_ScanCommandLine(nullptr, &s), FE_SCAN_DONE);
  EXPECT_EQ(s.inputName, "");
}

TEST(CmdlineScan, LongTokensAreTakenWhole) {
  const std::string input(5000, 'i');
  const std::string output = std::string(300, 'o') + " with a space " + std::string(700, 'p');
  const std::string text = input + " \"" + output + "\" -start " + std::string(400, '0') + "12.5";
  TFE_SETTINGS s;
  ASSERT_EQ(FE_ScanCommandLine(text.c_str(), &s), FE_SCAN_DONE);
  EXPECT_EQ(s.inputName, input);
  EXPECT_EQ(s.outputName, output);
  EXPECT_EQ(s.startTrimMs, 12.5f);
}

TEST(CmdlineDefaultOutputName, CutsAtTheLastDot) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"test.mp3", "test.wav"},
      {"track", "track.wav"},
      {"C:\\my.music\\track", "C:\\my.wav"},
      {"song.", "song.wav"},
      {"a.b.mp2", "a.b.wav"},
      {"x.wav", "x.wav"},
      {".mp3", ".wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(FE_DefaultOutputName(c.input), c.output) << c.input;
}

TEST(CmdlineParseValue, OnlyPlainDecimalNumbers) {
  const struct {
    const char* token;
    float value;
  } cases[] = {
      {"13.84", 13.84f},
      {"12.29", 12.29f},
      {"1e3", 1000.0f},
      {"1.5E2", 150.0f},
      {"+2.5e-1", 0.25f},
      {"-.5e1", -5.0f},
      {" -5", -5.0f},
      {"\t 7", 7.0f},
      {"5abc", 5.0f},
      {"5.", 5.0f},
      {".5", 0.5f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"2e-x", 2.0f},
      {"3.25.5", 3.25f},
      {"1e-999", 0.0f},
      // Not numbers here, although strtod alone would read some of them.
      {"inf", 0.0f},
      {"-infinity", 0.0f},
      {"nan", 0.0f},
      {"NAN(1)", 0.0f},
      {"0x10", 0.0f},
      {"0x1p3", 0.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"+.e5", 0.0f},
      {"", 0.0f},
      {"abc", 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(FE_ParseValue(c.token), c.value) << "[" << c.token << "]";
}

TEST(CmdlineParseValue, RoundsToSinglePrecision) {
  // 16777217 needs 25 significant bits: single precision holds 16777216.
  EXPECT_EQ(FE_ParseValue("16777217"), 16777216.0f);
  // Beyond the float range a decimal rounds to infinity; just past FLT_MAX it stays FLT_MAX.
  EXPECT_TRUE(std::isinf(FE_ParseValue("1e39")));
  EXPECT_TRUE(std::isinf(FE_ParseValue("1e999")));
  EXPECT_LT(FE_ParseValue("-1e999"), 0.0f);
  EXPECT_EQ(FE_ParseValue("340282350000000000000000000000000000000"), 3.40282347e38f);
}

TEST(CmdlineParseValue, DecimalPointIsTheSameInEveryLocale) {
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  bool changed = false;
  for (const char* name : names)
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      changed = true;
      break;
    }
  if (!changed) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const float value = FE_ParseValue("12.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(value, 12.5f);
}

// On POSIX the system's arguments are the tokens: each arrives whole, whatever bytes it holds,
// '/' begins a path and only '-' or "--" an option.
struct ArgumentsCase {
  std::vector<const char*> arguments;
  FE_ScanResult result;
  const char* input;
  const char* output;
  float startMs;
  float endMs;
  bool deleteInput;
  bool verbose;
};

const ArgumentsCase posixCases[] = {
    // The usage text's examples, as a shell splits them.
    {{"test.mp3"}, FE_SCAN_DONE, "test.mp3", "", 0, 0, false, false},
    {{"test.mp3", "-start", "13.84"}, FE_SCAN_DONE, "test.mp3", "", 13.84f, 0, false, false},
    {{"test.mp3", "-start", "0.004", "-end", "12.29"}, FE_SCAN_DONE, "test.mp3", "", 0.004f,
     12.29f, false, false},
    {{"test.mp3", "output.wav", "-end", "12.34"}, FE_SCAN_DONE, "test.mp3", "output.wav", 0,
     12.34f, false, false},
    {{"a filename with spaces.mp3", "-end", "45.20", "-delete"}, FE_SCAN_DONE,
     "a filename with spaces.mp3", "", 0, 45.2f, true, false},
    // Absolute paths are names; one that begins with "/de" does not ask for deletion.
    {{"/home/me/music/song.mp2"}, FE_SCAN_DONE, "/home/me/music/song.mp2", "", 0, 0, false,
     false},
    {{"in.mp2", "/delivery/out.wav"}, FE_SCAN_DONE, "in.mp2", "/delivery/out.wav", 0, 0, false,
     false},
    {{"/de", "/ve", "-start", "1", "/st"}, FE_SCAN_DONE, "/de", "/ve", 0, 0, false, false},
    {{"/music/a.mp3", "b.mp3"}, FE_SCAN_DONE, "/music/a.mp3", "b.mp3", 0, 0, false, false},
    {{"/?"}, FE_SCAN_DONE, "/?", "", 0, 0, false, false},
    {{"/help"}, FE_SCAN_DONE, "/help", "", 0, 0, false, false},
    // Quotes, spaces, tabs and other bytes are part of the name; nothing is rescanned.
    {{"a \"quoted\" name.mp2", "out \"x\".wav"}, FE_SCAN_DONE, "a \"quoted\" name.mp2",
     "out \"x\".wav", 0, 0, false, false},
    {{"\"", " \"a b\" "}, FE_SCAN_DONE, "\"", " \"a b\" ", 0, 0, false, false},
    {{"\"-verbose\""}, FE_SCAN_DONE, "\"-verbose\"", "", 0, 0, false, false},
    {{"a b\tc", "x -delete"}, FE_SCAN_DONE, "a b\tc", "x -delete", 0, 0, false, false},
    {{"\xc3\xa9t\xc3\xa9.mp2", "\xff\x01"}, FE_SCAN_DONE, "\xc3\xa9t\xc3\xa9.mp2", "\xff\x01", 0,
     0, false, false},
    // An empty argument is an empty plain token: it leaves the input name empty.
    {{""}, FE_SCAN_DONE, "", "", 0, 0, false, false},
    {{"", "x", "y"}, FE_SCAN_DONE, "x", "y", 0, 0, false, false},
    {{nullptr, "x"}, FE_SCAN_DONE, "x", "", 0, 0, false, false},
    // "--" counts as "-"; the first two letters after it make the code.
    {{"in", "--verbose"}, FE_SCAN_DONE, "in", "", 0, 0, false, true},
    {{"in", "--delete"}, FE_SCAN_DONE, "in", "", 0, 0, true, false},
    {{"in", "--DE"}, FE_SCAN_DONE, "in", "", 0, 0, true, false},
    {{"in", "--start", "5", "--end", "3"}, FE_SCAN_DONE, "in", "", 5, 3, false, false},
    {{"in", "--START", "2", "-EnD", "4"}, FE_SCAN_DONE, "in", "", 2, 4, false, false},
    {{"in", "--v"}, FE_SCAN_DONE, "in", "", 0, 0, false, false},
    {{"in", "---verbose"}, FE_SCAN_DONE, "in", "", 0, 0, false, false},
    // "--" and "-" alone are unrecognised options: they end a pending value.
    {{"in", "-start", "5", "--", "7"}, FE_SCAN_DONE, "in", "7", 5, 0, false, false},
    {{"in", "-start", "5", "-", "7"}, FE_SCAN_DONE, "in", "7", 5, 0, false, false},
    // Values as on Windows.
    {{"in.mp3", "-start", "5", "6"}, FE_SCAN_DONE, "in.mp3", "", 6, 0, false, false},
    {{"in.mp3", "-start", "-5"}, FE_SCAN_DONE, "in.mp3", "", 0, 0, false, false},
    {{"in.mp3", "-start", " -5"}, FE_SCAN_DONE, "in.mp3", "", -5, 0, false, false},
    {{"in.mp3", "--start", "--5"}, FE_SCAN_DONE, "in.mp3", "", 0, 0, false, false},
    {{"-start", "5", "in.mp3"}, FE_SCAN_DONE, "", "", 0, 0, false, false},
    // Help, with one dash or two; the scan ends there.
    {{"-?"}, FE_SCAN_HELP, "", "", 0, 0, false, true},
    {{"--?"}, FE_SCAN_HELP, "", "", 0, 0, false, true},
    {{"--help"}, FE_SCAN_HELP, "", "", 0, 0, false, true},
    {{"-HELP"}, FE_SCAN_HELP, "", "", 0, 0, false, true},
    {{"in", "out", "--help", "-delete"}, FE_SCAN_HELP, "in", "out", 0, 0, false, true},
    {{"in", "-h"}, FE_SCAN_DONE, "in", "", 0, 0, false, false},
};

TEST(CmdlineScanArguments, PosixTokensArriveWhole) {
  for (const ArgumentsCase& c : posixCases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string("[") + (a ? a : "(null)") + "] ";
    SCOPED_TRACE(shown);
    TFE_SETTINGS s;
    EXPECT_EQ(FE_ScanArguments(static_cast<int>(c.arguments.size()), c.arguments.data(),
                               FE_POSIX_SYNTAX, &s),
              c.result);
    ExpectSettings(s, c);
  }
}

// Split arguments with the Windows syntax read as the command-line text does: the syntax, not
// the way the tokens arrive, decides what an option is.
TEST(CmdlineScanArguments, WindowsSyntaxMatchesTheTextScan) {
  const std::vector<std::vector<const char*>> lines = {
      {"in.mp2", "/delivery/out.wav"}, {"/music/a.mp3", "b.mp3"}, {"in", "/verb", "/St", "3"},
      {"in", "--verbose", "--delete"}, {"in", "-start", "5", "-x", "7"}, {"a", "/?", "b"},
  };
  for (const auto& arguments : lines) {
    std::string text;
    for (const char* a : arguments) text += std::string(text.empty() ? "" : " ") + a;
    SCOPED_TRACE(text);
    TFE_SETTINGS fromText;
    TFE_SETTINGS fromArguments;
    EXPECT_EQ(FE_ScanArguments(static_cast<int>(arguments.size()), arguments.data(),
                               FE_WINDOWS_SYNTAX, &fromArguments),
              FE_ScanCommandLine(text.c_str(), &fromText));
    EXPECT_EQ(fromArguments.inputName, fromText.inputName);
    EXPECT_EQ(fromArguments.outputName, fromText.outputName);
    EXPECT_EQ(fromArguments.startTrimMs, fromText.startTrimMs);
    EXPECT_EQ(fromArguments.deleteInput, fromText.deleteInput);
    EXPECT_EQ(fromArguments.verbose, fromText.verbose);
  }
}

}  // namespace
