// Layer III hybrid filterbank: the IMDCT kernels (hybrid_kernels.h) over groups of subbands,
// windowing and overlap-add of one channel, the accumulation of a second channel for a mixed
// output, and the frequency inversion.
//
// Subbands go through the transform four at a time (eight on the AVX2 path), one per lane of a
// vector: the 18 lines of
// four subbands are transposed so that vector k holds line k of each, the kernels run once on
// the vectors, and the windowed results go to hybridOut rows (where four neighbouring subbands
// are contiguous) and, transposed back, to the overlap store. Lanes above the last subband to
// transform see zero lines and store nothing of their own; whatever they leave in hybridOut is
// replaced by the copy and clear steps that follow.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "synth/hybrid.h"
#include "synth/hybrid_kernels.h"
#include "synth/polyphase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::once_flag lanesBuilt;

// ---------------------------------------------------------------------------------------------
// Four lanes.

#if defined(__SSE2__)

typedef __m128 Vec;

SYN_ALWAYS_INLINE Vec VecLoad(const float* p) { return _mm_loadu_ps(p); }
SYN_ALWAYS_INLINE void VecStore(float* p, Vec v) { _mm_storeu_ps(p, v); }
SYN_ALWAYS_INLINE Vec VecSplat(float x) { return _mm_set1_ps(x); }

// Lanes below count from a, the others from b.
SYN_ALWAYS_INLINE Vec VecSelectLanes(int32_t count, Vec a, Vec b) {
  const Vec mask = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3)));
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// x[k] lane t = p[t][k], k = 0..17.
SYN_ALWAYS_INLINE void Gather18(const float* const* p, Vec* x) {
  for (int k = 0; k < 16; k += 4) {
    Vec v0 = _mm_loadu_ps(p[0] + k);
    Vec v1 = _mm_loadu_ps(p[1] + k);
    Vec v2 = _mm_loadu_ps(p[2] + k);
    Vec v3 = _mm_loadu_ps(p[3] + k);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    x[k] = v0;
    x[k + 1] = v1;
    x[k + 2] = v2;
    x[k + 3] = v3;
  }
  const Vec a = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p[0] + 16)),
                             reinterpret_cast<const __m64*>(p[1] + 16));
  const Vec b = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p[2] + 16)),
                             reinterpret_cast<const __m64*>(p[3] + 16));
  x[16] = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  x[17] = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// p[t][k] = x[k] lane t, k = 0..17.
SYN_ALWAYS_INLINE void Scatter18(const Vec* x, float* const* p) {
  for (int k = 0; k < 16; k += 4) {
    Vec v0 = x[k];
    Vec v1 = x[k + 1];
    Vec v2 = x[k + 2];
    Vec v3 = x[k + 3];
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    _mm_storeu_ps(p[0] + k, v0);
    _mm_storeu_ps(p[1] + k, v1);
    _mm_storeu_ps(p[2] + k, v2);
    _mm_storeu_ps(p[3] + k, v3);
  }
  const Vec lo = _mm_unpacklo_ps(x[16], x[17]);
  const Vec hi = _mm_unpackhi_ps(x[16], x[17]);
  _mm_storel_pi(reinterpret_cast<__m64*>(p[0] + 16), lo);
  _mm_storeh_pi(reinterpret_cast<__m64*>(p[1] + 16), lo);
  _mm_storel_pi(reinterpret_cast<__m64*>(p[2] + 16), hi);
  _mm_storeh_pi(reinterpret_cast<__m64*>(p[3] + 16), hi);
}

// Negates lanes 1 and 3 (odd subbands), or lane 1 alone.
SYN_ALWAYS_INLINE void NegateOddLanes(float* p, bool both) {
  const Vec sign = both ? _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f);
  _mm_storeu_ps(p, _mm_xor_ps(_mm_loadu_ps(p), sign));
}

#else

