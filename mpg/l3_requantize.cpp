// Layer III requantisation: quantised values to spectral lines in 16-bit PCM units, band by band,
// with short bands reordered window-interleaved, and the band record the stereo stage reads.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mpg/l3_requantize.h"
#include "mpg/l3_state.h"
#include "mpg/l3_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if L3_HAVE_AVX2
#include <immintrin.h>
#endif

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Scale factors of up to 5 bits index the 32 columns of scalefacTable; anything else a damaged
// record may hold is clamped.
inline int32_t ScalefacIndex(int32_t k) { return Clamp(k, 0, 31); }

// The direct form: f * |x|^(1/3) * x.
float DequantizeDirect(int32_t x, float f) {
  const double a = std::fabs(static_cast<double>(x));
  return static_cast<float>(f * (std::pow(a, 0.3333333333333333) * static_cast<double>(x)));
}

#if defined(__SSE2__)

// Four values of q as DequantizeRun below forms them, bit for bit: the table entry of each
// magnitude (the last entry for magnitudes beyond the table) times f, with the sign of q put back
// by flipping the sign bit. Lanes that need the direct power are added to over, non-zero values
// to any.
inline __m128 DequantizeFour(__m128i x, __m128 f, __m128i& any, __m128i& over) {
  const __m128i sign = _mm_srai_epi32(x, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
  // Compared as signed values of x, so that -2^31 (whose magnitude wraps) counts as beyond.
  const __m128i beyond = _mm_or_si128(_mm_cmpgt_epi32(x, _mm_set1_epi32(L3_POW43_SIZE - 1)),
                                      _mm_cmplt_epi32(x, _mm_set1_epi32(-(L3_POW43_SIZE - 1))));
  const __m128i index = _mm_or_si128(_mm_andnot_si128(beyond, magnitude),
                                     _mm_and_si128(beyond, _mm_set1_epi32(L3_POW43_SIZE - 1)));
  any = _mm_or_si128(any, x);
  over = _mm_or_si128(over, beyond);
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  const __m128 m = _mm_setr_ps(pow43Magnitude[i[0]], pow43Magnitude[i[1]], pow43Magnitude[i[2]],
                               pow43Magnitude[i[3]]);
  const __m128 negative = _mm_castsi128_ps(_mm_and_si128(x, _mm_set1_epi32(INT32_MIN)));
  return _mm_xor_ps(_mm_mul_ps(f, m), negative);
}

template <int Stride>
inline void StoreFour(float* out, __m128 v, int32_t lanes) {
  if (Stride == 1 && lanes == 4) {
    _mm_storeu_ps(out, v);
    return;
  }
  alignas(16) float r[4];
  _mm_store_ps(r, v);
  for (int32_t k = 0; k < lanes; ++k) out[Stride * k] = r[k];
}

#endif

// Dequantises count values of q with factor f into out[0], out[Stride], ... and returns non-zero
// when any value is non-zero. The loop has no branch: the sign is put back by flipping the
// result's sign bit, magnitudes beyond the table are clamped to its last entry and redone with
// the direct power afterwards. Four values at a time where vectors are, the band's last one to
// three values from a zero-padded copy, so that nothing past the band is read or written.
template <int Stride>
uint32_t DequantizeRun(const int32_t* q, float* out, int32_t count, float f) {
  uint32_t any = 0, over = 0;
#if defined(__SSE2__)
  const __m128 factor = _mm_set1_ps(f);
  __m128i anyLanes = _mm_setzero_si128();
  __m128i overLanes = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
    StoreFour<Stride>(out + Stride * i, DequantizeFour(x, factor, anyLanes, overLanes), 4);
  }
  if (i < count) {
    alignas(16) int32_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, q + i, sizeof(int32_t) * static_cast<size_t>(count - i));
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    StoreFour<Stride>(out + Stride * i, DequantizeFour(x, factor, anyLanes, overLanes), count - i);
  }
  any = _mm_movemask_epi8(_mm_cmpeq_epi32(anyLanes, _mm_setzero_si128())) != 0xFFFF ? 1u : 0u;
  over = _mm_movemask_epi8(overLanes) != 0 ? 1u : 0u;
#else
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t x = static_cast<uint32_t>(q[i]);
    const uint32_t mask = static_cast<uint32_t>(q[i] >> 31);
    const uint32_t a = (x ^ mask) - mask;
    any |= a;
    over |= a >= static_cast<uint32_t>(L3_POW43_SIZE) ? 1u : 0u;
    const uint32_t index = a < static_cast<uint32_t>(L3_POW43_SIZE) ? a : L3_POW43_SIZE - 1u;
    const float v = f * pow43Magnitude[index];
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= x & 0x80000000u;
    std::memcpy(out + Stride * i, &bits, sizeof bits);
  }
#endif
  if (over) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t x = q[k];
      if (x >= L3_POW43_SIZE || x <= -L3_POW43_SIZE) out[Stride * k] = DequantizeDirect(x, f);
    }
  }
  return any;
}

