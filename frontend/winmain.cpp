#include "frontend/winmain.h"

#include <new>

#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "frontend/cmdline.h"
#include "frontend/messages.h"
#include "frontend/trim.h"
#include "platform/platform.h"
#include "ssnd/converter.h"
#include "ssnd/pipeline.h"

namespace {

// The four objects the front end owns; each null until it is made.
struct TFE_OBJECTS {
  VyrFileSystem* fileSystem = nullptr;
  VyrFile* input = nullptr;
  VyrFile* pcm = nullptr;  // the whole decoded WAV image, before trimming
  VyrFile* output = nullptr;
};

TFE_SETTINGS settings;
TFE_OBJECTS objects;

// Releases what was made, in the order input, PCM memory file, output, file-system object (last,
// since it made the disk files), skipping what was not made; a later call finds nothing left.
void Cleanup() {
  if (objects.input != nullptr) objects.input->Release();
  if (objects.pcm != nullptr) objects.pcm->Release();
  if (objects.output != nullptr) objects.output->Release();
  if (objects.fileSystem != nullptr) objects.fileSystem->Destroy();
  objects = TFE_OBJECTS();
}

// The one way out of a run. The input is deleted only after a complete WAV file was written,
// and only once it is closed.
int Leave(int exitCode) {
  Cleanup();
  if (exitCode == 0 && settings.deleteInput && !settings.inputName.empty())
    PLAT_DeleteFile(settings.inputName.c_str());
  return exitCode;
}

// Starts a run from the initial settings (also when the process runs more than one) and makes
// the file-system object, which comes before the command line is read.
void Begin() {
  settings = TFE_SETTINGS();
  objects = TFE_OBJECTS();
  objects.fileSystem = new (std::nothrow) VyrFileSystem();
}

// The run once the command line has been read into settings.
int Convert(FE_ScanResult scanned, const TFE_SYNTAX& syntax) {
  if (scanned == FE_SCAN_HELP) {
    FE_Inform(settings, FE_UsageText(syntax));
    return Leave(1);
  }
  if (settings.inputName.empty()) {
    FE_Complain(settings, FE_NO_INPUT_TEXT);
    return Leave(1);
  }
  if (settings.outputName.empty()) settings.outputName = FE_DefaultOutputName(settings.inputName);

  if (objects.fileSystem != nullptr)
    objects.input = objects.fileSystem->Open(settings.inputName.c_str());
  if (objects.input == nullptr) {
    FE_Complain(settings, FE_CouldNotOpenText(settings.inputName));
    return Leave(-1);
  }

  objects.pcm = new (std::nothrow) VyrMemoryFile(nullptr, 0, 0);
  if (objects.pcm == nullptr) {
    // Without a place for the decoded image the WAV file cannot be made.
    FE_Complain(settings, FE_CouldNotWriteText(settings.outputName));
    return Leave(-1);
  }

  // Refused for the input file itself, under any name, while it is open for reading.
  objects.output = objects.fileSystem->Create(settings.outputName.c_str());
  if (objects.output == nullptr) {
    FE_Complain(settings, FE_CouldNotCreateText(settings.outputName));
    return Leave(-1);
  }

  FE_Inform(settings, FE_ParameterReport(settings));

  if (!ConvertFile(objects.input, objects.pcm)) {
    FE_Complain(settings, FE_CONVERSION_FAILED_TEXT);
    return Leave(-1);
  }
  // An image the memory file could not take whole (or that would pass the 32-bit sizes of the
  // WAV format) ends the stream early; writing it would pass a cut-off file for a complete one.
  if (SSND_OutputFellShort() ||
      !FE_TrimAndWrite(objects.pcm, objects.output, settings.startTrimMs, settings.endTrimMs)) {
    FE_Complain(settings, FE_CouldNotWriteText(settings.outputName));
    return Leave(-1);
  }

  FE_Inform(settings, FE_CONVERSION_FINE_TEXT);
  return Leave(0);
}

}  // namespace

int WinMain(void* /*instance*/, void* /*previousInstance*/, const char* commandLine,
            int /*showState*/) {
  Begin();
  return Convert(FE_ScanCommandLine(commandLine, &settings), FE_WINDOWS_SYNTAX);
}

int FE_Main(int count, const char* const* arguments, const TFE_SYNTAX& syntax) {
  Begin();
  return Convert(FE_ScanArguments(count, arguments, syntax, &settings), syntax);
}
