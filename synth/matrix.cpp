// Matrixing: the fast unnormalised DCT-II that turns one slot of subband samples into the N
// values the windowing reads from the ring, for one slot or for four independent slots at once.
#include <cmath>

#include "synth/polyphase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

float dctCoef[31];

void SYN_BuildCosTable() {
  const long double pi = 4.0L * std::atan2(1.0L, 1.0L);
  for (int h = 16; h >= 1; h /= 2) {
    for (int i = 0; i < h; ++i) {
      const long double angle = static_cast<long double>(2 * i + 1) * pi / static_cast<long double>(4 * h);
      dctCoef[32 - 2 * h + i] = static_cast<float>(0.5L / std::cos(angle));
    }
  }
}

namespace {

// The stages below are written once over a value type T: a float for one slot, or a vector of
// four floats holding the same value of four independent slots. Each lane then sees exactly the
// operations of the one-slot form in the same order, each rounded to single precision, so both
// give the same bits. No multiply is fused into an add (the build keeps contraction off), which
// would round differently.

// One butterfly stage on groups of n values: the sums feed the DCT of the even outputs, the
// scaled differences the DCT of the odd ones. Coefficients of half-size n/2 start at 32 - n.
template <int N, int n, typename T>
SYN_ALWAYS_INLINE void Butterflies(const T* __restrict in, T* __restrict out) {
  const float* c = dctCoef + (32 - n);
  for (int g = 0; g < N; g += n) {
    for (int i = 0; i < n / 2; ++i) {
      const T x = in[g + i];
      const T y = in[g + n - 1 - i];
      out[g + i] = x + y;
      out[g + n / 2 + i] = (x - y) * c[i];
    }
  }
}

// One recombination stage on groups of n values: even outputs come straight from the first
// half, odd output 2i + 1 is the sum of neighbours i and i + 1 of the second half (its DCT).
template <int N, int n, typename T>
SYN_ALWAYS_INLINE void Recombine(const T* __restrict in, T* __restrict out) {
  for (int g = 0; g < N; g += n) {
    for (int i = 0; i < n / 2; ++i) out[g + 2 * i] = in[g + i];
    for (int i = 0; i < n / 2 - 1; ++i) out[g + 2 * i + 1] = in[g + n / 2 + i] + in[g + n / 2 + i + 1];
    out[g + n - 1] = in[g + n - 1];
  }
}

// Recombinations for group sizes n, 2n, ..., N, alternating between the two working arrays; the
// last one writes destination.
template <int N, int n, typename T>
SYN_ALWAYS_INLINE void Ascend(T* in, T* work, T* __restrict destination) {
  if constexpr (n == N) {
    Recombine<N, n>(in, destination);
  } else {
    Recombine<N, n>(in, work);
    Ascend<N, 2 * n>(work, in, destination);
  }
}

// Butterflies for group sizes n, n/2, ..., 2, then the recombinations.
template <int N, int n, typename T>
SYN_ALWAYS_INLINE void Descend(T* in, T* work, T* __restrict destination) {
  if constexpr (n == 1) {
    Ascend<N, 4>(in, work, destination);
  } else {
    Butterflies<N, n>(in, work);
    Descend<N, n / 2>(work, in, destination);
  }
}

// The stages from the gathered subband samples s (overwritten) to destination.
template <int N, typename T>
SYN_ALWAYS_INLINE void Transform(T* s, T* __restrict destination) {
  alignas(32) T a[N];
  Butterflies<N, N>(s, a);
  Descend<N, N / 2>(a, s, destination);
}

template <int N, SYN_InputForm form>
SYN_ALWAYS_INLINE void Matrix(const float* __restrict input, float* __restrict destination) {
  // Half rate drops subband 15: it is never read, and a zero in its place leaves every stage's
  // result as if the first butterfly paired subband 0 with nothing.
  constexpr int used = N == 16 ? 15 : N;
  alignas(16) float s[N];
  for (int k = 0; k < used; ++k) {
    if constexpr (form == SYN_INPUT_PLAIN) {
      s[k] = input[k];
    } else if constexpr (form == SYN_INPUT_STRIDED) {
      s[k] = input[2 * k];
    } else {
      s[k] = (input[2 * k] + input[2 * k + 1]) * 0.5f;
    }
  }
  for (int k = used; k < N; ++k) s[k] = 0.0f;
  Transform<N>(s, destination);
}

#if defined(__SSE2__)

// Four slots in the lanes of one vector: s[k] holds subband k of slots 0..3. Loads go row by row
// in blocks of four subbands and are transposed into lanes; only values the one-slot form reads
// (and, at half rate, subband 15 of the same row, which is then replaced by 0) are loaded.
template <int N>
SYN_ALWAYS_INLINE void ClearUnused(__m128* s) {
  if constexpr (N == 16) s[15] = _mm_setzero_ps();
}

template <int N, SYN_InputForm form>
SYN_ALWAYS_INLINE void GatherFour(const float* __restrict input, int32_t stride, __m128* s) {
  const float* p[4] = {input, input + stride, input + 2 * stride, input + 3 * stride};
  for (int k = 0; k < N; k += 4) {
    __m128 v[4];
    for (int t = 0; t < 4; ++t) {
      if constexpr (form == SYN_INPUT_PLAIN) {
        v[t] = _mm_loadu_ps(p[t] + k);
      } else {
        // Values 2k .. 2k + 3 and, one earlier than the block, 2k + 3 .. 2k + 6 (strided) or the
        // block 2k + 4 .. 2k + 7 (mean): the strided form of the second channel (input + 1)
        // thus never reaches past the row's last value.
        const __m128 lo = _mm_loadu_ps(p[t] + 2 * k);
        if constexpr (form == SYN_INPUT_STRIDED) {
          const __m128 hi = _mm_loadu_ps(p[t] + 2 * k + 3);
          v[t] = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 2, 0));
        } else {
          const __m128 hi = _mm_loadu_ps(p[t] + 2 * k + 4);
          const __m128 even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
          const __m128 odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
          v[t] = (even + odd) * 0.5f;
        }
      }
    }
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    for (int i = 0; i < 4; ++i) s[k + i] = v[i];
  }
  ClearUnused<N>(s);
}

