// Layer III set-up: the band tables of the stream's sampling frequency, the line limits that the
// band limit and the downsample shift leave, the output configuration and its routines.
#include <algorithm>
#include <cstring>

#include "mpg/decoder_state.h"
#include "mpg/l3_frame.h"
#include "mpg/l3_setup.h"
#include "mpg/l3_state.h"
#include "mpg/l3_tables.h"
#include "mpg/output_config.h"
#include "mpg/tables.h"
#include "synth/hybrid.h"

namespace {

// Scale-factor band boundaries: 23 long (lines 0..576), then 14 short (lines per window,
// 0..192). Rows 0-2 MPEG-2 22.05, 24, 16 kHz (ISO/IEC 13818-3, Table B.2); rows 3-5 MPEG-1
// 44.1, 48, 32 kHz (ISO/IEC 11172-3, Table 3-B.8); rows 6-8 MPEG 2.5 11.025, 12, 8 kHz, the
// first two equal to the 16 kHz row. Row = 3 * group + rateIndex; group 0 MPEG-2, 1 MPEG-1,
// 2 MPEG 2.5.
const int32_t sfBandTable[9][37] = {
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
     0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576,
     0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
     0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576,
     0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576,
     0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576,
     0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
     0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576,
     0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576,
     0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

}  // namespace

uint64_t L3_DecodeFrame(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output) {
  return dec->l3.l3FrameDecoder(dec, input, output);
}

int L3_Open(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength, int32_t shift,
            int32_t reserved, int32_t formatFlags, int32_t bandLimit) {
  (void)reserved;
  TMPG_L3STATE& s = dec->l3;
  s.reservoirFill = 0;
  s.mainDataStart = 0;
  if (header->layer != 1 || header->rateIndex < 0 || header->rateIndex > 2) return 0;
  // Only the twelve-bit sync and the MPEG 2.5 sync exist; an MPEG 2.5 sync with the MPEG-1 id
  // is no valid header (the MPEG-1 frame decoder would reject every frame of it).
  if (header->sync != 1 && !(header->sync == 2 && header->id == 0)) return 0;
  if (header->id != 0 && header->id != 1) return 0;

  const bool mpeg1 = header->id == 1;
  const bool mpeg25 = header->sync == 2;
  const TMPG_OPENARGS args = MPG_OpenArgs(shift, formatFlags, bandLimit);
  s.mixedLongBands = mpeg1 ? 8 : 6;
  s.l3FrameLength = frameLength;

  const int32_t f = sampleRates[header->id][header->rateIndex] / (mpeg25 ? 2 : 1);
  const int32_t used = MPG_UsedSubbands(f, args);

  const int32_t group = mpeg25 ? 2 : (mpeg1 ? 1 : 0);
  const int32_t* row = sfBandTable[3 * group + header->rateIndex];
  const int32_t* shortRow = row + 23;
  // MPEG-2 and MPEG 2.5 drop their last scale-factor band (it carries no scale factor).
  const int32_t longEnd = mpeg1 ? row[22] : row[21];
  const int32_t shortEnd = 3 * (mpeg1 ? shortRow[13] : shortRow[12]);

  s.maxLines = std::min(longEnd + 8, 18 * used);
  s.longLimit = std::min(longEnd, s.maxLines);
  s.shortLimit = std::min(shortEnd, s.maxLines);
  s.l3Subbands = (s.maxLines + 17) / 18;

  const bool twoChannelStream = header->mode != 3;
  s.gainOffset = twoChannelStream && args.channelChoice == 1 ? -4 : 0;

  const int32_t mode = MPG_ConfigureOutput(dec->mpg, header, args, frameLength, mpeg1 ? 1152 : 576, f);
  s.l3OutputRoutine = layer3OutputRoutines[SYN_Layer3RoutineIndex(MPG_OutputChannels(mode),
                                                                  args.shift, args.eightBit)];
  s.l3HybridRoutine = hybridRoutines[HYB_RoutineIndex(mode)];
  s.silenceByte = args.eightBit ? 0x80 : 0;
  s.granuleBytes = dec->mpg.frameBytes / 2;

  for (int32_t i = 0; i < 22; ++i) {
    s.longBandEnd[i] = row[i + 1];
    s.longBandWidth[i] = row[i + 1] - row[i];
  }
  for (int32_t i = 0; i < 13; ++i) {
    s.shortBandEnd3[i] = 3 * shortRow[i + 1];
    s.shortBandWidth[i] = shortRow[i + 1] - shortRow[i];
  }

  L3_BuildTables();
  HYB_BuildTables();
  SYN_Reset(&dec->syn);
  HYB_Reset(&dec->syn);
  std::memset(s.l3Spectrum, 0, sizeof s.l3Spectrum);
  std::memset(s.nzLines, 0, sizeof s.nzLines);
  std::memset(s.l3Reservoir, 0, sizeof s.l3Reservoir);

  s.l3FrameDecoder = mpeg1 ? L3_DecodeFrameMpeg1 : L3_DecodeFrameLsf;
  return 1;
}
