// Layer III set-up: the configuration of a stream's first header, and the frame decoder it chose.
#pragma once

#include <cstdint>

#include "mpg/state.h"

// Configures the Layer III decoder for the stream of header; 0 (every frame then refused) when
// the header is no Layer III stream's.
int L3_Open(const TMPG_HEADER* header, int32_t frameLength, int32_t shift, int32_t reserved,
            int32_t formatFlags, int32_t bandLimit);
// Decodes one frame with the frame decoder chosen at set-up.
uint64_t L3_DecodeFrame(const uint8_t* input, uint8_t* output);
