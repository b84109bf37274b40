// Layer III frames: the frame decoders of MPEG-1 and of the low sampling frequencies (the bit
// reservoir and the granules of a frame), and the granule pipeline from main data to PCM.
#pragma once

#include <cstdint>

struct TMPG_DECODER;

uint64_t L3_DecodeFrameMpeg1(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);
uint64_t L3_DecodeFrameLsf(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);
// Granule slot `slot` of the current frame from its main data to PCM at output.
void L3_DecodeGranule(TMPG_DECODER* dec, uint8_t* output, int32_t slot);
