// Polyphase synthesis and the PCM output routines, as the frame decoders use them.
#pragma once

#include <cstdint>

// Layers I and II: converts rows 0..rowCount-1 of 64 interleaved subband samples each
// (16-bit PCM units) into PCM at output. rowCount <= 0 writes nothing.
typedef void (*SYN_OutputRowsRoutine)(const float* rows, uint8_t* output, int32_t rowCount);

// Layer III: converts the 18 rows of 32 subband samples of one channel into that channel's
// samples (every second position for a two-channel routine, starting one sample later for
// channel 1). One-channel routines ignore channel.
typedef void (*SYN_OutputGranuleRoutine)(const float* rows, uint8_t* output, int32_t channel);

// Index: output mode t + 5 * shift + 15 * (8-bit ? 1 : 0).
extern const SYN_OutputRowsRoutine layer12OutputRoutines[30];
// Index: (output channels - 1) + 2 * shift + 6 * (8-bit ? 1 : 0).
extern const SYN_OutputGranuleRoutine layer3OutputRoutines[12];

// Clears the filterbank memory (and builds the transform coefficients the first time). Every
// decoder set-up calls it before the first frame.
void SYN_Reset();
