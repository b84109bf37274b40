// Layer III requantisation internals shared by the table builder and the requantiser.
#pragma once

#include <cstdint>

// Magnitudes |x|^(4/3) of every value the Huffman codes can carry (at most 15 + 2^13 - 1);
// larger values take the direct power.
constexpr int32_t L3_POW43_SIZE = 8207;
extern float pow43Magnitude[L3_POW43_SIZE];
