// Polyphase synthesis and the PCM output routines, as the frame decoders use them.
#pragma once

#include <cstdint>

// The filterbank memory of one conversion.
struct TSYN_STATE {
  // Ring c holds the 16 most recent matrixing results of one channel, N values each; the newest
  // starts at the channel's offset, the one before it N values later, and so on modulo 16N. Ring
  // 0 serves a one-channel output and the first of two channels, ring 1 the second channel. At
  // half and quarter rate only the first 256 or 128 values are used.
  alignas(64) float synthRing[2][512];
  // Offset 0 serves both rings for Layers I and II (both channels advance together) and ring 0
  // for Layer III; offset 1 serves ring 1 for Layer III. Always a multiple of N below 16N.
  int32_t synthOffset[2];
  // Layer III: 18 rows of 32 subband samples from the hybrid filterbank, value 32 * r + sb time
  // slot r of subband sb. Subbands at and above the transforms' subband count stay 0 after
  // HYB_Reset clears it.
  alignas(64) float hybridOut[18 * 32];
};

// Layers I and II: converts rows 0..rowCount-1 of 64 interleaved subband samples each
// (16-bit PCM units) into PCM at output. rowCount <= 0 writes nothing.
typedef void (*SYN_OutputRowsRoutine)(TSYN_STATE* syn, const float* rows, uint8_t* output,
                                      int32_t rowCount);

// Layer III: converts the 18 rows of 32 subband samples of one channel into that channel's
// samples (every second position for a two-channel routine, starting one sample later for
// channel 1). One-channel routines ignore channel.
typedef void (*SYN_OutputGranuleRoutine)(TSYN_STATE* syn, const float* rows, uint8_t* output,
                                         int32_t channel);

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

// Builds the transform coefficients and the window layouts and picks the fastest path, once per
// process: any thread may call it, at any time; the first call does the work.
void SYN_BuildTables();
// Clears the filterbank memory (building the tables first if no one has). Every decoder set-up
// calls it before the first frame.
void SYN_Reset(TSYN_STATE* syn);
