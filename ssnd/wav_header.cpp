// The 44-byte PCM WAV header, written and read.

#include "ssnd/wav_header.h"

#include <cstring>

namespace {

// Numbers are moved byte by byte with shifts, so the header is little-endian on every host and its
// fields need no alignment. WAV_FillHeader clears the whole header, sizes included, so
// WAV_SetDataSize has to come after it and may be repeated as the data grows. The readers check no
// markers.
void Put16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get16(const uint8_t* at) { return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8; }

uint32_t Get32(const uint8_t* at) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more would otherwise reach
  // the sign bit of int.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

void WAV_FillHeader(uint8_t* h, int32_t channels, int32_t sampleRate, int32_t bitsPerSample) {
  std::memset(h, 0, WAV_HEADER_BYTES);
  // Bytes per sample frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
  const int32_t blockAlign = channels * (bitsPerSample / 8);
  std::memcpy(h + 0, "RIFF", 4);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  Put32(h + 16, 16);  // the size of the format chunk
  Put16(h + 20, 1);   // PCM
  Put16(h + 22, channels);
  Put32(h + 24, static_cast<uint32_t>(sampleRate));
  Put32(h + WAV_BYTE_RATE_AT, static_cast<uint32_t>(blockAlign * sampleRate));
  Put16(h + WAV_BLOCK_ALIGN_AT, blockAlign);
  Put16(h + 34, bitsPerSample);
  std::memcpy(h + 36, "data", 4);
}

void WAV_SetDataSize(uint8_t* header, uint32_t dataBytes) {
  Put32(header + WAV_DATA_SIZE_AT, dataBytes);
  // 1000 data bytes give 1036; at WAV_MAX_DATA_BYTES the sum is 0xFFFFFFF7, still without
  // wrapping.
  Put32(header + WAV_RIFF_SIZE_AT, dataBytes + WAV_RIFF_SIZE_OVER_DATA);
}

uint32_t WAV_DataSize(const uint8_t* header) { return Get32(header + WAV_DATA_SIZE_AT); }

uint32_t WAV_ByteRate(const uint8_t* header) { return Get32(header + WAV_BYTE_RATE_AT); }

uint32_t WAV_BlockAlign(const uint8_t* header) { return Get16(header + WAV_BLOCK_ALIGN_AT); }
