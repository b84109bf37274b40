// Cutting milliseconds from both ends of the decoded sound and writing the WAV file.
#pragma once

#include <cstdint>

#include "file/vyrfile.h"

// More bytes than any WAV image holds: what an amount beyond 32 bits of bytes becomes.
constexpr uint32_t FE_ALL_DATA = 0xFFFFFFFFu;

// The bytes of ms milliseconds of sound at `byteRate` bytes a second: ms times byteRate / 1000
// (that factor rounded to single precision, so 176.4 for 44.1 kHz 16-bit stereo), truncated,
// then rounded down to whole sample frames of `blockAlign` bytes. A negative (or
// not-a-number) amount gives 0; one whose byte count passes 32 bits gives FE_ALL_DATA.
uint32_t FE_MillisecondsToBytes(float ms, uint32_t byteRate, uint32_t blockAlign);

// Which PCM bytes stay: skip `start` bytes, keep `length` bytes.
struct TFE_TRIM {
  uint32_t start;
  uint32_t length;
};

// Cuts startBytes from the beginning and endBytes from the end of dataSize bytes. The start cut
// goes first: a start cut beyond the data takes all of it, and an end cut takes at most what the
// start cut left, so the kept length is never negative.
TFE_TRIM FE_PlanTrim(uint32_t dataSize, uint32_t startBytes, uint32_t endBytes);

// The file the pipeline writes a WAV file into, cutting the trims on the way: the header and the
// PCM go on to `sink` (a file that can seek) as they come, less the first bytes that the start
// trim of `startMs` cuts; when the pipeline rewrites the header at the end, the header written
// carries the sizes of what both trims keep, at the byte rate and block align of the header
// itself. The bytes the end trim cuts are still in `sink` then: FE_TrimmedSizes says where the
// WAV file ends. Every byte the pipeline gives counts as taken, but for what `sink` refuses.
// Release it before `sink`, which stays the caller's.
VyrFile* FE_NewTrimmingFile(VyrFile* sink, float startMs, float endMs);

// The length of the finished WAV file in `sink` (44 + the PCM kept) and the PCM bytes kept,
// once the pipeline has rewritten the header; false when it has not (no header, or none
// completed since the PCM began).
bool FE_TrimmedSizes(VyrFile* trimming, uint32_t* fileBytes, uint32_t* kept);
