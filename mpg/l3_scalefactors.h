// Layer III scale factors of one granule and channel, read through the main-data bit reader.
#pragma once

#include <cstdint>

#include "mpg/l3_state.h"

// slot0 is the same channel's scale factors of granule slot 0, copied where scfsi says so.
void L3_ReadScalefactorsMpeg1(TMPG_L3BITS& b, TMPG_SCALEFAC* scalefac, const TMPG_GRANULE* granule,
                              int32_t scfsi, int32_t granuleIndex, const TMPG_SCALEFAC* slot0);
// Sets granule->preflag.
void L3_ReadScalefactorsLsf(TMPG_L3BITS& b, TMPG_SCALEFAC* scalefac, TMPG_GRANULE* granule,
                            int32_t intensityFlag, TMPG_ISINFO* isInfo);
