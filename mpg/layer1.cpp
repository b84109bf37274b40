// Layer I: set-up from the first header, and the frame decoder.
#include "mpg/bitreader.h"
#include "mpg/decoder_state.h"
#include "mpg/layer12_read.h"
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

// Entry k, or both entries of a joint-stereo subband (Channels 2), of allocation A in all 12
// rows: `at` is at the entry's sample in row 0, each row's sample lies `stride` bits after
// the previous one's, and a sample is A + 1 bits, offset so that the middle code is 0. Moves
// `at` past the sample and returns the next entry.
template <int A, int32_t Channels>
inline int32_t Step(TMPG_BITREADER& at, uint32_t stride, float* samples, const float* mul,
                    int32_t k) {
  constexpr int32_t kOffset = (1 << A) - 1;
  TMPG_BITREADER r = at;
  for (int32_t row = 0; row < 12; ++row) {
    TMPG_BITREADER field = r;
    const float v = static_cast<float>(static_cast<int32_t>(MPG_GetBits(field, A + 1)) - kOffset);
    for (int32_t c = 0; c < Channels; ++c) samples[64 * row + k + c] = v * mul[k + c];
    MPG_SkipBits(r, stride);
  }
  MPG_SkipBits(at, A + 1);
  return k + Channels;
}

// Allocation 0 in all 12 rows: no bits, zeros.
template <int32_t Channels>
inline int32_t Zeros(float* samples, int32_t k) {
  for (int32_t row = 0; row < 12; ++row)
    for (int32_t c = 0; c < Channels; ++c) samples[64 * row + k + c] = 0.0f;
  return k + Channels;
}

// The helpers below take the reader by value and return it, so that it lives in registers and
// no store into the state can be taken for a change of it.
TMPG_BITREADER ReadAllocation(TMPG_BITREADER b, TMPG_STATE& s, const TMPG_LAYOUT& layout) {
  int32_t skip = 0;
  int32_t stride = 0;
  for (int32_t i = 0; i < layout.entryCount; ++i) {
    const int32_t a = static_cast<int32_t>(MPG_GetBits(b, 4));
    s.entryClass[i] = a;
    s.classCode[i] = singleCode[a];
    s.entryFactor[i] = layer1Factor[a];
    stride += sampleBits[a];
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
  s.strideBits = stride;
  s.classCode[layout.usedEntries] = kSkipRest;
  s.classCode[layout.entryCount] = kRowEnd;
  return b;
}

// The samples of all 12 rows. Every row holds the same entries at the same offsets, so the
// walk takes each entry once and reads it in every row, one dispatch per entry and frame.
// Every code it meets was written by this frame's allocation; the bits of the entries beyond
// usedEntries are passed over inside the stride. Returns the reader after row 11.
TMPG_BITREADER ReadRows(TMPG_BITREADER b, TMPG_STATE& s) {
  const int32_t* code = s.classCode;
  const uint32_t stride = static_cast<uint32_t>(s.strideBits);
  float* out = s.samples;
  const float* mul = s.scaleMul[0];
  TMPG_BITREADER at = b;
  for (int32_t k = 0;;) {
    switch (code[k]) {
      case 0: k = Zeros<1>(out, k); break;
      case 1: k = Step<1, 1>(at, stride, out, mul, k); break;
      case 2: k = Step<2, 1>(at, stride, out, mul, k); break;
      case 3: k = Step<3, 1>(at, stride, out, mul, k); break;
      case 4: k = Step<4, 1>(at, stride, out, mul, k); break;
      case 5: k = Step<5, 1>(at, stride, out, mul, k); break;
      case 6: k = Step<6, 1>(at, stride, out, mul, k); break;
      case 7: k = Step<7, 1>(at, stride, out, mul, k); break;
      case 8: k = Step<8, 1>(at, stride, out, mul, k); break;
      case 9: k = Step<9, 1>(at, stride, out, mul, k); break;
      case 10: k = Step<10, 1>(at, stride, out, mul, k); break;
      case 11: k = Step<11, 1>(at, stride, out, mul, k); break;
      case 12: k = Step<12, 1>(at, stride, out, mul, k); break;
      case 13: k = Step<13, 1>(at, stride, out, mul, k); break;
      case 14: k = Step<14, 1>(at, stride, out, mul, k); break;
      case kJoint + 0: k = Zeros<2>(out, k); break;
      case kJoint + 1: k = Step<1, 2>(at, stride, out, mul, k); break;
      case kJoint + 2: k = Step<2, 2>(at, stride, out, mul, k); break;
      case kJoint + 3: k = Step<3, 2>(at, stride, out, mul, k); break;
      case kJoint + 4: k = Step<4, 2>(at, stride, out, mul, k); break;
      case kJoint + 5: k = Step<5, 2>(at, stride, out, mul, k); break;
      case kJoint + 6: k = Step<6, 2>(at, stride, out, mul, k); break;
      case kJoint + 7: k = Step<7, 2>(at, stride, out, mul, k); break;
      case kJoint + 8: k = Step<8, 2>(at, stride, out, mul, k); break;
      case kJoint + 9: k = Step<9, 2>(at, stride, out, mul, k); break;
      case kJoint + 10: k = Step<10, 2>(at, stride, out, mul, k); break;
      case kJoint + 11: k = Step<11, 2>(at, stride, out, mul, k); break;
      case kJoint + 12: k = Step<12, 2>(at, stride, out, mul, k); break;
      case kJoint + 13: k = Step<13, 2>(at, stride, out, mul, k); break;
      case kJoint + 14: k = Step<14, 2>(at, stride, out, mul, k); break;
      case kAlloc15: k = Step<15, 1>(at, stride, out, mul, k); break;
      case kAlloc15Joint: k = Step<15, 2>(at, stride, out, mul, k); break;
      default:  // kSkipRest or kRowEnd; no other value is ever stored
        MPG_SkipBits(b, 12 * stride);
        return b;
    }
  }
}

}  // namespace

