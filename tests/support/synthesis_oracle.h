// The standard's synthesis subband filter computed straight from its definition, in double
// precision and rounded to nearest: an oracle for the decoded subband samples that does not
// depend on the fast filterbank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loads the window D[0..511] from the standard's table (one value a line, '#' comments).
bool LoadSynthesisWindow(const std::string& path);

// Clears the filter memory; `channels` is 1 (values 0..31 of a row) or 2 (interleaved).
void ResetDirectSynthesis(int channels);

// An output routine: appends the rows' PCM, interleaved, to directPcm.
void DirectSynthesisRows(const float* rows, uint8_t* output, int32_t rowCount);
extern std::vector<int16_t> directPcm;
