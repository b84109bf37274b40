// The output configuration that every layer's set-up fixes the same way: what the output carries
// from the stream's channels, and its format.
#pragma once

#include <cstdint>

#include "mpg/header.h"
#include "mpg/state.h"

// The output mode (synth/synth.h) of the stream whose first header is header, under the open's
// channel choice; the routine tables of synthesis are indexed by it.
inline int32_t MPG_OutputMode(const TMPG_HEADER* header, const TMPG_OPENARGS& args) {
  return header->mode == 3 ? 0 : args.channelChoice + 1;
}

inline int32_t MPG_OutputChannels(int32_t outputMode) { return outputMode == 1 ? 2 : 1; }

// Fills s.frameBytes and s.format for frames of samplesPerChannel samples per
// channel at sampleRate Hz (both before the downsample shift) and returns the output mode.
int32_t MPG_ConfigureOutput(TMPG_STATE& s, const TMPG_HEADER* header, const TMPG_OPENARGS& args,
                            int32_t frameLength, int32_t samplesPerChannel, int32_t sampleRate);
