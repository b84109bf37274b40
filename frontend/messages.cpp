/*
 * Builds the wording the program shows: usage texts, the parameter report, problem messages, and
 * the accounts of skipped regions and gapless cuts. The builders turn settings, a problem or a
 * conversion outcome into a string and keep no state, so they can be called in any order once
 * those records are filled. Windows problem texts put a file name in quotes on a second line,
 * while POSIX problem and region texts are single lines that begin with "sarvelin: " and end in a
 * newline. Only FE_Inform and FE_Complain display anything; both go through Show, which drops the
 * text unless verbose is set.
 */
#include "frontend/messages.h"

#include <cstdio>

#include "platform/platform.h"

// Show passes this as the title of each message; the version number in it is repeated by hand in
// FE_VERSION_TEXT, so the two change together.
const char* const FE_TITLE = "Sarvelin 0.9";

// The examples both usage texts begin with.
#define FE_FIRST_EXAMPLES \
    "Some examples :\n" \
    "             sarvelin test.mp3\n" \
    "             sarvelin test.mp3 -start 13.84\n" \
    "             sarvelin test.mp3 -start 0.004 -end 12.29\n"

// FE_FIRST_EXAMPLES is joined in by literal concatenation, so it must remain a plain string
// literal and stay defined until after the POSIX text below.
const char* const FE_USAGE_TEXT =
    "Sarvelin inputfile [outputfile] [-start <param>] [-end <param>] [-verbose] [-delete]\n"
    "Converts an mp2 or mp3 to a wav. Use either \"-\" or \"/\" for options.\n"
    "\n"
    "All parameters except inputfile are optional.\n"
    "\n"
    "outputfile :\n"
    "             Filename for the outgoing .wav file. Defaults to the input filename without extension\n"
    "             and \".wav\" added.\n"
    "\n"
    "-start :\n"
    "             Amount of sound in (fractional) milliseconds that needs to be stripped from the beginning of\n"
    "             the wave. The default param is 0 milliseconds which means no leading stripping is done\n"
    "\n"
    "-end :\n"
    "             Amount of sound in (fractional) milliseconds that needs to be stripped from the end of the\n"
    "             wave. The default param is 0 milliseconds which means no trailing stripping is done\n"
    "\n"
    "-verbose :\n"
    "             If specified shows helpful conversion-information and error messages.\n"
    "\n"
    "-delete :\n"
    "             If specified deletes the original file after a succesful conversion. Use at your own risk.\n"
    "\n"
    FE_FIRST_EXAMPLES
    "             sarvelin test.mp3 output.wav  -end 12.34\n"
    "             sarvelin \"a filename with spaces.mp3\" -end 45.20 -delete\n";

// Restates by hand the rules FE_ParseArguments applies: the option names, the shortest prefixes
// (two letters, four for version) and the meaning of "--". A change to wordOptions in the
// command-line code needs the same change here.
const char* const FE_POSIX_USAGE_TEXT =
    "Usage: sarvelin inputfile [outputfile] [-start <ms>] [-end <ms>] [-verbose] [-delete]\n"
    "                [--gapless]\n"
    "       sarvelin -h | -V\n"
    "Converts an mp2 or mp3 to a wav.\n"
    "\n"
    "inputfile :\n"
    "             The MPEG audio file to convert; \"-\" reads standard input (an outputfile must\n"
    "             then be given).\n"
    "\n"
    "outputfile :\n"
    "             Filename for the outgoing .wav file; \"-\" writes standard output. Defaults to the\n"
    "             input filename without the extension of its last component and \".wav\" added.\n"
    "             An existing file is replaced only once the new one is complete.\n"
    "\n"
    "-start <ms>, --start=<ms> :\n"
    "             Amount of sound in (fractional) milliseconds that is cut from the beginning of the\n"
    "             wave: a plain number such as 13.84 or 1e3. The default is 0.\n"
    "\n"
    "-end <ms>, --end=<ms> :\n"
    "             Amount of sound in (fractional) milliseconds that is cut from the end of the wave.\n"
    "\n"
    "-verbose :\n"
    "             Reports the parameters and the result on standard error.\n"
    "\n"
    "-delete :\n"
    "             Deletes the input file once the WAV file is complete and holds sound.\n"
    "\n"
    "--gapless :\n"
    "             Exactly the samples the encoder was given: leaves out the info frame, and cuts\n"
    "             the encoder's delay and padding where the file records them, with the\n"
    "             decoder's own delay. Without it the sound comes later by those delays and ends\n"
    "             with the padding. Either way the samples have the sign inverted (the standard's\n"
    "             reconstruction with the polarity inverted).\n"
    "\n"
    "-h, -?, --help : shows this text.      -V, --version : shows the version.\n"
    "\n"
    "Options are whole words, with one dash or two, in either case; they may be shortened to\n"
    "two letters (-st, --del, -ve) and --version to four. \"--\" ends the options, so that a\n"
    "later word is a file name even if it begins with \"-\". Errors go to standard error.\n"
    "\n"
    FE_FIRST_EXAMPLES
    "             sarvelin test.mp3 output.wav -end 12.34\n"
    "             sarvelin \"a filename with spaces.mp3\" -end 45.20 -delete\n"
    "             sarvelin - out.wav < in.mp3\n";

