// The POSIX entry point. The system hands the arguments over already split, so each one goes to
// the token handler whole, with the POSIX syntax: '/' begins a path, only '-' (or "--") an
// option. A result of -1 reaches a shell as 255.

#include "frontend/cmdline.h"
#include "frontend/winmain.h"

int main(int argc, char** argv) {
  // argv[0] is the program's own name; a start with no arguments at all has argc 0.
  if (argc < 2) return FE_Main(0, nullptr, FE_POSIX_SYNTAX);
  return FE_Main(argc - 1, argv + 1, FE_POSIX_SYNTAX);
}
