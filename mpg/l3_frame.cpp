// Layer III frames: the sync test, the bit reservoir, and the granule pipeline that runs each
// granule from main data to PCM.
#include <algorithm>
#include <cstring>

#include "mpg/decoder_state.h"
#include "mpg/l3_alias.h"
#include "mpg/l3_frame.h"
#include "mpg/l3_huffman.h"
#include "mpg/l3_requantize.h"
#include "mpg/l3_scalefactors.h"
#include "mpg/l3_sideinfo.h"
#include "mpg/l3_state.h"
#include "mpg/l3_stereo.h"

namespace {

// Reservoirs holding more than this are compacted before a frame appends its main data: then the
// largest frame of a fixed bit rate (1441 bytes) still fits.
constexpr int32_t kCompactAbove = L3_RESERVOIR_BYTES - 1500;

// Appends the frame's main data to the reservoir and sets mainDataStart. False when the frame's
// own header gives it no length or one shorter than its header and side information: such a
// frame is refused.
bool TakeMainData(TMPG_L3STATE& s, const uint8_t* input, int32_t headerBytes) {
  int32_t n = s.frameBytesIn - s.crcBytes - headerBytes;
  if (s.frameBytesIn <= 0 || n < 0) return false;

  s.mainDataStart = s.reservoirFill - s.main_data_begin;
  // A frame appends after what the frames before it left; when that would not fit (a large
  // free-format or MPEG 2.5 frame can bring up to 2880 bytes), only the bytes this frame still
  // needs are kept. Main data larger than the whole reservoir is taken in part.
  if (s.reservoirFill > kCompactAbove || s.reservoirFill + n > L3_RESERVOIR_BYTES) {
    const int32_t keep = std::min(s.main_data_begin, s.reservoirFill);
    std::memmove(s.l3Reservoir, s.l3Reservoir + s.reservoirFill - keep, static_cast<size_t>(keep));
    s.reservoirFill = keep;
    s.mainDataStart = keep - s.main_data_begin;
  }
  n = std::min(n, L3_RESERVOIR_BYTES - s.reservoirFill);
  std::memcpy(s.l3Reservoir + s.reservoirFill, input + headerBytes + s.crcBytes,
              static_cast<size_t>(n));
  s.reservoirFill += n;
  // Parts may point past the data received; they read zeros, never stale bytes.
  std::memset(s.l3Reservoir + s.reservoirFill, 0, L3_RESERVOIR_SLACK);
  return true;
}

void Silence(const TMPG_DECODER* dec, uint8_t* output) {
  std::memset(output, dec->l3.silenceByte, static_cast<size_t>(dec->mpg.frameBytes));
}

// Huffman decoding of one channel's part into its quantised lines.
void DecodeChannel(TMPG_L3STATE& s, TMPG_L3BITS& bits, int32_t g, int32_t c) {
  TMPG_GRANULE& gr = s.granuleInfo[g][c];
  const int32_t position = s.bitPosition;
  L3_BitsInit(bits, s.l3Reservoir + position / 8);
  const int32_t skip = position & 7;
  L3_GetBits(bits, skip);
  s.bitPosition = position + gr.part2_3_length;
  L3_SetBitLimit(bits, s.l3Reservoir + (s.bitPosition + 39) / 8);

  if (s.frameId == 1) {
    L3_ReadScalefactorsMpeg1(bits, &s.scalefac[g][c], &gr, s.scfsi[c], g, &s.scalefac[0][c]);
  } else {
    L3_ReadScalefactorsLsf(bits, &s.scalefac[g][c], &gr, c == 1 && s.intensityStereo != 0 ? 1 : 0,
                           &s.isInfo);
  }

  int32_t* q = s.l3Quantized[c];
  const int32_t bv = std::min(2 * gr.big_values, s.maxLines);
  // Counts whose sum passes the band table end the region at the end of the spectrum.
  const int32_t end1 = gr.region0_count + gr.region1_count + 1;
  const int32_t r1 = std::min(s.longBandEnd[gr.region0_count], bv);
  const int32_t r2 = std::min(end1 < 22 ? s.longBandEnd[end1] : 576, bv);
  L3_HuffmanPairs(bits, q, r1, gr.table_select[0]);
  L3_HuffmanPairs(bits, q + r1, r2 - r1, gr.table_select[1]);
  L3_HuffmanPairs(bits, q + r2, bv - r2, gr.table_select[2]);

  const int32_t budget = gr.part2_3_length + skip - L3_BitsUsed(bits);
  const int32_t lines = bv + L3_HuffmanQuads(bits, q + bv, s.maxLines - bv, budget, gr.count1table_select);
  s.nzLines[g][c] = lines;
  const int32_t keep = std::min(lines, gr.block_type == 2 ? s.shortLimit : s.longLimit);
  std::memset(q + keep, 0, sizeof(int32_t) * static_cast<size_t>(576 - keep));
  // Huffman data that ran past its part is no signal.
  if (bits.bitPtr > bits.bitLimit) std::memset(q, 0, sizeof(int32_t) * 576);
}

void Stereo(TMPG_L3STATE& s, int32_t g) {
  float* left = s.l3Spectrum[0][g];
  int32_t* nz = s.nzLines[g];
  if (s.msStereo != 0) {
    const int32_t count = s.intensityStereo != 0 ? L3_IntensityStart(s, &s.bandInfo[g][1])
                                                 : std::max(nz[0], nz[1]);
    L3_MidSide(left, count);
  }
  if (s.intensityStereo != 0) {
    if (s.frameId == 1) {
      L3_IntensityMpeg1(s, left, &s.scalefac[g][1], s.bandInfo[g], nz[0], s.msStereo);
    } else {
      L3_IntensityLsf(s, left, &s.scalefac[g][1], s.bandInfo[g], &s.isInfo, nz[0], s.msStereo);
    }
  }
  if (s.modeExtension != 0) nz[0] = nz[1] = std::max(nz[0], nz[1]);
}

}  // namespace

