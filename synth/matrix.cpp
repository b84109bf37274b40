// Matrixing: the fast unnormalised DCT-II that turns one slot of subband samples into the N
// values the windowing reads from the ring.
#include <cmath>

#include "synth/polyphase.h"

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

// One butterfly stage on groups of n values: the sums feed the DCT of the even outputs, the
// scaled differences the DCT of the odd ones. Coefficients of half-size n/2 start at 32 - n.
template <int N, int n>
SYN_ALWAYS_INLINE void Butterflies(const float* __restrict in, float* __restrict out) {
  const float* c = dctCoef + (32 - n);
  for (int g = 0; g < N; g += n) {
    for (int i = 0; i < n / 2; ++i) {
      const float x = in[g + i];
      const float y = in[g + n - 1 - i];
      out[g + i] = x + y;
      out[g + n / 2 + i] = (x - y) * c[i];
    }
  }
}

// One recombination stage on groups of n values: even outputs come straight from the first
// half, odd output 2i + 1 is the sum of neighbours i and i + 1 of the second half (its DCT).
template <int N, int n>
SYN_ALWAYS_INLINE void Recombine(const float* __restrict in, float* __restrict out) {
  for (int g = 0; g < N; g += n) {
    for (int i = 0; i < n / 2; ++i) out[g + 2 * i] = in[g + i];
    for (int i = 0; i < n / 2 - 1; ++i) out[g + 2 * i + 1] = in[g + n / 2 + i] + in[g + n / 2 + i + 1];
    out[g + n - 1] = in[g + n - 1];
  }
}

// Recombinations for group sizes n, 2n, ..., N, alternating between the two working arrays; the
// last one writes destination.
template <int N, int n>
SYN_ALWAYS_INLINE void Ascend(float* in, float* work, float* __restrict destination) {
  if constexpr (n == N) {
    Recombine<N, n>(in, destination);
  } else {
    Recombine<N, n>(in, work);
    Ascend<N, 2 * n>(work, in, destination);
  }
}

// Butterflies for group sizes n, n/2, ..., 2, then the recombinations.
template <int N, int n>
SYN_ALWAYS_INLINE void Descend(float* in, float* work, float* __restrict destination) {
  if constexpr (n == 1) {
    Ascend<N, 4>(in, work, destination);
  } else {
    Butterflies<N, n>(in, work);
    Descend<N, n / 2>(work, in, destination);
  }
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

  alignas(16) float a[N];
  alignas(16) float b[N];
  Butterflies<N, N>(s, a);
  Descend<N, N / 2>(a, b, destination);
}

}  // namespace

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

template void SYN_Matrix32<SYN_INPUT_PLAIN>(const float*, float*);
template void SYN_Matrix32<SYN_INPUT_STRIDED>(const float*, float*);
template void SYN_Matrix32<SYN_INPUT_MEAN>(const float*, float*);
template void SYN_Matrix16<SYN_INPUT_PLAIN>(const float*, float*);
template void SYN_Matrix16<SYN_INPUT_STRIDED>(const float*, float*);
template void SYN_Matrix16<SYN_INPUT_MEAN>(const float*, float*);
template void SYN_Matrix8<SYN_INPUT_PLAIN>(const float*, float*);
template void SYN_Matrix8<SYN_INPUT_STRIDED>(const float*, float*);
template void SYN_Matrix8<SYN_INPUT_MEAN>(const float*, float*);
