// Layer III side information: the frame's own header bits, then the per-granule fields.
#include "mpg/header.h"
#include "mpg/l3_sideinfo.h"
#include "mpg/l3_state.h"

namespace {

// Header fields after the sync, in stream order; the frame length is replaced when the frame
// carries a bit-rate index and its length can be a frame at all (a forbidden or reserved index
// gives 0 or less: the frame decoder then refuses the frame, and the length stays as it was).
struct FrameStart {
  int32_t padding;
  int32_t mode;
  int32_t length;  // the frame's own length without padding, 0 or less when it has none
};

// Reads the header of the frame that the reader began at, and passes the reader over it and the
// CRC. version is the stream's, as the frame decoder knows it.
FrameStart ReadFrameStart(TMPG_L3STATE& s, TMPG_L3BITS& bits, TMPG_VERSION version) {
  const uint8_t* header = bits.bitStart;
  FrameStart f;
  const int32_t id = MPG_HeaderId(header);
  const int32_t protection = MPG_HeaderProtection(header);
  const int32_t bitrateIndex = MPG_HeaderBitrateIndex(header);
  f.padding = MPG_HeaderPadding(header);
  f.mode = MPG_HeaderMode(header);
  s.frameId = id;
  s.modeExtension = f.mode == 1 ? MPG_HeaderModeExtension(header) : 0;
  s.msStereo = (s.modeExtension >> 1) & 1;
  s.intensityStereo = s.modeExtension & 1;
  s.channelCount = f.mode == 3 ? 1 : 2;
  L3_GetBits(bits, 20);  // the header after the sync
  if (protection != 0) {
    s.crcBytes = 0;
  } else {
    L3_GetBits(bits, 16);  // the CRC, which is not checked
    s.crcBytes = 2;
  }
  // The Layer III rule (layer code 1), whatever the frame's layer bits say.
  f.length = bitrateIndex == 0
                 ? s.l3FrameLength
                 : MPG_FrameLength(1, id, version, bitrateIndex, MPG_HeaderRateIndex(header));
  return f;
}

void ReadGranule(const TMPG_L3STATE& s, TMPG_L3BITS& bits, TMPG_GRANULE& g, bool mpeg1) {
  g.part2_3_length = static_cast<int32_t>(L3_GetBits(bits, 12));
  g.big_values = static_cast<int32_t>(L3_GetBits(bits, 9));
  // The halving for a mix of two channels; a one-channel frame of such a stream has nothing to
  // mix and keeps its level.
  const int32_t mixOffset = s.channelCount == 2 ? s.gainOffset : 0;
  g.global_gain = static_cast<int32_t>(L3_GetBits(bits, 8)) + mixOffset - 2 * s.msStereo;
  g.scalefac_compress = static_cast<int32_t>(L3_GetBits(bits, mpeg1 ? 4 : 9));
  g.window_switching_flag = static_cast<int32_t>(L3_GetBits(bits, 1));
  if (g.window_switching_flag != 0) {
    g.block_type = static_cast<int32_t>(L3_GetBits(bits, 2));
    g.mixed_block_flag = static_cast<int32_t>(L3_GetBits(bits, 1));
    g.table_select[0] = static_cast<int32_t>(L3_GetBits(bits, 5));
    g.table_select[1] = static_cast<int32_t>(L3_GetBits(bits, 5));
    for (int32_t w = 0; w < 3; ++w) g.subblock_gain[w] = static_cast<int32_t>(L3_GetBits(bits, 3));
    // Region 2 is empty: the two counts reach the end of the band table.
    const bool lsfShort = !mpeg1 && g.block_type == 2;
    g.region0_count = lsfShort ? 5 : 7;
    g.region1_count = lsfShort ? 15 : 13;
  } else {
    g.block_type = 0;
    g.mixed_block_flag = 0;
    for (int32_t i = 0; i < 3; ++i) g.table_select[i] = static_cast<int32_t>(L3_GetBits(bits, 5));
    g.region0_count = static_cast<int32_t>(L3_GetBits(bits, 4));
    g.region1_count = static_cast<int32_t>(L3_GetBits(bits, 3));
  }
  g.preflag = mpeg1 ? static_cast<int32_t>(L3_GetBits(bits, 1)) : 0;
  g.scalefac_scale = static_cast<int32_t>(L3_GetBits(bits, 1));
  g.count1table_select = static_cast<int32_t>(L3_GetBits(bits, 1));
}

// The bytes of input the frame takes, or 0 when it has no length (the caller refuses the frame).
int32_t InputFrameBytes(TMPG_L3STATE& s, const FrameStart& f) {
  if (f.length <= 0) return 0;
  s.l3FrameLength = f.length;
  return f.length + f.padding;
}

}  // namespace

int32_t L3_ReadSideInfoMpeg1(TMPG_L3STATE& s, TMPG_L3BITS& bits) {
  const FrameStart f = ReadFrameStart(s, bits, MPG_VERSION_1);
  s.frameBytesIn = InputFrameBytes(s, f);
  s.main_data_begin = static_cast<int32_t>(L3_GetBits(bits, 9));
  L3_GetBits(bits, s.channelCount == 1 ? 5 : 3);  // private bits
  for (int32_t c = 0; c < s.channelCount; ++c) s.scfsi[c] = static_cast<int32_t>(L3_GetBits(bits, 4));
  for (int32_t gr = 0; gr < 2; ++gr)
    for (int32_t c = 0; c < s.channelCount; ++c) ReadGranule(s, bits, s.granuleInfo[gr][c], true);
  return s.channelCount == 1 ? 21 : 36;
}

int32_t L3_ReadSideInfoLsf(TMPG_L3STATE& s, TMPG_L3BITS& bits, int32_t slot) {
  const FrameStart f = ReadFrameStart(s, bits, s.mpeg25Sync != 0 ? MPG_VERSION_25 : MPG_VERSION_2);
  s.frameBytesIn = InputFrameBytes(s, f);
  s.main_data_begin = static_cast<int32_t>(L3_GetBits(bits, 8));
  L3_GetBits(bits, s.channelCount == 1 ? 1 : 2);  // private bits
  s.scfsi[0] = 0;
  s.scfsi[1] = 0;
  for (int32_t c = 0; c < s.channelCount; ++c) ReadGranule(s, bits, s.granuleInfo[slot][c], false);
  return s.channelCount == 1 ? 13 : 21;
}
