// Polyphase synthesis internals: the filterbank memory, its tables, the matrixing and windowing
// routines that the output routines combine, and the sample conversion they share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#define SYN_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SYN_ALWAYS_INLINE inline
#endif

// A second build of the windowing for x86 processors with 256-bit vectors and fused multiply-add,
// chosen at run time; every other build has the baseline alone.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SYN_HAVE_AVX2 1
#else
#define SYN_HAVE_AVX2 0
#endif

#if SYN_HAVE_AVX2
#include <immintrin.h>

// v[i] lane t = v[t] lane i before, i, t = 0..7: eight slots or subbands between rows and lanes.
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE void SYN_Transpose8(__m256* v) {
  __m256 t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(v[i], v[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(v[i], v[i + 1]);
  }
  __m256 u[8];
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
    v[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
  }
}
#endif

// Matrixing coefficients c_h[i] = 0.5 / cos((2i + 1) pi / 4h) in five groups, h = 16, 8, 4, 2, 1
// at entries 0, 16, 24, 28 and 30: group h starts at entry 32 - 2h.
extern float dctCoef[31];
// The synthesis window with the signs of the folded matrixing outputs built in: WA(p, t) at
// entry 16p + 2t, WB(p, t) at 16p + 2t + 1 (phase p = 0..15, tap t = 0..7), WM(t) at 256 + t.
extern const float synthWindow[264];

// Fills dctCoef (extended precision, stored as single precision).
void SYN_BuildCosTable();
// Lays synthWindow out per rate for the windowing routines. Values are copied, not recomputed,
// so the windowing uses exactly the entries of synthWindow.
void SYN_BuildWindowLayouts();

// The two builds of the vector routines (windowing, matrixing, the hybrid filterbank and the
// Layer III kernels that select with them). Both follow one arithmetic, operation for operation,
// so that they give the same bits, as does the baseline compiled for any other processor: the
// windowing sums full and half rate in single precision with fused multiply-adds, quarter rate
// and the middle sample in double precision (window.cpp); the other routines round every
// multiply and add on its own.
enum SYN_Path {
  SYN_PATH_BASELINE,  // any processor the code is compiled for (SSE2 on x86-64)
  SYN_PATH_AVX2,      // x86 with AVX2 and FMA
};

// The fastest path this processor runs.
SYN_Path SYN_BestPath();
// Makes every windowing variant run `path`; false (and nothing changed) when the processor cannot
// run it. The first SYN_Reset selects SYN_BestPath().
bool SYN_SelectPath(SYN_Path path);
void SYN_SelectWindowPath(SYN_Path path);
void SYN_SelectMatrixPath(SYN_Path path);
void SYN_SelectHybridPath(SYN_Path path);

// Where matrixing finds subband sample k of the slot at input.
enum SYN_InputForm {
  SYN_INPUT_PLAIN,    // input[k]
  SYN_INPUT_STRIDED,  // input[2k]: one channel of an interleaved row (input + 1 for the second)
  SYN_INPUT_MEAN,     // (input[2k] + input[2k + 1]) * 0.5: the mean of an interleaved row
};

// How windowing stores its N samples from output on.
enum SYN_SampleForm {
  SYN_PCM16,               // 16-bit little-endian, consecutive
  SYN_PCM16_EVERY_SECOND,  // 16-bit little-endian, every second sample position (4 bytes apart)
  SYN_PCM8,                // 8-bit unsigned, consecutive
  SYN_PCM8_EVERY_SECOND,   // 8-bit unsigned, every second byte
};

// Unnormalised DCT-II of one slot: destination[m] = sum_k s[k] cos(m (2k + 1) pi / 2N), m = 0..N-1,
// by the fast recursive algorithm in single precision. The 32-point form reads subbands 0..31,
// the 16-point form 0..14 (subband 15 takes no part at half rate), the 8-point form 0..7.
// Needs dctCoef (SYN_Reset builds it).
template <SYN_InputForm form> void SYN_Matrix32(const float* input, float* destination);
template <SYN_InputForm form> void SYN_Matrix16(const float* input, float* destination);
template <SYN_InputForm form> void SYN_Matrix8(const float* input, float* destination);

// The same matrixing for four independent slots at once, bit for bit the results of the one-slot
// routines above: slot t (t = 0..3) is read in `form` from input + t * stride, and its N results
// go to staging[N t .. N t + N - 1]. N is 32, 16 or 8. A slot is read at values 0..N-1 (plain),
// 0..2N-2 (strided) or 0..2N-1 (mean) from its start, so every read stays inside a slot's row;
// at half rate subband 15 is among them but takes no part, as in the one-slot routines.
template <int N, SYN_InputForm form> void SYN_MatrixFour(const float* input, int32_t stride, float* staging);
// Both channels of two consecutive interleaved rows of 64 values: staging holds row 0 first
// channel, row 0 second channel, row 1 first channel, row 1 second channel, N values each, as
// the strided routines give them.
template <int N> void SYN_MatrixTwoRows(const float* rows, float* staging);
// Eight slots read plain, slot t from input + t * stride, as SYN_MatrixFour reads them, and four
// interleaved rows of both channels (row 0 first channel, row 0 second channel, row 1 first
// channel, ...), as SYN_MatrixTwoRows reads two: the same bits, one vector pass on the AVX2 path.
template <int N> void SYN_MatrixEight(const float* input, int32_t stride, float* staging);
template <int N> void SYN_MatrixFourRows(const float* rows, float* staging);

// N PCM samples from a ring of 16N values whose newest result starts at offset: the window sums
// (in single precision at full and half rate, double at quarter rate; window.cpp defines them),
// each taking its terms in a fixed order, then SYN_ToPcm16 (and SYN_ToPcm8).
// offset is reduced to a multiple of N below 16N, so every read stays inside the ring. Needs the
// window layouts (SYN_Reset builds them).
template <SYN_SampleForm form> void SYN_Window32(const float* ring, int32_t offset, uint8_t* output);
template <SYN_SampleForm form> void SYN_Window16(const float* ring, int32_t offset, uint8_t* output);
template <SYN_SampleForm form> void SYN_Window8(const float* ring, int32_t offset, uint8_t* output);

// Every double or float operation rounds once to its own precision: no wider evaluation (x87).
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "build with SSE2 arithmetic on 32-bit x86 (-msse2 -mfpmath=sse): every target rounds the same"
#endif

// a b + c rounded once to single precision, as a fused multiply-add instruction rounds it, on any
// processor. Where the compiler has no fast fused form, in double precision: the product of two
// single-precision values is exact there, and the sum s, rounded to 53 bits, lies on the same side
// of every halfway point between two single-precision values as the exact value does, since those
// points are doubles too; only an inexact s that is itself such a point would round wrongly. So
// where s has the last 28 bits of one (zeros) and its rounding error, found exactly (two-sum), is
// not 0, s moves by one step of 53 bits towards the exact value, onto no such point, and the
// final rounding to 24 bits rounds as the exact value would. Infinite and NaN operands pass
// through the sum as the instruction takes them.
inline float SYN_FusedMultiplyAdd(float a, float b, float c) {
#if defined(__FP_FAST_FMAF)
  return std::fma(a, b, c);
#else
  const double p = static_cast<double>(a) * static_cast<double>(b);
  double s = p + static_cast<double>(c);
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  if ((bits & 0x0FFFFFFF) == 0) {
    const double pPart = s - static_cast<double>(c);
    const double cPart = s - pPart;
    const double error = (p - pPart) + (static_cast<double>(c) - cPart);
    if (error > 0.0 || error < 0.0) {
      bits = (error > 0.0) == (s > 0.0) ? bits + 1 : bits - 1;
      std::memcpy(&s, &bits, sizeof s);
    }
  }
  return static_cast<float>(s);
#endif
}

#if defined(__SSE2__)
#include <emmintrin.h>

// SYN_FusedMultiplyAdd's correction on two lanes: where the sum s has the last 28 bits of a
// halfway point and its rounding error (two-sum of the product p and the addend c) is neither 0
// nor NaN, s moves by one step of 53 bits towards the exact value.
inline __m128d SYN_CorrectTwo(__m128d s, __m128d p, __m128d c, __m128i candidate) {
  const __m128d pPart = _mm_sub_pd(s, c);
  const __m128d cPart = _mm_sub_pd(s, pPart);
  const __m128d error = _mm_add_pd(_mm_sub_pd(p, pPart), _mm_sub_pd(c, cPart));
  const __m128i inexact = _mm_castpd_si128(_mm_and_pd(_mm_cmpneq_pd(error, _mm_setzero_pd()), _mm_cmpord_pd(error, error)));
  // All ones where the signs of s and the error differ (a step down in magnitude), else 1.
  const __m128i signs = _mm_xor_si128(_mm_castpd_si128(s), _mm_castpd_si128(error));
  const __m128i down = _mm_shuffle_epi32(_mm_srai_epi32(signs, 31), _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i step = _mm_or_si128(down, _mm_set_epi32(0, 1, 0, 1));
  const __m128i apply = _mm_and_si128(_mm_shuffle_epi32(candidate, _MM_SHUFFLE(2, 2, 0, 0)), inexact);
  return _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(s), _mm_and_si128(step, apply)));
}

