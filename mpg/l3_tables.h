// The computed tables of Layer III requantisation, stereo processing and alias reduction, and
// the pre-emphasis table, with their builder.
#pragma once

#include <cstdint>

extern float gainTable[262];
extern float scalefacTable[2][4][32];
extern float subblockGainTable[8];
extern float aliasCoefficients[8][2];         // (cs, ca)
extern float intensityRatiosMpeg1[2][8][2];   // [msStereo][position] (kl, kr)
extern float intensityRatiosLsf[2][2][63][2]; // [intensity_scale][msStereo][i] (kl, kr)
extern const int32_t pretab[2][22];

// Magnitudes |x|^(4/3) of every value the Huffman codes can carry (at most 15 + 2^13 - 1);
// larger values take the direct power.
constexpr int32_t L3_POW43_SIZE = 8207;
extern float pow43Magnitude[L3_POW43_SIZE];

// Builds the tables above, then selects the requantiser's fastest path (SYN_BestPath()), once per
// process: none of it depends on a stream. Any thread may call it; the first call does the work.
void L3_BuildTables();
