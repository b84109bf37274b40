#include <gtest/gtest.h>

#include <cmath>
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
  SYN_Reset();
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
  SYN_Reset();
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

}  // namespace
