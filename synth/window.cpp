// Windowing: weighs the 16 most recent matrixing results in a ring with the synthesis window and
// stores the N PCM samples of one slot.
#include <cmath>
#include <cstring>

#include "synth/polyphase.h"

#if SYN_HAVE_AVX2
#include <immintrin.h>
#endif

namespace {

// synthWindow laid out for one rate (N = 32 >> shift, h = N / 2, phase p = (32 / N) j): a[t][j] =
// WA(p, t), b[t][j] = WB(p, t) for j = 0..h-1, m[t] = WM(t). Sample j and sample N - j use the
// same phase, so both walk these rows forwards: the second half takes the taps in reverse.
// Doubles for the quarter rate's sums and the middle sample, which are formed in double precision:
// each product of a ring value and a window entry is then exact, and widening once here saves
// widening per sample. The single-precision rows fa and fb hold the same entries for the full and
// half rate's sums.
struct TSYN_WINDOWLAYOUT {
  alignas(32) double a[8][16];
  alignas(32) double b[8][16];
  double m[8];
  alignas(32) float fa[8][16];
  alignas(32) float fb[8][16];
};

TSYN_WINDOWLAYOUT windowLayouts[3];

// Each matrixing result is one block of N values and never wraps, so one pointer per result
// replaces the modulo of every ring index. Counting results from the newest (0), even[t] is
// value h + j of result 2t and odd[t] value h - j of result 2t + 1, both indexed by j. offset is
// reduced to a multiple of N below 16N, so every pointer stays inside the ring.
template <int N>
SYN_ALWAYS_INLINE void RingPointers(const float* ring, int32_t offset, const float* even[8],
                                    const float* odd[8]) {
  constexpr int R = 16 * N;
  constexpr int h = N / 2;
  const int32_t o = offset & (R - N);
  for (int t = 0; t < 8; ++t) {
    even[t] = ring + ((o + 2 * N * t) & (R - 1)) + h;
    odd[t] = ring + ((o + N + 2 * N * t) & (R - 1)) + h;
  }
}

// y + x c and y - x c. Because x c is exact in double precision (a product of two single-
// precision values), the fused forms round exactly as a separate multiply and add do.
template <bool fused>
SYN_ALWAYS_INLINE double Accumulate(double y, double x, double c) {
  if constexpr (fused) {
    return std::fma(x, c, y);
  } else {
    return y + x * c;
  }
}

template <bool fused>
SYN_ALWAYS_INLINE double Deduct(double y, double x, double c) {
  if constexpr (fused) {
    return std::fma(-x, c, y);
  } else {
    return y - x * c;
  }
}

template <SYN_SampleForm form, int N>
SYN_ALWAYS_INLINE void Store(const int16_t* pcm, uint8_t* __restrict output) {
  if constexpr (form == SYN_PCM16 || form == SYN_PCM16_EVERY_SECOND) {
    constexpr int step = form == SYN_PCM16 ? 2 : 4;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (step == 2) {
      std::memcpy(output, pcm, 2 * N);
    } else {
      for (int i = 0; i < N; ++i) std::memcpy(output + step * i, pcm + i, 2);
    }
#else
    for (int i = 0; i < N; ++i) {
      output[step * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
      output[step * i + 1] = static_cast<uint8_t>((pcm[i] >> 8) & 0xFF);
    }
#endif
  } else {
    constexpr int step = form == SYN_PCM8 ? 1 : 2;
    for (int i = 0; i < N; ++i) output[step * i] = SYN_ToPcm8(pcm[i]);
  }
}

// The arithmetic of the windowing, which every build follows to the bit:
//
// - Full and half rate: each sum of samples j and N - j (j < h) in single precision, in two
//   halves, taps t = 0..3 and t = 4..7, each half a chain of fused multiply-adds (one rounding
//   per step) that starts at 0 and takes, per tap, the even term and then the odd one:
//     first  += e WA(p, t);  first  -= d WB(p, t);
//     second += e WB(p, 7 - t); second += d WA(p, 7 - t);
//   with e = even[t][j] and d = odd[t][-j]; then the two halves are added (one rounding) and the
//   sum converted as SYN_ToPcm16 does. The AVX2 build forms eight samples j to a vector,
//   WindowSingleSse2 (x86 without AVX2) four, WindowSingle (every other processor) one at a time.
// - Quarter rate, and the middle sample h at every rate: the sums in double precision, terms in
//   order t = 0..7. A product of a ring value and a window entry is exact in double precision,
//   so fused or not, every build rounds them the same.

template <int N, SYN_SampleForm form>
void WindowSingle(const float* __restrict ring, int32_t offset, uint8_t* __restrict output) {
  static_assert(N == 32 || N == 16, "the single-precision sums serve full and half rate");
  constexpr int h = N / 2;
  constexpr int shift = N == 32 ? 0 : 1;
  const TSYN_WINDOWLAYOUT& w = windowLayouts[shift];
  const float* even[8];
  const float* odd[8];
  RingPointers<N>(ring, offset, even, odd);

  alignas(32) int32_t lower32[h];
  alignas(32) int32_t upper32[h];
  for (int j = 0; j < h; ++j) {
    float first[2] = {0.0f, 0.0f};
    float second[2] = {0.0f, 0.0f};
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
      const int k = t / 4;
      const float e = even[t][j];
      const float d = odd[t][-j];
      first[k] = SYN_FusedMultiplyAdd(e, w.fa[t][j], first[k]);
      first[k] = SYN_FusedMultiplyAdd(-d, w.fb[t][j], first[k]);
      second[k] = SYN_FusedMultiplyAdd(e, w.fb[7 - t][j], second[k]);
      second[k] = SYN_FusedMultiplyAdd(d, w.fa[7 - t][j], second[k]);
    }
    lower32[j] = SYN_ToPcm16(static_cast<double>(first[0] + first[1]));
    upper32[j] = SYN_ToPcm16(static_cast<double>(second[0] + second[1]));
  }
  double middle = 0.0;
  for (int t = 0; t < 8; ++t) middle = Accumulate<false>(middle, odd[t][-h], w.m[t]);

  alignas(32) int16_t pcm[N];
  for (int j = 0; j < h; ++j) pcm[j] = static_cast<int16_t>(lower32[j]);
  pcm[h] = static_cast<int16_t>(SYN_ToPcm16(middle));
  for (int k = 1; k < h; ++k) pcm[h + k] = static_cast<int16_t>(upper32[h - k]);
  Store<form, N>(pcm, output);
}

#if defined(__SSE2__)
// SYN_ToPcm16 on four single-precision sums: a NaN lane becomes 0, then the clamps, then the
// truncation.
SYN_ALWAYS_INLINE __m128i ToPcm16Four(__m128 sum) {
  const __m128 s = _mm_and_ps(sum, _mm_cmpord_ps(sum, sum));
  return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(s, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f)));
}

