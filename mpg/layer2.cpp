// Layer II: set-up from the first header, and the frame decoder.
#include <cstring>

#include "mpg/bitreader.h"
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

inline void Zero(float* row, int32_t k) {
  row[k] = 0.0f;
  row[k + 64] = 0.0f;
  row[k + 128] = 0.0f;
}

// Three samples of entry k, one per row (the rows are 64 values apart), each times m.
inline void Put(float* row, int32_t k, float m, int32_t x, int32_t y, int32_t z) {
  row[k] = static_cast<float>(x) * m;
  row[k + 64] = static_cast<float>(y) * m;
  row[k + 128] = static_cast<float>(z) * m;
}

// The same three samples for both channels of a joint-stereo subband, each with its own
// multiplier.
inline void PutPair(float* row, int32_t k, const float* mul, int32_t x, int32_t y, int32_t z) {
  Put(row, k, mul[k], x, y, z);
  Put(row, k + 1, mul[k + 1], x, y, z);
}

// Three samples of B bits each, offset so that the middle code is 0.
template <int B>
inline void Plain(TMPG_BITREADER& b, float* row, int32_t k, const float* mul) {
  constexpr int32_t kOffset = (1 << (B - 1)) - 1;
  const int32_t x = static_cast<int32_t>(MPG_GetBits(b, B)) - kOffset;
  const int32_t y = static_cast<int32_t>(MPG_GetBits(b, B)) - kOffset;
  const int32_t z = static_cast<int32_t>(MPG_GetBits(b, B)) - kOffset;
  Put(row, k, mul[k], x, y, z);
}
template <int B>
inline void PlainPair(TMPG_BITREADER& b, float* row, int32_t k, const float* mul) {
  constexpr int32_t kOffset = (1 << (B - 1)) - 1;
  const int32_t x = static_cast<int32_t>(MPG_GetBits(b, B)) - kOffset;
  const int32_t y = static_cast<int32_t>(MPG_GetBits(b, B)) - kOffset;
  const int32_t z = static_cast<int32_t>(MPG_GetBits(b, B)) - kOffset;
  PutPair(row, k, mul, x, y, z);
}

// Three samples from one code of B bits. The tables have 2^B entries, so every code read
// indexes inside them.
template <int B, typename T, int N>
inline void Grouped(TMPG_BITREADER& b, const T (&table)[N][3], float* row, int32_t k,
                    const float* mul) {
  static_assert(N == (1 << B), "one entry per code");
  const T* v = table[MPG_GetBits(b, B)];
  Put(row, k, mul[k], v[0], v[1], v[2]);
}
template <int B, typename T, int N>
inline void GroupedPair(TMPG_BITREADER& b, const T (&table)[N][3], float* row, int32_t k,
                        const float* mul) {
  static_assert(N == (1 << B), "one entry per code");
  const T* v = table[MPG_GetBits(b, B)];
  PutPair(row, k, mul, v[0], v[1], v[2]);
}

