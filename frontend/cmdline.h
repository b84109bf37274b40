// The command line: the settings it yields, the Windows command-line text with its token
// handler, the POSIX arguments, and the default output name.
#pragma once

#include <cstdint>
#include <string>

// Everything the command line decides. A fresh record holds the initial values.
struct TFE_SETTINGS {
  std::string inputName;    // the first file name; empty when none came
  std::string outputName;   // a later one (on Windows the last); empty until the default rule
                            // fills it
  bool deleteInput = false;
  float startTrimMs = 0.0f;
  float endTrimMs = 0.0f;
  bool verbose = false;
  bool gapless = false;     // POSIX --gapless: exactly the samples the encoder was given
};

enum FE_ScanResult {
  FE_SCAN_DONE = 0,  // the whole text was read
  FE_SCAN_HELP = 1,  // a help option stood in the text: verbose is on, later tokens were not read
};

// What the tokens so far leave for the next one.
struct TFE_SCANNER {
  int32_t previousCode = 0;  // the code of the last option token, recognised or not; 0 at first
};

// Handles one token of the Windows command line: '-' or '/' begins an option, which sets its
// flag or makes the plain tokens after it its values; a plain token is a value, the input name
// or the output name. FE_SCAN_HELP when the token is a help option (verbose is then on, and the
// caller reads no further tokens).
FE_ScanResult FE_HandleToken(const std::string& token, TFE_SCANNER* scanner,
                             TFE_SETTINGS* settings);

// Reads the Windows command-line text (what follows the program's name) into settings, which
// should start with the initial values: tokens are separated by spaces and may be quoted. A null
// text reads as empty. Tokens are taken whole, of any length. Pure: touches nothing but settings.
FE_ScanResult FE_ScanCommandLine(const char* text, TFE_SETTINGS* settings);

// What the POSIX arguments ask for.
enum FE_ParseResult {
  FE_PARSE_RUN = 0,      // a conversion, as settings say
  FE_PARSE_HELP = 1,     // -h, -?, --help: the usage text
  FE_PARSE_VERSION = 2,  // -V, --version: the program's name and version
  FE_PARSE_ERROR = 3,    // a word that is no option, a missing or bad value, a third file name
};

// Reads the POSIX arguments (without the program's own name) into settings, which should start
// with the initial values. An option is a whole word: -h, -?, -V, a prefix of at least two
// letters of start, end, verbose, delete, gapless or help, or of at least four of version,
// after '-' or "--", in either case; --start=V and --end=V carry their value, otherwise -start
// and -end take the next word, which must be a plain decimal number of milliseconds. A lone
// "--" ends the options. Other words are file names: the input, then the output. Stops at the
// first word that decides the result (help, version or an error); *error then names what was
// wrong, as one line without the program's name. Pure: touches nothing but settings and *error.
FE_ParseResult FE_ParseArguments(int count, const char* const* arguments, TFE_SETTINGS* settings,
                                 std::string* error);

// A value the POSIX command line accepts: a decimal number of at least one digit, with an
// optional fraction and an optional exponent, and nothing else (no sign, blank or unit). True
// and *value (rounded to single precision) when the word is one.
bool FE_ParseStrictValue(const std::string& word, float* value);

// The numeric value of a value token: the longest leading decimal number (blanks skipped, an
// optional sign, digits with an optional decimal point, an optional exponent), rounded to
// single precision; 0 when the token does not begin with one. Nothing else counts as a number:
// "inf", "nan" and hexadecimal forms give 0, whatever the process locale.
float FE_ParseValue(const std::string& token);

// The characters that end a folder part: '/' on POSIX; '\\', '/' and ':' (a drive) on Windows.
extern const char* const FE_POSIX_SEPARATORS;
extern const char* const FE_WINDOWS_SEPARATORS;

// The input name without the extension of its last component (the text after the last
// separator), followed by ".wav". The extension begins at that component's last '.', unless
// that '.' is its first character: "music.d/song" gives "music.d/song.wav", ".hidden" gives
// ".hidden.wav", "a.b/c.mp3" gives "a.b/c.wav".
std::string FE_DefaultOutputName(const std::string& inputName, const char* separators);