// WindowSingle four samples j at a time, for x86 processors without AVX2.
template <int N, SYN_SampleForm form>
void WindowSingleSse2(const float* __restrict ring, int32_t offset, uint8_t* __restrict output) {
  constexpr int h = N / 2;
  constexpr int groups = h / 4;
  constexpr int shift = N == 32 ? 0 : 1;
  const TSYN_WINDOWLAYOUT& w = windowLayouts[shift];
  const float* even[8];
  const float* odd[8];
  RingPointers<N>(ring, offset, even, odd);

  const __m128 sign = _mm_set1_ps(-0.0f);
  alignas(16) int32_t lower32[h];
  alignas(16) int32_t upper32[h];
  for (int g = 0; g < groups; ++g) {
    __m128 first[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    __m128 second[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
      const int k = t / 4;
      // e lane i = even[t][4g + i]; d lane i = odd[t][-(4g + i)], from the four values ending there.
      const __m128 e = _mm_loadu_ps(even[t] + 4 * g);
      const __m128 back = _mm_loadu_ps(odd[t] - 4 * g - 3);
      const __m128 d = _mm_shuffle_ps(back, back, _MM_SHUFFLE(0, 1, 2, 3));
      first[k] = SYN_FusedMultiplyAdd4(e, _mm_load_ps(&w.fa[t][4 * g]), first[k]);
      first[k] = SYN_FusedMultiplyAdd4(_mm_xor_ps(d, sign), _mm_load_ps(&w.fb[t][4 * g]), first[k]);
      second[k] = SYN_FusedMultiplyAdd4(e, _mm_load_ps(&w.fb[7 - t][4 * g]), second[k]);
      second[k] = SYN_FusedMultiplyAdd4(d, _mm_load_ps(&w.fa[7 - t][4 * g]), second[k]);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(lower32 + 4 * g), ToPcm16Four(_mm_add_ps(first[0], first[1])));
    _mm_store_si128(reinterpret_cast<__m128i*>(upper32 + 4 * g), ToPcm16Four(_mm_add_ps(second[0], second[1])));
  }
  double middle = 0.0;
  for (int t = 0; t < 8; ++t) middle = Accumulate<false>(middle, odd[t][-h], w.m[t]);

  alignas(16) int16_t pcm[N];
  for (int j = 0; j < h; ++j) pcm[j] = static_cast<int16_t>(lower32[j]);
  pcm[h] = static_cast<int16_t>(SYN_ToPcm16(middle));
  for (int k = 1; k < h; ++k) pcm[h + k] = static_cast<int16_t>(upper32[h - k]);
  Store<form, N>(pcm, output);
}
#endif

template <int N, SYN_SampleForm form, bool fused>
SYN_ALWAYS_INLINE void Window(const float* __restrict ring, int32_t offset, uint8_t* __restrict output) {
  constexpr int h = N / 2;
  constexpr int shift = N == 32 ? 0 : N == 16 ? 1 : 2;
  const TSYN_WINDOWLAYOUT& w = windowLayouts[shift];
  const float* even[8];
  const float* odd[8];
  RingPointers<N>(ring, offset, even, odd);

  // Sample j (j < h): sum_t V[o + h + j + 2Nt] WA(p, t) - V[o + 3h - j + 2Nt] WB(p, t).
  // Sample N - j (0 < j < h): sum_t V[o + h + j + 2Nt] WB(p, 7 - t) + V[o + 3h - j + 2Nt] WA(p, 7 - t),
  // the same ring values as sample j. Vectorising across j keeps every sum's own term order.
  alignas(32) double first[h];
  alignas(32) double second[h];
  for (int j = 0; j < h; ++j) {
    double y1 = 0.0;
    double y2 = 0.0;
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
      const double e = even[t][j];
      const double d = odd[t][-j];
      y1 = Accumulate<fused>(y1, e, w.a[t][j]);
      y1 = Deduct<fused>(y1, d, w.b[t][j]);
      y2 = Accumulate<fused>(y2, e, w.b[7 - t][j]);
      y2 = Accumulate<fused>(y2, d, w.a[7 - t][j]);
    }
    first[j] = y1;
    second[j] = y2;
  }
  double middle = 0.0;
  for (int t = 0; t < 8; ++t) middle = Accumulate<fused>(middle, odd[t][-h], w.m[t]);

  // Both halves convert forwards, in full vectors, to 32-bit samples; the second half's samples
  // take their reversed places only as they narrow to 16 bits.
  alignas(32) int32_t lower32[h];
  alignas(32) int32_t upper32[h];
  for (int j = 0; j < h; ++j) lower32[j] = SYN_ToPcm16(first[j]);
  for (int j = 0; j < h; ++j) upper32[j] = SYN_ToPcm16(second[j]);
  alignas(32) int16_t pcm[N];
  for (int j = 0; j < h; ++j) pcm[j] = static_cast<int16_t>(lower32[j]);
  pcm[h] = static_cast<int16_t>(SYN_ToPcm16(middle));
  for (int k = 1; k < h; ++k) pcm[h + k] = static_cast<int16_t>(upper32[h - k]);
  Store<form, N>(pcm, output);
}

