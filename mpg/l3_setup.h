// Layer III set-up: the configuration of a stream's first header, and the frame decoder it chose.
#pragma once

#include <cstdint>

#include "mpg/header.h"

// Configures the Layer III decoder for the stream whose first header is header: 1, or 0 when
// that is no Layer III stream it decodes.
struct TMPG_DECODER;
int L3_Open(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength, int32_t shift,
            int32_t reserved, int32_t formatFlags, int32_t bandLimit);
// Decodes one frame with the frame decoder chosen at set-up.
uint64_t L3_DecodeFrame(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);
