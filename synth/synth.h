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

// Output modes, by what the output carries: 0 the one channel of a single-channel stream; from a
// two-channel stream 1 both channels interleaved, 2 their mean, 3 the first, 4 the second.

// The routines of every output mode, downsample shift (0..2) and sample width, each at the
// index its function gives.
extern const SYN_OutputRowsRoutine layer12OutputRoutines[30];
constexpr int32_t SYN_Layer12RoutineIndex(int32_t outputMode, int32_t shift, bool eightBit) {
  return outputMode + 5 * shift + (eightBit ? 15 : 0);
}
// By output channels (1 or 2), downsample shift and sample width.
extern const SYN_OutputGranuleRoutine layer3OutputRoutines[12];
constexpr int32_t SYN_Layer3RoutineIndex(int32_t channels, int32_t shift, bool eightBit) {
  return (channels - 1) + 2 * shift + (eightBit ? 6 : 0);
}

// Clears the filterbank memory (and builds the transform coefficients the first time). Every
// decoder set-up calls it before the first frame.
void SYN_Reset();
