// Slow references for the synthesis tests, written from the standard's direct formulation rather
// than from the fast routines: the DCT by its cosine sum and the synthesis by the 1024-value
// vector and the window D.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Folder of the standard's data tables beside the project, or "" when it is absent.
std::string TablesDir();

// The standard's synthesis window D[0..511], read from the data table; empty when it cannot be
// read.
std::vector<long double> ReadWindowD();

// D rebuilt from synthWindow through its stated sign layout and the window's symmetry
// D[512 - i] = -D[i] (i not a multiple of 64).
std::vector<long double> RebuildWindowD();

// D from the data table when present, otherwise rebuilt from synthWindow.
std::vector<long double> WindowD();

// X[m] = sum_{k < used} s[k] cos(m (2k + 1) pi / 2n), m = 0..n-1.
std::vector<long double> DirectDct(const std::vector<long double>& s, int n, int used);

// One channel of the standard's synthesis filterbank.
struct RefSynthesis {
  std::vector<long double> v = std::vector<long double>(1024, 0.0L);
};

// One slot: shifts V by 64, sets V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) s[k] for i = 0..63,
// windows the 512 selected values with D and returns the 32 reconstructed samples with their
// sign inverted (the converter's output sign), in 16-bit units and not yet converted.
std::vector<long double> RefSynthesisSlot(RefSynthesis& state, const std::vector<long double>& s,
                                          const std::vector<long double>& d);

// Truncation toward zero and clamping to the 16-bit range, in extended precision.
int32_t RefPcm16(long double sum);
// The 8-bit form of a 16-bit sample: the top byte, offset to 128 for silence.
int32_t RefPcm8(int32_t pcm16);

// The matrixing as one slot, stage by stage in single precision: gather the n subband samples
// of `form` (n = 16 reads 15 of them), one butterfly stage per group size n, n/2, ..., 2 and one
// recombination per group size 4, 8, ..., n, each storing its results as float. The fast
// routines must give exactly these bits.
void RefMatrixStages(const float* input, int n, SYN_InputForm form, float* destination);
