// Layer III alias reduction of a granule's long part.
#pragma once

#include <cstdint>

// The butterflies across subband boundaries 1 .. boundaries (clamped to 0..31) of lines.
void L3_AliasReduce(float* lines, int32_t boundaries);
