// Constant and computed tables of Layers I and II, and the sampling frequencies.
#pragma once

#include <cstdint>

// By [id][rateIndex] (row 0 low sampling frequencies, row 1 MPEG-1); the frame header's own
// tables are in mpg/header.h.
extern const int32_t sampleRates[2][4];      // Hz; 1 for the reserved index

// Built by MPG_BuildTables, once per process, before the first set-up of any layer.
extern float dequantFactor[18];     // by quantisation class: 0, then 2 / levels
extern float scaleFactors[64];      // 2^(-i/3) * 65536: scale factor in 16-bit PCM units
extern int8_t group3[32][3];        // base-3 digits of the code, least significant first, - 1
extern int8_t group5[128][3];       // base-5 digits - 2
extern int16_t group9[1024][3];     // base-9 digits - 4
extern bool mpgTablesMissing;       // true until MPG_BuildTables has run

// Built by MPG_BuildLayer1Factor the first time a Layer I stream is set up.
extern float layer1Factor[16];      // by allocation a: 0, then 2 / (2^(a+1) - 1)
extern bool layer1FactorMissing;

void MPG_BuildTables();
void MPG_BuildLayer1Factor();
