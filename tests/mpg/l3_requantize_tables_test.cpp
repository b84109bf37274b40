#include <gtest/gtest.h>

#include <cmath>

#include "mpg/l3_tables.h"

namespace {

class L3Tables : public ::testing::Test {
 protected:
  void SetUp() override { L3_BuildTables(); }
};

TEST_F(L3Tables, GainScaleFactorAndSubblockPowers) {
  // Index i holds 2^((i - 156) / 4), and a gain g sits at i = g + 6, so gains down to -6 have an
  // entry. Here (216 - 156) / 4 = 15.
  EXPECT_EQ(gainTable[210 + 6], 32768.0f);  // the standard's gain 210 is unity, times 2^15
  EXPECT_EQ(gainTable[156], 1.0f);
  EXPECT_EQ(gainTable[0], std::ldexp(1.0f, -39));
  EXPECT_NEAR(gainTable[261], std::exp2(26.25), 1e-7 * std::exp2(26.25));
  EXPECT_NEAR(gainTable[217], 38967.93874, 0.004);  // 2^(1/4)

  // Indices are scale, pre-emphasis amount and scale factor; the entry is 2^(-(scale + 1) * (pre +
  // sf) / 2). For [1][3][31] that is 2^-34.
  EXPECT_NEAR(scalefacTable[0][0][1], 0.70710678, 1e-7);
  EXPECT_EQ(scalefacTable[1][0][1], 0.5f);
  EXPECT_EQ(scalefacTable[1][3][31], std::ldexp(1.0f, -34));
  EXPECT_EQ(scalefacTable[0][2][0], 0.5f);  // pre-emphasis 2 at scale 0: 2^-1
  EXPECT_EQ(scalefacTable[0][0][0], 1.0f);

  for (int j = 0; j < 8; ++j) EXPECT_EQ(subblockGainTable[j], std::ldexp(1.0f, -2 * j)) << j;

  const int32_t pre[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
  for (int b = 0; b < 22; ++b) {
    EXPECT_EQ(pretab[0][b], 0) << b;
    EXPECT_EQ(pretab[1][b], pre[b]) << b;
  }
}

TEST_F(L3Tables, PowerFourThirds) {
  EXPECT_EQ(pow43Magnitude[0], 0.0f);
  EXPECT_EQ(pow43Magnitude[1], 1.0f);
  EXPECT_EQ(pow43Magnitude[8], 16.0f);
  EXPECT_EQ(pow43Magnitude[27], 81.0f);
  EXPECT_NEAR(pow43Magnitude[31], 97.3828002, 1e-5);   // 31^(4/3)
  EXPECT_NEAR(pow43Magnitude[32], 101.5936673, 1e-5);  // 32^(4/3)
  EXPECT_NEAR(pow43Magnitude[8206], 165516.7754, 0.02);  // 8206^(4/3), the largest code value
  for (int a = 0; a < L3_POW43_SIZE; ++a)
    ASSERT_NEAR(pow43Magnitude[a], std::pow(a, 4.0 / 3.0), 1e-7 * std::pow(a, 4.0 / 3.0)) << a;
}

TEST_F(L3Tables, AliasCoefficientsPublished) {
  // cs_i = 1 / sqrt(1 + c_i^2), ca_i = c_i / sqrt(1 + c_i^2) as the standard tabulates them.
  const double cs[8] = {0.857492926, 0.881741997, 0.949628649, 0.983314592,
                        0.995517816, 0.999160558, 0.999899195, 0.999993155};
  const double ca[8] = {-0.514495755, -0.471731969, -0.313377454, -0.181913200,
                        -0.094574193, -0.040965583, -0.014198569, -0.003699975};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(aliasCoefficients[i][0], cs[i], 1e-7) << i;
    EXPECT_NEAR(aliasCoefficients[i][1], ca[i], 1e-7) << i;
  }
}

TEST_F(L3Tables, IntensityRatiosMpeg1) {
  // k_l = r / (1 + r), k_r = 1 / (1 + r) with r = tan(p pi / 12).
  const double kl[7] = {0.0, 0.211324865, 0.366025404, 0.5, 0.633974596, 0.788675135, 1.0};
  // At p = 3, r is 1 and both sides get 0.5. At p = 6 the tangent has no finite value, so kl holds
  // the limit, 1.
  for (int p = 0; p < 7; ++p) {
    EXPECT_NEAR(intensityRatiosMpeg1[0][p][0], kl[p], 1e-7) << p;
    EXPECT_NEAR(intensityRatiosMpeg1[0][p][1], 1.0 - kl[p], 1e-7) << p;
    EXPECT_NEAR(intensityRatiosMpeg1[1][p][0], std::sqrt(2.0) * kl[p], 2e-7) << p;
    EXPECT_NEAR(intensityRatiosMpeg1[1][p][1], std::sqrt(2.0) * (1.0 - kl[p]), 2e-7) << p;
  }
  // Position 7 lies outside the tangent formula, and its row 1 entries carry no factor of root 2.
  EXPECT_EQ(intensityRatiosMpeg1[0][7][0], 1.0f);
  EXPECT_EQ(intensityRatiosMpeg1[0][7][1], 0.0f);
  EXPECT_EQ(intensityRatiosMpeg1[1][7][0], 1.0f);
  EXPECT_EQ(intensityRatiosMpeg1[1][7][1], 1.0f);
}

// The published ratios (k_l, k_r) of MPEG-2 intensity stereo without mid/side, entry by entry:
// group n (n = 0..5) holds the positions p = 0 .. 2^n - 1 from entry 2^n - 1 on; odd p gives
// (io^((p + 1) / 2), 1), even p (1, io^(p / 2)), and the last position (no intensity) (1, 0).
// io is 2^(-1/4) at intensity_scale 0 and 2^(-1/2) at 1.
const double kLsfRatios[2][63][2] = {
  // intensity_scale 0: io = 2^(-1/4)
  {
      // group 0
      {1, 0},
      // group 1
      {1, 1}, {1, 0},
      // group 2
      {1, 1}, {0.840896415, 1}, {1, 0.840896415}, {1, 0},
      // group 3
      {1, 1}, {0.840896415, 1}, {1, 0.840896415}, {0.707106781, 1}, {1, 0.707106781},
      {0.594603558, 1}, {1, 0.594603558}, {1, 0},
      // group 4
      {1, 1}, {0.840896415, 1}, {1, 0.840896415}, {0.707106781, 1}, {1, 0.707106781},
      {0.594603558, 1}, {1, 0.594603558}, {0.5, 1}, {1, 0.5}, {0.420448208, 1}, {1, 0.420448208},
      {0.353553391, 1}, {1, 0.353553391}, {0.297301779, 1}, {1, 0.297301779}, {1, 0},
      // group 5
      {1, 1}, {0.840896415, 1}, {1, 0.840896415}, {0.707106781, 1}, {1, 0.707106781},
      {0.594603558, 1}, {1, 0.594603558}, {0.5, 1}, {1, 0.5}, {0.420448208, 1}, {1, 0.420448208},
      {0.353553391, 1}, {1, 0.353553391}, {0.297301779, 1}, {1, 0.297301779}, {0.25, 1}, {1, 0.25},
      {0.210224104, 1}, {1, 0.210224104}, {0.176776695, 1}, {1, 0.176776695}, {0.148650889, 1},
      {1, 0.148650889}, {0.125, 1}, {1, 0.125}, {0.105112052, 1}, {1, 0.105112052},
      {0.088388348, 1}, {1, 0.088388348}, {0.074325445, 1}, {1, 0.074325445}, {1, 0},
  },
  // intensity_scale 1: io = 2^(-1/2)
  {
      // group 0
      {1, 0},
      // group 1
      {1, 1}, {1, 0},
      // group 2
      {1, 1}, {0.707106781, 1}, {1, 0.707106781}, {1, 0},
      // group 3
      {1, 1}, {0.707106781, 1}, {1, 0.707106781}, {0.5, 1}, {1, 0.5}, {0.353553391, 1},
      {1, 0.353553391}, {1, 0},
      // group 4
      {1, 1}, {0.707106781, 1}, {1, 0.707106781}, {0.5, 1}, {1, 0.5}, {0.353553391, 1},
      {1, 0.353553391}, {0.25, 1}, {1, 0.25}, {0.176776695, 1}, {1, 0.176776695}, {0.125, 1},
      {1, 0.125}, {0.088388348, 1}, {1, 0.088388348}, {1, 0},
      // group 5
      {1, 1}, {0.707106781, 1}, {1, 0.707106781}, {0.5, 1}, {1, 0.5}, {0.353553391, 1},
      {1, 0.353553391}, {0.25, 1}, {1, 0.25}, {0.176776695, 1}, {1, 0.176776695}, {0.125, 1},
      {1, 0.125}, {0.088388348, 1}, {1, 0.088388348}, {0.0625, 1}, {1, 0.0625}, {0.044194174, 1},
      {1, 0.044194174}, {0.03125, 1}, {1, 0.03125}, {0.022097087, 1}, {1, 0.022097087},
      {0.015625, 1}, {1, 0.015625}, {0.011048543, 1}, {1, 0.011048543}, {0.0078125, 1},
      {1, 0.0078125}, {0.005524272, 1}, {1, 0.005524272}, {1, 0},
  },
};

TEST_F(L3Tables, IntensityRatiosLsf) {
  const double root2 = std::sqrt(2.0);
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 63; ++i) {
      const double kl = kLsfRatios[s][i][0], kr = kLsfRatios[s][i][1];
      EXPECT_NEAR(intensityRatiosLsf[s][0][i][0], kl, 1e-7) << "scale " << s << " entry " << i;
      EXPECT_NEAR(intensityRatiosLsf[s][0][i][1], kr, 1e-7) << "scale " << s << " entry " << i;
      // Under mid/side both ratios carry a factor of sqrt(2); no intensity keeps (1, 1).
      const bool none = kr == 0.0;
      EXPECT_NEAR(intensityRatiosLsf[s][1][i][0], none ? 1.0 : root2 * kl, 3e-7)
          << "mid/side, scale " << s << " entry " << i;
      EXPECT_NEAR(intensityRatiosLsf[s][1][i][1], none ? 1.0 : root2 * kr, 3e-7)
          << "mid/side, scale " << s << " entry " << i;
    }
  }
  // A few entries by hand: group 2 (entries 3..6) at intensity_scale 0.
  EXPECT_NEAR(intensityRatiosLsf[0][0][4][0], 0.840896415, 1e-7);  // p 1: (io, 1)
  EXPECT_EQ(intensityRatiosLsf[0][0][4][1], 1.0f);
  EXPECT_EQ(intensityRatiosLsf[0][0][5][0], 1.0f);                 // p 2: (1, io)
  EXPECT_NEAR(intensityRatiosLsf[0][0][5][1], 0.840896415, 1e-7);
  EXPECT_EQ(intensityRatiosLsf[0][0][6][1], 0.0f);                 // p 3: no intensity
  EXPECT_NEAR(intensityRatiosLsf[1][0][61][1], std::exp2(-7.5), 1e-9);  // group 5, p 30
  EXPECT_EQ(intensityRatiosLsf[1][1][0][1], 1.0f);                 // group 0: no intensity
}

}  // namespace
