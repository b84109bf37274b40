// The Windows entry point of the GUI-subsystem program, which opens no window and no console.
//
// The system's start-up code calls WinMain(instance, previous instance, command line, show
// state) with the command-line text after the program's own name, the blanks after the name
// already skipped, and ends the process with its result (-1 reads as 0xFFFFFFFF). The compiler
// gives an entry point of that name C linkage, and on x86-64, with its one calling convention,
// the WinMain below is what the start-up code calls. It hands the text to the run both programs
// share (frontend/run.h).
//
// The 32-bit start-up code calls a __stdcall WinMain, named _WinMain@16 after its convention;
// WinMainStdcall is that one and hands the call on.

#include "frontend/run.h"

int WinMain(void* /*instance*/, void* /*previousInstance*/, const char* commandLine,
            int /*showState*/) {
  return FE_WindowsMain(commandLine);
}

#if defined(__i386__)
extern "C" int __stdcall WinMainStdcall(void* instance, void* previousInstance, char* commandLine,
                                        int showState) __asm__("_WinMain@16");

extern "C" int __stdcall WinMainStdcall(void* instance, void* previousInstance, char* commandLine,
                                        int showState) {
  return WinMain(instance, previousInstance, commandLine, showState);
}
#endif
