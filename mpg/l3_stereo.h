// Layer III stereo processing: mid/side and intensity stereo on the spectral lines of one granule
// slot.
#pragma once

#include <cstdint>

#include "mpg/l3_state.h"
#include "synth/polyphase.h"

// The first line of intensity coding of a right channel: the line after its last non-zero band.
int32_t L3_IntensityStart(const TMPG_L3STATE& st, const TMPG_BANDINFO* right);
// Channel 1's lines of the same slot lie 1152 values after left.
void L3_MidSide(float* left, int32_t count);
// info points at the slot's two band records (left, right).
void L3_IntensityMpeg1(const TMPG_L3STATE& st, float* left, const TMPG_SCALEFAC* rightScalefac,
                       const TMPG_BANDINFO* info, int32_t leftCount, int32_t msStereo);
void L3_IntensityLsf(const TMPG_L3STATE& st, float* left, const TMPG_SCALEFAC* rightScalefac, const TMPG_BANDINFO* info,
                     const TMPG_ISINFO* isInfo, int32_t leftCount, int32_t msStereo);

// Makes L3_MidSide run `path` (the same bits on both); false (and nothing changed) when the
// processor cannot run it. Every Layer III set-up selects SYN_BestPath().
bool L3_SelectStereoPath(SYN_Path path);
