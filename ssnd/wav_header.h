// The 44-byte header of a PCM WAV file: a RIFF/WAVE file with a 16-byte "fmt " chunk and a "data"
// chunk, every number little-endian. The one place that knows its layout.
#pragma once

#include <cstdint>

constexpr uint32_t WAV_HEADER_BYTES = 44;
// Where the numbers that change after the fill stand, and those that trimming reads.
constexpr uint32_t WAV_RIFF_SIZE_AT = 4;
constexpr uint32_t WAV_BYTE_RATE_AT = 28;
constexpr uint32_t WAV_BLOCK_ALIGN_AT = 32;
constexpr uint32_t WAV_DATA_SIZE_AT = 40;
// The RIFF size counts everything after its own field: the header's other 36 bytes and the data.
constexpr uint32_t WAV_RIFF_SIZE_OVER_DATA = WAV_HEADER_BYTES - WAV_RIFF_SIZE_AT - 4;
// The WAV format and the file layer count in 32 bits: PCM beyond this would make the RIFF size
// or the file size wrap around.
constexpr uint32_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFu - WAV_HEADER_BYTES;

// Writes all WAV_HEADER_BYTES bytes of `header` for PCM of `channels` channels of
// `bitsPerSample`-bit samples at `sampleRate` Hz, with both sizes 0 (WAV_SetDataSize sets them).
void WAV_FillHeader(uint8_t* header, int32_t channels, int32_t sampleRate, int32_t bitsPerSample);

// Sets the data size to dataBytes and the RIFF size to match; dataBytes is at most
// WAV_MAX_DATA_BYTES. Touches no other byte.
void WAV_SetDataSize(uint8_t* header, uint32_t dataBytes);

// The numbers a header holds, read from its bytes whatever they are.
uint32_t WAV_DataSize(const uint8_t* header);
uint32_t WAV_ByteRate(const uint8_t* header);
uint32_t WAV_BlockAlign(const uint8_t* header);