#if L3_HAVE_AVX2
// DequantizeRun, eight values at a time, bit for bit: magnitudes 0..15, nearly all of them,
// come from the table's first 16 entries held in two vectors; a group of eight with a larger
// magnitude gathers its entries from the table. The band's last one to seven values are loaded
// and stored (and gathered) under a lane mask, so that nothing past the band is read or written.
template <int Stride>
__attribute__((target("avx2"))) uint32_t DequantizeRunAvx2(const int32_t* q, float* out, int32_t count, float f) {
  const __m256 low = _mm256_loadu_ps(pow43Magnitude);
  const __m256 high = _mm256_loadu_ps(pow43Magnitude + 8);
  const __m256 factor = _mm256_set1_ps(f);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i anyLanes = _mm256_setzero_si256();
  uint32_t over = 0;
  for (int32_t i = 0; i < count; i += 8) {
    const int32_t lanes = count - i < 8 ? count - i : 8;
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), lane);
    const __m256i x = _mm256_maskload_epi32(q + i, mask);
    // Compared unsigned, so that -2^31 (whose magnitude wraps to itself) counts as large.
    const __m256i magnitude = _mm256_abs_epi32(x);
    const __m256i small = _mm256_cmpeq_epi32(_mm256_min_epu32(magnitude, _mm256_set1_epi32(15)), magnitude);
    __m256 m;
    if (_mm256_movemask_epi8(small) == -1) {
      // Bit 3 of the magnitude, moved to the sign bit, picks the upper half of the table.
      m = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, magnitude), _mm256_permutevar8x32_ps(high, magnitude),
                           _mm256_castsi256_ps(_mm256_slli_epi32(magnitude, 28)));
    } else {
      // A larger magnitude: every lane from the table by a gather, magnitudes beyond it (and
      // -2^31) clamped to its last entry and redone with the direct power below.
      const __m256i last = _mm256_set1_epi32(L3_POW43_SIZE - 1);
      const __m256i index = _mm256_min_epu32(magnitude, last);
      m = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), pow43Magnitude, index, _mm256_castsi256_ps(mask), 4);
      over |= _mm256_movemask_epi8(_mm256_cmpeq_epi32(index, magnitude)) != -1 ? 1u : 0u;
    }
    const __m256 negative = _mm256_castsi256_ps(_mm256_and_si256(x, _mm256_set1_epi32(INT32_MIN)));
    const __m256 v = _mm256_xor_ps(_mm256_mul_ps(factor, m), negative);
    anyLanes = _mm256_or_si256(anyLanes, x);
    if constexpr (Stride == 1) {
      _mm256_maskstore_ps(out + i, mask, v);
    } else {
      alignas(32) float r[8];
      _mm256_store_ps(r, v);
      for (int32_t k = 0; k < lanes; ++k) out[Stride * (i + k)] = r[k];
    }
  }
  if (over) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t x = q[k];
      if (x >= L3_POW43_SIZE || x <= -L3_POW43_SIZE) out[Stride * k] = DequantizeDirect(x, f);
    }
  }
  return _mm256_testz_si256(anyLanes, anyLanes) ? 0u : 1u;
}
#endif

// The long bands 0 .. count - 1 (of widths and factors), up to the one that covers line n, in
// one call: returns the last band holding a non-zero value (-1 for none) and sets *end to the
// line after the last band processed.
int32_t LongBandsBaseline(const int32_t* q, float* lines, const int32_t* widths, const float* factors,
                          int32_t count, int32_t n, int32_t* end) {
  int32_t pos = 0, last = -1;
  for (int32_t b = 0; b < count && pos < n; ++b) {
    if (DequantizeRun<1>(q + pos, lines + pos, widths[b], factors[b])) last = b;
    pos += widths[b];
  }
  *end = pos;
  return last;
}

#if L3_HAVE_AVX2
__attribute__((target("avx2"))) int32_t LongBandsAvx2(const int32_t* q, float* lines, const int32_t* widths,
                                                      const float* factors, int32_t count, int32_t n,
                                                      int32_t* end) {
  int32_t pos = 0, last = -1;
  for (int32_t b = 0; b < count && pos < n; ++b) {
    if (DequantizeRunAvx2<1>(q + pos, lines + pos, widths[b], factors[b])) last = b;
    pos += widths[b];
  }
  *end = pos;
  return last;
}
#endif

// The short bands first .. 12, window after window, up to the one that covers line n, in one
// call: h holds each window's gain, sf[w][b] the scale-factor multiplier; last[w] becomes the
// last band of window w holding a non-zero value (left as it was for none). *end: as above.
void ShortBandsBaseline(const int32_t* q, float* lines, const int32_t* widths, const float* h,
                        const float (*sf)[13], int32_t first, int32_t n, int32_t* end, int32_t* last) {
  int32_t pos = *end;
  for (int32_t b = first; b < 13 && pos < n; ++b) {
    const int32_t width = widths[b];
    for (int w = 0; w < 3; ++w) {
      if (DequantizeRun<3>(q + pos + w * width, lines + pos + w, width, sf[w][b] * h[w])) last[w] = b;
    }
    pos += 3 * width;
  }
  *end = pos;
}

