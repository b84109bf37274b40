// The run of one conversion that both programs share, from the command line each system hands
// over: the Windows program's text (its WinMain is in frontend/main_win32.cpp) or the POSIX
// program's words.
#pragma once

#include "frontend/cmdline.h"

// The run of the Windows program, which reads only commandLine: the text after the program's own
// name (null reads as empty). Converts the named MPEG audio file into a WAV file, reporting
// through messages when verbose. Returns 0 when the complete WAV file was written; 1 when a help
// option came (the usage text was shown) or no input name was found; -1 when the input cannot be
// opened, the output cannot be created, the conversion fails or the WAV file cannot be written
// completely. The WAV file replaces an existing output only once it is complete; on any failure
// that file stays as it was. The input is deleted on request only after a return of 0, and only
// when the WAV file holds sound.
int FE_WindowsMain(const char* commandLine);

// The run of the POSIX program, with its arguments (without the program's own name) read as
// whole words (FE_ParseArguments): 0 also after help and version, which go to standard output;
// 1 for a command-line error, and for no argument at all (the usage text goes to standard
// error); -1 as above. Every error is one line on standard error, verbose or not; the verbose
// reports go there too. "-" names standard input or output.
int FE_PosixMain(int count, const char* const* arguments);