// Without vector registers the same lanes as a plain record: each lane still sees the
// operations of the one-subband form in the same order.
struct Vec {
  float v[4];
};
SYN_ALWAYS_INLINE Vec operator+(Vec a, Vec b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
SYN_ALWAYS_INLINE Vec operator-(Vec a, Vec b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
SYN_ALWAYS_INLINE Vec operator*(Vec a, Vec b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
SYN_ALWAYS_INLINE Vec operator*(Vec a, float b) { return {{a.v[0] * b, a.v[1] * b, a.v[2] * b, a.v[3] * b}}; }

SYN_ALWAYS_INLINE Vec VecLoad(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
SYN_ALWAYS_INLINE void VecStore(float* p, Vec v) { std::memcpy(p, v.v, sizeof v.v); }
SYN_ALWAYS_INLINE Vec VecSplat(float x) { return {{x, x, x, x}}; }

SYN_ALWAYS_INLINE Vec VecSelectLanes(int32_t count, Vec a, Vec b) {
  Vec r;
  for (int t = 0; t < 4; ++t) r.v[t] = t < count ? a.v[t] : b.v[t];
  return r;
}

SYN_ALWAYS_INLINE void Gather18(const float* const* p, Vec* x) {
  for (int k = 0; k < 18; ++k) x[k] = {{p[0][k], p[1][k], p[2][k], p[3][k]}};
}

SYN_ALWAYS_INLINE void Scatter18(const Vec* x, float* const* p) {
  for (int k = 0; k < 18; ++k) {
    for (int t = 0; t < 4; ++t) p[t][k] = x[k].v[t];
  }
}

SYN_ALWAYS_INLINE void NegateOddLanes(float* p, bool both) {
  p[1] = -p[1];
  if (both) p[3] = -p[3];
}

#endif

// The constant tables with each value in all four lanes, built with the single-value tables.
alignas(16) Vec cos36Lanes[18 + 9 + 36];
alignas(16) Vec cos12Lanes[6 + 3 + 1];
alignas(16) Vec windowLanes[4][36];

// Lines of a subband that takes no part: lanes above the transformed range read these.
alignas(16) const float zeroLines[20] = {};

// ---------------------------------------------------------------------------------------------
// The windowing, written like the kernels (hybrid_kernels.h) over a value type T (a float for
// one subband, Vec for four) with constants of type C.

// The long kernel's output windowed by W (with its signs): y the 18 values added to the previous
// overlap, o the 18 values of the new overlap.
template <typename T, typename C>
SYN_ALWAYS_INLINE void WindowLong(const T* p, const C* W, T* y, T* o) {
  for (int j = 0; j < 9; ++j) {
    y[j] = p[9 + j] * W[j];
    y[9 + j] = p[17 - j] * W[9 + j];
    o[j] = p[8 - j] * W[18 + j];
    o[9 + j] = p[j] * W[27 + j];
  }
}

// The short kernel's output windowed by row 2 and overlapped window by window: window w covers
// samples 6 + 6w .. 17 + 6w of the 36, so y holds nothing in 0..5 and o nothing in 12..17.
// Sample i of window w is p[6w + 3 + i] (i < 3), p[6w + 8 - i] (3 <= i < 9) or p[6w + i - 9],
// the signs of the symmetric halves being those of the window row.
template <typename T, typename C>
SYN_ALWAYS_INLINE void WindowShort(const T* p, const C* W, T* y, T* o) {
  T t[3][12];
  for (int w = 0; w < 3; ++w) {
    const T* q = p + 6 * w;
    for (int i = 0; i < 3; ++i) t[w][i] = q[3 + i] * W[i];
    for (int i = 3; i < 9; ++i) t[w][i] = q[8 - i] * W[i];
    for (int i = 9; i < 12; ++i) t[w][i] = q[i - 9] * W[i];
  }
  for (int i = 0; i < 6; ++i) {
    y[i] = T{};
    y[6 + i] = t[0][i];
    y[12 + i] = t[0][6 + i] + t[1][i];
    o[i] = t[1][6 + i] + t[2][i];
    o[6 + i] = t[2][6 + i];
    o[12 + i] = T{};
  }
}

// ---------------------------------------------------------------------------------------------
// Groups of four subbands.

// Subbands of a line count: ceil(count / 18), 0 for counts of 0 or less, at most 32.
int32_t SubbandsOf(int32_t count) {
  if (count <= 0) return 0;
  if (count >= 576) return 32;
  return (count + 17) / 18;
}

struct Span {
  int32_t nLong;   // subbands below this take the long path
  int32_t n;       // subbands below this are transformed
  int32_t normal;  // long subbands below this take window row 0
  int32_t row;     // window row of the other long subbands
  int32_t based;   // subbands below this combine with a stored value (previous overlap or sum)
};

// The long window of each lane of the group at sb: row 0 for lanes below span.normal, else
// span.row. Blended into local only when the group straddles the boundary.
SYN_ALWAYS_INLINE const Vec* LongWindow(int32_t sb, const Span& span, Vec* local) {
  const int32_t normalLanes = std::clamp(span.normal - sb, 0, 4);
  if (span.row == 0 || normalLanes == 0) return windowLanes[span.row];
  if (normalLanes == 4) return windowLanes[0];
  for (int i = 0; i < 36; ++i) local[i] = VecSelectLanes(normalLanes, windowLanes[0][i], windowLanes[span.row][i]);
  return local;
}

enum GroupMode {
  GROUP_OVERLAP,  // rows = previous overlap + first half; second half over the lines
  GROUP_ADD,      // rows += first half; second half added to the overlap at `store`
};

// Subbands sb..sb+3 of lines: transform, window, and hand both halves on as `mode` says. store is
// where the second halves go (the lines themselves for GROUP_OVERLAP); previous is the previous
// overlap (GROUP_OVERLAP only).
template <GroupMode mode>
SYN_ALWAYS_INLINE void TransformGroup(const float* lines, float* store, const float* previous, float* out,
                                      int32_t sb, const Span& span) {
  alignas(16) float sink[4][20];
  const float* source[4];
  const float* base[4];
  float* target[4];
  for (int32_t t = 0; t < 4; ++t) {
    const int32_t s = sb + t;
    const bool transformed = s < span.n;
    source[t] = transformed ? lines + 18 * s : zeroLines;
    target[t] = transformed ? store + 18 * s : sink[t];
    base[t] = s < span.based ? (mode == GROUP_OVERLAP ? previous : store) + 18 * s : zeroLines;
  }
  alignas(16) Vec x[18];
  alignas(16) Vec y[18];
  alignas(16) Vec o[18];
  Gather18(source, x);
  const int32_t active = std::min(span.n - sb, 4);
  const int32_t longLanes = std::clamp(span.nLong - sb, 0, 4);
  if (longLanes == 0) {
    HYB_ImdctShort(x, cos12Lanes);
    WindowShort(x, windowLanes[2], y, o);
  } else {
    alignas(16) Vec local[36];
    const Vec* window = LongWindow(sb, span, local);
    if (longLanes >= active) {
      HYB_ImdctLong(x, cos36Lanes);
      WindowLong(x, window, y, o);
    } else {
      // A mixed block's last long subbands and first short ones share this group.
      alignas(16) Vec xs[18];
      alignas(16) Vec ys[18];
      alignas(16) Vec os[18];
      for (int i = 0; i < 18; ++i) xs[i] = x[i];
      HYB_ImdctLong(x, cos36Lanes);
      WindowLong(x, window, y, o);
      HYB_ImdctShort(xs, cos12Lanes);
      WindowShort(xs, windowLanes[2], ys, os);
      for (int i = 0; i < 18; ++i) {
        y[i] = VecSelectLanes(longLanes, y[i], ys[i]);
        o[i] = VecSelectLanes(longLanes, o[i], os[i]);
      }
    }
  }
  alignas(16) Vec b[18];
  Gather18(base, b);
  for (int j = 0; j < 18; ++j) {
    float* row = out + 32 * j + sb;
    if constexpr (mode == GROUP_OVERLAP) {
      VecStore(row, b[j] + y[j]);
    } else {
      VecStore(row, VecLoad(row) + y[j]);
      o[j] = b[j] + o[j];
    }
  }
  Scatter18(o, target);
}

// Subbands sb..sb+3 that only carry the previous overlap (lanes below span.based) or nothing.
SYN_ALWAYS_INLINE void CopyGroup(const float* previous, float* out, int32_t sb, const Span& span) {
  const float* base[4];
  for (int32_t t = 0; t < 4; ++t) base[t] = sb + t < span.based ? previous + 18 * (sb + t) : zeroLines;
  alignas(16) Vec b[18];
  Gather18(base, b);
  for (int j = 0; j < 18; ++j) VecStore(out + 32 * j + sb, b[j]);
}

Span MakeSpan(int32_t blockType, int32_t normalSubbands, int32_t longLines, int32_t lines) {
  Span span;
  span.nLong = SubbandsOf(longLines);
  span.n = std::max(span.nLong, SubbandsOf(lines));
  span.based = span.n;
  span.normal = normalSubbands;
  // The long part of a mixed short block takes the normal window.
  span.row = blockType == 2 ? 0 : (blockType & 3);
  return span;
}

int32_t TransformBaseline(float* current, const float* previous, float* out, int32_t blockType,
                          int32_t normalSubbands, int32_t longLines, int32_t lines, int32_t prevLines,
                          int32_t subbands) {
  Span span = MakeSpan(blockType, normalSubbands, longLines, lines);
  // Subbands n..nPrev-1 carry only the previous overlap, the rest up to `subbands` nothing. The
  // groups write every column up to f rounded up to a multiple of four; columns above
  // `subbands` among them are 0 and get 0.
  const int32_t f = std::max(span.n, SubbandsOf(prevLines));
  span.based = f;
  int32_t sb = 0;
  for (; sb < span.n; sb += 4) TransformGroup<GROUP_OVERLAP>(current, current, previous, out, sb, span);
  for (; sb < f; sb += 4) CopyGroup(previous, out, sb, span);
  const int32_t end = std::min(subbands, 32);
  for (; sb < end; sb += 4) {
    for (int j = 0; j < 18; ++j) VecStore(out + 32 * j + sb, VecSplat(0.0f));
  }
  return 18 * f;
}

int32_t TransformAddBaseline(float* second, float* first, float* out, int32_t blockType,
                             int32_t normalSubbands, int32_t longLines, int32_t lines) {
  const Span span = MakeSpan(blockType, normalSubbands, longLines, lines);
  for (int32_t sb = 0; sb < span.n; sb += 4) {
    TransformGroup<GROUP_ADD>(second, first, nullptr, out, sb, span);
  }
  return 18 * span.n;
}

#if SYN_HAVE_AVX2
// ---------------------------------------------------------------------------------------------
// Groups of eight subbands, on the AVX2 path: the kernels above over 256-bit vectors, each lane
// seeing the operations of the four-lane form in the same order. The build of these routines
// enables AVX2 alone, not FMA, so that no multiply is fused into an add: both paths give the
// same bits.

typedef __m256 Vec8;

// The constant tables with each value in all eight lanes, built with the others.
alignas(32) float cos36Lanes8[18 + 9 + 36][8];
alignas(32) float cos12Lanes8[6 + 3 + 1][8];
alignas(32) float windowLanes8[4][36][8];

// Lanes below count from a, the others from b.
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE Vec8 Select8(int32_t count, Vec8 a, Vec8 b) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const Vec8 mask = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(count), lanes));
  return _mm256_blendv_ps(b, a, mask);
}

// x[k] lane t = p[t][k], k = 0..17.
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE void Gather18x8(const float* const* p, Vec8* x) {
  for (int k = 0; k < 16; k += 8) {
    Vec8 v[8];
    for (int t = 0; t < 8; ++t) v[t] = _mm256_loadu_ps(p[t] + k);
    SYN_Transpose8(v);
    for (int i = 0; i < 8; ++i) x[k + i] = v[i];
  }
  for (int k = 16; k < 18; ++k) {
    x[k] = _mm256_setr_ps(p[0][k], p[1][k], p[2][k], p[3][k], p[4][k], p[5][k], p[6][k], p[7][k]);
  }
}

// p[t][k] = x[k] lane t, k = 0..17.
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE void Scatter18x8(const Vec8* x, float* const* p) {
  for (int k = 0; k < 16; k += 8) {
    Vec8 v[8];
    for (int i = 0; i < 8; ++i) v[i] = x[k + i];
    SYN_Transpose8(v);
    for (int t = 0; t < 8; ++t) _mm256_storeu_ps(p[t] + k, v[t]);
  }
  alignas(32) float last[2][8];
  _mm256_store_ps(last[0], x[16]);
  _mm256_store_ps(last[1], x[17]);
  for (int t = 0; t < 8; ++t) {
    p[t][16] = last[0][t];
    p[t][17] = last[1][t];
  }
}

__attribute__((target("avx2"))) SYN_ALWAYS_INLINE const Vec8* Lanes8(const float (*table)[8]) {
  return reinterpret_cast<const Vec8*>(table);
}

// As LongWindow, for the eight lanes of the group at sb.
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE const Vec8* LongWindow8(int32_t sb, const Span& span, Vec8* local) {
  const int32_t normalLanes = std::clamp(span.normal - sb, 0, 8);
  if (span.row == 0 || normalLanes == 0) return Lanes8(windowLanes8[span.row]);
  if (normalLanes == 8) return Lanes8(windowLanes8[0]);
  const Vec8* normal = Lanes8(windowLanes8[0]);
  const Vec8* other = Lanes8(windowLanes8[span.row]);
  for (int i = 0; i < 36; ++i) local[i] = Select8(normalLanes, normal[i], other[i]);
  return local;
}

// TransformGroup for subbands sb..sb+7.
template <GroupMode mode>
__attribute__((target("avx2"))) SYN_ALWAYS_INLINE void TransformGroup8(const float* lines, float* store,
                                                                       const float* previous, float* out,
                                                                       int32_t sb, const Span& span) {
  alignas(32) float sink[8][20];
  const float* source[8];
  const float* base[8];
  float* target[8];
  for (int32_t t = 0; t < 8; ++t) {
    const int32_t s = sb + t;
    const bool transformed = s < span.n;
    source[t] = transformed ? lines + 18 * s : zeroLines;
    target[t] = transformed ? store + 18 * s : sink[t];
    base[t] = s < span.based ? (mode == GROUP_OVERLAP ? previous : store) + 18 * s : zeroLines;
  }
  alignas(32) Vec8 x[18];
  alignas(32) Vec8 y[18];
  alignas(32) Vec8 o[18];
  Gather18x8(source, x);
  const int32_t active = std::min(span.n - sb, 8);
  const int32_t longLanes = std::clamp(span.nLong - sb, 0, 8);
  if (longLanes == 0) {
    HYB_ImdctShort(x, Lanes8(cos12Lanes8));
    WindowShort(x, Lanes8(windowLanes8[2]), y, o);
  } else {
    alignas(32) Vec8 local[36];
    const Vec8* window = LongWindow8(sb, span, local);
    if (longLanes >= active) {
      HYB_ImdctLong(x, Lanes8(cos36Lanes8));
      WindowLong(x, window, y, o);
    } else {
      alignas(32) Vec8 xs[18];
      alignas(32) Vec8 ys[18];
      alignas(32) Vec8 os[18];
      for (int i = 0; i < 18; ++i) xs[i] = x[i];
      HYB_ImdctLong(x, Lanes8(cos36Lanes8));
      WindowLong(x, window, y, o);
      HYB_ImdctShort(xs, Lanes8(cos12Lanes8));
      WindowShort(xs, Lanes8(windowLanes8[2]), ys, os);
      for (int i = 0; i < 18; ++i) {
        y[i] = Select8(longLanes, y[i], ys[i]);
        o[i] = Select8(longLanes, o[i], os[i]);
      }
    }
  }
  alignas(32) Vec8 b[18];
  Gather18x8(base, b);
  for (int j = 0; j < 18; ++j) {
    float* row = out + 32 * j + sb;
    if constexpr (mode == GROUP_OVERLAP) {
      _mm256_storeu_ps(row, b[j] + y[j]);
    } else {
      _mm256_storeu_ps(row, _mm256_loadu_ps(row) + y[j]);
      o[j] = b[j] + o[j];
    }
  }
  Scatter18x8(o, target);
}

__attribute__((target("avx2"))) SYN_ALWAYS_INLINE void CopyGroup8(const float* previous, float* out, int32_t sb,
                                                                  const Span& span) {
  const float* base[8];
  for (int32_t t = 0; t < 8; ++t) base[t] = sb + t < span.based ? previous + 18 * (sb + t) : zeroLines;
  alignas(32) Vec8 b[18];
  Gather18x8(base, b);
  for (int j = 0; j < 18; ++j) _mm256_storeu_ps(out + 32 * j + sb, b[j]);
}

// TransformBaseline in groups of eight: the groups write every column up to f rounded up to a
// multiple of eight, at most 32.
__attribute__((target("avx2"))) int32_t TransformAvx2(float* current, const float* previous, float* out,
                                                      int32_t blockType, int32_t normalSubbands,
                                                      int32_t longLines, int32_t lines, int32_t prevLines,
                                                      int32_t subbands) {
  Span span = MakeSpan(blockType, normalSubbands, longLines, lines);
  const int32_t f = std::max(span.n, SubbandsOf(prevLines));
  span.based = f;
  int32_t sb = 0;
  for (; sb < span.n; sb += 8) TransformGroup8<GROUP_OVERLAP>(current, current, previous, out, sb, span);
  for (; sb < f; sb += 8) CopyGroup8(previous, out, sb, span);
  const int32_t end = std::min(subbands, 32);
  for (; sb < end; sb += 8) {
    for (int j = 0; j < 18; ++j) _mm256_storeu_ps(out + 32 * j + sb, _mm256_setzero_ps());
  }
  return 18 * f;
}

__attribute__((target("avx2"))) int32_t TransformAddAvx2(float* second, float* first, float* out, int32_t blockType,
                                                         int32_t normalSubbands, int32_t longLines, int32_t lines) {
  const Span span = MakeSpan(blockType, normalSubbands, longLines, lines);
  for (int32_t sb = 0; sb < span.n; sb += 8) {
    TransformGroup8<GROUP_ADD>(second, first, nullptr, out, sb, span);
  }
  return 18 * span.n;
}
#endif

void InvertBaseline(float* out, int32_t b) {
  for (int32_t r = 1; r < 18; r += 2) {
    float* row = out + 32 * r;
    int32_t sb = 0;
    for (; sb + 4 <= b; sb += 4) NegateOddLanes(row + sb, true);
    // Of a last partial group only lane 1 can be odd and below b.
    if (b - sb >= 2) NegateOddLanes(row + sb, false);
  }
}

#if SYN_HAVE_AVX2
// Eight subbands a step; the last group's sign mask stops at b, so the lanes above it are
// written back as they were.
__attribute__((target("avx2"))) void InvertAvx2(float* out, int32_t b) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 odd = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
  for (int32_t sb = 0; sb < b; sb += 8) {
    const __m256 below = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(b - sb), lane));
    const __m256 sign = _mm256_and_ps(odd, below);
    for (int32_t r = 1; r < 18; r += 2) {
      float* p = out + 32 * r + sb;
      _mm256_storeu_ps(p, _mm256_xor_ps(_mm256_loadu_ps(p), sign));
    }
  }
}
#endif

