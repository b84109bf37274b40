// Constant and computed tables of Layers I and II, and the sampling frequencies.
#pragma once

#include <cstdint>

// By [id][rateIndex] (row 0 low sampling frequencies, row 1 MPEG-1); the frame header's own
// tables are in mpg/header.h.
extern const int32_t sampleRates[2][4];      // Hz; 1 for the reserved index

// Built by MPG_BuildTables, once per process, by the first set-up of Layer I or II.
extern float dequantFactor[18];     // by quantisation class: 0, then 2 / levels
extern float scaleFactors[64];      // 2^(-i/3) * 65536: scale factor in 16-bit PCM units
extern int8_t group3[32][3];        // base-3 digits of the code, least significant first, - 1
extern int8_t group5[128][3];       // base-5 digits - 2
extern int16_t group9[1024][3];     // base-9 digits - 4
extern float layer1Factor[16];      // Layer I, by allocation a: 0, then 2 / (2^(a+1) - 1)

// Builds the tables above once per process: any thread may call it, at any time; the first call
// builds them, the others wait until they are there.
void MPG_BuildTables();
