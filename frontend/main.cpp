// The POSIX entry point: the system hands the arguments over already split, so they are joined
// back into the one command-line text that WinMain scans. A result of -1 reaches a shell as 255.

#include <string>

#include "frontend/cmdline.h"
#include "frontend/winmain.h"

int main(int argc, char** argv) {
  const std::string commandLine = argc > 1 ? FE_JoinArguments(argc - 1, argv + 1) : std::string();
  return WinMain(nullptr, nullptr, commandLine.c_str(), 0);
}
