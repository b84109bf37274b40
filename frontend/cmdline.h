// The command line: the settings it yields, the token handler with the two ways tokens reach
// it (one command-line text to scan, or arguments the system already split), and the default
// output name.
#pragma once

#include <cstdint>
#include <string>

// Everything the command line decides. A fresh record holds the initial values.
struct TFE_SETTINGS {
  std::string inputName;    // the first plain token; empty when none came
  std::string outputName;   // the last later plain token; empty until the default rule fills it
  bool deleteInput = false;
  float startTrimMs = 0.0f;
  float endTrimMs = 0.0f;
  bool verbose = false;
};

enum FE_ScanResult {
  FE_SCAN_DONE = 0,  // the whole text was read
  FE_SCAN_HELP = 1,  // a help option stood in the text: verbose is on, later tokens were not read
};

// Which tokens are options. The Windows command line takes '-' and '/' alike; on POSIX '/' begins
// a path, so only '-' introduces an option there, and a leading "--" counts as one '-' (so that
// "--help" is "-help"). Chosen once, by the entry point.
struct TFE_SYNTAX {
  bool slashOption;  // '/' introduces an option as '-' does
  bool doubleDash;   // a leading "--" introduces an option as '-' does
};
extern const TFE_SYNTAX FE_WINDOWS_SYNTAX;
extern const TFE_SYNTAX FE_POSIX_SYNTAX;

// What the tokens so far leave for the next one.
struct TFE_SCANNER {
  TFE_SYNTAX syntax;
  int32_t previousCode = 0;  // the code of the last option token, recognised or not; 0 at first
};

// Handles one token: an option sets its flag or makes the plain tokens after it its values; a
// plain token is a value, the input name or the output name. FE_SCAN_HELP when the token is a
// help option (verbose is then on, and the caller reads no further tokens).
FE_ScanResult FE_HandleToken(const std::string& token, TFE_SCANNER* scanner,
                             TFE_SETTINGS* settings);

// Reads the command-line text (what follows the program's name) into settings, which should
// start with the initial values, with the Windows syntax: tokens are separated by spaces and may
// be quoted. A null text reads as empty. Tokens are taken whole, of any length. Pure: touches
// nothing but settings.
FE_ScanResult FE_ScanCommandLine(const char* text, TFE_SETTINGS* settings);

// Hands arguments that the system already split to the token handler one by one, each whole (a
// null argument counts as empty), and stops at a help option.
FE_ScanResult FE_ScanArguments(int count, const char* const* arguments, const TFE_SYNTAX& syntax,
                               TFE_SETTINGS* settings);

// The numeric value of a value token: the longest leading decimal number (blanks skipped, an
// optional sign, digits with an optional decimal point, an optional exponent), rounded to
// single precision; 0 when the token does not begin with one. Nothing else counts as a number:
// "inf", "nan" and hexadecimal forms give 0, whatever the process locale.
float FE_ParseValue(const std::string& token);

// The input name up to, not including, its last '.' (wherever it stands, also in a directory
// part), or the whole name when it has none, followed by ".wav".
std::string FE_DefaultOutputName(const std::string& inputName);
