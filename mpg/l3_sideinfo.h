// Layer III side information, read through the main-data bit reader: the frame's own header
// bits, then the per-granule fields into l3State.
#pragma once

#include <cstdint>

// Each returns the length of the side information in bytes; the LSF reader fills granule slot
// `slot`, the MPEG-1 reader both.
int32_t L3_ReadSideInfoMpeg1();
int32_t L3_ReadSideInfoLsf(int32_t slot);