int MPG_OpenLayer1(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength,
                   int32_t shift, int32_t, int32_t formatFlags, int32_t bandLimit) {
  MPG_BuildTables();
  const TMPG_OPENARGS args = MPG_OpenArgs(shift, formatFlags, bandLimit);
  dec->mpg.frameLength = frameLength;
  if (header->layer != 3 || header->rateIndex == 3) return 0;

  TMPG_LAYOUT layout{};
  const int32_t channels = header->mode == 3 ? 1 : 2;
  const int32_t used = MPG_UsedSubbands(sampleRates[header->id][header->rateIndex], args);
  layout.entryCount = 32 * channels;
  layout.usedEntries = used * channels;
  layout.boundTable = channels == 2 ? boundTable : singleChannelBounds;
  dec->mpg.layer1 = layout;

  MPG_FinishOpen(dec, header, args, frameLength, 384, 12);
  return 1;
}

bool MPG_ReadLayer1Frame(TMPG_STATE& s, const uint8_t* input, TMPG_BITREADER* reader) {
  const TMPG_LAYOUT& layout = s.layer1;

  TMPG_BITREADER b;
  MPG_BitsStart(b, input);
  if (!MPG_ReadFrameStart(s, b, layout, 4)) {  // a Layer I padding slot is 4 bytes
    *reader = b;
    return false;
  }

  b = ReadAllocation(b, s, layout);
  float* mul = s.scaleMul[0];
  for (int32_t i = 0; i < layout.entryCount; ++i)
    if (s.entryClass[i] != 0) mul[i] = scaleFactors[MPG_GetBits(b, 6)] * s.entryFactor[i];
  b = ReadRows(b, s);
  *reader = b;
  return true;
}

uint64_t MPG_DecodeLayer1Frame(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output) {
  TMPG_STATE& s = dec->mpg;
  TMPG_BITREADER b;
  if (!MPG_ReadLayer1Frame(s, input, &b)) return 0;
  s.outputRoutine(&dec->syn, s.samples, output, 12);
  return MPG_Result(static_cast<uint32_t>(s.frameLength + s.paddingBytes),
                    static_cast<uint32_t>(s.frameBytes));
}
