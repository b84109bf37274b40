// MPEG audio frame header: the four bytes at the start of a frame, and the frame length.
#pragma once

#include <cstdint>

struct TMPG_HEADER {
  int32_t sync;           // 0 none, 1 twelve-bit sync, 2 MPEG 2.5 sync
  int32_t id;             // 1 MPEG-1, 0 low sampling frequencies
  int32_t layer;          // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
  int32_t protection;     // 0: a CRC follows the header
  int32_t bitrateIndex;   // 0 free format, 15 forbidden
  int32_t rateIndex;      // 3 reserved
  int32_t padding;
  int32_t privateBit;
  int32_t mode;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t modeExtension;
  int32_t copyright;
  int32_t original;
  int32_t emphasis;
};

// Parses the header at bytes[0..3] (always read; the caller provides four readable bytes) and
// returns the frame length without padding, or 0 when it is no usable header. At most
// min(available, 10000) bytes are read for the free-format search.
int32_t MPG_ParseHeader(const uint8_t* bytes, uint32_t available, TMPG_HEADER* header);

// Bytes of the frame whose header is at bytes[0..3] (always read), padding included; a
// free-format frame counts freeFormatLength and its padding. 0 when the four bytes are no frame
// header (no sync, reserved layer or rate, forbidden bit rate). Reads nothing beyond them.
int32_t MPG_FrameBytes(const uint8_t* bytes, int32_t freeFormatLength);

// Length of the free-format frames of the stream whose header is at bytes, confirmed over the
// first window bytes; 0 when it cannot be confirmed. Reads only bytes[0 .. window-1].
int32_t MPG_FindFreeFormatLength(const uint8_t* bytes, uint32_t window);