void L3_DecodeGranule(TMPG_DECODER* dec, uint8_t* output, int32_t g) {
  TMPG_L3STATE& s = dec->l3;
  const int32_t channels = s.channelCount;
  for (int32_t c = 0; c < channels; ++c) DecodeChannel(s, dec->bits, g, c);
  for (int32_t c = 0; c < channels; ++c) {
    L3_Requantize(s, s.l3Quantized[c], s.l3Spectrum[c][g], &s.nzLines[g][c], &s.scalefac[g][c],
                  &s.granuleInfo[g][c], &s.bandInfo[g][c], s.mixedLongBands);
  }
  if (channels == 2) Stereo(s, g);

  for (int32_t c = 0; c < channels; ++c) {
    if (s.bandInfo[g][c].longSfbCount == 0) continue;
    const TMPG_GRANULE& gr = s.granuleInfo[g][c];
    int32_t& nz = s.nzLines[g][c];
    // A short block's long part ends at the first boundary; every other block is reduced at
    // each boundary whose lower lines reach into the counted lines.
    const int32_t k = gr.mixed_block_flag != 0 && gr.block_type == 2 ? 1 : std::min((nz + 7) / 18, 31);
    L3_AliasReduce(s.l3Spectrum[c][g], k);
    nz = std::max(nz, 18 * k + 8);
  }

  s.l3HybridRoutine(dec, output, g);
}

uint64_t L3_DecodeFrameMpeg1(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output) {
  TMPG_L3STATE& s = dec->l3;
  TMPG_L3BITS& bits = dec->bits;
  L3_BitsInit(bits, input);
  if (L3_GetBits(bits, 12) != 0xFFF) return 0;
  const int32_t headerBytes = L3_ReadSideInfoMpeg1(s, bits);
  if (!TakeMainData(s, input, headerBytes)) return 0;
  const uint32_t consumed = static_cast<uint32_t>(s.frameBytesIn);
  const uint32_t produced = static_cast<uint32_t>(dec->mpg.frameBytes);
  if (s.mainDataStart < 0) {
    Silence(dec, output);
    return MPG_Result(consumed, produced);
  }
  s.bitPosition = s.mainDataStart * 8;
  L3_DecodeGranule(dec, output, 0);
  L3_DecodeGranule(dec, output + s.granuleBytes, 1);
  return MPG_Result(consumed, produced);
}

uint64_t L3_DecodeFrameLsf(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output) {
  TMPG_L3STATE& s = dec->l3;
  TMPG_L3BITS& bits = dec->bits;
  L3_BitsInit(bits, input);
  const uint32_t sync = L3_GetBits(bits, 12);
  if (sync != 0xFFF && sync != 0xFFE) return 0;
  s.mpeg25Sync = sync == 0xFFE ? 1 : 0;
  const int32_t slot = s.lsfSlot;
  const int32_t headerBytes = L3_ReadSideInfoLsf(s, bits, slot);
  if (!TakeMainData(s, input, headerBytes)) return 0;
  const uint32_t consumed = static_cast<uint32_t>(s.frameBytesIn);
  const uint32_t produced = static_cast<uint32_t>(dec->mpg.frameBytes);
  if (s.mainDataStart < 0) {
    Silence(dec, output);
  } else {
    s.bitPosition = s.mainDataStart * 8;
    L3_DecodeGranule(dec, output, slot);
  }
  // The slots take turns: this granule's overlap waits in its slot for the next frame.
  s.lsfSlot = slot ^ 1;
  return MPG_Result(consumed, produced);
}
