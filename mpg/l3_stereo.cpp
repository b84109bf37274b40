// Layer III stereo processing: mid/side and intensity stereo of MPEG-1 and of the low sampling
// frequencies, on the spectral lines of one granule slot.
//
// Where intensity coding starts. It starts right after the right channel's last non-zero value,
// taken band by band from the requantiser's record:
// - long block: after long band maxSfb (at line 0 when the channel has no non-zero value);
// - short block: in each window on its own, after that window's lastSfb (short band 0 when the
//   window is empty); mid/side covers the lines up to the end of the largest of them;
// - mixed block: as a short block when any short window holds a value; when all three are empty,
//   the last non-zero value lies in the long part (or nowhere), so intensity also covers the long
//   part's bands above longMaxSfb, with their long-band positions, and then all short bands.
// The last band (long 21, short 12) carries no position: it takes that of the band below when
// that band is intensity-coded. When the band below is the right channel's last non-zero band,
// MPEG-1 leaves the last band without intensity (the no-intensity ratio, which under mid/side is
// the mid value in both channels) and the low sampling frequencies give it position 0.
// Lines at and above the left channel's line count are 0 and stay 0, so bands starting there are
// skipped.
#include "mpg/l3_state.h"
#include "mpg/l3_stereo.h"
#include "mpg/l3_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if SYN_HAVE_AVX2
#include <immintrin.h>
#endif

namespace {

// Distance from a channel-0 line to the same line of channel 1 in the slot.
constexpr int32_t kRightOffset = 2 * 576;

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// R = kr * L, then L = kl * L, on count lines at left, left + Stride, ...
template <int Stride>
void ApplyRatio(float* left, int32_t count, const float* ratio) {
  float* right = left + kRightOffset;
  const float kl = ratio[0], kr = ratio[1];
  int32_t i = 0;
#if defined(__SSE2__)
  if (Stride == 1) {
    const __m128 vl = _mm_set1_ps(kl), vr = _mm_set1_ps(kr);
    for (; i + 4 <= count; i += 4) {
      const __m128 l = _mm_loadu_ps(left + i);
      _mm_storeu_ps(right + i, _mm_mul_ps(l, vr));
      _mm_storeu_ps(left + i, _mm_mul_ps(l, vl));
    }
  }
#endif
  for (; i < count; ++i) {
    const float l = left[Stride * i];
    right[Stride * i] = kr * l;
    left[Stride * i] = kl * l;
  }
}

// Long bands from .. to - 1, each with its ratio, below line leftCount.
void IntensityLongBands(const TMPG_L3STATE& st, float* left, int32_t from, int32_t to, const float* const* ratio,
                        int32_t leftCount) {
  int32_t pos = from == 0 ? 0 : st.longBandEnd[from - 1];
  for (int32_t b = from; b < to && pos < leftCount; ++b) {
    const int32_t end = st.longBandEnd[b] < leftCount ? st.longBandEnd[b] : leftCount;
    ApplyRatio<1>(left + pos, end - pos, ratio[b]);
    pos = st.longBandEnd[b];
  }
}

// Short bands from .. 12 of window w, each with its ratio; bands starting at or above leftCount
// hold nothing.
void IntensityShortBands(const TMPG_L3STATE& st, float* left, int32_t w, int32_t from, const float* const* ratio,
                         int32_t leftCount) {
  for (int32_t b = from; b < 13; ++b) {
    const int32_t start = b == 0 ? 0 : st.shortBandEnd3[b - 1];
    if (start >= leftCount) break;
    ApplyRatio<3>(left + start + w, st.shortBandWidth[b], ratio[b]);
  }
}

// The ratios of every band of the right channel, per window for short bands, with the last band's
// rule applied; lastBandAlone is the ratio of a last band whose lower neighbour is the channel's
// last non-zero band. Then runs the bands above the right channel's last non-zero values.
struct BandRatios {
  const float* longBand[22];
  const float* shortBand[3][13];
};

void RunIntensity(const TMPG_L3STATE& st, float* left, const TMPG_BANDINFO* right, BandRatios& r,
                  const float* lastBandAlone, int32_t leftCount) {
  if (!right->isShort) {
    const int32_t first = Clamp(right->maxSfb + 1, 0, 22);
    r.longBand[21] = first <= 20 ? r.longBand[20] : lastBandAlone;
    IntensityLongBands(st, left, first, 22, r.longBand, leftCount);
    return;
  }
  const int32_t firstShort = right->firstShortSfb;
  if (right->longSfbCount > 0 && right->maxSfb < firstShort) {
    const int32_t longCount = Clamp(right->longSfbCount, 0, 22);
    IntensityLongBands(st, left, Clamp(right->longMaxSfb + 1, 0, longCount), longCount, r.longBand,
                       leftCount);
  }
  for (int32_t w = 0; w < 3; ++w) {
    const int32_t first = Clamp(right->lastSfb[w] + 1, firstShort, 13);
    r.shortBand[w][12] = first <= 11 ? r.shortBand[w][11] : lastBandAlone;
    IntensityShortBands(st, left, w, first, r.shortBand[w], leftCount);
  }
}

}  // namespace

