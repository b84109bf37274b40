// Constant and computed tables of the frame header and of Layers I and II.
#pragma once

#include <cstdint>

// Header tables, by [id][index] (row 0 low sampling frequencies, row 1 MPEG-1).
extern const int32_t layer1Bitrates[2][16];  // kbit/s
extern const int32_t layer2Bitrates[2][16];
extern const int32_t layer3Bitrates[2][16];
extern const int32_t rateBy50[2][4];         // Hz / 50; -999 for the reserved index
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