template <int N, SYN_SampleForm form>
void WindowBaseline(const float* ring, int32_t offset, uint8_t* output) {
  if constexpr (N == 8) {
    Window<N, form, false>(ring, offset, output);
  } else {
#if defined(__SSE2__)
    WindowSingleSse2<N, form>(ring, offset, output);
#else
    WindowSingle<N, form>(ring, offset, output);
#endif
  }
}

#if SYN_HAVE_AVX2
// SYN_ToPcm16 on four sums: a NaN lane becomes 0, then the clamps make the same comparisons (min
// and max return their first operand exactly when it is below or above the bound), then the
// truncation.
__attribute__((target("avx2,fma"))) SYN_ALWAYS_INLINE __m128i ToPcm16Avx2(__m256d sum) {
  const __m256d s = _mm256_and_pd(sum, _mm256_cmp_pd(sum, sum, _CMP_ORD_Q));
  return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(s, _mm256_set1_pd(32767.0)), _mm256_set1_pd(-32768.0)));
}

// Stores N clamped samples of pcm in `form`. The 16-bit forms narrow with saturation, which the
// clamps have made a plain narrowing.
template <int N, SYN_SampleForm form>
__attribute__((target("avx2,fma"))) SYN_ALWAYS_INLINE void StoreAvx2(const int32_t* pcm, uint8_t* output) {
  if constexpr (form == SYN_PCM16) {
    for (int i = 0; i < N; i += 8) {
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(pcm + i));
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(pcm + i + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 2 * i), _mm_packs_epi32(a, b));
    }
  } else if constexpr (form == SYN_PCM16_EVERY_SECOND) {
    // Each 4-byte position takes the sample's low 16 bits and keeps the other channel's two
    // bytes. The last four samples are stored one by one: the second channel's last sample ends
    // its frame, so nothing after it may be read.
    for (int i = 0; i < N - 4; i += 4) {
      __m128i* at = reinterpret_cast<__m128i*>(output + 4 * i);
      const __m128i samples = _mm_load_si128(reinterpret_cast<const __m128i*>(pcm + i));
      _mm_storeu_si128(at, _mm_blend_epi16(_mm_loadu_si128(at), samples, 0x55));
    }
    for (int i = N - 4; i < N; ++i) {
      const int16_t sample = static_cast<int16_t>(pcm[i]);
      std::memcpy(output + 4 * i, &sample, 2);
    }
  } else {
    constexpr int step = form == SYN_PCM8 ? 1 : 2;
    for (int i = 0; i < N; ++i) output[step * i] = SYN_ToPcm8(pcm[i]);
  }
}

