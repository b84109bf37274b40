#include "mpg/tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Built {
  Built() { MPG_BuildTables(); }  // the Layer I factor among them
};
const Built built;

// The step of each quantisation class, 2 / levels for the standard's 3, 5, 7, 9, 15, 31, ...,
// 65535 levels, written out to twelve digits (which round to the same single-precision values).
TEST(MpgTables, DequantFactorIsTwoOverLevels) {
  const double published[17] = {
      0.666666666667, 0.4, 0.285714285714, 0.222222222222, 0.133333333333, 0.0645161290323,
      0.031746031746, 0.0157480314961, 0.0078431372549, 0.00391389432485, 0.0019550342131,
      0.000977039570103, 0.0004884004884, 0.000244170430961, 0.000122077763535, 6.1037018952e-05,
      3.05180437934e-05};
  EXPECT_EQ(dequantFactor[0], 0.0f);
  for (int k = 1; k < 18; ++k)
    EXPECT_EQ(dequantFactor[k], static_cast<float>(published[k - 1])) << k;
}

TEST(MpgTables, ScaleFactorsInPcmUnits) {
  // Published values of the standard's table (2.0, 1.587401..., 1.259921..., 1.0, ...) times
  // 32768, within single precision.
  const double published[] = {2.00000000000000, 1.58740105196820, 1.25992104989487,
                              1.00000000000000, 0.79370052598410, 0.62996052494744};
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(scaleFactors[i], published[i] * 32768.0, 1e-6 * published[i] * 32768.0) << i;
  // Three index steps halve the factor, so these indices land on powers of two and are compared
  // exactly: index 63 is 65536 halved 21 times, 0.03125.
  EXPECT_EQ(scaleFactors[0], 65536.0f);
  EXPECT_EQ(scaleFactors[3], 32768.0f);
  EXPECT_EQ(scaleFactors[63], 65536.0f / 2097152.0f);  // 2^-21: the forbidden index 63
  for (int i = 0; i < 64; ++i)
    EXPECT_NEAR(scaleFactors[i], std::ldexp(1.0, 16) * std::exp2(-i / 3.0),
                1e-6 * scaleFactors[i]) << i;
}

TEST(MpgTables, GroupingDigitsAndWrapping) {
  struct Family {
    int base, valid, size;
    // Lambdas without captures convert to this plain function pointer, so one loop can read three
    // tables of different sizes.
    int (*at)(int c, int digit);
  };
  const Family families[] = {
      {3, 27, 32, [](int c, int d) { return int(group3[c][d]); }},
      {5, 125, 128, [](int c, int d) { return int(group5[c][d]); }},
      {9, 729, 1024, [](int c, int d) { return int(group9[c][d]); }},
  };
  for (const Family& f : families) {
    for (int c = 0; c < f.valid; ++c) {
      // The digits, shifted back by half the base, rebuild the code.
      int rebuilt = 0;
      // Digit 0 is the least significant, so the code is rebuilt from digit 2 down: digits 2, 1, 0
      // in base 3 give 0, then 1, then 1 * 3 + 2 = 5.
      for (int d = 2; d >= 0; --d) {
        const int digit = f.at(c, d) + f.base / 2;
        ASSERT_GE(digit, 0);
        ASSERT_LT(digit, f.base);
        rebuilt = rebuilt * f.base + digit;
      }
      EXPECT_EQ(rebuilt, c) << f.base;
    }
    // Codes past the last valid one wrap to the start: with 3 levels, 27..31 must read as 0..4.
    for (int c = f.valid; c < f.size; ++c)
      for (int d = 0; d < 3; ++d) EXPECT_EQ(f.at(c, d), f.at(c % f.valid, d)) << f.base << " " << c;
  }
  // A 3-level code 5 is the digits 2, 1, 0: samples 1, 0, -1.
  EXPECT_EQ(group3[5][0], 1);
  EXPECT_EQ(group3[5][1], 0);
  EXPECT_EQ(group3[5][2], -1);
}

// From index 1 on, the levels are 2^(index + 1) - 1, so index 2 means 7 levels here but 5 in
// dequantFactor.
TEST(MpgTables, Layer1Factor) {
  EXPECT_EQ(layer1Factor[0], 0.0f);
  EXPECT_EQ(layer1Factor[1], static_cast<float>(2.0 / 3));
  EXPECT_EQ(layer1Factor[2], static_cast<float>(2.0 / 7));
  EXPECT_EQ(layer1Factor[14], static_cast<float>(2.0 / 32767));
  EXPECT_EQ(layer1Factor[15], static_cast<float>(2.0 / 65535));
}

}  // namespace