// Both channels of two interleaved rows: lanes row 0 first channel, row 0 second channel, row 1
// first, row 1 second. Subband k of a row is the pair of values 2k, 2k + 1.
template <int N>
SYN_ALWAYS_INLINE void GatherTwoRows(const float* __restrict rows, __m128* s) {
  for (int k = 0; k < N; k += 2) {
    const __m128 first = _mm_loadu_ps(rows + 2 * k);
    const __m128 second = _mm_loadu_ps(rows + 64 + 2 * k);
    s[k] = _mm_movelh_ps(first, second);
    s[k + 1] = _mm_movehl_ps(second, first);
  }
  ClearUnused<N>(s);
}

// Lane t of x[m] to staging[N t + m].
template <int N>
SYN_ALWAYS_INLINE void ScatterFour(const __m128* x, float* __restrict staging) {
  for (int m = 0; m < N; m += 4) {
    __m128 v0 = x[m];
    __m128 v1 = x[m + 1];
    __m128 v2 = x[m + 2];
    __m128 v3 = x[m + 3];
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    _mm_storeu_ps(staging + m, v0);
    _mm_storeu_ps(staging + N + m, v1);
    _mm_storeu_ps(staging + 2 * N + m, v2);
    _mm_storeu_ps(staging + 3 * N + m, v3);
  }
}

template <int N, SYN_InputForm form>
SYN_ALWAYS_INLINE void MatrixFour(const float* input, int32_t stride, float* staging) {
  alignas(16) __m128 s[N];
  alignas(16) __m128 x[N];
  GatherFour<N, form>(input, stride, s);
  Transform<N>(s, x);
  ScatterFour<N>(x, staging);
}

template <int N>
SYN_ALWAYS_INLINE void MatrixTwoRows(const float* rows, float* staging) {
  alignas(16) __m128 s[N];
  alignas(16) __m128 x[N];
  GatherTwoRows<N>(rows, s);
  Transform<N>(s, x);
  ScatterFour<N>(x, staging);
}

#endif

#if SYN_HAVE_AVX2
// Eight slots in the lanes of a 256-bit vector, as the four-lane forms above do it with four.
// The build of these routines enables AVX2 alone, not FMA: no multiply can be fused into an
// add, so every lane still rounds as the one-slot form does.