#undef FE_FIRST_EXAMPLES

const char* const FE_VERSION_TEXT = "sarvelin 0.9\n";

const char* const FE_NO_INPUT_TEXT = "No inputfile parameter found";
const char* const FE_CONVERSION_FAILED_TEXT =
    "Something went wrong during conversion.\n(Bad input file?)";
const char* const FE_CONVERSION_FINE_TEXT = "Conversion went fine";

namespace {

// The lead brings its own trailing space, which ends up before the colon: "Could not create " and
// out.wav give Could not create : and, on the next line, "out.wav". The name goes in unchanged,
// control characters included; Shown is the variant that replaces them.
std::string Quoted(const char* lead, const std::string& name) {
  return std::string(lead) + ":\n\"" + name + "\"";
}

// printf's "%.4f" of the value, however many digits its integer part has.
std::string FourDecimals(float value) {
  const double wide = value;
  // With a null buffer and size 0, snprintf only measures. 13.84 gives 7 ("13.8400"), while the
  // largest float needs 44 characters, which is why no fixed small buffer is used.
  const int length = std::snprintf(nullptr, 0, "%.4f", wide);
  // A negative length is snprintf's error result; stopping here keeps it from being cast to a huge
  // size below.
  if (length <= 0) return std::string();
  // One character more than the length, because the second snprintf also writes a terminating
  // null; the resize afterwards removes it so that it does not end up inside the report.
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

// Shows the settings as they stand at the call, so a default output name appears only if it was
// filled in beforehand. The last line has no newline.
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

namespace {

// A name as the POSIX messages show it: in double quotes, with control characters as '?', so
// that the message stays one line; "-" is the standard stream it stands for.
std::string Shown(const std::string& name, const char* stream) {
  // The stream's name comes back without quotes, which tells it apart in a message from a file of
  // the same name.
  if (name == "-") return stream;
  std::string text = "\"";
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // compare below 0x20 and turn into '?'.
  for (char c : name) text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return text + "\"";
}

// An empty reason leaves the text alone, so no message ends in a dangling colon.
std::string WithReason(const std::string& text, const std::string& reason) {
  return reason.empty() ? text : text + ": " + reason;
}

// Yields only the part after "cannot convert <name>: ", without capital or newline. What
// problem.at counts depends on the refusal: the end of the file, its size, or the start of the
// refused frame.
std::string RefusalText(const TFE_PROBLEM& problem) {
  const std::string at = std::to_string(problem.at);
  switch (problem.refusal) {
    case PIPE_REFUSED_EMPTY:
      return "the file is empty";
    case PIPE_REFUSED_ONLY_PADDING:
      return "no MPEG audio frame, only tags or zero bytes up to its end at byte " + at;
    case PIPE_REFUSED_NO_FRAME:
      return "no MPEG audio frame in its " + at + " bytes";
    case PIPE_REFUSED_OUTPUT:
      return "the output did not take the WAV header";
    case PIPE_REFUSED_BY_DECODER:
      return "the MPEG audio frame at byte " + at + " is of a kind this program does not decode";
    // These two share the general wording after the switch. Naming them instead of using a default
    // lets a compiler that checks enum switches point out a newly added refusal.
    case PIPE_REFUSED_UNREADABLE:
    case PIPE_ACCEPTED:
      break;
  }
  return "it cannot be read";
}

}  // namespace

// Uses problem.detail for a usage error alone; for the other kinds the system's reason, the
// refusal and its position do not appear, unlike in the POSIX line.
std::string FE_WindowsProblemText(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem) {
  switch (problem.kind) {
    case FE_PROBLEM_USAGE:
      return problem.detail;
    case FE_PROBLEM_NO_INPUT:
      return FE_NO_INPUT_TEXT;
    case FE_PROBLEM_OPEN:
      return FE_CouldNotOpenText(settings.inputName);
    case FE_PROBLEM_CREATE:
      return FE_CouldNotCreateText(settings.outputName);
    case FE_PROBLEM_CONVERSION:
      return FE_CONVERSION_FAILED_TEXT;
    case FE_PROBLEM_TOO_LONG:
      return Quoted("Too long for a WAV file ", settings.outputName);
    case FE_PROBLEM_WRITE:
      return FE_CouldNotWriteText(settings.outputName);
    case FE_PROBLEM_NOTHING_LEFT:
      return Quoted("No sound is left after trimming, so the input file was kept ",
                    settings.inputName);
    case FE_PROBLEM_DELETE:
      return Quoted("Could not delete ", settings.inputName);
    case FE_PROBLEM_KEPT_DAMAGED:
      return Quoted("Parts of the input file could not be converted, so it was kept ",
                    settings.inputName);
    case FE_PROBLEM_NOTHING_DECODED:
      return FE_CONVERSION_FAILED_TEXT;
    case FE_PROBLEM_NOT_WAV:
      return Quoted("Not a WAV file, so it was not replaced ", settings.outputName);
  }
  return std::string();
}

// The detail is inserted as it comes, without the replacement Shown makes in names, so it must
// itself be free of line breaks for the result to stay one line.
std::string FE_PosixProblemLine(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem) {
  const std::string input = Shown(settings.inputName, "standard input");
  const std::string output = Shown(settings.outputName, "standard output");
  std::string text;
  switch (problem.kind) {
    case FE_PROBLEM_USAGE:
      text = problem.detail;
      break;
    case FE_PROBLEM_NO_INPUT:
      text = "no input file name (sarvelin --help shows the usage)";
      break;
    case FE_PROBLEM_OPEN:
      text = WithReason(settings.inputName == "-" ? "cannot read standard input"
                                                  : "cannot open " + input,
                        problem.detail);
      break;
    case FE_PROBLEM_CREATE:
      text = WithReason("cannot create " + output, problem.detail);
      break;
    case FE_PROBLEM_CONVERSION:
      text = "cannot convert " + input + ": " + RefusalText(problem);
      break;
    case FE_PROBLEM_TOO_LONG:
      text = "cannot convert " + input + ": the sound is too long for a WAV file (4 GiB at most)";
      break;
    case FE_PROBLEM_WRITE:
      text = WithReason("cannot write " + output, problem.detail);
      break;
    case FE_PROBLEM_NOTHING_LEFT:
      text = output + " holds no sound after the trims, so " + input + " was not deleted";
      break;
    case FE_PROBLEM_DELETE:
      text = WithReason("cannot delete " + input, problem.detail);
      break;
    case FE_PROBLEM_KEPT_DAMAGED:
      text = input + " was not deleted: parts of it could not be converted";
      break;
    case FE_PROBLEM_NOTHING_DECODED:
      text = "cannot convert " + input + ": none of its MPEG audio frames could be decoded";
      break;
    case FE_PROBLEM_NOT_WAV:
      text = output + " exists and is not a WAV file: not replaced";
      break;
  }
  return "sarvelin: " + text + "\n";
}

namespace {

// Only exactly 1 takes the singular: 0 gives "0 bytes", 1 gives "1 byte".
std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Seconds(double seconds) {
  char text[32];
  // The size limit makes an overlong number come out cut short instead of running past the 32
  // characters.
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// Layer numbers run opposite to the names: 1 is Layer III and 3 is Layer I, so version 1 with
// layer 1 at 44100 reads "MPEG-1 Layer III, 44100 Hz". The remainder and the mask keep unexpected
// non-negative values inside the tables; layer 0 gives an empty name.
std::string KindText(const TMPG_KIND& kind) {
  static const char* const versions[] = {"MPEG-2", "MPEG-1", "MPEG 2.5"};
  static const char* const layers[] = {"", "Layer III", "Layer II", "Layer I"};
  return std::string(versions[kind.version % 3]) + " " + layers[kind.layer & 3] + ", " +
         std::to_string(MPG_KindRate(kind)) + " Hz";
}

// Returns a phrase without file name or newline; FE_PosixRegionLines adds both.
std::string RegionText(const TPIPE_REGION& r) {
  const std::string at = std::to_string(r.at);
  switch (r.kind) {
    case PIPE_REGION_LEADING:
      return Count(r.bytes, "byte", "bytes") + " before the first frame passed over";
    case PIPE_REGION_DAMAGED: {
      std::string text = Count(r.bytes, "damaged byte", "damaged bytes") + " passed over " +
                         (r.toEnd ? "from byte " + at + " to the end" : "at byte " + at);
      // A region with no sound estimate (0) leaves the bracket out. A tiny positive one still
      // prints, so 0.004 shows as "0.00 s".
      if (r.seconds > 0) text += " (up to " + Seconds(r.seconds) + " of sound)";
      return text;
    }
    case PIPE_REGION_PADDING:
      return Count(r.bytes, "byte", "bytes") + " of tags or zero padding passed over at byte " + at;
    case PIPE_REGION_OTHER_KIND:
      // The second position is the first byte after the region: 500 bytes from byte 1000 read
      // "from byte 1000 to byte 1500".
      return "from byte " + at + " to " +
             (r.toEnd ? std::string("the end") : "byte " + std::to_string(r.at + r.bytes)) +
             ": frames of another kind (" + KindText(r.other) + "), not converted";
    // Here r.bytes counts the bytes the frame lacks, not bytes passed over as in the other kinds.
    case PIPE_REGION_CUT_FRAME:
      return "a frame cut short at byte " + at + " (" + Count(r.bytes, "byte", "bytes") +
             " missing), decoded up to the cut";
  }
  return std::string();
}

}  // namespace

// One line for each region held in the list, then one for those that were counted but not listed;
// an outcome without regions gives an empty string.
std::string FE_PosixRegionLines(const TFE_SETTINGS& settings, const TPIPE_OUTCOME& outcome) {
  const std::string prefix = "sarvelin: " + Shown(settings.inputName, "standard input") + ": ";
  std::string lines;
  for (const TPIPE_REGION& r : outcome.regions) lines += prefix + RegionText(r) + "\n";
  // The comparison also keeps the unsigned subtraction from wrapping. With 40 regions counted and
  // 32 listed, the last line says "and 8 more regions passed over".
  if (outcome.regionCount > outcome.regions.size()) {
    const uint32_t rest = outcome.regionCount - static_cast<uint32_t>(outcome.regions.size());
    lines += prefix + "and " + Count(rest, "more region", "more regions") + " passed over\n";
  }
  return lines;
}

// The region count alone decides whether there is a report: trailing tag bytes without a region
// give an empty string. The final line carries no newline.
std::string FE_PassedOverTotals(const TPIPE_OUTCOME& o) {
  if (o.regionCount == 0) return std::string();
  std::string text = "Frames decoded : " + std::to_string(o.framesDecoded) + "\n";
  text += "Bytes before the first frame passed over : " + std::to_string(o.leadingBytes) + "\n";
  text += "Damaged regions passed over : " + std::to_string(o.damagedRegions) + " (" +
          Count(o.damagedBytes, "byte", "bytes") + ")\n";
  text += "Frames of another kind not converted : " + std::to_string(o.otherKindFrames) + "\n";
  // Widening the first operand makes the whole addition 64-bit, so two large counts cannot wrap
  // when summed.
  text += "Tags and zero padding passed over : " +
          Count(static_cast<uint64_t>(o.paddingBytes) + o.trailingTagBytes, "byte", "bytes");
  return text;
}


// Builds two or three lines: the info frame, then either the absence of a delay record or the
// recorded delays followed by the cuts. Both forms leave the last line without a newline.
std::string FE_GaplessReport(const TPIPE_OUTCOME& outcome) {
  const TGAP_OUTCOME& g = outcome.gapless;
  std::string text;
  if (g.infoFrame)
    text = "Gapless : the first frame is an info frame (" + std::string(g.infoTag) +
           " tag) without sound: not decoded";
  else
    text = "Gapless : no info frame";
  // Added before the newline, so the remark extends the info-frame line instead of starting its
  // own.
  if (g.tagDamaged) text += "; the encoder's tag in it fails its check and was not used";
  text += "\n";
  // Without a record the delay and cut figures are not reported, so the function ends before
  // reading them.
  if (g.source == GAP_NO_RECORD)
    return text + "Gapless : no encoder delay is recorded, so no other samples were cut";
  text += "Gapless : encoder delay " + std::to_string(g.encoderDelay) + " and padding " +
          std::to_string(g.encoderPadding) + " samples recorded in " +
          (g.source == GAP_ENCODER_TAG ? "the encoder's tag" : "an iTunSMPB comment") +
          ", decoder delay " + std::to_string(g.decoderDelay) + "\n";
  text += "Gapless : " + Count(g.startCut, "sample", "samples") + " cut from the start, ";
  // endCut counts as cut only when the stream ended as its record says. Otherwise the same number
  // is reported as kept: 576 gives "its last 576 samples were kept". A zero takes the first form
  // either way, since nothing was due to be cut.
  if (g.endedAsRecorded || g.endCut == 0)
    return text + Count(g.endCut, "sample", "samples") + " from the end";
  return text + "none from the end: the stream does not end where its record says, so its last " +
         Count(g.endCut, "sample", "samples") + " were kept";
}
