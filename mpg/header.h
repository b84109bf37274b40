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

// Header tables, by [id][index] (row 0 low sampling frequencies, row 1 MPEG-1).
extern const int32_t layer1Bitrates[2][16];  // kbit/s; 0 for free format and the forbidden 15
extern const int32_t layer2Bitrates[2][16];
extern const int32_t layer3Bitrates[2][16];
extern const int32_t rateBy50[2][4];         // Hz / 50; -999 for the reserved index

// The fields of the header at h[0..3], each as it stands in the stream. Each reads only the
// byte its field is in.
inline int32_t MPG_HeaderSync(const uint8_t* h) {  // 0 none, 1 twelve-bit, 2 MPEG 2.5
  if (h[0] != 0xFF) return 0;
  return (h[1] >> 4) == 0xF ? 1 : ((h[1] >> 4) == 0xE ? 2 : 0);
}
inline int32_t MPG_HeaderId(const uint8_t* h) { return (h[1] >> 3) & 1; }
inline int32_t MPG_HeaderLayer(const uint8_t* h) { return (h[1] >> 1) & 3; }
inline int32_t MPG_HeaderProtection(const uint8_t* h) { return h[1] & 1; }
inline int32_t MPG_HeaderBitrateIndex(const uint8_t* h) { return h[2] >> 4; }
inline int32_t MPG_HeaderRateIndex(const uint8_t* h) { return (h[2] >> 2) & 3; }
inline int32_t MPG_HeaderPadding(const uint8_t* h) { return (h[2] >> 1) & 1; }
inline int32_t MPG_HeaderPrivateBit(const uint8_t* h) { return h[2] & 1; }
inline int32_t MPG_HeaderMode(const uint8_t* h) { return h[3] >> 6; }
inline int32_t MPG_HeaderModeExtension(const uint8_t* h) { return (h[3] >> 4) & 3; }
// mode * 4 + modeExtension, the index of a bound table.
inline int32_t MPG_HeaderModeBits(const uint8_t* h) { return h[3] >> 4; }
inline int32_t MPG_HeaderCopyright(const uint8_t* h) { return (h[3] >> 3) & 1; }
inline int32_t MPG_HeaderOriginal(const uint8_t* h) { return (h[3] >> 2) & 1; }
inline int32_t MPG_HeaderEmphasis(const uint8_t* h) { return h[3] & 3; }

// Bytes of one padding slot: 4 in Layer I (layer code 3), 1 in Layers II and III.
inline int32_t MPG_SlotBytes(int32_t layer) { return layer == 3 ? 4 : 1; }

// What the frame-length rule tells apart: a Layer III frame of low sampling frequencies carries
// half the samples of an MPEG-1 one; MPEG 2.5 halves the frequency in the table once more.
enum TMPG_VERSION : int32_t { MPG_VERSION_2 = 0, MPG_VERSION_1 = 1, MPG_VERSION_25 = 2 };

inline TMPG_VERSION MPG_HeaderVersion(const uint8_t* h) {
  if (MPG_HeaderId(h) == 1) return MPG_VERSION_1;
  return MPG_HeaderSync(h) == 2 ? MPG_VERSION_25 : MPG_VERSION_2;
}

// The one frame-length rule: bytes of a frame without padding. layer is the header's code
// (3 Layer I, 2 Layer II, 1 Layer III); id picks the row of the bit-rate and frequency tables;
// version sets the samples of a Layer III frame (a Layer III frame decoder passes its stream's,
// whatever the frame's id). Each division truncates toward zero. Bit-rate index 0 (free format)
// and 15 give 0, the reserved rate index 3 a length of 0 or less.
inline int32_t MPG_FrameLength(int32_t layer, int32_t id, TMPG_VERSION version, int32_t bitrateIndex,
                               int32_t rateIndex) {
  const int32_t f = rateBy50[id][rateIndex];
  switch (layer) {
    case 3:
      return 4 * ((layer1Bitrates[id][bitrateIndex] * 240) / f);
    case 2:
      return (layer2Bitrates[id][bitrateIndex] * 2880) / f;
    default:
      return (layer3Bitrates[id][bitrateIndex] * (version == MPG_VERSION_2 ? 1440 : 2880)) / f;
  }
}

// Parses the header at bytes[0..3] (always read; the caller provides four readable bytes) and
// returns the frame length without padding, or 0 when it is no usable header. At most
// min(available, 10000) bytes are read for the free-format search.
int32_t MPG_ParseHeader(const uint8_t* bytes, uint32_t available, TMPG_HEADER* header);

// Bytes of input that the frame whose header is at bytes[0..3] (always read) takes, padding
// included; a free-format frame counts freeFormatLength and its padding. 0 when the four bytes
// are no frame header (no sync, reserved layer or rate, forbidden bit rate). Reads nothing
// beyond them. Not to be confused with the PCM bytes a frame produces.
int32_t MPG_InputFrameBytes(const uint8_t* bytes, int32_t freeFormatLength);

// The longest frame, padding included, that a stream whose first header is at bytes[0..3] can
// carry at a fixed bit rate: its layer, version and sampling frequency at the highest bit-rate
// index, padded. 0 when the four bytes are no frame header. Reads nothing beyond them.
int32_t MPG_LongestFrameBytes(const uint8_t* bytes);

// What the frames of one stream share: version, layer and sampling frequency, and for a
// free-format stream the length of its frames. A frame of another kind (a joined stream of
// another rate, layer or version) is no frame of the stream.
struct TMPG_KIND {
  TMPG_VERSION version;
  int32_t layer;       // the header's code: 3 Layer I, 2 Layer II, 1 Layer III
  int32_t rateIndex;
  int32_t freeLength;  // bytes without padding of a free-format stream's frames; 0 otherwise
};

// True when bytes[0..3] (always read) is a header a stream can be made of: a sync, a layer, a
// sampling frequency and a bit rate that are not reserved or forbidden, and the MPEG 2.5 sync
// only with its own version and Layer III. Its kind goes to *kind, with freeLength 0.
bool MPG_HeaderKind(const uint8_t* bytes, TMPG_KIND* kind);

// Bytes of input, padding included, of the frame whose header is at bytes[0..3] (always read)
// when that header is usable and of the kind (a free-format kind takes only free-format frames,
// a fixed one only frames of a bit rate); 0 otherwise. Reads nothing beyond the four bytes.
int32_t MPG_FrameBytesOfKind(const uint8_t* bytes, const TMPG_KIND& kind);

// Samples a channel of a frame of the kind holds (384 in Layer I, 1152 in Layer II and in
// MPEG-1 Layer III, 576 in Layer III at low frequencies) and its sampling frequency in Hz.
int32_t MPG_KindSamples(const TMPG_KIND& kind);
int32_t MPG_KindRate(const TMPG_KIND& kind);

// Length of the free-format frames of the stream whose header is at bytes, confirmed over the
// first window bytes; 0 when it cannot be confirmed. Reads only bytes[0 .. window-1].
int32_t MPG_FindFreeFormatLength(const uint8_t* bytes, uint32_t window);
