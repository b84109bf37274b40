// The Layer III filterbank's kernels and their constants, header-only so that the one-subband
// forms can be run beside the filterbank's vector forms: the 36-point IMDCT of a long block and
// the three 12-point IMDCTs of a short block, in place on the 18 lines of one subband, written
// once over a value type T (a float for one subband, a vector of four or eight for as many
// subbands) with constants of type C (float, or a vector with the value in every lane).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "synth/polyphase.h"

// The constants of the kernels and the windows, with the signs the kernels' outputs need built
// into the windows.
struct SYN_HybridKernelTables {
  float window[4][36];     // by block_type
  float cos36[18 + 9 + 36];  // A[18], B[9], G[9][4] of HYB_ImdctLong
  float cos12[6 + 3 + 1];    // S[6], U[3], sqrt(3) of HYB_ImdctShort
};

inline void SYN_BuildHybridKernelTables(SYN_HybridKernelTables* t) {
  const long double pi = 4.0L * std::atan2(1.0L, 1.0L);
  const auto s36 = [pi](int i) { return static_cast<float>(std::sin((i + 0.5L) * pi / 36.0L)); };
  const auto s12 = [pi](int i) { return static_cast<float>(std::sin((i + 0.5L) * pi / 12.0L)); };
  for (int i = 0; i < 36; ++i) {
    t->window[0][i] = s36(i);
    t->window[1][i] = i < 18 ? s36(i) : i < 24 ? 1.0f : i < 30 ? s12(i - 18) : 0.0f;
    t->window[3][i] = i < 6 ? 0.0f : i < 12 ? s12(i - 6) : i < 18 ? 1.0f : s36(i);
    t->window[2][i] = i < 12 ? s12(i) : 0.0f;
  }
  // The kernels give the symmetric halves of the IMDCT with these signs.
  for (int type : {0, 1, 3}) {
    for (int i = 9; i < 36; ++i) t->window[type][i] = -t->window[type][i];
  }
  for (int i = 3; i < 12; ++i) t->window[2][i] = -t->window[2][i];

  for (int k = 0; k < 18; ++k) t->cos36[k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 72.0L));
  for (int k = 0; k < 9; ++k) t->cos36[18 + k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 36.0L));
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 4; ++j) {
      t->cos36[27 + 4 * i + j] = static_cast<float>(std::cos(i * (2 * j + 1) * pi / 18.0L));
    }
  }
  for (int k = 0; k < 6; ++k) {
    t->cos12[k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 24.0L)) * 0.5f;
  }
  for (int k = 0; k < 3; ++k) t->cos12[6 + k] = static_cast<float>(2.0L * std::cos((2 * k + 1) * pi / 12.0L));
  t->cos12[9] = static_cast<float>(2.0L * std::cos(pi / 6.0L));
}

// 9-point cosine transform E[i] = sum_k e[k] cos(i (2k + 1) pi / 18). With the pairs s[j], d[j] =
// e[j] +- e[8 - j] (cos(i (17 - 2j) pi / 18) = (-1)^i cos(i (2j + 1) pi / 18)) and the middle
// term e[4] cos(i pi / 2), even outputs take the sums and odd ones the differences; the cosines
// of the angles that are multiples of pi / 6 (0, 1/2, sqrt(3)/2, 1) collapse whole rows and
// columns, leaving a 3 x 3 product for each half. G is the table cos(i (2j + 1) pi / 18) (row i,
// column j), from which the 3 x 3 products take their cosines:
// c1, c2, c4 = cos(pi / 9), cos(2 pi / 9), cos(4 pi / 9) (rows 2, 4, 8 of column 0) for the
// even half, a1, a5, a7 = cos(pi / 18), cos(5 pi / 18), cos(7 pi / 18) (row 1) and
// h = sqrt(3) / 2 for the odd half.
template <typename T, typename C>
SYN_ALWAYS_INLINE void HYB_Cosine9(const T* e, const C* G, T* E) {
  const C& c1 = G[4 * 2];
  const C& c2 = G[4 * 4];
  const C& c4 = G[4 * 8];
  const C& a1 = G[4 * 1];
  const C& h = G[4 * 1 + 1];
  const C& a5 = G[4 * 1 + 2];
  const C& a7 = G[4 * 1 + 3];
  const C& half = G[4 * 6];  // cos(6 pi / 18) = 1/2
  const T s0 = e[0] + e[8];
  const T s1 = e[1] + e[7];
  const T s2 = e[2] + e[6];
  const T s3 = e[3] + e[5];
  const T d0 = e[0] - e[8];
  const T d1 = e[1] - e[7];
  const T d2 = e[2] - e[6];
  const T d3 = e[3] - e[5];
  // Even rows: column 1 is cos(m pi / 3) = +-1/2 in rows 2, 4, 8 and -1 in row 6, the middle term
  // +-1; rows 2, 4, 8 share m = s1 / 2 - e[4] with alternating sign.
  const T m = s1 * half - e[4];
  E[0] = ((s0 + s1) + (s2 + s3)) + e[4];
  E[2] = ((s0 * c1 - s2 * c4) - s3 * c2) + m;
  E[4] = ((s0 * c2 - s2 * c1) + s3 * c4) - m;
  E[6] = ((s0 + s2) + s3) * half - (s1 + e[4]);
  E[8] = ((s0 * c4 + s2 * c2) - s3 * c1) - m;
  // Odd rows: column 1 is +-sqrt(3)/2, row 3 is sqrt(3)/2 (1, 0, -1, -1).
  const T t = d1 * h;
  E[1] = ((d0 * a1 + d2 * a5) + d3 * a7) + t;
  E[3] = ((d0 - d2) - d3) * h;
  E[5] = ((d0 * a5 - d2 * a7) + d3 * a1) - t;
  E[7] = ((d0 * a7 + d2 * a1) - d3 * a5) - t;
}