#if L3_HAVE_AVX2
__attribute__((target("avx2"))) void ShortBandsAvx2(const int32_t* q, float* lines, const int32_t* widths,
                                                    const float* h, const float (*sf)[13], int32_t first,
                                                    int32_t n, int32_t* end, int32_t* last) {
  int32_t pos = *end;
  for (int32_t b = first; b < 13 && pos < n; ++b) {
    const int32_t width = widths[b];
    for (int w = 0; w < 3; ++w) {
      if (DequantizeRunAvx2<3>(q + pos + w * width, lines + pos + w, width, sf[w][b] * h[w])) last[w] = b;
    }
    pos += 3 * width;
  }
  *end = pos;
}
#endif

typedef void (*DequantizeRoutine)(const int32_t* q, float* lines, const int32_t* widths, const float* h,
                                  const float (*sf)[13], int32_t first, int32_t n, int32_t* end, int32_t* last);
typedef int32_t (*LongBandsRoutine)(const int32_t* q, float* lines, const int32_t* widths, const float* factors,
                                    int32_t count, int32_t n, int32_t* end);

// The forms L3_Requantize runs for long bands (consecutive lines) and short ones (every third).
LongBandsRoutine dequantizeLong = LongBandsBaseline;
DequantizeRoutine dequantizeShort = ShortBandsBaseline;

}  // namespace

bool L3_SelectRequantizePath(SYN_Path path) {
  if (path == SYN_PATH_AVX2 && SYN_BestPath() != SYN_PATH_AVX2) return false;
#if L3_HAVE_AVX2
  if (path == SYN_PATH_AVX2) {
    dequantizeLong = LongBandsAvx2;
    dequantizeShort = ShortBandsAvx2;
    return true;
  }
#endif
  dequantizeLong = LongBandsBaseline;
  dequantizeShort = ShortBandsBaseline;
  return true;
}

// Reads quantized[0 .. end of the last band processed) and writes all 576 lines: the slot still
// holds the overlap of two granules ago, so nothing of it may survive. quantized and lines must
// not overlap, which also makes the short-band reordering a plain scatter with no work buffer.
void L3_Requantize(const TMPG_L3STATE& st, const int32_t* quantized, float* lines, int32_t* lineCount,
                   const TMPG_SCALEFAC* scalefac, const TMPG_GRANULE* granule,
                   TMPG_BANDINFO* info, int32_t mixedLongBands) {
  const int32_t n = *lineCount;
  const int32_t blockType = granule->block_type;
  // Only block type 2 has short windows; a mixed flag on block types 1 or 3 means nothing.
  const bool isShort = blockType == 2;
  const bool mixed = isShort && granule->mixed_block_flag != 0;
  const int32_t longCount = !isShort ? 22 : mixed ? Clamp(mixedLongBands, 0, 22) : 0;
  const int32_t firstShort = !isShort ? 12 : mixed ? 3 : 0;

  // The stored gain lies in -6..255; clamped so that no record can index outside the table.
  const float g = gainTable[Clamp(granule->global_gain + 6, 0, 261)];
  const float(*sfRows)[32] = scalefacTable[granule->scalefac_scale & 1];
  const int32_t* pre = pretab[granule->preflag & 1];

  info->isShort = isShort ? 1 : 0;
  info->blockType = blockType;
  info->firstShortSfb = firstShort;
  info->longSfbCount = longCount;

  // Long bands, up to the one that covers the last counted line.
  float factors[22];
  for (int32_t b = 0; b < longCount; ++b) factors[b] = g * sfRows[pre[b]][ScalefacIndex(scalefac->l[b])];
  int32_t pos = 0;
  const int32_t longLast = dequantizeLong(quantized, lines, st.longBandWidth, factors, longCount, n, &pos);
  info->longMaxSfb = longLast;

  if (!isShort) {
    info->maxSfb = longLast;
    info->lastSfb[0] = info->lastSfb[1] = info->lastSfb[2] = firstShort - 1;
    std::memset(lines + pos, 0, sizeof(float) * static_cast<size_t>(576 - pos));
    return;  // the line count stays as it came
  }

  // Short bands: the bitstream holds each band window after window; frequency j of window w
  // goes to line 3j + w of the band, so the three windows of a frequency lie side by side.
  float h[3];
  int32_t last[3];
  for (int w = 0; w < 3; ++w) {
    h[w] = g * subblockGainTable[granule->subblock_gain[w] & 7];
    last[w] = firstShort - 1;
  }
  float sf[3][13];
  for (int w = 0; w < 3; ++w)
    for (int32_t b = firstShort; b < 13; ++b) sf[w][b] = sfRows[0][ScalefacIndex(scalefac->s[w][b])];
  dequantizeShort(quantized, lines, st.shortBandWidth, h, sf, firstShort, n, &pos, last);
  for (int w = 0; w < 3; ++w) info->lastSfb[w] = last[w];
  int32_t maxSfb = last[0] > last[1] ? last[0] : last[1];
  info->maxSfb = maxSfb > last[2] ? maxSfb : last[2];
  std::memset(lines + pos, 0, sizeof(float) * static_cast<size_t>(576 - pos));
  *lineCount = pos;
}
