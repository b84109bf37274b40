// The PCM output routines: one per output mode, rate and sample width, each joining a matrixing
// form and a windowing form of the polyphase filterbank, so that no loop tests any of them.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "synth/polyphase.h"
#include "synth/synth.h"

namespace {

template <int N, SYN_InputForm form>
inline void Matrix(const float* input, float* destination) {
  if constexpr (N == 32) {
    SYN_Matrix32<form>(input, destination);
  } else if constexpr (N == 16) {
    SYN_Matrix16<form>(input, destination);
  } else {
    SYN_Matrix8<form>(input, destination);
  }
}

template <int N, SYN_SampleForm form>
inline void Window(const float* ring, int32_t offset, uint8_t* output) {
  if constexpr (N == 32) {
    SYN_Window32<form>(ring, offset, output);
  } else if constexpr (N == 16) {
    SYN_Window16<form>(ring, offset, output);
  } else {
    SYN_Window8<form>(ring, offset, output);
  }
}

// Staging for the results of a block of slots, transformed together before any of them is
// windowed: each slot's results enter the ring only just before its own windowing, because the
// ring holds 16 slots and the windowing of every earlier slot still reads the one it replaces.
template <int N>
inline void Enter(const float* staged, float* ring, int32_t offset) {
  std::memcpy(ring + offset, staged, sizeof(float) * N);
}

// Layers I and II. Mode t: 0 the one channel of a one-channel stream; 1 both channels,
// interleaved; 2 the mean of the two channels; 3 the first channel; 4 the second channel. Both
// rings share offset 0, which steps once per row. Rows are transformed four at a time (both
// channels of them, eight slots, for mode 1); the rows left over after the last full block go
// through the one-slot routines, which give the same bits.
template <int mode, int shift, int bits>
void OutputRows(TSYN_STATE* syn, const float* rows, uint8_t* output, int32_t rowCount) {
  constexpr int32_t N = 32 >> shift;
  constexpr int32_t R = 16 * N;
  constexpr int32_t bytes = bits / 8;
  constexpr int32_t channelsOut = mode == 1 ? 2 : 1;
  constexpr int32_t block = 4;
  constexpr SYN_InputForm form = mode == 0 ? SYN_INPUT_PLAIN : mode == 2 ? SYN_INPUT_MEAN : SYN_INPUT_STRIDED;
  constexpr int32_t first = mode == 4 ? 1 : 0;
  constexpr SYN_SampleForm alone = bits == 16 ? SYN_PCM16 : SYN_PCM8;
  constexpr SYN_SampleForm paired = bits == 16 ? SYN_PCM16_EVERY_SECOND : SYN_PCM8_EVERY_SECOND;
  float* ring0 = syn->synthRing[0];
  float* ring1 = syn->synthRing[1];
  int32_t o = syn->synthOffset[0] & (R - N);
  alignas(32) float staging[8 * N];
  int32_t r = 0;
  for (; r + block <= rowCount; r += block) {
    const float* row = rows + static_cast<ptrdiff_t>(64) * r;
    if constexpr (mode == 1) {
      SYN_MatrixFourRows<N>(row, staging);
    } else {
      SYN_MatrixFour<N, form>(row + first, 64, staging);
    }
    for (int32_t j = 0; j < block; ++j) {
      if constexpr (mode == 1) {
        Enter<N>(staging + 2 * N * j, ring0, o);
        Enter<N>(staging + 2 * N * j + N, ring1, o);
        Window<N, paired>(ring0, o, output);
        Window<N, paired>(ring1, o, output + bytes);
      } else {
        Enter<N>(staging + N * j, ring0, o);
        Window<N, alone>(ring0, o, output);
      }
      o = (o - N) & (R - 1);
      output += N * channelsOut * bytes;
    }
  }
  for (; r < rowCount; ++r) {
    const float* row = rows + static_cast<ptrdiff_t>(64) * r;
    if constexpr (mode == 1) {
      Matrix<N, SYN_INPUT_STRIDED>(row, ring0 + o);
      Matrix<N, SYN_INPUT_STRIDED>(row + 1, ring1 + o);
      Window<N, paired>(ring0, o, output);
      Window<N, paired>(ring1, o, output + bytes);
    } else {
      Matrix<N, form>(row + first, ring0 + o);
      Window<N, alone>(ring0, o, output);
    }
    o = (o - N) & (R - 1);
    output += N * channelsOut * bytes;
  }
  // Stored only after the loops: a row count of 0 or less leaves the offset as it was.
  if (rowCount > 0) syn->synthOffset[0] = o;
}

// Layer III: the 18 rows of 32 subband samples of one channel, subbands 0..N-1 of each. A
// two-channel routine serves ring and offset `channel` and writes every second sample position,
// one sample later for channel 1; a one-channel routine uses ring 0 and offset 0. Rows 0..15 are
// transformed eight at a time, rows 16 and 17 one by one.
template <int channels, int shift, int bits>
void OutputGranule(TSYN_STATE* syn, const float* rows, uint8_t* output, int32_t channel) {
  constexpr int32_t N = 32 >> shift;
  constexpr int32_t R = 16 * N;
  constexpr int32_t bytes = bits / 8;
  constexpr SYN_SampleForm form = channels == 1 ? (bits == 16 ? SYN_PCM16 : SYN_PCM8)
                                                : (bits == 16 ? SYN_PCM16_EVERY_SECOND : SYN_PCM8_EVERY_SECOND);
  int32_t c = 0;
  if constexpr (channels == 2) {
    c = channel != 0 ? 1 : 0;
    output += c * bytes;
  } else {
    (void)channel;
  }
  float* ring = syn->synthRing[c];
  int32_t o = syn->synthOffset[c] & (R - N);
  alignas(32) float staging[8 * N];
  for (int32_t r = 0; r < 16; r += 8) {
    SYN_MatrixEight<N>(rows + 32 * r, 32, staging);
    for (int32_t j = 0; j < 8; ++j) {
      Enter<N>(staging + N * j, ring, o);
      Window<N, form>(ring, o, output);
      o = (o - N) & (R - 1);
      output += N * channels * bytes;
    }
  }
  for (int32_t r = 16; r < 18; ++r) {
    Matrix<N, SYN_INPUT_PLAIN>(rows + 32 * r, ring + o);
    Window<N, form>(ring, o, output);
    o = (o - N) & (R - 1);
    output += N * channels * bytes;
  }
  syn->synthOffset[c] = o;
}

}  // namespace