// The helpers below take the reader by value and return it, so that it lives in registers and
// no store into the state can be taken for a change of it.
TMPG_BITREADER ReadAllocation(TMPG_BITREADER b, TMPG_STATE& s, const TMPG_LAYOUT& layout) {
  int32_t skip = 0;
  int32_t i = 0;
  for (int32_t g = 0; g < 4; ++g) {
    const uint8_t* classes = layout.groupClasses[g];
    const int32_t bits = fieldBits[g];
    for (const int32_t end = i + layout.groupEntries[g]; i < end; ++i) {
      const int32_t c = classes[MPG_GetBits(b, bits)];
      s.entryClass[i] = c;
      s.classCode[i] = c;
      s.entryFactor[i] = dequantFactor[c];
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

// One granule: rows 3g..3g+2 starting at row, with the multipliers of its third. Every code
// the walk meets was written by this frame's allocation, which ends with the markers.
TMPG_BITREADER ReadGranule(TMPG_BITREADER b, const TMPG_STATE& s, float* row, const float* mul) {
  const int32_t* code = s.classCode;
  for (int32_t k = 0;;) {
    switch (code[k]) {
      case 0: Zero(row, k); k += 1; break;
      case 1: Grouped<5>(b, group3, row, k, mul); k += 1; break;
      case 2: Grouped<7>(b, group5, row, k, mul); k += 1; break;
      case 3: Plain<3>(b, row, k, mul); k += 1; break;
      case 4: Grouped<10>(b, group9, row, k, mul); k += 1; break;
      case 5: Plain<4>(b, row, k, mul); k += 1; break;
      case 6: Plain<5>(b, row, k, mul); k += 1; break;
      case 7: Plain<6>(b, row, k, mul); k += 1; break;
      case 8: Plain<7>(b, row, k, mul); k += 1; break;
      case 9: Plain<8>(b, row, k, mul); k += 1; break;
      case 10: Plain<9>(b, row, k, mul); k += 1; break;
      case 11: Plain<10>(b, row, k, mul); k += 1; break;
      case 12: Plain<11>(b, row, k, mul); k += 1; break;
      case 13: Plain<12>(b, row, k, mul); k += 1; break;
      case 14: Plain<13>(b, row, k, mul); k += 1; break;
      case 15: Plain<14>(b, row, k, mul); k += 1; break;
      case 16: Plain<15>(b, row, k, mul); k += 1; break;
      case 17: Plain<16>(b, row, k, mul); k += 1; break;
      case kJoint + 0: Zero(row, k); Zero(row, k + 1); k += 2; break;
      case kJoint + 1: GroupedPair<5>(b, group3, row, k, mul); k += 2; break;
      case kJoint + 2: GroupedPair<7>(b, group5, row, k, mul); k += 2; break;
      case kJoint + 3: PlainPair<3>(b, row, k, mul); k += 2; break;
      case kJoint + 4: GroupedPair<10>(b, group9, row, k, mul); k += 2; break;
      case kJoint + 5: PlainPair<4>(b, row, k, mul); k += 2; break;
      case kJoint + 6: PlainPair<5>(b, row, k, mul); k += 2; break;
      case kJoint + 7: PlainPair<6>(b, row, k, mul); k += 2; break;
      case kJoint + 8: PlainPair<7>(b, row, k, mul); k += 2; break;
      case kJoint + 9: PlainPair<8>(b, row, k, mul); k += 2; break;
      case kJoint + 10: PlainPair<9>(b, row, k, mul); k += 2; break;
      case kJoint + 11: PlainPair<10>(b, row, k, mul); k += 2; break;
      case kJoint + 12: PlainPair<11>(b, row, k, mul); k += 2; break;
      case kJoint + 13: PlainPair<12>(b, row, k, mul); k += 2; break;
      case kJoint + 14: PlainPair<13>(b, row, k, mul); k += 2; break;
      case kJoint + 15: PlainPair<14>(b, row, k, mul); k += 2; break;
      case kJoint + 16: PlainPair<15>(b, row, k, mul); k += 2; break;
      case kJoint + 17: PlainPair<16>(b, row, k, mul); k += 2; break;
      case kSkipRest: MPG_SkipBits(b, static_cast<uint32_t>(s.skipBits)); return b;
      default: return b;  // kGranuleEnd; no other value is ever stored
    }
  }
}

}  // namespace

int MPG_OpenLayer2(const TMPG_HEADER* header, int32_t frameLength, int32_t shift, int32_t,
                   int32_t formatFlags, int32_t bandLimit) {
  const TMPG_OPENARGS args = MPG_OpenArgs(shift, formatFlags, bandLimit);
  mpgState.frameLength = frameLength;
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
  mpgState.layer2 = layout;

  MPG_FinishOpen(header, args, frameLength, 1152, 36);
  return 1;
}

uint64_t MPG_DecodeLayer2Frame(const uint8_t* input, uint8_t* output) {
  TMPG_STATE& s = mpgState;
  const TMPG_LAYOUT& layout = s.layer2;

  TMPG_BITREADER b;
  MPG_BitsStart(b, input);
  if (MPG_GetBits(b, 12) != 0xFFF) {
    mpgBits = b;
    return 0;
  }
  MPG_GetBits(b, 3);  // id, layer: fixed by the first frame
  const uint32_t protection = MPG_GetBits(b, 1);
  MPG_GetBits(b, 6);  // bit rate, sampling frequency
  s.paddingBytes = static_cast<int32_t>(MPG_GetBits(b, 1));
  MPG_GetBits(b, 1);
  s.boundCount = layout.boundTable[MPG_GetBits(b, 4)];
  MPG_GetBits(b, protection != 0 ? 4 : 20);  // copyright, original, emphasis, and the CRC if any

  b = ReadAllocation(b, s, layout);
  b = ReadScaleFactors(b, s, layout.entryCount);
  for (int32_t g = 0; g < 12; ++g) b = ReadGranule(b, s, s.samples + 192 * g, s.scaleMul[g / 4]);
  mpgBits = b;

  s.outputRoutine(s.samples, output, 36);
  return MPG_Result(static_cast<uint32_t>(s.frameLength + s.paddingBytes),
                    static_cast<uint32_t>(s.frameBytes));
}
