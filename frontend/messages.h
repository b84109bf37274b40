// What the front end tells the user. Nothing is shown unless the settings say verbose (the help
// options turn it on); every text is fixed here so that tests compare it exactly.
#pragma once

#include <string>

#include "frontend/cmdline.h"

// The title of every message.
extern const char* const FE_TITLE;

// The usage text, 29 lines, each ended by a line feed. The Windows text names "-" and "/" as
// option prefixes, the POSIX text "-" alone; otherwise they are the same.
extern const char* const FE_USAGE_TEXT;
extern const char* const FE_POSIX_USAGE_TEXT;

// The usage text that names the option prefixes of the syntax.
const char* FE_UsageText(const TFE_SYNTAX& syntax);

extern const char* const FE_NO_INPUT_TEXT;
extern const char* const FE_CONVERSION_FAILED_TEXT;
extern const char* const FE_CONVERSION_FINE_TEXT;

// "Could not open input file :\n\"<name>\"", "Could not create :\n\"<name>\"",
// "Could not write :\n\"<name>\"".
std::string FE_CouldNotOpenText(const std::string& inputName);
std::string FE_CouldNotCreateText(const std::string& outputName);
std::string FE_CouldNotWriteText(const std::string& outputName);

// The parameter report: names, both trims with four decimals, the delete choice; no line feed
// after the last line.
std::string FE_ParameterReport(const TFE_SETTINGS& settings);

// Show the text with the information or the error kind, and return once the user has seen it;
// do nothing unless settings.verbose.
void FE_Inform(const TFE_SETTINGS& settings, const std::string& text);
void FE_Complain(const TFE_SETTINGS& settings, const std::string& text);
