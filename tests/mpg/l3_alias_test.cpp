#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "mpg/l3_alias.h"
#include "mpg/l3_tables.h"

namespace {

// The butterflies one at a time, as the standard writes them.
void DirectAlias(float* x, int32_t k) {
  for (int32_t b = 1; b <= k; ++b)
    for (int i = 0; i < 8; ++i) {
      // Both lines are read before either is written, since each result needs the old pair.
      const float lo = x[18 * b - 1 - i], hi = x[18 * b + i];
      const float cs = aliasCoefficients[i][0], ca = aliasCoefficients[i][1];
      x[18 * b - 1 - i] = lo * cs - hi * ca;
      x[18 * b + i] = hi * cs + lo * ca;
    }
}

TEST(L3Alias, EveryBoundaryCountAgainstTheDirectButterflies) {
  L3_BuildTables();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  for (int32_t k = 0; k <= 31; ++k) {
    float lines[576], want[576];
    for (float& v : lines) v = value(rng);
    std::copy(lines, lines + 576, want);
    DirectAlias(want, k);
    L3_AliasReduce(lines, k);
    for (int i = 0; i < 576; ++i) {
      // Lines no butterfly touches stay exactly as they were (all of them for k = 0).
      ASSERT_NEAR(lines[i], want[i], 1e-6f * 30000.0f) << "k " << k << " line " << i;
      const bool touched = i >= 10 && i < 18 * k + 8 && (i % 18 < 8 || i % 18 >= 10);
      if (!touched) {
        ASSERT_EQ(lines[i], want[i]) << "k " << k << " line " << i;
      }
    }
  }
}

// The AVX2 form gives the baseline's lines bit for bit, at every boundary count (and counts
// outside 0..31, which are clamped).
TEST(L3Alias, Avx2PathMatchesBaselineBitForBit) {
  if (SYN_BestPath() != SYN_PATH_AVX2) GTEST_SKIP() << "no AVX2 on this processor";
  L3_BuildTables();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  for (int32_t k = -1; k <= 32; ++k) {
    float base[576], fast[576];
    for (float& v : base) v = value(rng);
    std::copy(base, base + 576, fast);
    ASSERT_TRUE(L3_SelectAliasPath(SYN_PATH_BASELINE));
    L3_AliasReduce(base, k);
    ASSERT_TRUE(L3_SelectAliasPath(SYN_PATH_AVX2));
    L3_AliasReduce(fast, k);
    ASSERT_EQ(std::memcmp(base, fast, sizeof base), 0) << "k " << k;
  }
  L3_SelectAliasPath(SYN_BestPath());
}

TEST(L3Alias, OneButterflyByHand) {
  L3_BuildTables();
  float lines[576] = {};
  lines[17] = 1.0f;  // lo of boundary 1, i = 0
  L3_AliasReduce(lines, 1);
  EXPECT_NEAR(lines[17], 0.857492926, 1e-7);
  EXPECT_NEAR(lines[18], -0.514495755, 1e-7);
  for (int i = 0; i < 576; ++i)
    if (i != 17 && i != 18) {
      EXPECT_EQ(lines[i], 0.0f) << i;
    }
}

}  // namespace
