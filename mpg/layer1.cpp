// Layer I: set-up from the first header, and the frame decoder.
#include "mpg/bitreader.h"
#include "mpg/state.h"
#include "mpg/tables.h"

namespace {

// Bits of one sample by allocation value a: 0, then a + 1.
const int32_t sampleBits[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// classCode values. Allocations 0..14 use a (one entry) and a + 15 (both entries of a
// joint-stereo subband); 30 ends a row and 31 marks the first entry beyond usedEntries.
//
// Allocation 15 is forbidden in a stream, but a damaged frame can carry it. Its codes a and
// a + 15 would collide with the joint code of allocation 0 and with the row end, so it gets two
// codes of its own, 32 and 33, and is read like any other allocation: 16-bit samples, less
// 2^15 - 1, times layer1Factor[15] = 2 / 65535 and the scale factor. Those codes step one and
// two entries exactly as the others do, so the walk stays inside classCode and the row.
constexpr int32_t kJoint = 15;
constexpr int32_t kRowEnd = 30;
constexpr int32_t kSkipRest = 31;
constexpr int32_t kAlloc15 = 32;
constexpr int32_t kAlloc15Joint = 33;

const int32_t singleCode[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, kAlloc15};
const int32_t jointCode[16] = {15, 16, 17, 18, 19, 20, 21, 22,
                               23, 24, 25, 26, 27, 28, 29, kAlloc15Joint};

// One sample of allocation A: A + 1 bits, offset so that the middle code is 0.
template <int A>
inline int32_t Sample(TMPG_BITREADER& b) {
  constexpr int32_t kOffset = (1 << A) - 1;
  return static_cast<int32_t>(MPG_GetBits(b, A + 1)) - kOffset;
}
template <int A>
inline void Single(TMPG_BITREADER& b, float* row, int32_t k, const float* mul) {
  row[k] = static_cast<float>(Sample<A>(b)) * mul[k];
}
// Both channels of a joint-stereo subband: one sample, each channel's own multiplier.
template <int A>
inline void Pair(TMPG_BITREADER& b, float* row, int32_t k, const float* mul) {
  const float v = static_cast<float>(Sample<A>(b));
  row[k] = v * mul[k];
  row[k + 1] = v * mul[k + 1];
}

// The helpers below take the reader by value and return it, so that it lives in registers and
// no store into the state can be taken for a change of it.
TMPG_BITREADER ReadAllocation(TMPG_BITREADER b, TMPG_STATE& s, const TMPG_LAYOUT& layout) {
  int32_t skip = 0;
  for (int32_t i = 0; i < layout.entryCount; ++i) {
    const int32_t a = static_cast<int32_t>(MPG_GetBits(b, 4));
    s.entryClass[i] = a;
    s.classCode[i] = singleCode[a];
    s.entryFactor[i] = layer1Factor[a];
    if (i >= layout.usedEntries) skip += sampleBits[a];
    if (--s.boundCount < 0) {
      // Joint-stereo region: one field for both channels. i is even here (layout invariant).
      s.entryClass[i + 1] = a;
      s.entryFactor[i + 1] = s.entryFactor[i];
      s.classCode[i] = jointCode[a];
      s.classCode[i + 1] = jointCode[a];
      ++i;
    }
  }
  s.skipBits = skip;
  s.classCode[layout.usedEntries] = kSkipRest;
  s.classCode[layout.entryCount] = kRowEnd;
  return b;
}

// One row of samples. Every code the walk meets was written by this frame's allocation.
TMPG_BITREADER ReadRow(TMPG_BITREADER b, const TMPG_STATE& s, float* row, const float* mul) {
  const int32_t* code = s.classCode;
  for (int32_t k = 0;;) {
    switch (code[k]) {
      case 0: row[k] = 0.0f; k += 1; break;
      case 1: Single<1>(b, row, k, mul); k += 1; break;
      case 2: Single<2>(b, row, k, mul); k += 1; break;
      case 3: Single<3>(b, row, k, mul); k += 1; break;
      case 4: Single<4>(b, row, k, mul); k += 1; break;
      case 5: Single<5>(b, row, k, mul); k += 1; break;
      case 6: Single<6>(b, row, k, mul); k += 1; break;
      case 7: Single<7>(b, row, k, mul); k += 1; break;
      case 8: Single<8>(b, row, k, mul); k += 1; break;
      case 9: Single<9>(b, row, k, mul); k += 1; break;
      case 10: Single<10>(b, row, k, mul); k += 1; break;
      case 11: Single<11>(b, row, k, mul); k += 1; break;
      case 12: Single<12>(b, row, k, mul); k += 1; break;
      case 13: Single<13>(b, row, k, mul); k += 1; break;
      case 14: Single<14>(b, row, k, mul); k += 1; break;
      case kJoint + 0: row[k] = 0.0f; row[k + 1] = 0.0f; k += 2; break;
      case kJoint + 1: Pair<1>(b, row, k, mul); k += 2; break;
      case kJoint + 2: Pair<2>(b, row, k, mul); k += 2; break;
      case kJoint + 3: Pair<3>(b, row, k, mul); k += 2; break;
      case kJoint + 4: Pair<4>(b, row, k, mul); k += 2; break;
      case kJoint + 5: Pair<5>(b, row, k, mul); k += 2; break;
      case kJoint + 6: Pair<6>(b, row, k, mul); k += 2; break;
      case kJoint + 7: Pair<7>(b, row, k, mul); k += 2; break;
      case kJoint + 8: Pair<8>(b, row, k, mul); k += 2; break;
      case kJoint + 9: Pair<9>(b, row, k, mul); k += 2; break;
      case kJoint + 10: Pair<10>(b, row, k, mul); k += 2; break;
      case kJoint + 11: Pair<11>(b, row, k, mul); k += 2; break;
      case kJoint + 12: Pair<12>(b, row, k, mul); k += 2; break;
      case kJoint + 13: Pair<13>(b, row, k, mul); k += 2; break;
      case kJoint + 14: Pair<14>(b, row, k, mul); k += 2; break;
      case kAlloc15: Single<15>(b, row, k, mul); k += 1; break;
      case kAlloc15Joint: Pair<15>(b, row, k, mul); k += 2; break;
      case kSkipRest: MPG_SkipBits(b, static_cast<uint32_t>(s.skipBits)); return b;
      default: return b;  // kRowEnd; no other value is ever stored
    }
  }
}

}  // namespace

int MPG_OpenLayer1(const TMPG_HEADER* header, int32_t frameLength, int32_t shift, int32_t,
                   int32_t formatFlags, int32_t bandLimit) {
  if (layer1FactorMissing) MPG_BuildLayer1Factor();
  const TMPG_OPENARGS args = MPG_OpenArgs(shift, formatFlags, bandLimit);
  mpgState.frameLength = frameLength;
  if (header->layer != 3 || header->rateIndex == 3) return 0;

  TMPG_LAYOUT layout{};
  const int32_t channels = header->mode == 3 ? 1 : 2;
  const int32_t used = MPG_UsedSubbands(sampleRates[header->id][header->rateIndex], args);
  layout.entryCount = 32 * channels;
  layout.usedEntries = used * channels;
  layout.boundTable = channels == 2 ? boundTable : singleChannelBounds;
  mpgState.layer1 = layout;

  MPG_FinishOpen(header, args, frameLength, 384, 12);
  return 1;
}

uint64_t MPG_DecodeLayer1Frame(const uint8_t* input, uint8_t* output) {
  TMPG_STATE& s = mpgState;
  const TMPG_LAYOUT& layout = s.layer1;

  TMPG_BITREADER b;
  MPG_BitsStart(b, input);
  if (MPG_GetBits(b, 12) != 0xFFF) {
    mpgBits = b;
    return 0;
  }
  MPG_GetBits(b, 3);  // id, layer: fixed by the first frame
  const uint32_t protection = MPG_GetBits(b, 1);
  MPG_GetBits(b, 6);  // bit rate, sampling frequency
  s.paddingBytes = 4 * static_cast<int32_t>(MPG_GetBits(b, 1));  // a Layer I slot is 4 bytes
  MPG_GetBits(b, 1);
  s.boundCount = layout.boundTable[MPG_GetBits(b, 4)];
  MPG_GetBits(b, protection != 0 ? 4 : 20);  // copyright, original, emphasis, and the CRC if any

  b = ReadAllocation(b, s, layout);
  float* mul = s.scaleMul[0];
  for (int32_t i = 0; i < layout.entryCount; ++i)
    if (s.entryClass[i] != 0) mul[i] = scaleFactors[MPG_GetBits(b, 6)] * s.entryFactor[i];
  for (int32_t r = 0; r < 12; ++r) b = ReadRow(b, s, s.samples + 64 * r, mul);
  mpgBits = b;

  s.outputRoutine(s.samples, output, 12);
  return MPG_Result(static_cast<uint32_t>(s.frameLength + s.paddingBytes),
                    static_cast<uint32_t>(s.frameBytes));
}