// In the order of SYN_Layer12RoutineIndex.
constexpr SYN_OutputRowsRoutine layer12OutputRoutines[] = {
    OutputRows<0, 0, 16>, OutputRows<1, 0, 16>, OutputRows<2, 0, 16>, OutputRows<3, 0, 16>, OutputRows<4, 0, 16>,
    OutputRows<0, 1, 16>, OutputRows<1, 1, 16>, OutputRows<2, 1, 16>, OutputRows<3, 1, 16>, OutputRows<4, 1, 16>,
    OutputRows<0, 2, 16>, OutputRows<1, 2, 16>, OutputRows<2, 2, 16>, OutputRows<3, 2, 16>, OutputRows<4, 2, 16>,
    OutputRows<0, 0, 8>,  OutputRows<1, 0, 8>,  OutputRows<2, 0, 8>,  OutputRows<3, 0, 8>,  OutputRows<4, 0, 8>,
    OutputRows<0, 1, 8>,  OutputRows<1, 1, 8>,  OutputRows<2, 1, 8>,  OutputRows<3, 1, 8>,  OutputRows<4, 1, 8>,
    OutputRows<0, 2, 8>,  OutputRows<1, 2, 8>,  OutputRows<2, 2, 8>,  OutputRows<3, 2, 8>,  OutputRows<4, 2, 8>,
};
static_assert(std::size(layer12OutputRoutines) == 30, "one Layer I/II routine per mode, shift and width");

namespace {
// Every mode, shift and width finds its own routine at the index its function gives. The
// declaration fixes the bound, so a missing initialiser would pass the size check as a null
// entry; this check also catches a swap.
template <size_t... i>
constexpr bool RowsInOrder(std::index_sequence<i...>) {
  return ((layer12OutputRoutines[SYN_Layer12RoutineIndex(i % 5, i / 5 % 3, i >= 15)] ==
           OutputRows<i % 5, i / 5 % 3, i >= 15 ? 8 : 16>) && ...);
}
}  // namespace
static_assert(RowsInOrder(std::make_index_sequence<30>()), "Layer I/II routines in index order");

// In the order of SYN_Layer3RoutineIndex.
constexpr SYN_OutputGranuleRoutine layer3OutputRoutines[] = {
    OutputGranule<1, 0, 16>, OutputGranule<2, 0, 16>, OutputGranule<1, 1, 16>,
    OutputGranule<2, 1, 16>, OutputGranule<1, 2, 16>, OutputGranule<2, 2, 16>,
    OutputGranule<1, 0, 8>,  OutputGranule<2, 0, 8>,  OutputGranule<1, 1, 8>,
    OutputGranule<2, 1, 8>,  OutputGranule<1, 2, 8>,  OutputGranule<2, 2, 8>,
};
static_assert(std::size(layer3OutputRoutines) == 12, "one Layer III routine per channel count, shift and width");

namespace {
template <size_t... i>
constexpr bool GranulesInOrder(std::index_sequence<i...>) {
  return ((layer3OutputRoutines[SYN_Layer3RoutineIndex(i % 2 + 1, i / 2 % 3, i >= 6)] ==
           OutputGranule<i % 2 + 1, i / 2 % 3, i >= 6 ? 8 : 16>) && ...);
}
}  // namespace
static_assert(GranulesInOrder(std::make_index_sequence<12>()), "Layer III routines in index order");