// 18 lines in place into the 18 IMDCT values p[j] = -x[27 + j], p[9 + j] = x[j] (j = 0..8):
// pre-twiddle, split into sums and scaled differences, two 9-point transforms, and the running
// differences that turn them into the interleaved outputs.
template <typename T, typename C>
SYN_ALWAYS_INLINE void HYB_ImdctLong(T* x, const C* k) {
  const C* A = k;
  const C* B = k + 18;
  const C* G = k + 27;
  T e[9];
  T o[9];
  for (int i = 0; i < 9; ++i) {
    const T a = x[i] * A[i];
    const T b = x[17 - i] * A[17 - i];
    e[i] = a + b;
    o[i] = (a - b) * B[i];
  }
  T E[9];
  T O[9];
  HYB_Cosine9(e, G, E);
  HYB_Cosine9(o, G, O);
  // p[2i] = E[i] - p[2i - 1] and p[2i + 1] = r_i - p[2i] with r_i = O[i] - r_(i-1), taken as
  // p[2i] = p[2i - 2] + (E[i] - r_(i-1)): two chains of nine dependent sums instead of one of
  // eighteen.
  x[0] = E[0] * 0.5f;
  T r = O[0] * 0.5f;
  x[1] = r - x[0];
  for (int i = 1; i < 9; ++i) {
    x[2 * i] = x[2 * i - 2] + (E[i] - r);
    r = O[i] - r;
    x[2 * i + 1] = r - x[2 * i];
  }
}

// Three 6-line windows (line 3k + w is frequency k of window w) in place into p[6w + i] =
// -y_w[9 + i], p[6w + 3 + i] = y_w[i] (i = 0..2), the 12-point IMDCT of each window.
template <typename T, typename C>
SYN_ALWAYS_INLINE void HYB_ImdctShort(T* x, const C* k) {
  const C* S = k;
  const C* U = k + 6;
  const C& root3 = k[9];
  T in[18];
  for (int i = 0; i < 18; ++i) in[i] = x[i];
  for (int w = 0; w < 3; ++w) {
    T a[6];
    for (int i = 0; i < 6; ++i) a[i] = in[3 * i + w] * S[i];
    const T u0 = a[0] + a[5];
    const T u1 = a[1] + a[4];
    const T u2 = a[2] + a[3];
    const T v0 = (a[0] - a[5]) * U[0];
    const T v1 = (a[1] - a[4]) * U[1];
    const T v2 = (a[2] - a[3]) * U[2];
    const T d = (v0 + v1) + v2;
    const T fd = (v0 - v2) * root3 - d;
    T* p = x + 6 * w;
    p[0] = (u0 + u1) + u2;
    p[1] = d - p[0];
    p[2] = (u0 - u2) * root3 - p[1];
    p[3] = fd - p[2];
    p[4] = ((u0 + u2) - (u1 + u1)) - p[3];
    p[5] = (((v0 + v2) - (v1 + v1)) - fd) - p[4];
  }
}