// SYN_FusedMultiplyAdd on four lanes, the same steps, for x86 processors without AVX2.
inline __m128 SYN_FusedMultiplyAdd4(__m128 a, __m128 b, __m128 c) {
  const __m128d pLow = _mm_mul_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b));
  const __m128d pHigh = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b)));
  const __m128d cLow = _mm_cvtps_pd(c);
  const __m128d cHigh = _mm_cvtps_pd(_mm_movehl_ps(c, c));
  __m128d low = _mm_add_pd(pLow, cLow);
  __m128d high = _mm_add_pd(pHigh, cHigh);
  // The last 28 bits of each sum are in the lower 32-bit half of its lane.
  const __m128i mask = _mm_set_epi32(0, 0x0FFFFFFF, 0, 0x0FFFFFFF);
  const __m128i lowCandidate = _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(low), mask), _mm_setzero_si128());
  const __m128i highCandidate = _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(high), mask), _mm_setzero_si128());
  // Bits 0 and 2: the lower halves of the lanes.
  if (((_mm_movemask_ps(_mm_castsi128_ps(lowCandidate)) | _mm_movemask_ps(_mm_castsi128_ps(highCandidate))) & 5) != 0) {
    low = SYN_CorrectTwo(low, pLow, cLow, lowCandidate);
    high = SYN_CorrectTwo(high, pHigh, cHigh, highCandidate);
  }
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
#endif

// A window sum as a 16-bit sample: truncated toward zero and clamped to -32768..32767. Clamping
// first keeps the conversion defined for any sum and equals truncating first for finite sums;
// a NaN sum, which only a damaged stream can produce, gives silence.
inline int32_t SYN_ToPcm16(double sum) {
  double s = sum == sum ? sum : 0.0;
  s = s < 32767.0 ? s : 32767.0;
  s = s > -32768.0 ? s : -32768.0;
  return static_cast<int32_t>(s);
}

// A 16-bit sample as an unsigned 8-bit one: the top byte with its top bit inverted, 128 being
// silence. Adding 32768 before the shift is the arithmetic shift by 8 followed by the inversion.
inline uint8_t SYN_ToPcm8(int32_t pcm16) {
  return static_cast<uint8_t>((pcm16 + 32768) >> 8);
}
