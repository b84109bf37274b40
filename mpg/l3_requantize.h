// Layer III requantisation internals shared by the table builder and the requantiser.
#pragma once

#include <cstdint>

#include "synth/polyphase.h"

// A second build of the requantiser's inner loop for x86 processors with AVX2, chosen at set-up.
#define L3_HAVE_AVX2 SYN_HAVE_AVX2

// Magnitudes |x|^(4/3) of every value the Huffman codes can carry (at most 15 + 2^13 - 1);
// larger values take the direct power.
constexpr int32_t L3_POW43_SIZE = 8207;
extern float pow43Magnitude[L3_POW43_SIZE];

// Makes L3_Requantize run `path` (the same values on both); false (and nothing changed) when the
// processor cannot run it. Every Layer III set-up selects SYN_BestPath().
bool L3_SelectRequantizePath(SYN_Path path);