// Lane t of x[m] to staging[N t + m].
template <int N>
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE void ScatterEight(const __m256* x, float* __restrict staging) {
  for (int m = 0; m < N; m += 8) {
    __m256 v[8];
    for (int i = 0; i < 8; ++i) v[i] = x[m + i];
    SYN_Transpose8(v);
    for (int t = 0; t < 8; ++t) _mm256_storeu_ps(staging + N * t + m, v[t]);
  }
}

// Slot t read plain from input + t * stride, subbands 0..N-1 (at half rate subband 15 is
// loaded with its row and replaced by 0).
template <int N>
__attribute__((target("avx2"))) void MatrixEightAvx2(const float* input, int32_t stride, float* staging) {
  alignas(32) __m256 s[N];
  alignas(32) __m256 x[N];
  for (int k = 0; k < N; k += 8) {
    __m256 v[8];
    for (int t = 0; t < 8; ++t) v[t] = _mm256_loadu_ps(input + t * stride + k);
    SYN_Transpose8(v);
    for (int i = 0; i < 8; ++i) s[k + i] = v[i];
  }
  if constexpr (N == 16) s[15] = _mm256_setzero_ps();
  Transform<N>(s, x);
  ScatterEight<N>(x, staging);
}

// Both channels of four interleaved rows of 64 values: lanes 2r and 2r + 1 are the two channels
// of row r, so subband k fills a vector with the pairs 2k, 2k + 1 of the four rows. Four subbands
// of a row are one load of eight values; the pairs change places as a 4 x 4 transposition of
// 64-bit elements.
template <int N>
__attribute__((target("avx2"))) void MatrixFourRowsAvx2(const float* rows, float* staging) {
  alignas(32) __m256 s[N];
  alignas(32) __m256 x[N];
  for (int k = 0; k < N; k += 4) {
    const __m256d r0 = _mm256_castps_pd(_mm256_loadu_ps(rows + 2 * k));
    const __m256d r1 = _mm256_castps_pd(_mm256_loadu_ps(rows + 64 + 2 * k));
    const __m256d r2 = _mm256_castps_pd(_mm256_loadu_ps(rows + 128 + 2 * k));
    const __m256d r3 = _mm256_castps_pd(_mm256_loadu_ps(rows + 192 + 2 * k));
    const __m256d a = _mm256_unpacklo_pd(r0, r1);  // pairs k of rows 0, 1 and k + 2 of rows 0, 1
    const __m256d b = _mm256_unpackhi_pd(r0, r1);  // pairs k + 1 and k + 3 of rows 0, 1
    const __m256d c = _mm256_unpacklo_pd(r2, r3);
    const __m256d d = _mm256_unpackhi_pd(r2, r3);
    s[k] = _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20));
    s[k + 1] = _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20));
    s[k + 2] = _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31));
    s[k + 3] = _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31));
  }
  if constexpr (N == 16) s[15] = _mm256_setzero_ps();
  Transform<N>(s, x);
  ScatterEight<N>(x, staging);
}
#endif

// The baseline forms of the eight-slot routines: two passes of four.
template <int N>
void MatrixEightBaseline(const float* input, int32_t stride, float* staging) {
  SYN_MatrixFour<N, SYN_INPUT_PLAIN>(input, stride, staging);
  SYN_MatrixFour<N, SYN_INPUT_PLAIN>(input + 4 * stride, stride, staging + 4 * N);
}

template <int N>
void MatrixFourRowsBaseline(const float* rows, float* staging) {
  SYN_MatrixTwoRows<N>(rows, staging);
  SYN_MatrixTwoRows<N>(rows + 128, staging + 4 * N);
}

#if !defined(__SSE2__)

// Without vectors the same results come from the one-slot form, slot by slot.
template <int N, SYN_InputForm form>
SYN_ALWAYS_INLINE void MatrixFour(const float* input, int32_t stride, float* staging) {
  for (int t = 0; t < 4; ++t) Matrix<N, form>(input + t * stride, staging + N * t);
}

template <int N>
SYN_ALWAYS_INLINE void MatrixTwoRows(const float* rows, float* staging) {
  for (int t = 0; t < 4; ++t) Matrix<N, SYN_INPUT_STRIDED>(rows + 64 * (t / 2) + t % 2, staging + N * t);
}

#endif

typedef void (*EightRoutine)(const float*, int32_t, float*);
typedef void (*FourRowsRoutine)(const float*, float*);

