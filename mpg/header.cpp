// Frame header parse, frame length and the free-format length search.
#include "mpg/header.h"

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

// A length is confirmed by this many frame starts after the first header (or all that the
// window holds, when it holds fewer). More would let damage a few frames on reject the true
// length and confirm a multiple of it, whose chain steps over the damaged frame.
constexpr int64_t kConfirmingFrames = 3;

// True when the first kConfirmingFrames frame starts that a chain of frames of length `length`
// reaches inside [0, limit] (at least one) carry the first header's two bytes. The chain starts
// at `first`; each frame whose own padding bit is set adds `slot` bytes. limit + 2 is the last
// readable byte.
bool ChainHolds(const uint8_t* bytes, int64_t limit, int64_t first, int64_t length,
                int64_t slot) {
  int64_t frames = 0;
  for (int64_t pos = first; pos <= limit && frames < kConfirmingFrames; ++frames) {
    if (bytes[pos] != bytes[0] || bytes[pos + 1] != bytes[1]) return false;
    pos += length + (MPG_HeaderPadding(bytes + pos) != 0 ? slot : 0);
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

  const int64_t slot = MPG_SlotBytes(MPG_HeaderLayer(bytes));
  const int64_t pad0 = MPG_HeaderPadding(bytes);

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

namespace {

// The length without padding of the header at bytes[0..3] at bit-rate index bitrateIndex; 0 or
// less when the four bytes are no frame header.
int32_t LengthAt(const uint8_t* bytes, int32_t bitrateIndex) {
  const int32_t layer = MPG_HeaderLayer(bytes);
  if (MPG_HeaderSync(bytes) == 0 || layer == 0) return 0;
  return MPG_FrameLength(layer, MPG_HeaderId(bytes), MPG_HeaderVersion(bytes), bitrateIndex,
                         MPG_HeaderRateIndex(bytes));
}

}  // namespace

int32_t MPG_InputFrameBytes(const uint8_t* bytes, int32_t freeFormatLength) {
  // A free-format frame is measured as if at the lowest bit rate, only to refuse a reserved rate.
  const int32_t index = MPG_HeaderBitrateIndex(bytes);
  const bool freeFormat = index == 0;
  const int32_t length = LengthAt(bytes, freeFormat ? 1 : index);
  if (length <= 0) return 0;
  const int32_t slot = MPG_SlotBytes(MPG_HeaderLayer(bytes));
  return (freeFormat ? freeFormatLength : length) + MPG_HeaderPadding(bytes) * slot;
}

int32_t MPG_LongestFrameBytes(const uint8_t* bytes) {
  // Index 14 is the highest bit rate of every table row.
  const int32_t length = LengthAt(bytes, 14);
  if (length <= 0) return 0;
  return length + MPG_SlotBytes(MPG_HeaderLayer(bytes));
}

bool MPG_HeaderKind(const uint8_t* bytes, TMPG_KIND* kind) {
  const int32_t sync = MPG_HeaderSync(bytes);
  const int32_t layer = MPG_HeaderLayer(bytes);
  const int32_t rateIndex = MPG_HeaderRateIndex(bytes);
  if (sync == 0 || layer == 0 || rateIndex == 3 || MPG_HeaderBitrateIndex(bytes) == 15)
    return false;
  if (sync == 2 && (MPG_HeaderId(bytes) != 0 || layer != 1)) return false;
  kind->version = MPG_HeaderVersion(bytes);
  kind->layer = layer;
  kind->rateIndex = rateIndex;
  kind->freeLength = 0;
  return true;
}

int32_t MPG_FrameBytesOfKind(const uint8_t* bytes, const TMPG_KIND& kind) {
  TMPG_KIND k;
  if (!MPG_HeaderKind(bytes, &k) || k.version != kind.version || k.layer != kind.layer ||
      k.rateIndex != kind.rateIndex)
    return 0;
  const bool freeFormat = MPG_HeaderBitrateIndex(bytes) == 0;
  if (freeFormat != (kind.freeLength > 0)) return 0;
  return MPG_InputFrameBytes(bytes, kind.freeLength);
}

int32_t MPG_KindSamples(const TMPG_KIND& kind) {
  if (kind.layer == 3) return 384;
  return kind.layer == 1 && kind.version != MPG_VERSION_1 ? 576 : 1152;
}

int32_t MPG_KindRate(const TMPG_KIND& kind) {
  const int32_t id = kind.version == MPG_VERSION_1 ? 1 : 0;
  const int32_t rate = rateBy50[id][kind.rateIndex & 3] * 50;
  return kind.version == MPG_VERSION_25 ? rate / 2 : rate;
}

int32_t MPG_ParseHeader(const uint8_t* bytes, uint32_t available, TMPG_HEADER* header) {
  if (available > kProbeBytes) available = kProbeBytes;

  header->sync = MPG_HeaderSync(bytes);
  if (header->sync == 0) return 0;

  header->id = MPG_HeaderId(bytes);
  header->layer = MPG_HeaderLayer(bytes);
  header->protection = MPG_HeaderProtection(bytes);
  header->bitrateIndex = MPG_HeaderBitrateIndex(bytes);
  header->rateIndex = MPG_HeaderRateIndex(bytes);
  header->padding = MPG_HeaderPadding(bytes);
  header->privateBit = MPG_HeaderPrivateBit(bytes);
  header->mode = MPG_HeaderMode(bytes);
  header->modeExtension = MPG_HeaderModeExtension(bytes);
  header->copyright = MPG_HeaderCopyright(bytes);
  header->original = MPG_HeaderOriginal(bytes);
  header->emphasis = MPG_HeaderEmphasis(bytes);

  if (header->layer == 0) return 0;
  if (header->bitrateIndex == 0) return MPG_FindFreeFormatLength(bytes, available);
  return MPG_FrameLength(header->layer, header->id, MPG_HeaderVersion(bytes), header->bitrateIndex,
                         header->rateIndex);
}
