// The POSIX entry point. The system hands the arguments over already split; each is one word
// of the POSIX command line. A result of -1 reaches a shell as 255.

#include "frontend/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  PLAT_PrepareProgram();
  // argv[0] is the program's own name; a start with no arguments at all has argc 0.
  if (argc < 2) return FE_PosixMain(0, nullptr);
  return FE_PosixMain(argc - 1, argv + 1);
}