// The implementation each size runs, chosen by SYN_SelectPath.
template <int N>
EightRoutine eightPath = MatrixEightBaseline<N>;
template <int N>
FourRowsRoutine fourRowsPath = MatrixFourRowsBaseline<N>;

template <int N>
void SelectMatrix(SYN_Path path) {
#if SYN_HAVE_AVX2
  eightPath<N> = path == SYN_PATH_AVX2 ? MatrixEightAvx2<N> : MatrixEightBaseline<N>;
  fourRowsPath<N> = path == SYN_PATH_AVX2 ? MatrixFourRowsAvx2<N> : MatrixFourRowsBaseline<N>;
#else
  (void)path;
#endif
}

}  // namespace

void SYN_SelectMatrixPath(SYN_Path path) {
  SelectMatrix<32>(path);
  SelectMatrix<16>(path);
  SelectMatrix<8>(path);
}

template <int N>
void SYN_MatrixEight(const float* input, int32_t stride, float* staging) {
  eightPath<N>(input, stride, staging);
}

template <int N>
void SYN_MatrixFourRows(const float* rows, float* staging) {
  fourRowsPath<N>(rows, staging);
}

template void SYN_MatrixEight<32>(const float*, int32_t, float*);
template void SYN_MatrixEight<16>(const float*, int32_t, float*);
template void SYN_MatrixEight<8>(const float*, int32_t, float*);
template void SYN_MatrixFourRows<32>(const float*, float*);
template void SYN_MatrixFourRows<16>(const float*, float*);
template void SYN_MatrixFourRows<8>(const float*, float*);

template <SYN_InputForm form>
void SYN_Matrix32(const float* input, float* destination) {
  Matrix<32, form>(input, destination);
}

template <SYN_InputForm form>
void SYN_Matrix16(const float* input, float* destination) {
  Matrix<16, form>(input, destination);
}

template <SYN_InputForm form>
void SYN_Matrix8(const float* input, float* destination) {
  Matrix<8, form>(input, destination);
}

template <int N, SYN_InputForm form>
void SYN_MatrixFour(const float* input, int32_t stride, float* staging) {
  MatrixFour<N, form>(input, stride, staging);
}

template <int N>
void SYN_MatrixTwoRows(const float* rows, float* staging) {
  MatrixTwoRows<N>(rows, staging);
}

template void SYN_Matrix32<SYN_INPUT_PLAIN>(const float*, float*);
template void SYN_Matrix32<SYN_INPUT_STRIDED>(const float*, float*);
template void SYN_Matrix32<SYN_INPUT_MEAN>(const float*, float*);
template void SYN_Matrix16<SYN_INPUT_PLAIN>(const float*, float*);
template void SYN_Matrix16<SYN_INPUT_STRIDED>(const float*, float*);
template void SYN_Matrix16<SYN_INPUT_MEAN>(const float*, float*);
template void SYN_Matrix8<SYN_INPUT_PLAIN>(const float*, float*);
template void SYN_Matrix8<SYN_INPUT_STRIDED>(const float*, float*);
template void SYN_Matrix8<SYN_INPUT_MEAN>(const float*, float*);
template void SYN_MatrixFour<32, SYN_INPUT_PLAIN>(const float*, int32_t, float*);
template void SYN_MatrixFour<32, SYN_INPUT_STRIDED>(const float*, int32_t, float*);
template void SYN_MatrixFour<32, SYN_INPUT_MEAN>(const float*, int32_t, float*);
template void SYN_MatrixFour<16, SYN_INPUT_PLAIN>(const float*, int32_t, float*);
template void SYN_MatrixFour<16, SYN_INPUT_STRIDED>(const float*, int32_t, float*);
template void SYN_MatrixFour<16, SYN_INPUT_MEAN>(const float*, int32_t, float*);
template void SYN_MatrixFour<8, SYN_INPUT_PLAIN>(const float*, int32_t, float*);
template void SYN_MatrixFour<8, SYN_INPUT_STRIDED>(const float*, int32_t, float*);
template void SYN_MatrixFour<8, SYN_INPUT_MEAN>(const float*, int32_t, float*);
template void SYN_MatrixTwoRows<32>(const float*, float*);
template void SYN_MatrixTwoRows<16>(const float*, float*);
template void SYN_MatrixTwoRows<8>(const float*, float*);
