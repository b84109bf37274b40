#include "frontend/messages.h"

#include <cstdio>

#include "platform/platform.h"

const char* const FE_TITLE = "Sarvelin 0.9";

// The two usage texts differ only in the line that names the option prefixes.
#define FE_USAGE_FIRST_LINE \
    "Sarvelin inputfile [outputfile] [-start <param>] [-end <param>] [-verbose] [-delete]\n"
#define FE_USAGE_AFTER_PREFIXES \
    "\n" \
    "All parameters except inputfile are optional.\n" \
    "\n" \
    "outputfile :\n" \
    "             Filename for the outgoing .wav file. Defaults to the input filename without extension\n" \
    "             and \".wav\" added.\n" \
    "\n" \
    "-start :\n" \
    "             Amount of sound in (fractional) milliseconds that needs to be stripped from the beginning of\n" \
    "             the wave. The default param is 0 milliseconds which means no leading stripping is done\n" \
    "\n" \
    "-end :\n" \
    "             Amount of sound in (fractional) milliseconds that needs to be stripped from the end of the\n" \
    "             wave. The default param is 0 milliseconds which means no trailing stripping is done\n" \
    "\n" \
    "-verbose :\n" \
    "             If specified shows helpful conversion-information and error messages.\n" \
    "\n" \
    "-delete :\n" \
    "             If specified deletes the original file after a succesful conversion. Use at your own risk.\n" \
    "\n" \
    "Some examples :\n" \
    "             sarvelin test.mp3\n" \
    "             sarvelin test.mp3 -start 13.84\n" \
    "             sarvelin test.mp3 -start 0.004 -end 12.29\n" \
    "             sarvelin test.mp3 output.wav  -end 12.34\n" \
    "             sarvelin \"a filename with spaces.mp3\" -end 45.20 -delete\n"

const char* const FE_USAGE_TEXT =
    FE_USAGE_FIRST_LINE
    "Converts an mp2 or mp3 to a wav. Use either \"-\" or \"/\" for options.\n"
    FE_USAGE_AFTER_PREFIXES;

const char* const FE_POSIX_USAGE_TEXT =
    FE_USAGE_FIRST_LINE
    "Converts an mp2 or mp3 to a wav. Use \"-\" for options.\n"
    FE_USAGE_AFTER_PREFIXES;

#undef FE_USAGE_FIRST_LINE
#undef FE_USAGE_AFTER_PREFIXES

const char* FE_UsageText(const TFE_SYNTAX& syntax) {
  return syntax.slashOption ? FE_USAGE_TEXT : FE_POSIX_USAGE_TEXT;
}

const char* const FE_NO_INPUT_TEXT = "No inputfile parameter found";
const char* const FE_CONVERSION_FAILED_TEXT =
    "Something went wrong during conversion.\n(Bad input file?)";
const char* const FE_CONVERSION_FINE_TEXT = "Conversion went fine";

namespace {

std::string Quoted(const char* lead, const std::string& name) {
  return std::string(lead) + ":\n\"" + name + "\"";
}

// printf's "%.4f" of the value, however many digits its integer part has.
std::string FourDecimals(float value) {
  const double wide = value;
  const int length = std::snprintf(nullptr, 0, "%.4f", wide);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), "%.4f", wide);
  text.resize(static_cast<size_t>(length));
  return text;
}

void Show(const TFE_SETTINGS& settings, const std::string& text, PLAT_MessageKind kind) {
  if (!settings.verbose) return;
  PLAT_ShowMessage(FE_TITLE, text.c_str(), kind);
}

}  // namespace

std::string FE_CouldNotOpenText(const std::string& inputName) {
  return Quoted("Could not open input file ", inputName);
}

std::string FE_CouldNotCreateText(const std::string& outputName) {
  return Quoted("Could not create ", outputName);
}

std::string FE_CouldNotWriteText(const std::string& outputName) {
  return Quoted("Could not write ", outputName);
}

std::string FE_ParameterReport(const TFE_SETTINGS& settings) {
  return "Params :\n"
         "Input file : \"" + settings.inputName + "\"\n"
         "Output file : \"" + settings.outputName + "\"\n"
         "Start skipping in ms : " + FourDecimals(settings.startTrimMs) + "\n"
         "End skipping in ms : " + FourDecimals(settings.endTrimMs) + "\n"
         "Delete original file after successful conversion : " +
         (settings.deleteInput ? "Yes" : "No");
}

void FE_Inform(const TFE_SETTINGS& settings, const std::string& text) {
  Show(settings, text, PLAT_INFORMATION);
}

void FE_Complain(const TFE_SETTINGS& settings, const std::string& text) {
  Show(settings, text, PLAT_ERROR);
}
