// Cutting milliseconds from both ends of the decoded sound and writing the WAV file.
#pragma once

#include <cstdint>

#include "file/vyrfile.h"

// More bytes than any WAV image holds: what an amount beyond 32 bits of bytes becomes.
constexpr uint32_t FE_ALL_DATA = 0xFFFFFFFFu;

// The bytes of 44.1 kHz 16-bit stereo sound in ms milliseconds (176.4 bytes per millisecond in
// single precision, whatever the decoded format), truncated and then rounded down to a multiple
// of 4 so that a cut keeps whole stereo frames. A negative (or not-a-number) amount gives 0; one
// whose byte count passes 32 bits gives FE_ALL_DATA.
uint32_t FE_MillisecondsToBytes(float ms);

// Which PCM bytes stay: skip `start` bytes, keep `length` bytes.
struct TFE_TRIM {
  uint32_t start;
  uint32_t length;
};

// Cuts startBytes from the beginning and endBytes from the end of dataSize bytes. The start cut
// goes first: a start cut beyond the data takes all of it, and an end cut takes at most what the
// start cut left, so the kept length is never negative.
TFE_TRIM FE_PlanTrim(uint32_t dataSize, uint32_t startBytes, uint32_t endBytes);

// Writes the WAV image held in `image` (a 44-byte header, then the PCM its data size counts) to
// `output` without the trimmed bytes: first the header with the new data and RIFF sizes, then
// the kept PCM. True only when the image is whole and the output took every byte of both
// writes; the output may hold a part of the file otherwise.
bool FE_TrimAndWrite(VyrFile* image, VyrFile* output, float startMs, float endMs);
