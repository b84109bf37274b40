// Layer III: the side-information records, the decoder's Layer III state and the bit reader of
// its main data, as every stage of the granule pipeline sees them.
#pragma once

#include <cstdint>

#include "mpg/state.h"
#include "synth/hybrid.h"
#include "synth/synth.h"

// Side information of one granule and channel, in the order of the bitstream.
struct TMPG_GRANULE {
  int32_t part2_3_length;         // bits of scale factors and Huffman data
  int32_t big_values;             // pairs in the big-value region
  int32_t global_gain;            // as read, plus gainOffset, minus 2 under mid/side stereo
  int32_t scalefac_compress;      // 4 bits (MPEG-1) or 9 bits (LSF)
  int32_t window_switching_flag;
  int32_t block_type;             // 0 normal, 1 start, 2 short, 3 stop
  int32_t mixed_block_flag;
  int32_t table_select[3];
  int32_t subblock_gain[3];
  int32_t region0_count;
  int32_t region1_count;
  int32_t preflag;
  int32_t scalefac_scale;
  int32_t count1table_select;
};

// Scale factors of one granule slot and channel: 23 long-block values (21 and 22 never
// transmitted, always 0), then three windows of 13 short-block values (12 never transmitted).
struct TMPG_SCALEFAC {
  int32_t l[23];
  int32_t s[3][13];
};

// Intensity information of an LSF frame's right channel (written by the intensity variant of the
// LSF scale-factor reader only).
struct TMPG_ISINFO {
  int32_t bandCount[3];  // bands of slen groups 0, 1, 2 of the chosen partition row and column
  int32_t slen[3];
  int32_t intensity_scale;
};

// Per-band results of requantising one granule and channel.
struct TMPG_BANDINFO {
  int32_t isShort;        // 1 for block_type 2 (short or mixed)
  int32_t maxSfb;         // last band with a non-zero value; -1 when there is none (long), see
                          // lastSfb for short blocks
  int32_t blockType;
  int32_t firstShortSfb;  // 0 short, 3 mixed, 12 long
  int32_t longSfbCount;   // 22 long, 0 short, mixedLongBands mixed
  int32_t lastSfb[3];     // per window: last short band with a non-zero value, or
                          // firstShortSfb - 1 when there is none
  int32_t longMaxSfb;     // last long band with a non-zero value, -1 when there is none: maxSfb
                          // of a long block, the long part's of a mixed block, -1 for short
};

// The bit reader of Layer III main data: most significant bit first, a 32-bit accumulator that
// holds bitCount right-aligned valid bits. It loads whole bytes and runs up to four bytes ahead of
// the last bit returned; the reservoir's zeroed slack keeps that inside the buffer.
struct TMPG_L3BITS {
  const uint8_t* bitPtr;    // next byte to load
  const uint8_t* bitStart;  // where reading began
  uint32_t bitAcc;
  int32_t bitCount;         // 0..32
  const uint8_t* bitLimit;  // overrun limit for Huffman decoding
};

// Main data of the current and previous frames. Reads may run past the filled part by the parts'
// lengths (four parts of at most 4095 bits) plus the reader's look-ahead: the slack after the
// 8192 bytes covers that, and the frame decoder keeps every byte after the filled part zero.
constexpr int32_t L3_RESERVOIR_BYTES = 8192;
constexpr int32_t L3_RESERVOIR_SLACK = 2048 + 128;

struct TMPG_L3STATE {
  // Configuration, fixed at set-up.
  int32_t maxLines;        // lines Huffman decoding may fill
  int32_t longLimit;       // lines kept of a long-block granule
  int32_t shortLimit;      // lines kept of a short-block granule
  int32_t l3Subbands;      // (maxLines + 17) / 18
  int32_t mixedLongBands;  // 8 MPEG-1, 6 LSF
  int32_t gainOffset;      // -4 when two channels are mixed to one, else 0
  int32_t silenceByte;     // 0x80 for 8-bit output, else 0
  int32_t granuleBytes;    // half of the decoder's frameBytes
  int32_t longBandEnd[22];     // line after long band i
  int32_t shortBandEnd3[13];   // line after short band i in the window-interleaved order
  int32_t longBandWidth[22];
  int32_t shortBandWidth[13];  // lines per window
  TMPG_FRAMEDECODER l3FrameDecoder;
  SYN_HybridRoutine l3HybridRoutine;
  SYN_OutputGranuleRoutine l3OutputRoutine;

  // Frame state.
  int32_t reservoirFill;
  int32_t mainDataStart;
  int32_t bitPosition;
  int32_t l3FrameLength;
  int32_t frameBytesIn;    // the current frame's bytes with padding; 0 when it has no length
  int32_t mpeg25Sync;      // 1 when the current frame began with the MPEG 2.5 sync
  int32_t frameId;         // 1 MPEG-1, 0 MPEG-2 / 2.5
  int32_t crcBytes;
  int32_t channelCount;    // of the current frame: 1 or 2
  int32_t modeExtension;   // of the current frame, 0 unless joint stereo
  int32_t msStereo;
  int32_t intensityStereo;
  int32_t main_data_begin;
  int32_t scfsi[2];
  int32_t lsfSlot;
  TMPG_GRANULE granuleInfo[2][2];  // [slot][channel]
  TMPG_SCALEFAC scalefac[2][2];    // [slot][channel]
  TMPG_BANDINFO bandInfo[2][2];    // [slot][channel]
  TMPG_ISINFO isInfo;
  int32_t nzLines[2][2];           // [slot][channel]

  // Quantised values of the granule being decoded, per channel, as Huffman decoding leaves them.
  alignas(64) int32_t l3Quantized[2][576];
  // Spectral lines [channel][slot][line], which also hold the filterbank overlap.
  alignas(64) float l3Spectrum[2][2][576];
  alignas(64) uint8_t l3Reservoir[L3_RESERVOIR_BYTES + L3_RESERVOIR_SLACK];
};

// ---------------------------------------------------------------------------------------------
// Bit reader.

inline void L3_BitsInit(TMPG_L3BITS& b, const uint8_t* p) {
  b.bitPtr = p;
  b.bitStart = p;
  b.bitAcc = 0;
  b.bitCount = 0;
}

// The next n bits, 0 <= n <= 25; n = 0 gives 0 and reads nothing.
inline uint32_t L3_GetBits(TMPG_L3BITS& b, int32_t n) {
  if (n == 0) return 0;
  if (b.bitCount < n && b.bitCount <= 24) {
    do {
      b.bitAcc = (b.bitAcc << 8) | *b.bitPtr++;
      b.bitCount += 8;
    } while (b.bitCount <= 24);
  }
  b.bitCount -= n;
  return (b.bitAcc >> b.bitCount) & ((1u << n) - 1u);
}

inline int32_t L3_BitsUsed(const TMPG_L3BITS& b) {
  return static_cast<int32_t>(b.bitPtr - b.bitStart) * 8 - b.bitCount;
}

inline void L3_SetBitLimit(TMPG_L3BITS& b, const uint8_t* p) { b.bitLimit = p; }
