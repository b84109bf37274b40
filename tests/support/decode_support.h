// Runs the exported pipeline over bytes in memory, as another program would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DecodedWav {
  int prepare = -1;             // SSND_PrepareMPG's result
  std::vector<uint8_t> image;   // the whole output: 44-byte header, then PCM
  int polls = 0;                // SSND_PollMPG calls that returned 0
  uint32_t U32(size_t at) const;
  uint16_t U16(size_t at) const;
  uint32_t DataSize() const { return image.size() >= 44 ? U32(40) : 0; }
  // The PCM as 16-bit samples (for 16-bit output).
  std::vector<int16_t> Samples16() const;
};

DecodedWav DecodeWithPipeline(const std::vector<uint8_t>& stream, int flags = 0,
                              int bufferSize = 60000, int32_t start = 0);

// The image a conversion leaves is consistent: 44 + data size bytes, RIFF size = data size + 36,
// nothing at all when the preparation failed, otherwise whole sample frames of the width the flags ask
// for.
void ExpectConsistentImage(const DecodedWav& wav, int flags);

// Checks, with non-fatal expectations, that the image is one 44-byte PCM WAV header of this
// format followed by exactly the data its sizes announce.
void ExpectPcmWavHeader(const DecodedWav& wav, uint16_t channels, uint32_t rate, uint16_t bits);

// Reads a raw little-endian 16-bit file such as a conformance reference.
std::vector<int16_t> ReadPcm16(const std::vector<uint8_t>& bytes);