// SYN_ToPcm16 on eight single-precision sums, as above.
__attribute__((target("avx2,fma"))) SYN_ALWAYS_INLINE __m256i ToPcm16Avx2(__m256 sum) {
  const __m256 s = _mm256_and_ps(sum, _mm256_cmp_ps(sum, sum, _CMP_ORD_Q));
  return _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(s, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32768.0f)));
}

// Full and half rate: the single-precision sums defined above, eight samples j to a vector, so
// every sample has the bits WindowSingle gives it. Against sums in double precision each step
// rounds to 24 bits, which moves a sum by a few thousandths of a sample at full scale and a
// truncated sample by one where the sum lies that close to a whole number. A sum whose terms
// leave the single-precision range (only a damaged stream gets near it) may become infinite or
// NaN, so a clamped extreme or silence.
template <int N, SYN_SampleForm form>
__attribute__((target("avx2,fma"))) void WindowAvx2Single(const float* ring, int32_t offset, uint8_t* output) {
  static_assert(N == 32 || N == 16, "eight lanes need eight samples per half");
  constexpr int h = N / 2;
  constexpr int groups = h / 8;  // 2 or 1
  constexpr int shift = N == 32 ? 0 : 1;
  const TSYN_WINDOWLAYOUT& w = windowLayouts[shift];
  const float* even[8];
  const float* odd[8];
  RingPointers<N>(ring, offset, even, odd);

  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  // Each sum in two halves, taps 0..3 and 4..7, added at the end: two chains of eight dependent
  // steps instead of one of sixteen, which the latency of a fused step would otherwise bound.
  __m256 first[2][groups];
  __m256 second[2][groups];
  for (int k = 0; k < 2; ++k)
    for (int g = 0; g < groups; ++g) first[k][g] = second[k][g] = _mm256_setzero_ps();
#pragma GCC unroll 8
  for (int t = 0; t < 8; ++t) {
    const int k = t / 4;
    for (int g = 0; g < groups; ++g) {
      // e lane i = even[t][8g + i]; d lane i = odd[t][-(8g + i)], from the eight values ending there.
      const __m256 e = _mm256_loadu_ps(even[t] + 8 * g);
      const __m256 d = _mm256_permutevar8x32_ps(_mm256_loadu_ps(odd[t] - 8 * g - 7), reverse);
      first[k][g] = _mm256_fmadd_ps(e, _mm256_load_ps(&w.fa[t][8 * g]), first[k][g]);
      first[k][g] = _mm256_fnmadd_ps(d, _mm256_load_ps(&w.fb[t][8 * g]), first[k][g]);
      second[k][g] = _mm256_fmadd_ps(e, _mm256_load_ps(&w.fb[7 - t][8 * g]), second[k][g]);
      second[k][g] = _mm256_fmadd_ps(d, _mm256_load_ps(&w.fa[7 - t][8 * g]), second[k][g]);
    }
  }
  double middle = 0.0;
  for (int t = 0; t < 8; ++t) middle = Accumulate<true>(middle, odd[t][-h], w.m[t]);

  // The N samples in registers, eight to a vector: samples[g] = samples 8g .. 8g + 7. Lane i of
  // the second sums of group g is sample N - (8g + i), so sample h + 8m + k (k > 0) is lane 8 - k
  // of group G - 1 - m, and lane 0 of upper vector m is the middle sample (m = 0) or lane 0 of
  // group G - m. Built without a round trip through memory, whose mixed stores the loads of the
  // output stage could not take forwarded.
  __m256i samples[2 * groups];
  __m256i shifted[groups];
  const __m256i turn = _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1);
  for (int g = 0; g < groups; ++g) {
    samples[g] = ToPcm16Avx2(_mm256_add_ps(first[0][g], first[1][g]));
    shifted[g] = _mm256_permutevar8x32_epi32(ToPcm16Avx2(_mm256_add_ps(second[0][g], second[1][g])), turn);
  }
  const __m256i centre = _mm256_set1_epi32(SYN_ToPcm16(middle));
  for (int m = 0; m < groups; ++m) {
    samples[groups + m] = _mm256_blend_epi32(shifted[groups - 1 - m], m == 0 ? centre : shifted[groups - m], 0x01);
  }

  if constexpr (form == SYN_PCM16) {
    for (int v = 0; v < 2 * groups; v += 2) {
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(samples[v], samples[v + 1]), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 16 * v), packed);
    }
  } else if constexpr (form == SYN_PCM16_EVERY_SECOND) {
    // Each 4-byte position takes the sample's low 16 bits and keeps the other channel's two
    // bytes. The last four samples are stored one by one: the second channel's last sample ends
    // its frame, so nothing after it may be read.
    for (int v = 0; v < 2 * groups - 1; ++v) {
      __m256i* at = reinterpret_cast<__m256i*>(output + 32 * v);
      _mm256_storeu_si256(at, _mm256_blend_epi16(_mm256_loadu_si256(at), samples[v], 0x55));
    }
    const __m128i low = _mm256_castsi256_si128(samples[2 * groups - 1]);
    const __m128i high = _mm256_extracti128_si256(samples[2 * groups - 1], 1);
    __m128i* at = reinterpret_cast<__m128i*>(output + 4 * (N - 8));
    _mm_storeu_si128(at, _mm_blend_epi16(_mm_loadu_si128(at), low, 0x55));
    const int16_t last[4] = {static_cast<int16_t>(_mm_extract_epi16(high, 0)), static_cast<int16_t>(_mm_extract_epi16(high, 2)),
                             static_cast<int16_t>(_mm_extract_epi16(high, 4)), static_cast<int16_t>(_mm_extract_epi16(high, 6))};
    for (int i = 0; i < 4; ++i) std::memcpy(output + 4 * (N - 4 + i), &last[i], 2);
  } else {
    alignas(32) int32_t pcm[N];
    for (int v = 0; v < 2 * groups; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(pcm + 8 * v), samples[v]);
    StoreAvx2<N, form>(pcm, output);
  }
}

