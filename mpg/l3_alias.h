// Layer III alias reduction of a granule's long part.
#pragma once

#include <cstdint>

#include "synth/polyphase.h"

// The butterflies across subband boundaries 1 .. boundaries (clamped to 0..31) of lines.
void L3_AliasReduce(float* lines, int32_t boundaries);

// Makes L3_AliasReduce run `path` (the same bits on both); false (and nothing changed) when the
// processor cannot run it. Every Layer III set-up selects SYN_BestPath().
bool L3_SelectAliasPath(SYN_Path path);
