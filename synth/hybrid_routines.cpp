// The hybrid routines, one per kind of output: a granule's channels through the filterbank
// transform into the decoder's hybridOut and on to the Layer III output routine.
//
// These routines are the one place of the synthesis that reads the Layer III decoder's state:
// they are the hand-over from decoding, taking each channel's block type, line counts and
// spectra of a granule slot from the decoder's Layer III state, keeping its overlap extents there, and calling the
// output routine the set-up chose. The filterbank itself (hybrid.cpp) is told everything
// through its parameters.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "mpg/decoder_state.h"
#include "synth/hybrid.h"

namespace {

// What the transform of one channel of slot g is told.
struct ChannelCounts {
  int32_t blockType;
  int32_t normalSubbands;  // subbands of a mixed block's long part: they take the normal window
  int32_t longLines;
  int32_t lines;
};

ChannelCounts CountsOf(const TMPG_L3STATE& s, int32_t g, int32_t c) {
  const TMPG_GRANULE& granule = s.granuleInfo[g][c];
  const int32_t mixedEnd = s.longBandEnd[std::clamp(s.mixedLongBands - 1, 0, 21)];
  ChannelCounts counts;
  counts.blockType = granule.block_type & 3;
  counts.lines = std::min(s.nzLines[g][c], s.maxLines);
  if (counts.blockType != 2) {
    counts.longLines = counts.lines;
  } else {
    counts.longLines = granule.mixed_block_flag != 0 ? std::min(mixedEnd, s.maxLines) : 0;
  }
  // A mixed start or stop block keeps the normal window below the mixed boundary.
  counts.normalSubbands = granule.mixed_block_flag != 0 ? mixedEnd / 18 : 0;
  return counts;
}

// Channel c of slot g in its own two slots; returns the new overlap extent, stored in nzLines.
int32_t TransformChannel(TMPG_L3STATE& s, float* hybridOut, int32_t g, int32_t c,
                         const ChannelCounts& counts) {
  const int32_t e = HYB_Transform(s.l3Spectrum[c][g], s.l3Spectrum[c][g ^ 1], hybridOut, counts.blockType,
                                  counts.normalSubbands, counts.longLines, counts.lines, s.nzLines[g ^ 1][c],
                                  s.l3Subbands);
  s.nzLines[g][c] = e;
  return e;
}

}  // namespace

void HYB_FirstChannel(TMPG_DECODER* dec, uint8_t* output, int32_t g) {
  g &= 1;
  TMPG_L3STATE& s = dec->l3;
  TSYN_STATE* syn = &dec->syn;
  float* hybridOut = syn->hybridOut;
  const int32_t e = TransformChannel(s, hybridOut, g, 0, CountsOf(s, g, 0));
  HYB_InvertFrequencies(hybridOut, e);
  s.l3OutputRoutine(syn, hybridOut, output, 0);
}

void HYB_SecondChannel(TMPG_DECODER* dec, uint8_t* output, int32_t g) {
  g &= 1;
  TMPG_L3STATE& s = dec->l3;
  TSYN_STATE* syn = &dec->syn;
  float* hybridOut = syn->hybridOut;
  ChannelCounts counts;
  if (s.channelCount >= 2) {
    counts = CountsOf(s, g, 1);
  } else {
    // A one-channel frame in a two-channel stream: its only channel stands in for the second,
    // which carries no lines of this granule, and overlaps with the second channel's past.
    std::memcpy(s.l3Spectrum[1][g], s.l3Spectrum[0][g], sizeof s.l3Spectrum[1][g]);
    counts = CountsOf(s, g, 0);
  }
  const int32_t e = TransformChannel(s, hybridOut, g, 1, counts);
  HYB_InvertFrequencies(hybridOut, e);
  s.l3OutputRoutine(syn, hybridOut, output, 0);
}

void HYB_BothChannels(TMPG_DECODER* dec, uint8_t* output, int32_t g) {
  g &= 1;
  TMPG_L3STATE& s = dec->l3;
  TSYN_STATE* syn = &dec->syn;
  float* hybridOut = syn->hybridOut;
  const int32_t channels = s.channelCount >= 2 ? 2 : 1;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t e = TransformChannel(s, hybridOut, g, c, CountsOf(s, g, c));
    HYB_InvertFrequencies(hybridOut, e);
    s.l3OutputRoutine(syn, hybridOut, output, c);
  }
  // A one-channel frame in a two-channel output plays on both channels, so that the second
  // channel's samples of the granule are written too.
  if (channels == 1) s.l3OutputRoutine(syn, hybridOut, output, 1);
}

void HYB_MixChannels(TMPG_DECODER* dec, uint8_t* output, int32_t g) {
  g &= 1;
  TMPG_L3STATE& s = dec->l3;
  TSYN_STATE* syn = &dec->syn;
  float* hybridOut = syn->hybridOut;
  const TMPG_GRANULE& left = s.granuleInfo[g][0];
  const TMPG_GRANULE& right = s.granuleInfo[g][1];
  int32_t e;
  if (s.channelCount < 2) {
    // A one-channel frame: nothing to mix in.
    e = TransformChannel(s, hybridOut, g, 0, CountsOf(s, g, 0));
  } else if (left.block_type == right.block_type && left.mixed_block_flag == 0 && right.mixed_block_flag == 0) {
    // Equal windows: the transform is linear, so the sum of the spectra costs one transform.
    const int32_t n = std::min(std::max(s.nzLines[g][0], s.nzLines[g][1]), s.maxLines);
    HYB_AddSpectra(s.l3Spectrum[0][g], s.l3Spectrum[1][g], n);
    ChannelCounts counts;
    counts.blockType = left.block_type & 3;
    counts.normalSubbands = 0;
    counts.longLines = counts.blockType == 2 ? 0 : n;
    counts.lines = n;
    e = TransformChannel(s, hybridOut, g, 0, counts);
  } else {
    // Channel 0's overlap store holds the overlap of the sum; channel 1's slots carry none.
    const int32_t e0 = TransformChannel(s, hybridOut, g, 0, CountsOf(s, g, 0));
    const ChannelCounts counts = CountsOf(s, g, 1);
    const int32_t e1 = HYB_TransformAdd(s.l3Spectrum[1][g], s.l3Spectrum[0][g], hybridOut, counts.blockType,
                                        counts.normalSubbands, counts.longLines, counts.lines);
    e = std::max(e0, e1);
    s.nzLines[g][0] = e;
  }
  HYB_InvertFrequencies(hybridOut, e);
  s.l3OutputRoutine(syn, hybridOut, output, 0);
}

// By output mode t: one-channel stream, both channels, the mix, the first, the second channel.
constexpr SYN_HybridRoutine hybridRoutines[] = {
    HYB_FirstChannel, HYB_BothChannels, HYB_MixChannels, HYB_FirstChannel, HYB_SecondChannel,
};
static_assert(std::size(hybridRoutines) == 5, "one hybrid routine per output mode");
