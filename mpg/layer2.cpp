// Layer II: set-up from the first header, and the frame decoder.
#include <cstring>

#include "mpg/bitreader.h"
#include "mpg/decoder_state.h"
#include "mpg/layer12_read.h"
#include "mpg/state.h"
#include "mpg/tables.h"

namespace {

// A Layer II allocation table in quantisation classes (0 none; 1..17: 3, 5, 7, 9, 15, 31, ...,
// 65535 levels): the subbands of its four groups and, per group, the class by allocation value.
struct TMPG_ALLOCTABLE {
  int32_t groupSubbands[4];
  uint8_t classes[4][16];
};

// ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d, then ISO/IEC 13818-3 Table B.1.
const TMPG_ALLOCTABLE allocTables[5] = {
    {{3, 8, 12, 4},
     {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
      {0, 1, 2, 3, 4, 5, 6, 17},
      {0, 1, 2, 17}}},
    {{3, 8, 12, 7},
     {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
      {0, 1, 2, 3, 4, 5, 6, 17},
      {0, 1, 2, 17}}},
    {{2, 0, 6, 0},
     {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {}}},
    {{2, 0, 10, 0},
     {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {}}},
    {{4, 0, 7, 19},
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}, {0, 1, 2, 4, 5, 6, 7, 8},
      {0, 1, 2, 4}}},
};

