// Where the WAV file goes: a new file that takes the output's name only once it is complete, or
// a stream (a pipe, a device, standard output) written once from its start; and standard input
// as an input file.
#pragma once

#include <string>

#include "file/vyrfile.h"
#include "platform/platform.h"

struct TFE_OUTPUT {
  PLAT_OUTPUT target;
  VyrFile* file = nullptr;  // writes to target.file; null while there is no output
};

// Prepares the output of that name, or standard output for "-" when standardStreams is set. An
// existing file stays as it was. False when that cannot be done (PLAT_LastError tells why).
bool FE_OpenOutput(const std::string& name, bool standardStreams, TFE_OUTPUT* output);

// Closes the output and puts a new file in place of the old one. False when a step failed
// (PLAT_LastError tells why): the old file then stays as it was. The output is empty
// afterwards either way.
bool FE_CommitOutput(TFE_OUTPUT* output);

// Closes the output and removes a new file: nothing of the run stays behind. An empty output is
// ignored.
void FE_AbandonOutput(TFE_OUTPUT* output);

// All of standard input, read to its end, as a memory file; null when it cannot be read or
// held (PLAT_LastError tells why when the system said, and is 0 when memory ran out). The
// caller releases it.
VyrFile* FE_ReadStandardInput();
