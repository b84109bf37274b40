// The decoder state of Layers I and II: the configuration fixed at open and the working state of
// the frame decoders. Each conversion has its own (TMPG_DECODER, mpg/decoder_state.h), which the
// set-ups and frame decoders are given.
#pragma once

#include <cstdint>

#include "mpg/bitreader.h"
#include "mpg/decoder.h"
#include "synth/synth.h"

struct TMPG_DECODER;

typedef uint64_t (*TMPG_FRAMEDECODER)(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);

// How the sample entries of one layer are laid out; each layer has its own, written whole by
// a successful set-up of that layer only, so a frame decoder never meets another layer's
// counts. Entries are subbands of a single-channel stream, or 2 * subband + channel.
//
// Invariant relied on by the joint-stereo pairing of both frame decoders: a pair (k, k + 1)
// is formed only in a two-channel layout, where entryCount, usedEntries, the group sizes and
// every bound in boundTable are even, so pairs start at even entries and never straddle a
// group, usedEntries or entryCount. A single-channel layout uses a bound table that never runs
// out, whatever mode a later frame claims.
struct TMPG_LAYOUT {
  int32_t entryCount;           // entries per row: subbands times channels (at most 64)
  int32_t usedEntries;          // leading entries decoded and written (<= entryCount)
  int32_t groupEntries[4];      // Layer II: entries of each allocation group
  uint8_t groupClasses[4][16];  // Layer II: class by allocation value, per group
  const int32_t* boundTable;    // 16 initial boundCount values by mode * 4 + modeExtension
};

struct TMPG_STATE {
  // Configuration, fixed at open for the whole stream.
  int32_t frameLength;   // bytes per frame without padding
  int32_t frameBytes;    // PCM bytes per frame
  TSSND_WAVEFMT format;
  TMPG_LAYOUT layer1;
  TMPG_LAYOUT layer2;
  TMPG_FRAMEDECODER decodeFrame;
  SYN_OutputRowsRoutine outputRoutine;

  // Working state of the Layer I and II frame decoders, per frame.
  int32_t paddingBytes;
  int32_t boundCount;
  int32_t skipBits;        // bits of the entries beyond usedEntries in one granule or row
  int32_t strideBits;      // bits of all entries in one granule or row: from one to the next
  int32_t entryClass[64];  // Layer II class 0..17, Layer I allocation 0..15
  float entryFactor[64];
  int32_t classCode[65];   // drives sample reading; 64 entries and one end marker
  int32_t entryScfsi[65];
  float scaleMul[3][64];   // per third of a Layer II frame; Layer I uses row 0

  // 36 rows of 64 subband samples in 16-bit PCM units, as the output routines read them.
  alignas(64) float samples[36 * 64];
};

// Initial boundCount by mode * 4 + modeExtension for a two-channel layout: all entries singly
// in stereo and dual channel, twice 4, 8, 12 or 16 subbands in joint stereo, and 16 subbands
// for a frame that claims a single channel.
extern const int32_t boundTable[16];
// For a single-channel layout: more than any entry count, so no frame ever pairs entries.
extern const int32_t singleChannelBounds[16];

// The frame decoders and set-ups of Layers I and II.
uint64_t MPG_DecodeLayer2Frame(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);
uint64_t MPG_DecodeLayer1Frame(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output);
// Set-ups take the arguments of MPG_Open; 1 ready, 0 refused.
typedef int (*TMPG_SETUP)(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength,
                          int32_t shift, int32_t reserved, int32_t formatFlags, int32_t bandLimit);
int MPG_OpenLayer2(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength,
                   int32_t shift, int32_t reserved, int32_t formatFlags, int32_t bandLimit);
int MPG_OpenLayer1(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength,
                   int32_t shift, int32_t reserved, int32_t formatFlags, int32_t bandLimit);

// Set-up steps shared by Layers I and II.
struct TMPG_OPENARGS {
  int32_t shift;          // clamped into 0..2
  int32_t channelChoice;  // format flags bits 0-1
  bool eightBit;          // format flags bit 3
  int32_t bandLimit;      // Hz, at least 1000
};
TMPG_OPENARGS MPG_OpenArgs(int32_t shift, int32_t formatFlags, int32_t bandLimit);
// False for a header field outside its range (only possible for a header not from the parser).
bool MPG_HeaderInRange(const TMPG_HEADER* header);
// Subbands of width f/64 Hz that cover the band limit, rounded to nearest, capped by the shift
// at 31, 15 or 8.
int32_t MPG_UsedSubbands(int32_t sampleRate, const TMPG_OPENARGS& args);
// The common end of a successful Layer I or II set-up, after the layer has stored its layout:
// picks the output routine, fills frameBytes and format, clears the first `rows` sample rows
// and resets the filterbank.
void MPG_FinishOpen(TMPG_DECODER* dec, const TMPG_HEADER* header, const TMPG_OPENARGS& args,
                    int32_t frameLength, int32_t samplesPerChannel, int32_t rows);

// Reads the header (and passes over the CRC) of a Layer I or II frame at the reader, which stands
// at the frame's first byte: false when it does not begin with the twelve-bit sync. Of the
// frame's own header only the protection bit, the padding bit (a slot of slotBytes) and the mode
// with its extension count; the rest was fixed by the first frame.
inline bool MPG_ReadFrameStart(TMPG_STATE& s, TMPG_BITREADER& b, const TMPG_LAYOUT& layout,
                               int32_t slotBytes) {
  const uint8_t* header = b.start + (b.position >> 3);
  if (MPG_HeaderSync(header) != 1) {
    MPG_SkipBits(b, 12);
    return false;
  }
  s.paddingBytes = slotBytes * MPG_HeaderPadding(header);
  s.boundCount = layout.boundTable[MPG_HeaderModeBits(header)];
  MPG_SkipBits(b, MPG_HeaderProtection(header) != 0 ? 32 : 48);  // the header, and the CRC if any
  return true;
}