typedef int32_t (*TransformRoutine)(float*, const float*, float*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t);
typedef int32_t (*TransformAddRoutine)(float*, float*, float*, int32_t, int32_t, int32_t, int32_t);

// The implementations HYB_Transform and HYB_TransformAdd run, chosen by SYN_SelectPath.
TransformRoutine transformPath = TransformBaseline;
TransformAddRoutine transformAddPath = TransformAddBaseline;
// Frequency inversion of subbands 0 .. b - 1.
void (*invertPath)(float* out, int32_t b) = InvertBaseline;

}  // namespace

void SYN_SelectHybridPath(SYN_Path path) {
#if SYN_HAVE_AVX2
  transformPath = path == SYN_PATH_AVX2 ? TransformAvx2 : TransformBaseline;
  transformAddPath = path == SYN_PATH_AVX2 ? TransformAddAvx2 : TransformAddBaseline;
  invertPath = path == SYN_PATH_AVX2 ? InvertAvx2 : InvertBaseline;
#else
  (void)path;
#endif
}

void HYB_Reset(TSYN_STATE* syn) { std::memset(syn->hybridOut, 0, sizeof syn->hybridOut); }

// ---------------------------------------------------------------------------------------------

namespace {

void BuildLanes() {
  SYN_HybridKernelTables tables;
  SYN_BuildHybridKernelTables(&tables);
  for (int i = 0; i < 63; ++i) cos36Lanes[i] = VecSplat(tables.cos36[i]);
  for (int i = 0; i < 10; ++i) cos12Lanes[i] = VecSplat(tables.cos12[i]);
  for (int type = 0; type < 4; ++type) {
    for (int i = 0; i < 36; ++i) windowLanes[type][i] = VecSplat(tables.window[type][i]);
  }
#if SYN_HAVE_AVX2
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 63; ++i) cos36Lanes8[i][t] = tables.cos36[i];
    for (int i = 0; i < 10; ++i) cos12Lanes8[i][t] = tables.cos12[i];
    for (int type = 0; type < 4; ++type) {
      for (int i = 0; i < 36; ++i) windowLanes8[type][i][t] = tables.window[type][i];
    }
  }
#endif
}

}  // namespace

void HYB_BuildTables() { std::call_once(lanesBuilt, BuildLanes); }

int32_t HYB_Transform(float* current, const float* previous, float* out, int32_t blockType,
                      int32_t normalSubbands, int32_t longLines, int32_t lines, int32_t prevLines,
                      int32_t subbands) {
  return transformPath(current, previous, out, blockType, normalSubbands, longLines, lines, prevLines, subbands);
}

int32_t HYB_TransformAdd(float* second, float* first, float* out, int32_t blockType,
                         int32_t normalSubbands, int32_t longLines, int32_t lines) {
  return transformAddPath(second, first, out, blockType, normalSubbands, longLines, lines);
}

void HYB_AddSpectra(float* destination, const float* source, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) VecStore(destination + i, VecLoad(destination + i) + VecLoad(source + i));
  for (; i < count; ++i) destination[i] += source[i];
}

void HYB_InvertFrequencies(float* out, int32_t lines) { invertPath(out, SubbandsOf(lines)); }
