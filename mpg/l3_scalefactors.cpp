// Layer III scale factors of one granule and channel: the MPEG-1 reader with scale-factor
// selection, and the LSF reader with its partition table and the intensity variant.
#include "mpg/l3_scalefactors.h"
#include "mpg/l3_state.h"

namespace {

// (slen1, slen2) by scalefac_compress (ISO/IEC 11172-3, 2.4.2.7).
constexpr uint8_t slenTable[16][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
    {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3},
};

// Bands per slen group by [row][column][group]; column 0 long blocks (long bands), 1 short
// blocks (short bands of three windows), 2 mixed blocks (6 long bands, then short bands from
// band 3). ISO/IEC 13818-3, Table 3-B.2, with the short and mixed counts divided by 3; row 2
// mixed (15 values with the first slen, then 18) as 6 long and 3 short bands, then 6 short.
constexpr uint8_t lsfBandCounts[6][3][4] = {
    {{6, 5, 5, 5}, {3, 3, 3, 3}, {6, 3, 3, 3}},
    {{6, 5, 7, 3}, {3, 3, 4, 2}, {6, 3, 4, 2}},
    {{11, 10, 0, 0}, {6, 6, 0, 0}, {6, 3, 6, 0}},
    {{7, 7, 7, 0}, {4, 4, 4, 0}, {6, 5, 4, 0}},
    {{6, 6, 6, 3}, {4, 3, 3, 2}, {6, 4, 3, 2}},
    {{8, 8, 5, 0}, {5, 4, 3, 0}, {6, 6, 3, 0}},
};

// Every row covers exactly the transmitted bands (21 long; 12 short; 6 long and 9 short), so no
// side information makes the reader write outside TMPG_SCALEFAC or into its never-sent values.
constexpr bool PartitionsCoverTheBands() {
  for (const auto& row : lsfBandCounts) {
    if (row[0][0] + row[0][1] + row[0][2] + row[0][3] != 21) return false;
    if (row[1][0] + row[1][1] + row[1][2] + row[1][3] != 12) return false;
    if (row[2][0] != 6 || row[2][1] + row[2][2] + row[2][3] != 9) return false;
  }
  return true;
}

inline int32_t Read(TMPG_L3BITS& b, int32_t bits) { return static_cast<int32_t>(L3_GetBits(b, bits)); }

void ReadLong(TMPG_L3BITS& b, TMPG_SCALEFAC* scalefac, int32_t from, int32_t to, int32_t slen) {
  for (int32_t sfb = from; sfb < to; ++sfb) scalefac->l[sfb] = Read(b, slen);
}

// Short bands [from, to), windows 0, 1, 2 of each band in turn.
void ReadShort(TMPG_L3BITS& b, TMPG_SCALEFAC* scalefac, int32_t from, int32_t to, int32_t slen) {
  for (int32_t sfb = from; sfb < to; ++sfb) {
    for (int32_t w = 0; w < 3; ++w) scalefac->s[w][sfb] = Read(b, slen);
  }
}

inline bool IsMixed(const TMPG_GRANULE* granule) {
  return granule->block_type == 2 && granule->mixed_block_flag != 0;
}

}  // namespace

static_assert(PartitionsCoverTheBands(), "an LSF partition row does not cover the bands");

void L3_ReadScalefactorsMpeg1(TMPG_L3BITS& b, TMPG_SCALEFAC* scalefac, const TMPG_GRANULE* granule,
                              int32_t scfsi, int32_t granuleIndex, const TMPG_SCALEFAC* slot0) {
  const int32_t slen1 = slenTable[granule->scalefac_compress & 15][0];
  const int32_t slen2 = slenTable[granule->scalefac_compress & 15][1];
  if (granule->block_type == 2) {
    int32_t firstShort = 0;
    if (granule->mixed_block_flag != 0) {
      ReadLong(b, scalefac, 0, 8, slen1);
      firstShort = 3;
    }
    ReadShort(b, scalefac, firstShort, 6, slen1);
    ReadShort(b, scalefac, 6, 12, slen2);
    return;
  }
  if (granuleIndex == 0) {
    ReadLong(b, scalefac, 0, 11, slen1);
    ReadLong(b, scalefac, 11, 21, slen2);
    return;
  }
  // Granule 1: groups of long bands tied to scfsi bits 3, 2, 1, 0; a set bit copies slot 0's
  // values, whatever block type slot 0 had.
  static const int32_t groupEnd[5] = {0, 6, 11, 16, 21};
  for (int32_t group = 0; group < 4; ++group) {
    const int32_t from = groupEnd[group];
    const int32_t to = groupEnd[group + 1];
    if ((scfsi >> (3 - group)) & 1) {
      for (int32_t sfb = from; sfb < to; ++sfb) scalefac->l[sfb] = slot0->l[sfb];
    } else {
      ReadLong(b, scalefac, from, to, group < 2 ? slen1 : slen2);
    }
  }
}

void L3_ReadScalefactorsLsf(TMPG_L3BITS& b, TMPG_SCALEFAC* scalefac, TMPG_GRANULE* granule,
                            int32_t intensityFlag, TMPG_ISINFO* isInfo) {
  const int32_t c = granule->scalefac_compress & 511;
  const int32_t column = granule->block_type != 2 ? 0 : (granule->mixed_block_flag != 0 ? 2 : 1);
  int32_t row;
  int32_t slen[4] = {0, 0, 0, 0};
  if (intensityFlag == 0) {
    granule->preflag = 0;
    if (c < 400) {
      row = 0;
      slen[0] = (c >> 4) / 5;
      slen[1] = (c >> 4) % 5;
      slen[2] = (c >> 2) & 3;
      slen[3] = c & 3;
    } else if (c < 500) {
      const int32_t d = c - 400;
      row = 1;
      slen[0] = (d >> 2) / 5;
      slen[1] = (d >> 2) % 5;
      slen[2] = d & 3;
    } else {
      const int32_t d = c - 500;
      row = 2;
      slen[0] = d / 3;
      if (IsMixed(granule)) {
        slen[1] = d / 3;
        slen[2] = d % 3;
      } else {
        slen[1] = d % 3;
      }
      granule->preflag = 1;
    }
  } else {
    const int32_t e = c >> 1;
    granule->preflag = 0;
    if (e < 180) {
      row = 3;
      slen[0] = e / 36;
      slen[1] = (e % 36) / 6;
      slen[2] = (e % 36) % 6;
    } else if (e < 244) {
      const int32_t d = e - 180;
      row = 4;
      slen[0] = d >> 4;
      slen[1] = (d >> 2) & 3;
      slen[2] = d & 3;
    } else {
      const int32_t d = e - 244;
      row = 5;
      slen[0] = d / 3;
      slen[1] = d % 3;
    }
    for (int32_t i = 0; i < 3; ++i) {
      isInfo->bandCount[i] = lsfBandCounts[row][column][i];
      isInfo->slen[i] = slen[i];
    }
    isInfo->intensity_scale = c & 1;
  }

  const uint8_t* counts = lsfBandCounts[row][column];
  int32_t group = 0;
  int32_t band = 0;
  if (column == 0) {
    for (; group < 4; ++group) {
      ReadLong(b, scalefac, band, band + counts[group], slen[group]);
      band += counts[group];
    }
    return;
  }
  if (column == 2) {
    ReadLong(b, scalefac, 0, counts[0], slen[0]);  // 6 long bands
    group = 1;
    band = 3;
  }
  for (; group < 4; ++group) {
    ReadShort(b, scalefac, band, band + counts[group], slen[group]);
    band += counts[group];
  }
}
