// Frame header parse, frame length and the free-format length search.
#include "mpg/header.h"

#include "mpg/tables.h"

// Bit rates in kbit/s by [id][bitrateIndex]; row 1 ISO/IEC 11172-3, row 0 ISO/IEC 13818-3.
// Index 0 is free format and index 15 forbidden: both hold 0.
const int32_t layer1Bitrates[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
const int32_t layer2Bitrates[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}};
const int32_t layer3Bitrates[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};

// Sampling frequency / 50 by [id][rateIndex]; the reserved index 3 holds -999 so that its
// length comes out non-positive and every set-up refuses it.
const int32_t rateBy50[2][4] = {{441, 480, 320, -999}, {882, 960, 640, -999}};

namespace {

// The free-format search looks at no more than this many bytes of the stream.
constexpr uint32_t kProbeBytes = 10000;

// Searches start at positions below this; a frame shorter than 24 bytes is never tried.
constexpr int64_t kFirstCandidate = 24;
constexpr int64_t kLastSearchStart = 2000;

int32_t Bits(uint8_t byte, int shift, int32_t mask) { return (byte >> shift) & mask; }

// True when every frame start that a chain of frames of length `length` reaches inside
// [0, limit] carries the first header's two bytes. The chain starts at `first`; each frame
// whose own padding bit is set adds `slot` bytes. limit + 2 is the last readable byte.
bool ChainHolds(const uint8_t* bytes, int64_t limit, int64_t first, int64_t length,
                int64_t slot) {
  int64_t frames = 0;
  for (int64_t pos = first; pos <= limit; ++frames) {
    if (bytes[pos] != bytes[0] || bytes[pos + 1] != bytes[1]) return false;
    pos += length + (((bytes[pos + 2] >> 1) & 1) != 0 ? slot : 0);
  }
  return frames > 0;
}

}  // namespace

int32_t MPG_FindFreeFormatLength(const uint8_t* bytes, uint32_t window) {
  // Positions are 64-bit so that no window size can overflow them. A candidate needs
  // kFirstCandidate <= d < window - 3, so a window this short holds none; returning early
  // also keeps the header bytes themselves from being read beyond the window.
  const int64_t limit = static_cast<int64_t>(window) - 3;
  if (limit <= kFirstCandidate) return 0;

  const int64_t slot = Bits(bytes[1], 1, 3) == 3 ? 4 : 1;  // Layer I slots are 4 bytes
  const int64_t pad0 = Bits(bytes[2], 1, 1);

  for (int64_t start = kFirstCandidate;;) {
    int64_t d = start;
    while (d < limit && (bytes[d] != bytes[0] || bytes[d + 1] != bytes[1])) ++d;
    if (d >= limit) return 0;

    const int64_t length = d - pad0 * slot;
    if (length <= 0) return 0;
    if (ChainHolds(bytes, limit, d, length, slot)) return static_cast<int32_t>(length);

    start = d + 1;
    if (start >= kLastSearchStart) return 0;
  }
}

int32_t MPG_FrameBytes(const uint8_t* bytes, int32_t freeFormatLength) {
  TMPG_HEADER h;
  // Four bytes are enough for the parse: a fixed bit rate never looks further, and a free-format
  // one is not measured here.
  uint8_t head[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  const bool freeFormat = (head[2] >> 4) == 0;
  if (freeFormat) head[2] = static_cast<uint8_t>(head[2] | 0x10);
  // A forbidden bit rate gives 0 and a reserved rate a negative length.
  const int32_t length = MPG_ParseHeader(head, 4, &h);
  if (length <= 0) return 0;
  const int32_t slot = h.layer == 3 ? 4 : 1;
  return (freeFormat ? freeFormatLength : length) + h.padding * slot;
}

int32_t MPG_ParseHeader(const uint8_t* bytes, uint32_t available, TMPG_HEADER* header) {
  if (available > kProbeBytes) available = kProbeBytes;

  header->sync = 0;
  if (bytes[0] != 0xFF) return 0;
  const int32_t nibble = Bits(bytes[1], 4, 15);
  if (nibble == 0xF) {
    header->sync = 1;
  } else if (nibble == 0xE) {
    header->sync = 2;
  } else {
    return 0;
  }

  header->id = Bits(bytes[1], 3, 1);
  header->layer = Bits(bytes[1], 1, 3);
  header->protection = Bits(bytes[1], 0, 1);
  header->bitrateIndex = Bits(bytes[2], 4, 15);
  header->rateIndex = Bits(bytes[2], 2, 3);
  header->padding = Bits(bytes[2], 1, 1);
  header->privateBit = Bits(bytes[2], 0, 1);
  header->mode = Bits(bytes[3], 6, 3);
  header->modeExtension = Bits(bytes[3], 4, 3);
  header->copyright = Bits(bytes[3], 3, 1);
  header->original = Bits(bytes[3], 2, 1);
  header->emphasis = Bits(bytes[3], 0, 3);

  if (header->layer == 0) return 0;
  if (header->bitrateIndex == 0) return MPG_FindFreeFormatLength(bytes, available);

  // Each division truncates toward zero; the Layer I slot factor 4 comes after it.
  const int32_t r = header->id;
  const int32_t b = header->bitrateIndex;
  const int32_t f = rateBy50[r][header->rateIndex];
  switch (header->layer) {
    case 3:
      return 4 * ((layer1Bitrates[r][b] * 240) / f);
    case 2:
      return (layer2Bitrates[r][b] * 2880) / f;
    default:
      if (r == 1) return (layer3Bitrates[1][b] * 2880) / f;
      // Low sampling frequencies carry half the samples per frame; MPEG 2.5 halves the
      // frequency again, which the doubled factor makes up for.
      return (layer3Bitrates[0][b] * (header->sync == 2 ? 2880 : 1440)) / f;
  }
}
