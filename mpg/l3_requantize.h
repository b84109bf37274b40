// Layer III requantisation: quantised values to spectral lines, band by band.
#pragma once

#include <cstdint>

#include "mpg/l3_state.h"
#include "synth/polyphase.h"

// A second build of the requantiser's inner loop for x86 processors with AVX2, chosen at set-up.
#define L3_HAVE_AVX2 SYN_HAVE_AVX2

// Dequantises the channel's quantised values into all 576 lines (0 beyond the bands processed),
// reorders short bands, fills info and updates *lineCount.
void L3_Requantize(const TMPG_L3STATE& st, const int32_t* quantized, float* lines, int32_t* lineCount,
                   const TMPG_SCALEFAC* scalefac, const TMPG_GRANULE* granule,
                   TMPG_BANDINFO* info, int32_t mixedLongBands);

// Makes L3_Requantize run `path` (the same values on both); false (and nothing changed) when the
// processor cannot run it. Every Layer III set-up selects SYN_BestPath().
bool L3_SelectRequantizePath(SYN_Path path);
