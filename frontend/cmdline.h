// The command line: the settings it yields, the scanner, the default output name, and how the
// POSIX entry point turns its arguments back into one command-line text.
#pragma once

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

// Reads the command-line text (what follows the program's name) into settings, which should
// start with the initial values. A null text reads as empty. Tokens are taken whole, of any
// length. Pure: touches nothing but settings.
FE_ScanResult FE_ScanCommandLine(const char* text, TFE_SETTINGS* settings);

// The numeric value of a value token: the longest leading decimal number (blanks skipped, an
// optional sign, digits with an optional decimal point, an optional exponent), rounded to
// single precision; 0 when the token does not begin with one. Nothing else counts as a number:
// "inf", "nan" and hexadecimal forms give 0, whatever the process locale.
float FE_ParseValue(const std::string& token);

// The input name up to, not including, its last '.' (wherever it stands, also in a directory
// part), or the whole name when it has none, followed by ".wav".
std::string FE_DefaultOutputName(const std::string& inputName);

// Joins arguments already split by the system into one command-line text: single spaces between
// them, and an argument that contains a space, or is empty, in double quotes. Such a text scans
// back into the same tokens, except where an argument holds a double quote that the scanner
// reads as a token boundary (it has no escape character).
std::string FE_JoinArguments(int count, const char* const* arguments);
