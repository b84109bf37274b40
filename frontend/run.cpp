#include "frontend/run.h"

#include <cstring>
#include <new>

#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "frontend/cmdline.h"
#include "frontend/messages.h"
#include "frontend/output.h"
#include "frontend/trim.h"
#include "platform/platform.h"
#include "ssnd/converter.h"
#include "ssnd/pipeline.h"
#include "ssnd/ssnd.h"

namespace {

// The three objects the front end owns; each null (or empty) until it is made.
struct TFE_OBJECTS {
  VyrFileSystem* fileSystem = nullptr;
  VyrFile* input = nullptr;
  TFE_OUTPUT output;       // a new file until it is complete, or a stream
};

// How a run tells the user and names its files: the Windows program's message boxes, or the
// POSIX program's standard error. Chosen once, by the entry point.
struct TFE_DIALECT {
  void (*inform)(const TFE_SETTINGS& settings, const std::string& text);
  void (*complain)(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem);
  // What a conversion passed over: said on the POSIX program's standard error; the Windows
  // program keeps its messages.
  void (*passedOver)(const TFE_SETTINGS& settings, const TPIPE_OUTCOME& outcome);
  const char* separators;  // what ends a folder part of a name
  bool standardStreams;    // "-" names standard input or output
  int notWavExit;          // the exit code when the output is an existing file that is no WAV file
};

void WindowsComplain(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem) {
  FE_Complain(settings, FE_WindowsProblemText(settings, problem));
}

// Verbose reports go to standard error, so that standard output carries only data.
void PosixInform(const TFE_SETTINGS& settings, const std::string& text) {
  if (settings.verbose) PLAT_WriteStandard(2, (text + "\n").c_str());
}

// Errors are shown whether or not verbose is on.
void PosixComplain(const TFE_SETTINGS& settings, const TFE_PROBLEM& problem) {
  PLAT_WriteStandard(2, FE_PosixProblemLine(settings, problem).c_str());
}

void WindowsPassedOver(const TFE_SETTINGS&, const TPIPE_OUTCOME&) {}

// One line for each region, whether or not verbose is on; the totals only when it is.
void PosixPassedOver(const TFE_SETTINGS& settings, const TPIPE_OUTCOME& outcome) {
  const std::string lines = FE_PosixRegionLines(settings, outcome);
  if (!lines.empty()) PLAT_WriteStandard(2, lines.c_str());
  const std::string totals = FE_PassedOverTotals(outcome);
  if (!totals.empty()) PosixInform(settings, totals);
}

const TFE_DIALECT windowsDialect = {FE_Inform, WindowsComplain, WindowsPassedOver,
                                    FE_WINDOWS_SEPARATORS, false, -1};
const TFE_DIALECT posixDialect = {PosixInform, PosixComplain, PosixPassedOver,
                                  FE_POSIX_SEPARATORS, true, 1};

TFE_SETTINGS settings;
TFE_OBJECTS objects;

// Releases what was made, in the order input, output, file-system object (last,
// since it made the disk files), skipping what was not made; a later call finds nothing left. An
// output that was not put in place is removed: whatever the output name held stays as it was.
void Cleanup() {
  if (objects.input != nullptr) objects.input->Release();
  FE_AbandonOutput(&objects.output);
  if (objects.fileSystem != nullptr) objects.fileSystem->Destroy();
  objects.input = nullptr;
  objects.fileSystem = nullptr;
}

int Leave(int exitCode) {
  Cleanup();
  return exitCode;
}

TFE_PROBLEM Problem(FE_ProblemKind kind, const std::string& detail = std::string()) {
  TFE_PROBLEM problem;
  problem.kind = kind;
  problem.detail = detail;
  return problem;
}

// The system's reason for the last failure of the platform layer, if it gave one.
std::string SystemReason() {
  const int code = PLAT_LastError();
  return code != 0 ? PLAT_ErrorText(code) : std::string();
}

// Starts a run from the initial settings (also when the process runs more than one) and makes
// the file-system object, which comes before the command line is read.
void Begin() {
  settings = TFE_SETTINGS();
  Cleanup();
  objects.fileSystem = new (std::nothrow) VyrFileSystem();
}

bool OpenInput(const TFE_DIALECT& dialect) {
  if (dialect.standardStreams && settings.inputName == "-") {
    objects.input = FE_ReadStandardInput();
  } else if (PLAT_IsFile(settings.inputName.c_str()) &&
             !PLAT_RegularFileHead(settings.inputName.c_str(), nullptr, 0, nullptr)) {
    // A FIFO or a device has no size and cannot seek: it is read to its end first, as
    // standard input is (a FIFO's open waits for its writer).
    PLAT_ClearLastError();
    objects.input = FE_ReadWholeInput(settings.inputName);
  } else {
    PLAT_ClearLastError();
    if (objects.fileSystem != nullptr)
      objects.input = objects.fileSystem->Open(settings.inputName.c_str());
  }
  return objects.input != nullptr;
}

std::string CreateReason() {
  if (PLAT_LastError() == PLAT_ERROR_BEING_READ &&
      PLAT_SameFile(settings.inputName.c_str(), settings.outputName.c_str()))
    return "it is the input file";
  return SystemReason();
}

// A regular, non-empty file whose first 12 bytes are not "RIFF", a size and "WAVE".
bool ExistsAndIsNoWavFile(const std::string& name) {
  uint8_t head[12] = {};
  uint32_t got = 0;
  if (!PLAT_RegularFileHead(name.c_str(), head, sizeof head, &got) || got == 0) return false;
  return got < sizeof head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0;
}

// The run once the command line has been read into settings.
int Convert(const TFE_DIALECT& dialect) {
  if (settings.inputName.empty()) {
    dialect.complain(settings, Problem(FE_PROBLEM_NO_INPUT));
    return Leave(1);
  }
  const bool fromStandardInput = dialect.standardStreams && settings.inputName == "-";
  if (fromStandardInput && settings.outputName.empty()) {
    dialect.complain(settings, Problem(FE_PROBLEM_USAGE,
                                       "standard input (\"-\") needs an output file name"));
    return Leave(1);
  }
  if (fromStandardInput && settings.deleteInput) {
    dialect.complain(settings,
                     Problem(FE_PROBLEM_USAGE, "-delete cannot delete standard input (\"-\")"));
    return Leave(1);
  }
  if (settings.outputName.empty())
    settings.outputName = FE_DefaultOutputName(settings.inputName, dialect.separators);

  // An existing file that holds something other than a WAV file (another MP3 named as the
  // output, say) is not the user's to lose: it is never replaced.
  // (The input itself named as the output is refused as such when the output is created.)
  if (!(dialect.standardStreams && settings.outputName == "-") &&
      ExistsAndIsNoWavFile(settings.outputName) &&
      !PLAT_SameFile(settings.inputName.c_str(), settings.outputName.c_str())) {
    dialect.complain(settings, Problem(FE_PROBLEM_NOT_WAV));
    return Leave(dialect.notWavExit);
  }

  if (!OpenInput(dialect)) {
    const std::string reason = SystemReason();
    dialect.complain(settings, Problem(FE_PROBLEM_OPEN,
                                       reason.empty() && fromStandardInput
                                           ? "larger than 4 GiB"
                                           : reason));
    return Leave(-1);
  }

  // Refused for the input file itself, under any name, while it is open for reading. Whatever
  // the output name holds stays as it is until the new file is complete.
  PLAT_ClearLastError();
  if (!FE_OpenOutput(settings.outputName, dialect.standardStreams, settings.startTrimMs,
                     settings.endTrimMs, &objects.output)) {
    dialect.complain(settings, Problem(FE_PROBLEM_CREATE, CreateReason()));
    return Leave(-1);
  }

  dialect.inform(settings, FE_ParameterReport(settings));

  // The WAV file is written as it is decoded, the trims cut on the way.
  PLAT_ClearLastError();
  const int flags = settings.gapless ? SSND_FLAG_GAPLESS : 0;
  if (!ConvertFile(objects.input, objects.output.wav, flags)) {
    TFE_PROBLEM problem = Problem(FE_PROBLEM_CONVERSION);
    const TPIPE_OUTCOME outcome = PIPE_LastOutcome();
    if (outcome.refusal == PIPE_REFUSED_OUTPUT) {
      // The output could not take even the WAV header.
      dialect.complain(settings, Problem(FE_PROBLEM_WRITE, SystemReason()));
      return Leave(-1);
    }
    problem.refusal = outcome.refusal;
    problem.at = outcome.at;
    dialect.complain(settings, problem);
    return Leave(-1);
  }
  // Sound the output could not take whole, or that would pass the 32-bit sizes of the WAV
  // format, ends the stream early; keeping it would pass a cut-off file for a complete one.
  const TPIPE_OUTCOME outcome = PIPE_LastOutcome();
  dialect.passedOver(settings, outcome);
  if (settings.gapless) dialect.inform(settings, FE_GaplessReport(outcome));
  // A stream that was found but of which nothing could be decoded is no conversion.
  if (outcome.framesDecoded == 0 && outcome.Lossy()) {
    dialect.complain(settings, Problem(FE_PROBLEM_NOTHING_DECODED));
    return Leave(-1);
  }
  if (outcome.tooLong) {
    dialect.complain(settings, Problem(FE_PROBLEM_TOO_LONG));
    return Leave(-1);
  }
  if (outcome.fellShort) {
    dialect.complain(settings, Problem(FE_PROBLEM_WRITE, SystemReason()));
    return Leave(-1);
  }

  uint32_t kept = 0;
  if (!FE_FinishOutput(&objects.output, &kept) || !FE_CommitOutput(&objects.output)) {
    dialect.complain(settings, Problem(FE_PROBLEM_WRITE, SystemReason()));
    return Leave(-1);
  }

  dialect.inform(settings, FE_CONVERSION_FINE_TEXT);
  Cleanup();

  // The input goes only once it is closed and the output holds sound: a trim longer than the
  // sound leaves a WAV file without samples, and the input is then all the user has. So it is
  // when parts of it (anything but tags and zero padding) could not be converted.
  if (settings.deleteInput && !settings.inputName.empty() && !fromStandardInput) {
    if (outcome.Lossy()) {
      dialect.complain(settings, Problem(FE_PROBLEM_KEPT_DAMAGED));
    } else if (kept == 0) {
      dialect.complain(settings, Problem(FE_PROBLEM_NOTHING_LEFT));
    } else if (!PLAT_DeleteFile(settings.inputName.c_str())) {
      // The conversion succeeded all the same.
      dialect.complain(settings, Problem(FE_PROBLEM_DELETE, SystemReason()));
    }
  }
  return 0;
}

}  // namespace

int FE_WindowsMain(const char* commandLine) {
  Begin();
  if (FE_ScanCommandLine(commandLine, &settings) == FE_SCAN_HELP) {
    FE_Inform(settings, FE_USAGE_TEXT);
    return Leave(1);
  }
  return Convert(windowsDialect);
}

int FE_PosixMain(int count, const char* const* arguments) {
  Begin();
  if (count <= 0) {
    PLAT_WriteStandard(2, FE_POSIX_USAGE_TEXT);
    return Leave(1);
  }
  std::string error;
  switch (FE_ParseArguments(count, arguments, &settings, &error)) {
    case FE_PARSE_HELP:
      PLAT_WriteStandard(1, FE_POSIX_USAGE_TEXT);
      return Leave(0);
    case FE_PARSE_VERSION:
      PLAT_WriteStandard(1, FE_VERSION_TEXT);
      return Leave(0);
    case FE_PARSE_ERROR:
      posixDialect.complain(settings, Problem(FE_PROBLEM_USAGE, error));
      return Leave(1);
    case FE_PARSE_RUN:
      break;
  }
  return Convert(posixDialect);
}
