// The program's entry point as the system starts it, and the run of one conversion.
#pragma once

#include "frontend/cmdline.h"

// Reads only commandLine: the text after the program's own name (null reads as empty). Converts
// the named MPEG audio file into a WAV file, reporting through messages when verbose. Returns 0
// when the complete WAV file was written; 1 when a help option came (the usage text was shown)
// or no input name was found; -1 when the input cannot be opened, the output cannot be created,
// the conversion fails or the WAV file cannot be written completely. The input is deleted on
// request only after a return of 0.
int WinMain(void* instance, void* previousInstance, const char* commandLine, int showState);

// The same run for a system that hands the arguments over already split (without the program's
// own name): each argument is one token, read with the given syntax, and help shows the usage
// text of that syntax.
int FE_Main(int count, const char* const* arguments, const TFE_SYNTAX& syntax);
