// Layer III alias reduction: the eight butterflies across each subband boundary of the long part.
#include "mpg/l3_alias.h"
#include "mpg/l3_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if SYN_HAVE_AVX2
#include <immintrin.h>
#endif

namespace {

// Boundary b lies between lines 18b - 1 and 18b; its butterflies touch lines 18b - 8 .. 18b + 7,
// so those of different boundaries never meet and each boundary is one step of four lanes twice.
void AliasBaseline(float* lines, int32_t k) {
  int32_t b = 1;
#if defined(__SSE2__)
  // (cs, ca) pairs split into cs[0..3], cs[4..7], ca[0..3], ca[4..7].
  const __m128 p0 = _mm_loadu_ps(&aliasCoefficients[0][0]);
  const __m128 p1 = _mm_loadu_ps(&aliasCoefficients[2][0]);
  const __m128 p2 = _mm_loadu_ps(&aliasCoefficients[4][0]);
  const __m128 p3 = _mm_loadu_ps(&aliasCoefficients[6][0]);
  const __m128 cs0 = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 ca0 = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 cs1 = _mm_shuffle_ps(p2, p3, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 ca1 = _mm_shuffle_ps(p2, p3, _MM_SHUFFLE(3, 1, 3, 1));
  for (; b <= k; ++b) {
    float* x = lines + 18 * b;
    // Lanes i = 0..3 and 4..7: lo = x[-1 - i] (reversed loads), hi = x[i].
    const __m128 lo0 = _mm_shuffle_ps(_mm_loadu_ps(x - 4), _mm_loadu_ps(x - 4), _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 lo1 = _mm_shuffle_ps(_mm_loadu_ps(x - 8), _mm_loadu_ps(x - 8), _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 hi0 = _mm_loadu_ps(x);
    const __m128 hi1 = _mm_loadu_ps(x + 4);
    const __m128 newLo0 = _mm_sub_ps(_mm_mul_ps(lo0, cs0), _mm_mul_ps(hi0, ca0));
    const __m128 newLo1 = _mm_sub_ps(_mm_mul_ps(lo1, cs1), _mm_mul_ps(hi1, ca1));
    _mm_storeu_ps(x, _mm_add_ps(_mm_mul_ps(hi0, cs0), _mm_mul_ps(lo0, ca0)));
    _mm_storeu_ps(x + 4, _mm_add_ps(_mm_mul_ps(hi1, cs1), _mm_mul_ps(lo1, ca1)));
    _mm_storeu_ps(x - 4, _mm_shuffle_ps(newLo0, newLo0, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm_storeu_ps(x - 8, _mm_shuffle_ps(newLo1, newLo1, _MM_SHUFFLE(0, 1, 2, 3)));
  }
#endif
  for (; b <= k; ++b) {
    float* x = lines + 18 * b;
    for (int i = 0; i < 8; ++i) {
      const float lo = x[-1 - i], hi = x[i];
      const float cs = aliasCoefficients[i][0], ca = aliasCoefficients[i][1];
      x[-1 - i] = lo * cs - hi * ca;
      x[i] = hi * cs + lo * ca;
    }
  }
}

#if SYN_HAVE_AVX2
// The same butterflies, a boundary's eight in the lanes of one vector. Multiplies and adds as
// above (AVX2 alone, nothing fused), so the lines come out bit for bit the same.
__attribute__((target("avx2"))) void AliasAvx2(float* lines, int32_t k) {
  // (cs, ca) pairs of 0..3 and 4..7: the shuffle leaves cs 0 1 4 5 | 2 3 6 7 (and ca so), the
  // permute puts them in order.
  const __m256 p0 = _mm256_loadu_ps(&aliasCoefficients[0][0]);
  const __m256 p1 = _mm256_loadu_ps(&aliasCoefficients[4][0]);
  const __m256 cs = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
  const __m256 ca = _mm256_castpd_ps(_mm256_permute4x64_pd(
      _mm256_castps_pd(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int32_t b = 1; b <= k; ++b) {
    float* x = lines + 18 * b;
    // Lane i: lo = x[-1 - i], hi = x[i].
    const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x - 8), reverse);
    const __m256 hi = _mm256_loadu_ps(x);
    const __m256 newLo = _mm256_sub_ps(_mm256_mul_ps(lo, cs), _mm256_mul_ps(hi, ca));
    _mm256_storeu_ps(x, _mm256_add_ps(_mm256_mul_ps(hi, cs), _mm256_mul_ps(lo, ca)));
    _mm256_storeu_ps(x - 8, _mm256_permutevar8x32_ps(newLo, reverse));
  }
}
#endif

void (*aliasRoutine)(float* lines, int32_t k) = AliasBaseline;

}  // namespace

void L3_AliasReduce(float* lines, int32_t boundaries) {
  aliasRoutine(lines, boundaries < 0 ? 0 : boundaries > 31 ? 31 : boundaries);
}

bool L3_SelectAliasPath(SYN_Path path) {
  if (path == SYN_PATH_AVX2 && SYN_BestPath() != SYN_PATH_AVX2) return false;
#if SYN_HAVE_AVX2
  if (path == SYN_PATH_AVX2) {
    aliasRoutine = AliasAvx2;
    return true;
  }
#endif
  aliasRoutine = AliasBaseline;
  return true;
}
