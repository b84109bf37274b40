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

// The extension is that of the last component only, and a dot that begins the component is
// no extension; Windows ends a folder part at '\\', '/' and ':' too.
TEST(CmdlineDefaultOutputName, CutsTheExtensionOfTheLastComponent) {
  const struct {
    const char* input;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"test.mp3", "test.wav", "test.wav"},
      {"track", "track.wav", "track.wav"},
      {"song.", "song.wav", "song.wav"},
      {"a.b.mp2", "a.b.wav", "a.b.wav"},
      {"x.wav", "x.wav", "x.wav"},
      {"music.d/song", "music.d/song.wav", "music.d/song.wav"},
      {"./noext", "./noext.wav", "./noext.wav"},
      {".hidden", ".hidden.wav", ".hidden.wav"},
      {"dir/.hidden", "dir/.hidden.wav", "dir/.hidden.wav"},
      {"a.b/c.mp3", "a.b/c.wav", "a.b/c.wav"},
      {".mp3", ".mp3.wav", ".mp3.wav"},
      {"/abs.d/x.y.mp3", "/abs.d/x.y.wav", "/abs.d/x.y.wav"},
      // A backslash is part of a POSIX name; on Windows it ends the folder part, as ':' does.
      {"C:\\my.music\\track", "C:\\my.wav", "C:\\my.music\\track.wav"},
      {"my.music\\song.mp3", "my.music\\song.wav", "my.music\\song.wav"},
      {"C:.x", "C:.wav", "C:.x.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FE_DefaultOutputName(c.input, FE_POSIX_SEPARATORS), c.posix) << c.input;
    EXPECT_EQ(FE_DefaultOutputName(c.input, FE_WINDOWS_SEPARATORS), c.windows) << c.input;
  }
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

// The POSIX arguments: whole words, strict values, at most two names.
struct ParseCase {
  std::vector<const char*> arguments;
  FE_ParseResult result;
  const char* input;
  const char* output;
  float startMs;
  float endMs;
  bool deleteInput;
  bool verbose;
  const char* error;  // the message, for FE_PARSE_ERROR
};

#define UNRECOGNISED(word) "unrecognised option \"" word "\" (sarvelin --help lists them)"
#define NOT_A_NUMBER(option, word) \
  "option \"" option "\" needs a number of milliseconds, not \"" word "\""

const ParseCase parseCases[] = {
    // The usage text's examples, as a shell splits them.
    {{"test.mp3"}, FE_PARSE_RUN, "test.mp3", "", 0, 0, false, false, ""},
    {{"test.mp3", "-start", "13.84"}, FE_PARSE_RUN, "test.mp3", "", 13.84f, 0, false, false, ""},
    {{"test.mp3", "-start", "0.004", "-end", "12.29"}, FE_PARSE_RUN, "test.mp3", "", 0.004f,
     12.29f, false, false, ""},
    {{"test.mp3", "output.wav", "-end", "12.34"}, FE_PARSE_RUN, "test.mp3", "output.wav", 0,
     12.34f, false, false, ""},
    {{"a filename with spaces.mp3", "-end", "45.20", "-delete"}, FE_PARSE_RUN,
     "a filename with spaces.mp3", "", 0, 45.2f, true, false, ""},
    // A value takes exactly the next word; names may come before, between and after options.
    {{"in.mp3", "-start", "100", "out.wav"}, FE_PARSE_RUN, "in.mp3", "out.wav", 100, 0, false,
     false, ""},
    {{"-start", "100", "in.mp3"}, FE_PARSE_RUN, "in.mp3", "", 100, 0, false, false, ""},
    {{"-end", "5", "-start", "3", "a", "b"}, FE_PARSE_RUN, "a", "b", 3, 5, false, false, ""},
    {{"in", "--start=5", "--end=1e3"}, FE_PARSE_RUN, "in", "", 5, 1000, false, false, ""},
    {{"in", "-st=.5", "-en", "7."}, FE_PARSE_RUN, "in", "", 0.5f, 7, false, false, ""},
    {{"in", "-start", "1", "-start", "2"}, FE_PARSE_RUN, "in", "", 2, 0, false, false, ""},
    // Prefixes of two letters and more, in either case, after one dash or two.
    {{"in", "-st", "1", "-sta", "2", "--start", "3"}, FE_PARSE_RUN, "in", "", 3, 0, false, false,
     ""},
    {{"in", "-ve"}, FE_PARSE_RUN, "in", "", 0, 0, false, true, ""},
    {{"in", "-ver"}, FE_PARSE_RUN, "in", "", 0, 0, false, true, ""},
    {{"in", "-verb"}, FE_PARSE_RUN, "in", "", 0, 0, false, true, ""},
    {{"in", "--ver"}, FE_PARSE_RUN, "in", "", 0, 0, false, true, ""},
    {{"in", "--VERBOSE"}, FE_PARSE_RUN, "in", "", 0, 0, false, true, ""},
    {{"in", "-de"}, FE_PARSE_RUN, "in", "", 0, 0, true, false, ""},
    {{"in", "--delete"}, FE_PARSE_RUN, "in", "", 0, 0, true, false, ""},
    {{"in", "-DEL"}, FE_PARSE_RUN, "in", "", 0, 0, true, false, ""},
    {{"in", "-START", "2", "-EnD", "4"}, FE_PARSE_RUN, "in", "", 2, 4, false, false, ""},
    // Names: '/' begins a path, and every byte is part of the name; "-" is a name (a standard
    // stream); after "--" every word is a name.
    {{"/de", "/ve"}, FE_PARSE_RUN, "/de", "/ve", 0, 0, false, false, ""},
    {{"/?"}, FE_PARSE_RUN, "/?", "", 0, 0, false, false, ""},
    {{"a \"quoted\" name.mp2", "x -delete"}, FE_PARSE_RUN, "a \"quoted\" name.mp2", "x -delete",
     0, 0, false, false, ""},
    {{"\xc3\xa9t\xc3\xa9.mp2", "\xff\x01"}, FE_PARSE_RUN, "\xc3\xa9t\xc3\xa9.mp2", "\xff\x01", 0,
     0, false, false, ""},
    {{"-", "-"}, FE_PARSE_RUN, "-", "-", 0, 0, false, false, ""},
    {{"--", "-delete", "--x"}, FE_PARSE_RUN, "-delete", "--x", 0, 0, false, false, ""},
    {{"-ve", "--", "-", "-h"}, FE_PARSE_RUN, "-", "-h", 0, 0, false, true, ""},
    {{}, FE_PARSE_RUN, "", "", 0, 0, false, false, ""},
    // Help and version, at the first word that asks for them.
    {{"-h"}, FE_PARSE_HELP, "", "", 0, 0, false, false, ""},
    {{"-?"}, FE_PARSE_HELP, "", "", 0, 0, false, false, ""},
    {{"--help"}, FE_PARSE_HELP, "", "", 0, 0, false, false, ""},
    {{"-he"}, FE_PARSE_HELP, "", "", 0, 0, false, false, ""},
    {{"in", "out", "--help", "--bogus"}, FE_PARSE_HELP, "in", "out", 0, 0, false, false, ""},
    {{"-V"}, FE_PARSE_VERSION, "", "", 0, 0, false, false, ""},
    {{"--version"}, FE_PARSE_VERSION, "", "", 0, 0, false, false, ""},
    {{"--vers"}, FE_PARSE_VERSION, "", "", 0, 0, false, false, ""},
    // Words that are no option.
    {{"song.mp3", "--decode"}, FE_PARSE_ERROR, "song.mp3", "", 0, 0, false, false,
     UNRECOGNISED("--decode")},
    {{"song.mp3", "--debug"}, FE_PARSE_ERROR, "song.mp3", "", 0, 0, false, false,
     UNRECOGNISED("--debug")},
    {{"song.mp3", "--dev"}, FE_PARSE_ERROR, "song.mp3", "", 0, 0, false, false,
     UNRECOGNISED("--dev")},
    {{"song.mp3", "-destroy"}, FE_PARSE_ERROR, "song.mp3", "", 0, 0, false, false,
     UNRECOGNISED("-destroy")},
    {{"-d"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("-d")},
    {{"-x"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("-x")},
    {{"-e", "500"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("-e")},
    {{"-v"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("-v")},
    {{"--h"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("--h")},
    {{"--verbosely"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("--verbosely")},
    {{"---verbose"}, FE_PARSE_ERROR, "", "", 0, 0, false, false, UNRECOGNISED("---verbose")},
    {{"--delete=yes"}, FE_PARSE_ERROR, "", "", 0, 0, false, false,
     "option \"--delete\" takes no value"},
    // Values must be plain numbers of milliseconds.
    {{"in", "-start", "abc"}, FE_PARSE_ERROR, "in", "", 0, 0, false, false,
     NOT_A_NUMBER("-start", "abc")},
    {{"in", "-start", "1:30"}, FE_PARSE_ERROR, "in", "", 0, 0, false, false,
     NOT_A_NUMBER("-start", "1:30")},
    {{"in", "-start", "1,5"}, FE_PARSE_ERROR, "in", "", 0, 0, false, false,
     NOT_A_NUMBER("-start", "1,5")},
    {{"in", "-start", "-3"}, FE_PARSE_ERROR, "in", "", 0, 0, false, false,
     NOT_A_NUMBER("-start", "-3")},
    {{"in", "--end="}, FE_PARSE_ERROR, "in", "", 0, 0, false, false, NOT_A_NUMBER("--end", "")},
    {{"in", "-end"}, FE_PARSE_ERROR, "in", "", 0, 0, false, false,
     "option \"-end\" needs a number of milliseconds"},
    // At most two names; an empty word is none.
    {{"a.mp3", "b.mp3", "c.mp3"}, FE_PARSE_ERROR, "a.mp3", "b.mp3", 0, 0, false, false,
     "too many file names: \"c.mp3\" is a third one"},
    {{""}, FE_PARSE_ERROR, "", "", 0, 0, false, false, "an empty word is no file name"},
};

#undef UNRECOGNISED
#undef NOT_A_NUMBER

TEST(CmdlineParseArguments, WholeWordsStrictValuesTwoNames) {
  for (const ParseCase& c : parseCases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string("[") + a + "] ";
    SCOPED_TRACE(shown);
    TFE_SETTINGS s;
    std::string error;
    EXPECT_EQ(FE_ParseArguments(static_cast<int>(c.arguments.size()), c.arguments.data(), &s,
                                &error),
              c.result);
    EXPECT_EQ(error, c.error);
    ExpectSettings(s, c);
  }
}

TEST(CmdlineParseStrictValue, OnlyPlainNonNegativeDecimals) {
  const struct {
    const char* word;
    bool valid;
    float value;
  } cases[] = {
      {"13.84", true, 13.84f}, {"0", true, 0},     {"1e3", true, 1000}, {"1.5E-1", true, 0.15f},
      {"5.", true, 5},         {".5", true, 0.5f}, {"1e+2", true, 100}, {"007", true, 7},
      {"1e999", true, HUGE_VALF},
      {"", false, 0},          {".", false, 0},    {"-3", false, 0},    {"+3", false, 0},
      {" 3", false, 0},        {"3 ", false, 0},   {"3ms", false, 0},   {"1e", false, 0},
      {"1e+", false, 0},       {"1:30", false, 0}, {"1,5", false, 0},   {"inf", false, 0},
      {"nan", false, 0},       {"0x10", false, 0}, {"3.2.1", false, 0}, {"e5", false, 0},
  };
  for (const auto& c : cases) {
    float value = -1.0f;
    EXPECT_EQ(FE_ParseStrictValue(c.word, &value), c.valid) << "[" << c.word << "]";
    if (c.valid) {
      EXPECT_EQ(value, c.value) << "[" << c.word << "]";
    }
  }
}

// --gapless is a flag of the POSIX words, spelled and shortened as the others are; the Windows
// program's text does not take it.
TEST(CmdlineGapless, APosixFlagThatTheWindowsTextIgnores) {
  const struct {
    std::vector<const char*> arguments;
    FE_ParseResult result;
    bool gapless;
    const char* error;
  } cases[] = {
      {{"in"}, FE_PARSE_RUN, false, ""},
      {{"in", "--gapless"}, FE_PARSE_RUN, true, ""},
      {{"-gapless", "in", "out"}, FE_PARSE_RUN, true, ""},
      {{"in", "--GapLess"}, FE_PARSE_RUN, true, ""},
      {{"in", "-ga"}, FE_PARSE_RUN, true, ""},
      {{"in", "--gap", "-ve"}, FE_PARSE_RUN, true, ""},
      {{"in", "--", "--gapless"}, FE_PARSE_RUN, false, ""},
      {{"in", "-g"}, FE_PARSE_ERROR, false,
       "unrecognised option \"-g\" (sarvelin --help lists them)"},
      {{"in", "--gaps"}, FE_PARSE_ERROR, false,
       "unrecognised option \"--gaps\" (sarvelin --help lists them)"},
      {{"in", "--gaplessly"}, FE_PARSE_ERROR, false,
       "unrecognised option \"--gaplessly\" (sarvelin --help lists them)"},
      {{"in", "--gapless=yes"}, FE_PARSE_ERROR, false, "option \"--gapless\" takes no value"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.arguments) shown += std::string("[") + a + "] ";
    SCOPED_TRACE(shown);
    TFE_SETTINGS s;
    std::string error;
    EXPECT_EQ(FE_ParseArguments(static_cast<int>(c.arguments.size()), c.arguments.data(), &s,
                                &error),
              c.result);
    EXPECT_EQ(s.gapless, c.gapless);
    EXPECT_EQ(error, c.error);
  }
  for (const char* text : {"in --gapless out", "in -gapless out", "in /gapless out", "in -GA out"}) {
    SCOPED_TRACE(text);
    TFE_SETTINGS s;
    EXPECT_EQ(FE_ScanCommandLine(text, &s), FE_SCAN_DONE);
    EXPECT_FALSE(s.gapless);
    EXPECT_EQ(s.inputName, "in");
    EXPECT_EQ(s.outputName, "out");
  }
}

}  // namespace