// Allocation table of an MPEG-1 stream by [mode][rateIndex][bitrateIndex], -1 where the
// combination of bit rate and mode is not allowed (ISO/IEC 11172-3, Annex B.2: table by bit
// rate per channel). Free format takes table 1 at 44.1 and 32 kHz and table 0 at 48 kHz.
const int8_t tableSelection[4][3][16] = {
    {{1, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},
     {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},
     {1, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1}},
    {{1, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},
     {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},
     {1, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1}},
    {{1, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},
     {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},
     {1, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1}},
    {{1, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
     {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1},
     {1, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1}},
};

// Width of the allocation field of each group.
const int32_t fieldBits[4] = {4, 4, 3, 2};

// Bits of one entry of each class in one granule (three samples, or one grouped code).
const int32_t granuleBits[18] = {0,  5,  7,  9,  10, 12, 15, 18, 21,
                                 24, 27, 30, 33, 36, 39, 42, 45, 48};

// classCode values besides the classes 0..17 and the joint-stereo codes class + 18.
constexpr int32_t kJoint = 18;
constexpr int32_t kGranuleEnd = 36;
constexpr int32_t kSkipRest = 37;

// Three sample values of B bits each, first to third row, offset so that the middle code is 0;
// all three come from one read.
template <int B>
struct PlainCodes {
  static constexpr int32_t kBits = 3 * B;
  static inline void Read(TMPG_BITREADER& b, int32_t (&v)[3]) {
    constexpr int32_t kOffset = (1 << (B - 1)) - 1;
    constexpr uint32_t kMask = (1u << B) - 1;
    uint32_t x;
    uint32_t y;
    uint32_t z;
    if constexpr (kBits <= 24) {
      const uint32_t w = MPG_GetBits(b, kBits);
      x = w >> (2 * B);
      y = (w >> B) & kMask;
      z = w & kMask;
    } else {
      const uint64_t w = MPG_GetLongBits(b, kBits);
      x = static_cast<uint32_t>(w >> (2 * B));
      y = static_cast<uint32_t>(w >> B) & kMask;
      z = static_cast<uint32_t>(w) & kMask;
    }
    v[0] = static_cast<int32_t>(x) - kOffset;
    v[1] = static_cast<int32_t>(y) - kOffset;
    v[2] = static_cast<int32_t>(z) - kOffset;
  }
};

// Three samples from one code of B bits. The tables have 2^B entries, so every code read
// indexes inside them.
template <int B, typename T, T (&table)[1 << B][3]>
struct GroupedCodes {
  static constexpr int32_t kBits = B;
  static inline void Read(TMPG_BITREADER& b, int32_t (&v)[3]) {
    const T* t = table[MPG_GetBits(b, B)];
    v[0] = t[0];
    v[1] = t[1];
    v[2] = t[2];
  }
};
using Grouped3 = GroupedCodes<5, int8_t, group3>;
using Grouped5 = GroupedCodes<7, int8_t, group5>;
using Grouped9 = GroupedCodes<10, int16_t, group9>;

// Entry k, or both entries of a joint-stereo subband (Channels 2), in all 12 granules: `at`
// is at the entry's bits in granule 0, and each granule's bits lie `stride` bits after the
// previous one's. out is samples + k (rows 64 apart, granules 192), mul is scaleMul[0] + k
// (thirds 64 apart). Each sample is its integer times its own channel's multiplier.
template <typename Codes, int32_t Channels>
inline void Entry(TMPG_BITREADER at, uint32_t stride, float* out, const float* mul) {
  for (int32_t t = 0; t < 3; ++t, mul += 64) {
    for (int32_t g = 0; g < 4; ++g, out += 192) {
      TMPG_BITREADER r = at;
      int32_t v[3];
      Codes::Read(r, v);
      for (int32_t j = 0; j < 3; ++j)
        for (int32_t c = 0; c < Channels; ++c)
          out[64 * j + c] = static_cast<float>(v[j]) * mul[c];
      MPG_SkipBits(at, stride);
    }
  }
}

// Class 0 in all 12 granules: no bits, zeros.
template <int32_t Channels>
inline int32_t Zeros(float* samples, int32_t k) {
  for (int32_t r = 0; r < 36; ++r)
    for (int32_t c = 0; c < Channels; ++c) samples[64 * r + k + c] = 0.0f;
  return k + Channels;
}

// Reads entry k (and k + 1) in all granules and moves `at` past its bits; returns the next
// entry.
template <typename Codes, int32_t Channels>
inline int32_t Step(TMPG_BITREADER& at, uint32_t stride, float* samples, const float* mul,
                    int32_t k) {
  Entry<Codes, Channels>(at, stride, samples + k, mul + k);
  MPG_SkipBits(at, static_cast<uint32_t>(Codes::kBits));
  return k + Channels;
}

// The helpers below take the reader by value and return it, so that it lives in registers and
// no store into the state can be taken for a change of it.
TMPG_BITREADER ReadAllocation(TMPG_BITREADER b, TMPG_STATE& s, const TMPG_LAYOUT& layout) {
  int32_t skip = 0;
  int32_t stride = 0;
  int32_t i = 0;
  for (int32_t g = 0; g < 4; ++g) {
    const uint8_t* classes = layout.groupClasses[g];
    const int32_t bits = fieldBits[g];
    for (const int32_t end = i + layout.groupEntries[g]; i < end; ++i) {
      const int32_t c = classes[MPG_GetBits(b, bits)];
      s.entryClass[i] = c;
      s.classCode[i] = c;
      s.entryFactor[i] = dequantFactor[c];
      stride += granuleBits[c];
      if (i >= layout.usedEntries) skip += granuleBits[c];
      if (--s.boundCount < 0) {
        // Joint-stereo region: one field for both channels. i is even here (layout invariant).
        s.entryClass[i + 1] = c;
        s.entryFactor[i + 1] = s.entryFactor[i];
        s.classCode[i] = c + kJoint;
        s.classCode[i + 1] = c + kJoint;
        ++i;
      }
    }
  }
  s.skipBits = skip;
  s.strideBits = stride;
  s.classCode[layout.usedEntries] = kSkipRest;
  s.classCode[layout.entryCount] = kGranuleEnd;
  return b;
}

TMPG_BITREADER ReadScaleFactors(TMPG_BITREADER b, TMPG_STATE& s, int32_t entryCount) {
  for (int32_t i = 0; i < entryCount; ++i)
    s.entryScfsi[i] = s.entryClass[i] != 0 ? static_cast<int32_t>(MPG_GetBits(b, 2)) : 4;
  s.entryScfsi[entryCount] = 5;

  for (int32_t i = 0; s.entryScfsi[i] != 5; ++i) {
    const float factor = s.entryFactor[i];
    float m0;
    float m1;
    float m2;
    switch (s.entryScfsi[i]) {
      case 0:
        m0 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        m1 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        m2 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        break;
      case 1:
        m0 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        m1 = m0;
        m2 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        break;
      case 2:
        m0 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        m1 = m0;
        m2 = m0;
        break;
      case 3:
        m0 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        m1 = scaleFactors[MPG_GetBits(b, 6)] * factor;
        m2 = m1;
        break;
      default:  // class 0: no scale factors; its samples are 0 whatever the multipliers
        continue;
    }
    s.scaleMul[0][i] = m0;
    s.scaleMul[1][i] = m1;
    s.scaleMul[2][i] = m2;
  }
  return b;
}

// The samples of all 12 granules: rows 3g..3g+2 for granule g, with the multipliers of its
// third. Every granule holds the same entries at the same offsets, so the walk takes each
// entry once and reads it in every granule, one dispatch per entry and frame. Every code it
// meets was written by this frame's allocation, which ends with the markers; the bits of the
// entries beyond usedEntries are passed over inside the stride. Returns the reader after
// granule 11.
TMPG_BITREADER ReadSamples(TMPG_BITREADER b, TMPG_STATE& s) {
  const int32_t* code = s.classCode;
  const uint32_t stride = static_cast<uint32_t>(s.strideBits);
  float* out = s.samples;
  const float* mul = s.scaleMul[0];
  TMPG_BITREADER at = b;
  for (int32_t k = 0;;) {
    switch (code[k]) {
      case 0: k = Zeros<1>(out, k); break;
      case 1: k = Step<Grouped3, 1>(at, stride, out, mul, k); break;
      case 2: k = Step<Grouped5, 1>(at, stride, out, mul, k); break;
      case 3: k = Step<PlainCodes<3>, 1>(at, stride, out, mul, k); break;
      case 4: k = Step<Grouped9, 1>(at, stride, out, mul, k); break;
      case 5: k = Step<PlainCodes<4>, 1>(at, stride, out, mul, k); break;
      case 6: k = Step<PlainCodes<5>, 1>(at, stride, out, mul, k); break;
      case 7: k = Step<PlainCodes<6>, 1>(at, stride, out, mul, k); break;
      case 8: k = Step<PlainCodes<7>, 1>(at, stride, out, mul, k); break;
      case 9: k = Step<PlainCodes<8>, 1>(at, stride, out, mul, k); break;
      case 10: k = Step<PlainCodes<9>, 1>(at, stride, out, mul, k); break;
      case 11: k = Step<PlainCodes<10>, 1>(at, stride, out, mul, k); break;
      case 12: k = Step<PlainCodes<11>, 1>(at, stride, out, mul, k); break;
      case 13: k = Step<PlainCodes<12>, 1>(at, stride, out, mul, k); break;
      case 14: k = Step<PlainCodes<13>, 1>(at, stride, out, mul, k); break;
      case 15: k = Step<PlainCodes<14>, 1>(at, stride, out, mul, k); break;
      case 16: k = Step<PlainCodes<15>, 1>(at, stride, out, mul, k); break;
      case 17: k = Step<PlainCodes<16>, 1>(at, stride, out, mul, k); break;
      case kJoint + 0: k = Zeros<2>(out, k); break;
      case kJoint + 1: k = Step<Grouped3, 2>(at, stride, out, mul, k); break;
      case kJoint + 2: k = Step<Grouped5, 2>(at, stride, out, mul, k); break;
      case kJoint + 3: k = Step<PlainCodes<3>, 2>(at, stride, out, mul, k); break;
      case kJoint + 4: k = Step<Grouped9, 2>(at, stride, out, mul, k); break;
      case kJoint + 5: k = Step<PlainCodes<4>, 2>(at, stride, out, mul, k); break;
      case kJoint + 6: k = Step<PlainCodes<5>, 2>(at, stride, out, mul, k); break;
      case kJoint + 7: k = Step<PlainCodes<6>, 2>(at, stride, out, mul, k); break;
      case kJoint + 8: k = Step<PlainCodes<7>, 2>(at, stride, out, mul, k); break;
      case kJoint + 9: k = Step<PlainCodes<8>, 2>(at, stride, out, mul, k); break;
      case kJoint + 10: k = Step<PlainCodes<9>, 2>(at, stride, out, mul, k); break;
      case kJoint + 11: k = Step<PlainCodes<10>, 2>(at, stride, out, mul, k); break;
      case kJoint + 12: k = Step<PlainCodes<11>, 2>(at, stride, out, mul, k); break;
      case kJoint + 13: k = Step<PlainCodes<12>, 2>(at, stride, out, mul, k); break;
      case kJoint + 14: k = Step<PlainCodes<13>, 2>(at, stride, out, mul, k); break;
      case kJoint + 15: k = Step<PlainCodes<14>, 2>(at, stride, out, mul, k); break;
      case kJoint + 16: k = Step<PlainCodes<15>, 2>(at, stride, out, mul, k); break;
      case kJoint + 17: k = Step<PlainCodes<16>, 2>(at, stride, out, mul, k); break;
      default:  // kSkipRest or kGranuleEnd; no other value is ever stored
        MPG_SkipBits(b, 12 * stride);
        return b;
    }
  }
}

}  // namespace

