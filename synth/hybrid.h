// Layer III hybrid filterbank: IMDCT, windowing and overlap of each subband's lines, frequency
// inversion, and the hand-over of 18 time slots to the Layer III output routine.
#pragma once

#include <cstdint>

// A hybrid routine: one granule of slot g through the filterbank and the output routine into PCM
// at output.
typedef void (*SYN_HybridRoutine)(uint8_t* output, int32_t g);

// 18 rows of 32 subband samples: value 32 * r + sb is time slot r of subband sb. Subbands at and
// above the transforms' subband count stay 0 after HYB_Reset clears it.
extern float hybridOut[18 * 32];

// By output mode t: FirstChannel, BothChannels, MixChannels, FirstChannel, SecondChannel.
extern const SYN_HybridRoutine hybridRoutines[5];
constexpr int32_t HYB_RoutineIndex(int32_t outputMode) { return outputMode; }

void HYB_BuildTables();
// Clears hybridOut, at every Layer III set-up.
void HYB_Reset();

// The hybrid routines: one granule of slot g into PCM at output.
void HYB_FirstChannel(uint8_t* output, int32_t g);
void HYB_SecondChannel(uint8_t* output, int32_t g);
void HYB_BothChannels(uint8_t* output, int32_t g);
void HYB_MixChannels(uint8_t* output, int32_t g);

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
