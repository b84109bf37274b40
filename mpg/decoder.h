// The decoder's entry points as the streaming layer sees them.
#pragma once

#include <cstdint>

#include "mpg/header.h"

// What the decoder writes.
struct TSSND_WAVEFMT {
  int32_t channels;         // 1 or 2
  int32_t samplesPerFrame;  // summed over the channels
  int32_t sampleRate;       // Hz, after the downsample shift
  int32_t bitsPerSample;    // 8 or 16
  int32_t frameLength;      // bytes without padding, as given to open
  int32_t reserved;         // 0
};

// The state of one decoder (mpg/decoder_state.h): every conversion has its own, which each entry
// point is given.
struct TMPG_DECODER;

// A decoder's three entry points.
struct TSSND_CODEC {
  int (*open)(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength, int32_t shift,
              int32_t reserved, int32_t formatFlags, int32_t bandLimit);
  void (*getFormat)(const TMPG_DECODER* dec, TSSND_WAVEFMT* format);
  uint64_t (*decode)(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);
};

// Decode result: input bytes consumed in the low 32 bits, PCM bytes produced in the high 32.
inline uint32_t MPG_Consumed(uint64_t result) { return static_cast<uint32_t>(result); }
inline uint32_t MPG_Produced(uint64_t result) { return static_cast<uint32_t>(result >> 32); }
inline uint64_t MPG_Result(uint32_t consumed, uint32_t produced) {
  return (static_cast<uint64_t>(produced) << 32) | consumed;
}

// Returns 1 when the decoder is ready for the stream, 0 when it refuses it.
int MPG_Open(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength, int32_t shift,
             int32_t reserved, int32_t formatFlags, int32_t bandLimit);
void MPG_GetFormat(const TMPG_DECODER* dec, TSSND_WAVEFMT* format);
uint64_t MPG_Decode(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);

// A decoder in its initial state (which refuses every frame until an open succeeds), or null when
// there is no memory for it; MPG_FreeDecoder releases it (null is passed over).
TMPG_DECODER* MPG_NewDecoder();
void MPG_FreeDecoder(TMPG_DECODER* dec);

extern const TSSND_CODEC mpgCodec;  // {MPG_Open, MPG_GetFormat, MPG_Decode}
