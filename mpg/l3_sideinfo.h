// Layer III side information, read through the main-data bit reader: the frame's own header
// bits, then the per-granule fields into the decoder's Layer III state.
#pragma once

#include <cstdint>

#include "mpg/l3_state.h"

// Each returns the length of the side information in bytes; the LSF reader fills granule slot
// `slot`, the MPEG-1 reader both.
int32_t L3_ReadSideInfoMpeg1(TMPG_L3STATE& s, TMPG_L3BITS& bits);
int32_t L3_ReadSideInfoLsf(TMPG_L3STATE& s, TMPG_L3BITS& bits, int32_t slot);
