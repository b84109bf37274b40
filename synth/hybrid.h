// Layer III hybrid filterbank: IMDCT, windowing and overlap of each subband's lines, frequency
// inversion, and the hand-over of 18 time slots to the Layer III output routine.
#pragma once

#include <cstdint>

#include "synth/synth.h"

struct TMPG_DECODER;

// A hybrid routine: one granule of slot g of the decoder's Layer III state through the
// filterbank (into the decoder's hybridOut) and the output routine into PCM at output.
typedef void (*SYN_HybridRoutine)(TMPG_DECODER* dec, uint8_t* output, int32_t g);

// By output mode t: FirstChannel, BothChannels, MixChannels, FirstChannel, SecondChannel.
extern const SYN_HybridRoutine hybridRoutines[5];
constexpr int32_t HYB_RoutineIndex(int32_t outputMode) { return outputMode; }

// Builds the transform and window lanes, once per process, safely from any thread.
void HYB_BuildTables();
// Clears hybridOut, at every Layer III set-up.
void HYB_Reset(TSYN_STATE* syn);

// The hybrid routines: one granule of slot g into PCM at output.
void HYB_FirstChannel(TMPG_DECODER* dec, uint8_t* output, int32_t g);
void HYB_SecondChannel(TMPG_DECODER* dec, uint8_t* output, int32_t g);
void HYB_BothChannels(TMPG_DECODER* dec, uint8_t* output, int32_t g);
void HYB_MixChannels(TMPG_DECODER* dec, uint8_t* output, int32_t g);

// One channel's transform, window and overlap-add; the first normalSubbands subbands of the long
// path take the normal window whatever blockType is. Columns of out up to subbands (the
// stream's subband count, at most 32) that carry neither lines nor overlap get 0. Returns the
// new overlap extent (a multiple of 18).
int32_t HYB_Transform(float* current, const float* previous, float* out, int32_t blockType,
                      int32_t normalSubbands, int32_t longLines, int32_t lines, int32_t prevLines,
                      int32_t subbands);
// Adds a second channel's windowed transform to out and to the first channel's overlap in first.
// Returns 18 * the number of subbands it transformed.
int32_t HYB_TransformAdd(float* second, float* first, float* out, int32_t blockType,
                         int32_t normalSubbands, int32_t longLines, int32_t lines);
void HYB_AddSpectra(float* destination, const float* source, int32_t count);
void HYB_InvertFrequencies(float* out, int32_t lines);
