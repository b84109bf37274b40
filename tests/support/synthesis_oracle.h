// The standard's synthesis subband filter and cosine transform computed straight from their
// definitions in extended precision: the 1024-value vector V, the window D read from the
// standard's data table, and the DCT by its cosine sum. An oracle for the fast filterbank and
// for decoded subband samples that shares nothing with the converter's routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSYN_STATE;

// Folder of the standard's data tables beside the project, or "" when it is absent.
std::string TablesDir();

// The standard's synthesis window D[0..511], read from the data table; empty when it cannot be
// read.
std::vector<long double> ReadWindowD();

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

// The filter as a decoder's output routine, for the decoded subband samples: each slot of each
// channel through RefSynthesisSlot with the window `d`, in the standard's own sign, rounded to
// nearest and clamped like the conformance references. `channels` is 1 (values 0..31 of a row)
// or 2 (interleaved); the filter memory starts cleared.
void ResetDirectSynthesis(int channels, const std::vector<long double>& d);
// An output routine: appends the rows' PCM, interleaved, to directPcm. The decoder's filterbank
// memory is left alone: the filter keeps its own.
void DirectSynthesisRows(TSYN_STATE* syn, const float* rows, uint8_t* output, int32_t rowCount);
extern std::vector<int16_t> directPcm;