int32_t L3_IntensityStart(const TMPG_L3STATE& st, const TMPG_BANDINFO* right) {
  if (!right->isShort) return right->maxSfb < 0 ? 0 : st.longBandEnd[Clamp(right->maxSfb, 0, 21)];
  if (right->maxSfb >= right->firstShortSfb) return st.shortBandEnd3[Clamp(right->maxSfb, 0, 12)];
  // No short window holds a value: what is left is the long part of a mixed block.
  if (right->longSfbCount > 0 && right->longMaxSfb >= 0)
    return st.longBandEnd[Clamp(right->longMaxSfb, 0, 21)];
  return 0;
}

namespace {

void MidSideBaseline(float* left, float* right, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(left + i, _mm_add_ps(l, r));
    _mm_storeu_ps(right + i, _mm_sub_ps(l, r));
  }
#endif
  for (; i < count; ++i) {
    const float l = left[i], r = right[i];
    left[i] = l + r;
    right[i] = l - r;
  }
}

#if SYN_HAVE_AVX2
// Eight lines a step, the rest one by one: the same sums and differences.
__attribute__((target("avx2"))) void MidSideAvx2(float* left, float* right, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 l = _mm256_loadu_ps(left + i), r = _mm256_loadu_ps(right + i);
    _mm256_storeu_ps(left + i, _mm256_add_ps(l, r));
    _mm256_storeu_ps(right + i, _mm256_sub_ps(l, r));
  }
  for (; i < count; ++i) {
    const float l = left[i], r = right[i];
    left[i] = l + r;
    right[i] = l - r;
  }
}
#endif

void (*midSideRoutine)(float* left, float* right, int32_t count) = MidSideBaseline;

}  // namespace

void L3_MidSide(float* left, int32_t count) {
  midSideRoutine(left, left + kRightOffset, Clamp(count, 0, 576));
}

bool L3_SelectStereoPath(SYN_Path path) {
  if (path == SYN_PATH_AVX2 && SYN_BestPath() != SYN_PATH_AVX2) return false;
#if SYN_HAVE_AVX2
  if (path == SYN_PATH_AVX2) {
    midSideRoutine = MidSideAvx2;
    return true;
  }
#endif
  midSideRoutine = MidSideBaseline;
  return true;
}

void L3_IntensityMpeg1(const TMPG_L3STATE& st, float* left, const TMPG_SCALEFAC* rightScalefac, const TMPG_BANDINFO* info,
                       int32_t leftCount, int32_t msStereo) {
  const float(*ratios)[2] = intensityRatiosMpeg1[msStereo ? 1 : 0];
  // Positions 8..15 (four-bit scale factors) are undefined: they count as 7, no intensity.
  BandRatios r;
  for (int32_t b = 0; b < 22; ++b) r.longBand[b] = ratios[Clamp(rightScalefac->l[b], 0, 7)];
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < 13; ++b) r.shortBand[w][b] = ratios[Clamp(rightScalefac->s[w][b], 0, 7)];
  RunIntensity(st, left, &info[1], r, ratios[7], Clamp(leftCount, 0, 576));
}

void L3_IntensityLsf(const TMPG_L3STATE& st, float* left, const TMPG_SCALEFAC* rightScalefac, const TMPG_BANDINFO* info,
                     const TMPG_ISINFO* isInfo, int32_t leftCount, int32_t msStereo) {
  const float(*ratios)[2] = intensityRatiosLsf[isInfo->intensity_scale & 1][msStereo ? 1 : 0];
  const TMPG_BANDINFO* right = &info[1];

  // Each band's group offset 2^slen - 1, which is also its largest position (no intensity);
  // bands beyond the three groups have offset 0, the no-intensity entry. The groups cover long
  // bands from 0, short bands from 0, or (mixed) the long part and then short bands from 3.
  int32_t longOffset[22] = {0};
  int32_t shortOffset[13] = {0};
  const bool shortLayout = right->isShort != 0;
  const bool mixed = shortLayout && right->longSfbCount > 0;
  int32_t band = 0;
  for (int32_t group = 0; group < 3; ++group) {
    if (mixed && group == 1) band = 3;  // the short part of a mixed block
    const bool longGroup = !shortLayout || (mixed && group == 0);
    int32_t* offsets = longGroup ? longOffset : shortOffset;
    const int32_t limit = longGroup ? 22 : 13;
    const int32_t offset = (1 << Clamp(isInfo->slen[group], 0, 5)) - 1;
    const int32_t count = Clamp(isInfo->bandCount[group], 0, 22);
    for (int32_t c = 0; c < count && band < limit; ++c) offsets[band++] = offset;
  }

  BandRatios r;
  for (int32_t b = 0; b < 22; ++b)
    r.longBand[b] = ratios[longOffset[b] + Clamp(rightScalefac->l[b], 0, longOffset[b])];
  for (int32_t w = 0; w < 3; ++w)
    for (int32_t b = 0; b < 13; ++b)
      r.shortBand[w][b] = ratios[shortOffset[b] + Clamp(rightScalefac->s[w][b], 0, shortOffset[b])];
  // Position 0 of any group of length 1 or more: (v, v).
  RunIntensity(st, left, right, r, ratios[1], Clamp(leftCount, 0, 576));
}
