// Where the WAV file goes: a new file that takes the output's name only once it is complete, or
// a stream (a pipe, a device, standard output) written once from its start; and standard input
// as an input file.
#pragma once

#include <string>

#include "file/vyrfile.h"
#include "platform/platform.h"

struct TFE_OUTPUT {
  PLAT_OUTPUT target;
  VyrFile* file = nullptr;  // reads, writes and seeks target.file; null while there is no output
  VyrFile* wav = nullptr;   // what the conversion writes into: file, less the trims
};

// Prepares the output of that name, or standard output for "-" when standardStreams is set,
// for a WAV file written as it is decoded with startMs and endMs cut from its ends. An existing
// file stays as it was. False when that cannot be done (PLAT_LastError tells why).
bool FE_OpenOutput(const std::string& name, bool standardStreams, float startMs, float endMs,
                   TFE_OUTPUT* output);

// Ends the WAV file once the conversion is over: cuts what the end trim takes off its end.
// *kept receives the PCM bytes it holds. False when the conversion left no final header or the
// file cannot be cut (PLAT_LastError tells why).
bool FE_FinishOutput(TFE_OUTPUT* output, uint32_t* kept);

// Closes the output and puts a new file in place of the old one. False when a step failed
// (PLAT_LastError tells why): the old file then stays as it was. The output is empty
// afterwards either way.
bool FE_CommitOutput(TFE_OUTPUT* output);

// Closes the output and removes a new file: nothing of the run stays behind. An empty output is
// ignored.
void FE_AbandonOutput(TFE_OUTPUT* output);

// All of standard input, read to its end into a scratch file (so that it can seek, in memory
// that does not grow with it); null when it cannot be read or held (PLAT_LastError tells why
// when the system said; 0 when it passes 4 GiB). The caller releases it.
VyrFile* FE_ReadStandardInput();

// The same for a named input that is no regular file (a FIFO, a device): opened for reading,
// which waits for a FIFO's writer, and read to its end. Null as above, and when it cannot be
// opened.
VyrFile* FE_ReadWholeInput(const std::string& name);