// Quarter rate, whose four samples per half fill no eight lanes: the double-precision sums
// defined above, four samples j to a vector of doubles. Sums of samples j and N - j start at 0
// and take their terms in the order of the plain form, so every sample has the same bits. The
// window values are the ones the plain form reads.
template <int N, SYN_SampleForm form>
__attribute__((target("avx2,fma"))) void WindowAvx2(const float* ring, int32_t offset, uint8_t* output) {
  constexpr int h = N / 2;
  constexpr int groups = h / 4;  // 4, 2 or 1
  constexpr int shift = N == 32 ? 0 : N == 16 ? 1 : 2;
  const TSYN_WINDOWLAYOUT& w = windowLayouts[shift];
  const float* even[8];
  const float* odd[8];
  RingPointers<N>(ring, offset, even, odd);

  __m256d first[groups];
  __m256d second[groups];
  for (int g = 0; g < groups; ++g) first[g] = second[g] = _mm256_setzero_pd();
#pragma GCC unroll 8
  for (int t = 0; t < 8; ++t) {
    for (int g = 0; g < groups; ++g) {
      // e lane i = even[t][4g + i]; d lane i = odd[t][-(4g + i)], from the four values ending there.
      const __m256d e = _mm256_cvtps_pd(_mm_loadu_ps(even[t] + 4 * g));
      const __m128 back = _mm_loadu_ps(odd[t] - 4 * g - 3);
      const __m256d d = _mm256_cvtps_pd(_mm_shuffle_ps(back, back, _MM_SHUFFLE(0, 1, 2, 3)));
      first[g] = _mm256_fmadd_pd(e, _mm256_load_pd(&w.a[t][4 * g]), first[g]);
      first[g] = _mm256_fnmadd_pd(d, _mm256_load_pd(&w.b[t][4 * g]), first[g]);
      second[g] = _mm256_fmadd_pd(e, _mm256_load_pd(&w.b[7 - t][4 * g]), second[g]);
      second[g] = _mm256_fmadd_pd(d, _mm256_load_pd(&w.a[7 - t][4 * g]), second[g]);
    }
  }
  double middle = 0.0;
  for (int t = 0; t < 8; ++t) middle = Accumulate<true>(middle, odd[t][-h], w.m[t]);

  // Sample j goes to pcm[j], the second sum of j to pcm[N - j]; the second sum of j = 0 lands
  // in pcm[N], which is not a sample. The 16-bit forms narrow with saturation, which the clamps
  // have made a plain narrowing.
  alignas(16) int32_t pcm[N + 4];
  for (int g = 0; g < groups; ++g) {
    _mm_store_si128(reinterpret_cast<__m128i*>(pcm + 4 * g), ToPcm16Avx2(first[g]));
    const __m128i upper = ToPcm16Avx2(second[g]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + N - 4 * g - 3), _mm_shuffle_epi32(upper, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  pcm[h] = SYN_ToPcm16(middle);
  StoreAvx2<N, form>(pcm, output);
}

#endif

typedef void (*WindowRoutine)(const float*, int32_t, uint8_t*);

// The implementation each variant runs, chosen by SYN_SelectPath.
template <int N, SYN_SampleForm form>
WindowRoutine windowPath = WindowBaseline<N, form>;

template <int N, SYN_SampleForm form>
void SelectWindow(SYN_Path path) {
#if SYN_HAVE_AVX2
  if constexpr (N == 8) {
    windowPath<N, form> = path == SYN_PATH_AVX2 ? WindowAvx2<N, form> : WindowBaseline<N, form>;
  } else {
    windowPath<N, form> = path == SYN_PATH_AVX2 ? WindowAvx2Single<N, form> : WindowBaseline<N, form>;
  }
#else
  (void)path;
#endif
}

template <int N>
void SelectWindows(SYN_Path path) {
  SelectWindow<N, SYN_PCM16>(path);
  SelectWindow<N, SYN_PCM16_EVERY_SECOND>(path);
  SelectWindow<N, SYN_PCM8>(path);
  SelectWindow<N, SYN_PCM8_EVERY_SECOND>(path);
}

}  // namespace

void SYN_BuildWindowLayouts() {
  for (int shift = 0; shift < 3; ++shift) {
    TSYN_WINDOWLAYOUT& w = windowLayouts[shift];
    const int h = 16 >> shift;
    const int q = 1 << shift;
    for (int t = 0; t < 8; ++t) {
      for (int j = 0; j < 16; ++j) {
        const int p = q * j;
        w.a[t][j] = j < h ? synthWindow[16 * p + 2 * t] : 0.0;
        w.b[t][j] = j < h ? synthWindow[16 * p + 2 * t + 1] : 0.0;
        w.fa[t][j] = static_cast<float>(w.a[t][j]);
        w.fb[t][j] = static_cast<float>(w.b[t][j]);
      }
      w.m[t] = synthWindow[256 + t];
    }
  }
}

void SYN_SelectWindowPath(SYN_Path path) {
  SelectWindows<32>(path);
  SelectWindows<16>(path);
  SelectWindows<8>(path);
}

template <SYN_SampleForm form>
void SYN_Window32(const float* ring, int32_t offset, uint8_t* output) {
  windowPath<32, form>(ring, offset, output);
}

template <SYN_SampleForm form>
void SYN_Window16(const float* ring, int32_t offset, uint8_t* output) {
  windowPath<16, form>(ring, offset, output);
}

template <SYN_SampleForm form>
void SYN_Window8(const float* ring, int32_t offset, uint8_t* output) {
  windowPath<8, form>(ring, offset, output);
}

template void SYN_Window32<SYN_PCM16>(const float*, int32_t, uint8_t*);
template void SYN_Window32<SYN_PCM16_EVERY_SECOND>(const float*, int32_t, uint8_t*);
template void SYN_Window32<SYN_PCM8>(const float*, int32_t, uint8_t*);
template void SYN_Window32<SYN_PCM8_EVERY_SECOND>(const float*, int32_t, uint8_t*);
template void SYN_Window16<SYN_PCM16>(const float*, int32_t, uint8_t*);
template void SYN_Window16<SYN_PCM16_EVERY_SECOND>(const float*, int32_t, uint8_t*);
template void SYN_Window16<SYN_PCM8>(const float*, int32_t, uint8_t*);
template void SYN_Window16<SYN_PCM8_EVERY_SECOND>(const float*, int32_t, uint8_t*);
template void SYN_Window8<SYN_PCM16>(const float*, int32_t, uint8_t*);
template void SYN_Window8<SYN_PCM16_EVERY_SECOND>(const float*, int32_t, uint8_t*);
template void SYN_Window8<SYN_PCM8>(const float*, int32_t, uint8_t*);
template void SYN_Window8<SYN_PCM8_EVERY_SECOND>(const float*, int32_t, uint8_t*);
