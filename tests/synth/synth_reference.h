// What the synthesis tests need beside the oracle of support/synthesis_oracle.h: the windowing
// paths to run, the window D rebuilt from the converter's table, and the matrixing stage by
// stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/synthesis_oracle.h"
#include "synth/polyphase.h"

// The windowing paths this processor runs.
std::vector<SYN_Path> AvailablePaths();
const char* PathName(SYN_Path path);

// Selects a windowing path for one scope and restores the fastest one after it.
struct PathScope {
  explicit PathScope(SYN_Path path);
  ~PathScope();
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
};

// D rebuilt from synthWindow through its stated sign layout and the window's symmetry
// D[512 - i] = -D[i] (i not a multiple of 64).
std::vector<long double> RebuildWindowD();

// D from the data table when present, otherwise rebuilt from synthWindow.
std::vector<long double> WindowD();

// The matrixing as one slot, stage by stage in single precision: gather the n subband samples
// of `form` (n = 16 reads 15 of them), one butterfly stage per group size n, n/2, ..., 2 and one
// recombination per group size 4, 8, ..., n, each storing its results as float. The fast
// routines must give exactly these bits.
void RefMatrixStages(const float* input, int n, SYN_InputForm form, float* destination);
