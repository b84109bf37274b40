// What the front end tells the user. Nothing is shown unless the settings say verbose (the help
// options turn it on); every text is fixed here so that tests compare it exactly.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/cmdline.h"
#include "ssnd/pipeline.h"

// The title of every message.
extern const char* const FE_TITLE;

// The usage text of the Windows program, 29 lines, each ended by a line feed.
extern const char* const FE_USAGE_TEXT;
// The usage text of the POSIX program, which reads its options by whole words.
extern const char* const FE_POSIX_USAGE_TEXT;
// What -V and --version print: "sarvelin 0.9" and a line feed.
extern const char* const FE_VERSION_TEXT;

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

// What went wrong, or what the user must know, for the two ways of telling it.
enum FE_ProblemKind {
  FE_PROBLEM_USAGE,           // the POSIX command line: detail says what was wrong
  FE_PROBLEM_NO_INPUT,        // no input name
  FE_PROBLEM_OPEN,            // the input cannot be opened (or standard input read)
  FE_PROBLEM_CREATE,          // the output cannot be made
  FE_PROBLEM_CONVERSION,      // the input holds no stream the decoder takes
  FE_PROBLEM_TOO_LONG,        // the sound passes what a WAV file can hold
  FE_PROBLEM_WRITE,           // the WAV file could not be written or held completely
  FE_PROBLEM_NOTHING_LEFT,    // -delete, but the trims left no sample: the input was kept
  FE_PROBLEM_DELETE,          // -delete, but the input could not be deleted
  FE_PROBLEM_KEPT_DAMAGED,    // -delete, but parts of the input were not converted: it was kept
  FE_PROBLEM_NOTHING_DECODED, // a stream was found, but none of its frames could be decoded
  FE_PROBLEM_NOT_WAV,         // the output names an existing file that is no WAV file
};

struct TFE_PROBLEM {
  FE_ProblemKind kind = FE_PROBLEM_USAGE;
  std::string detail;          // FE_PROBLEM_USAGE's text; otherwise the system's reason, if any
  PIPE_Refusal refusal = PIPE_ACCEPTED;  // FE_PROBLEM_CONVERSION: what was found
  uint32_t at = 0;                       // ... and where
};

// The message box text of a problem on Windows (the texts above, and the same form for the
// kinds they do not cover), for the input and output names of the settings.
std::string FE_WindowsProblemText(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem);

// The line a POSIX program prints on standard error for a problem: "sarvelin: ", what failed
// with the file it concerns (standard input and output for "-"), and the system's reason where
// there is one; control characters of a name show as '?'; ended by a line feed.
std::string FE_PosixProblemLine(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem);

// The lines a POSIX program prints on standard error for what a conversion passed over: one for
// each region, at most kPipeRegionsKept, then one with the count of the rest; each begins with
// "sarvelin: " and the input's name and ends with a line feed.
std::string FE_PosixRegionLines(const TFE_SETTINGS& settings, const TPIPE_OUTCOME& outcome);

// The totals of what was passed over, for the verbose report; empty when nothing was.
std::string FE_PassedOverTotals(const TPIPE_OUTCOME& outcome);

// What --gapless did, for the verbose report: whether an info frame was left out, the delay
// and padding the encoder recorded and where, the decoder's delay, and the samples cut from the
// start and the end (or why the end kept its padding, or that nothing was recorded). Lines
// begin with "Gapless : "; no line feed after the last.
std::string FE_GaplessReport(const TPIPE_OUTCOME& outcome);
