#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "synth/polyphase.h"
#include "synth/synth.h"
#include "synth/synth_reference.h"

namespace {

// Published values of 1 / (2 cos((2i + 1) pi / 4h)), one or two per group.
TEST(SynthMatrix, CosTablePinnedEntries) {
  SYN_BuildCosTable();
  const struct {
    int entry;
    double value;
  } cases[] = {
      {0, 0.500602998235},  {15, 10.190008123548}, {16, 0.502419286188},
      {23, 5.101148618689}, {24, 0.509795579104},  {27, 2.562915447742},
      {28, 0.541196100146}, {29, 1.306562964876},  {30, 0.707106781187},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(dctCoef[c.entry], static_cast<float>(c.value)) << "entry " << c.entry;
}

typedef void (*MatrixRoutine)(const float*, float*);

struct MatrixCase {
  const char* name;
  MatrixRoutine routine;
  int n;
  SYN_InputForm form;
};

const MatrixCase kMatrixCases[] = {
    {"32 plain", SYN_Matrix32<SYN_INPUT_PLAIN>, 32, SYN_INPUT_PLAIN},
    {"32 strided", SYN_Matrix32<SYN_INPUT_STRIDED>, 32, SYN_INPUT_STRIDED},
    {"32 mean", SYN_Matrix32<SYN_INPUT_MEAN>, 32, SYN_INPUT_MEAN},
    {"16 plain", SYN_Matrix16<SYN_INPUT_PLAIN>, 16, SYN_INPUT_PLAIN},
    {"16 strided", SYN_Matrix16<SYN_INPUT_STRIDED>, 16, SYN_INPUT_STRIDED},
    {"16 mean", SYN_Matrix16<SYN_INPUT_MEAN>, 16, SYN_INPUT_MEAN},
    {"8 plain", SYN_Matrix8<SYN_INPUT_PLAIN>, 8, SYN_INPUT_PLAIN},
    {"8 strided", SYN_Matrix8<SYN_INPUT_STRIDED>, 8, SYN_INPUT_STRIDED},
    {"8 mean", SYN_Matrix8<SYN_INPUT_MEAN>, 8, SYN_INPUT_MEAN},
};

// Every variant against the cosine sum over random slots. The input buffer is exactly as long
// as the subbands the variant may read (subbands 0..14 at 16 points), so a read of subband 15
// or beyond is an overrun the sanitizer build reports; the destination is fenced by sentinels.
// Tolerance: the stages are single precision with coefficients up to 10.2, so each result may
// be off by a few units of 2^-24 times the sum of the inputs' magnitudes; 1e-6 of that sum is
// well above such rounding and far below any wrong coefficient, sign or order.
TEST(SynthMatrix, EveryVariantMatchesCosineSum) {
  SYN_BuildTables();
  std::mt19937 rng(11172);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  for (const MatrixCase& c : kMatrixCases) {
    const int used = c.n == 16 ? 15 : c.n;
    const size_t length = c.form == SYN_INPUT_PLAIN     ? used
                          : c.form == SYN_INPUT_STRIDED ? 2 * used - 1
                                                        : 2 * used;
    for (int round = 0; round < 200; ++round) {
      std::vector<float> input(length);
      for (float& x : input) x = value(rng);
      std::vector<long double> s(c.n, 0.0L);
      long double magnitude = 0.0L;
      for (int k = 0; k < used; ++k) {
        if (c.form == SYN_INPUT_PLAIN) s[k] = input[k];
        if (c.form == SYN_INPUT_STRIDED) s[k] = input[2 * k];
        if (c.form == SYN_INPUT_MEAN) s[k] = (static_cast<long double>(input[2 * k]) + input[2 * k + 1]) / 2;
        magnitude += std::fabs(s[k]);
      }
      const std::vector<long double> expected = DirectDct(s, c.n, used);

      std::vector<float> destination(c.n + 8, 12345.0f);
      c.routine(input.data(), destination.data() + 4);
      for (int m = 0; m < c.n; ++m) {
        ASSERT_NEAR(destination[4 + m], static_cast<double>(expected[m]),
                    static_cast<double>(1e-6L * magnitude))
            << c.name << ", m = " << m << ", round " << round;
      }
      for (int g = 0; g < 4; ++g) {
        ASSERT_EQ(destination[g], 12345.0f) << c.name;
        ASSERT_EQ(destination[4 + c.n + g], 12345.0f) << c.name;
      }
    }
  }
}

// A single subband through the transform is one cosine: a wrong coefficient group or a
// misplaced recombination shows as a wrong value at a known m, far outside rounding.
TEST(SynthMatrix, SingleSubbandIsOneCosine) {
  SYN_BuildTables();
  for (const MatrixCase& c : kMatrixCases) {
    if (c.form != SYN_INPUT_PLAIN) continue;
    const int used = c.n == 16 ? 15 : c.n;
    for (int k = 0; k < used; ++k) {
      std::vector<float> input(used, 0.0f);
      input[k] = 1000.0f;
      std::vector<float> destination(c.n);
      c.routine(input.data(), destination.data());
      for (int m = 0; m < c.n; ++m) {
        const double expected = 1000.0 * std::cos(m * (2 * k + 1) * 3.14159265358979323846 / (2 * c.n));
        ASSERT_NEAR(destination[m], expected, 2e-3) << c.name << ", k = " << k << ", m = " << m;
      }
    }
  }
}

// Slot values that stress rounding and special cases: ordinary subband amplitudes, values
// spread over the whole exponent range (so that sums and differences cancel or overflow), signed
// zeros, subnormals and infinities. A stage done in another order or with a fused multiply-add
// shows as a different bit in some result.
std::vector<float> StressValues(size_t count, std::mt19937& rng) {
  std::uniform_real_distribution<float> ordinary(-3000.0f, 3000.0f);
  std::uniform_int_distribution<int> kind(0, 15);
  std::uniform_int_distribution<int> exponent(-140, 127);
  const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-40f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max()};
  std::vector<float> v(count);
  for (float& x : v) {
    const int k = kind(rng);
    if (k < 10) {
      x = ordinary(rng);
    } else if (k < 14) {
      x = std::ldexp(ordinary(rng) / 3000.0f, exponent(rng));
    } else {
      x = specials[std::uniform_int_distribution<size_t>(0, std::size(specials) - 1)(rng)];
    }
  }
  return v;
}

// Same bits, except that any NaN equals any NaN: a NaN's payload depends on operand order the
// language leaves to the compiler, and the windowing turns every NaN into silence anyway.
bool SameBits(float a, float b) {
  if (a != a && b != b) return true;
  uint32_t x;
  uint32_t y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

typedef void (*MatrixFourRoutine)(const float*, int32_t, float*);

struct BlockCase {
  MatrixFourRoutine four;
  void (*twoRows)(const float*, float*);
};

BlockCase Blocks(int n, SYN_InputForm form) {
  const MatrixFourRoutine four[3][3] = {
      {SYN_MatrixFour<32, SYN_INPUT_PLAIN>, SYN_MatrixFour<32, SYN_INPUT_STRIDED>, SYN_MatrixFour<32, SYN_INPUT_MEAN>},
      {SYN_MatrixFour<16, SYN_INPUT_PLAIN>, SYN_MatrixFour<16, SYN_INPUT_STRIDED>, SYN_MatrixFour<16, SYN_INPUT_MEAN>},
      {SYN_MatrixFour<8, SYN_INPUT_PLAIN>, SYN_MatrixFour<8, SYN_INPUT_STRIDED>, SYN_MatrixFour<8, SYN_INPUT_MEAN>},
  };
  void (*const twoRows[3])(const float*, float*) = {SYN_MatrixTwoRows<32>, SYN_MatrixTwoRows<16>, SYN_MatrixTwoRows<8>};
  const int size = n == 32 ? 0 : n == 16 ? 1 : 2;
  return {four[size][form], twoRows[size]};
}

// Every variant, one slot and four at a time, against the stage-by-stage single-precision
// algorithm: the results must be the same bits, not merely close. The four-slot input holds
// exactly the values the routine may read (three strides and one slot's extent), so a read
// beyond them is an overrun the sanitizer build reports; staging is fenced by sentinels.
TEST(SynthMatrix, EveryVariantGivesTheStageByStageBits) {
  SYN_BuildTables();
  std::mt19937 rng(3211);
  for (const MatrixCase& c : kMatrixCases) {
    const size_t extent = c.form == SYN_INPUT_PLAIN ? c.n : c.form == SYN_INPUT_STRIDED ? 2 * c.n - 1 : 2 * c.n;
    const int32_t stride = c.form == SYN_INPUT_PLAIN ? 32 : 64;
    const BlockCase block = Blocks(c.n, c.form);
    for (int round = 0; round < 300; ++round) {
      const std::vector<float> input = StressValues(3 * static_cast<size_t>(stride) + extent, rng);
      std::vector<float> expected(4 * static_cast<size_t>(c.n));
      for (int t = 0; t < 4; ++t) RefMatrixStages(input.data() + stride * t, c.n, c.form, expected.data() + c.n * t);

      std::vector<float> one(c.n);
      c.routine(input.data(), one.data());
      std::vector<float> staging(4 * static_cast<size_t>(c.n) + 8, 12345.0f);
      block.four(input.data(), stride, staging.data() + 4);
      for (int m = 0; m < c.n; ++m) {
        ASSERT_TRUE(SameBits(one[m], expected[m])) << c.name << ", one slot, m = " << m << ", round " << round;
      }
      for (int i = 0; i < 4 * c.n; ++i) {
        ASSERT_TRUE(SameBits(staging[4 + i], expected[i]))
            << c.name << ", four slots, slot " << i / c.n << ", m = " << i % c.n << ", round " << round;
      }
      for (int g = 0; g < 4; ++g) {
        ASSERT_EQ(staging[g], 12345.0f) << c.name;
        ASSERT_EQ(staging[4 + 4 * c.n + g], 12345.0f) << c.name;
      }
    }
  }
}

// Both channels of two interleaved rows: the four results are the strided transforms of row 0
// from values 0 and 1 and of row 1 from values 0 and 1, bit for bit. The two rows are exactly
// 128 values, so nothing past the second row is read.
TEST(SynthMatrix, TwoRowsGiveTheStridedBitsOfBothChannels) {
  SYN_BuildTables();
  std::mt19937 rng(4211);
  for (int n : {32, 16, 8}) {
    for (int round = 0; round < 300; ++round) {
      const std::vector<float> rows = StressValues(128, rng);
      const float* starts[4] = {rows.data(), rows.data() + 1, rows.data() + 64, rows.data() + 65};
      std::vector<float> staging(4 * static_cast<size_t>(n));
      Blocks(n, SYN_INPUT_STRIDED).twoRows(rows.data(), staging.data());
      for (int t = 0; t < 4; ++t) {
        std::vector<float> expected(n);
        RefMatrixStages(starts[t], n, SYN_INPUT_STRIDED, expected.data());
        for (int m = 0; m < n; ++m) {
          ASSERT_TRUE(SameBits(staging[n * t + m], expected[m]))
              << n << " points, slot " << t << ", m = " << m << ", round " << round;
        }
      }
    }
  }
}

// Eight slots and four rows of both channels, on every path, against the stage-by-stage bits of
// each slot. The input holds exactly what the routines may read (eight rows of 32 values, four
// rows of 64), so a read beyond it is an overrun in the sanitizer build; staging is fenced by
// sentinels.
TEST(SynthMatrix, EightSlotsAndFourRowsGiveTheStageByStageBits) {
  SYN_BuildTables();
  void (*const eight[3])(const float*, int32_t, float*) = {SYN_MatrixEight<32>, SYN_MatrixEight<16>, SYN_MatrixEight<8>};
  void (*const fourRows[3])(const float*, float*) = {SYN_MatrixFourRows<32>, SYN_MatrixFourRows<16>, SYN_MatrixFourRows<8>};
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    std::mt19937 rng(5211);
    for (int size = 0; size < 3; ++size) {
      const int n = 32 >> size;
      for (int round = 0; round < 200; ++round) {
        const std::vector<float> input = StressValues(7 * 32 + 32, rng);
        std::vector<float> staging(8 * static_cast<size_t>(n) + 8, 12345.0f);
        eight[size](input.data(), 32, staging.data() + 4);
        std::vector<float> expected(n);
        for (int t = 0; t < 8; ++t) {
          RefMatrixStages(input.data() + 32 * t, n, SYN_INPUT_PLAIN, expected.data());
          for (int m = 0; m < n; ++m) {
            ASSERT_TRUE(SameBits(staging[4 + n * t + m], expected[m]))
                << PathName(path) << ", " << n << " points, eight slots, slot " << t << ", m = " << m;
          }
        }
        const std::vector<float> rows = StressValues(256, rng);
        std::vector<float> rowStaging(8 * static_cast<size_t>(n) + 8, 12345.0f);
        fourRows[size](rows.data(), rowStaging.data() + 4);
        for (int t = 0; t < 8; ++t) {
          RefMatrixStages(rows.data() + 64 * (t / 2) + t % 2, n, SYN_INPUT_STRIDED, expected.data());
          for (int m = 0; m < n; ++m) {
            ASSERT_TRUE(SameBits(rowStaging[4 + n * t + m], expected[m]))
                << PathName(path) << ", " << n << " points, four rows, slot " << t << ", m = " << m;
          }
        }
        for (int g = 0; g < 4; ++g) {
          ASSERT_EQ(staging[g], 12345.0f);
          ASSERT_EQ(staging[4 + 8 * n + g], 12345.0f);
          ASSERT_EQ(rowStaging[g], 12345.0f);
          ASSERT_EQ(rowStaging[4 + 8 * n + g], 12345.0f);
        }
      }
    }
  }
}

}  // namespace