int MPG_OpenLayer2(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength,
                   int32_t shift, int32_t, int32_t formatFlags, int32_t bandLimit) {
  MPG_BuildTables();
  const TMPG_OPENARGS args = MPG_OpenArgs(shift, formatFlags, bandLimit);
  dec->mpg.frameLength = frameLength;
  if (header->layer != 2 || header->rateIndex == 3) return 0;

  int32_t choice = 4;  // low sampling frequencies: one table for every rate and mode
  if (header->id == 1) {
    choice = tableSelection[header->mode][header->rateIndex][header->bitrateIndex];
    if (choice < 0) return 0;
  }
  const TMPG_ALLOCTABLE& table = allocTables[choice];

  TMPG_LAYOUT layout{};
  const int32_t channels = header->mode == 3 ? 1 : 2;
  int32_t subbands = 0;
  for (int32_t g = 0; g < 4; ++g) {
    layout.groupEntries[g] = table.groupSubbands[g] * channels;
    std::memcpy(layout.groupClasses[g], table.classes[g], 16);
    subbands += table.groupSubbands[g];
  }
  int32_t used = MPG_UsedSubbands(sampleRates[header->id][header->rateIndex], args);
  if (used > subbands) used = subbands;
  layout.entryCount = subbands * channels;
  layout.usedEntries = used * channels;
  layout.boundTable = channels == 2 ? boundTable : singleChannelBounds;
  dec->mpg.layer2 = layout;

  MPG_FinishOpen(dec, header, args, frameLength, 1152, 36);
  return 1;
}

bool MPG_ReadLayer2Frame(TMPG_STATE& s, const uint8_t* input, TMPG_BITREADER* reader) {
  const TMPG_LAYOUT& layout = s.layer2;

  TMPG_BITREADER b;
  MPG_BitsStart(b, input);
  if (!MPG_ReadFrameStart(s, b, layout, 1)) {
    *reader = b;
    return false;
  }

  b = ReadAllocation(b, s, layout);
  b = ReadScaleFactors(b, s, layout.entryCount);
  b = ReadSamples(b, s);
  *reader = b;
  return true;
}

uint64_t MPG_DecodeLayer2Frame(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output) {
  TMPG_STATE& s = dec->mpg;
  TMPG_BITREADER b;
  if (!MPG_ReadLayer2Frame(s, input, &b)) return 0;
  s.outputRoutine(&dec->syn, s.samples, output, 36);
  return MPG_Result(static_cast<uint32_t>(s.frameLength + s.paddingBytes),
                    static_cast<uint32_t>(s.frameBytes));
}
