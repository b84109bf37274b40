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

// What FE_TrimAndWrite did.
enum FE_WriteResult {
  FE_WRITTEN = 0,      // the whole trimmed file was written
  FE_IMAGE_BROKEN,     // the image is not a whole WAV image: nothing was written
  FE_WRITE_FELL_SHORT  // the output took less than it was given
};

// Writes the WAV image held in `image` (a 44-byte header, then the PCM its data size counts) to
// `output` without the trimmed bytes, cut at the byte rate and block align of the image's own
// header: first the header with the new data and RIFF sizes, then the kept PCM, each in one
// write and from the start, so that the output need not be able to seek. *kept (when given)
// receives the PCM bytes kept. The output may hold a part of the file unless FE_WRITTEN.
FE_WriteResult FE_TrimAndWrite(VyrFile* image, VyrFile* output, float startMs, float endMs,
                               uint32_t* kept = nullptr);
