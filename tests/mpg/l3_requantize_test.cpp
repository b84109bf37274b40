#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "mpg/l3_bands.h"
#include "mpg/l3_requantize.h"
#include "mpg/l3_state.h"
#include "mpg/l3_tables.h"

namespace {

// The Layer III state whose band tables requantisation reads.
TMPG_L3STATE l3;

// The standard's requantisation in its own terms, times 2^15, in double precision.
double Expected(int32_t x, int32_t gain, int32_t scaleShift, int32_t sf, int32_t pre,
                int32_t subblockGain) {
  const double magnitude = std::pow(std::fabs(static_cast<double>(x)), 4.0 / 3.0);
  return (x < 0 ? -1.0 : 1.0) * magnitude * std::exp2((gain - 210) / 4.0 + 15.0) *
         std::exp2(-0.5 * (scaleShift + 1) * (sf + pre)) * std::exp2(-2.0 * subblockGain);
}

// One channel's input and output, with the output slot full of stale values.
struct Channel {
  int32_t quantized[576] = {};
  float lines[576];
  TMPG_SCALEFAC scalefac = {};
  TMPG_GRANULE granule = {};
  TMPG_BANDINFO info;
  int32_t count = 576;
  Channel() {
    for (float& v : lines) v = 12345.0f;
    std::memset(&info, 0x5A, sizeof info);
    granule.global_gain = 210;
  }
  void Long(int32_t blockType = 0) { granule.block_type = blockType; }
  void Short(int32_t mixed) {
    granule.block_type = 2;
    granule.window_switching_flag = 1;
    granule.mixed_block_flag = mixed;
  }
  void Run(int32_t mixedLongBands = 8) {
    L3_Requantize(l3, quantized, lines, &count, &scalefac, &granule, &info, mixedLongBands);
  }
};

class L3Requantize : public ::testing::Test {
 protected:
  void SetUp() override { UseBandRow(l3, kBands44100); }
};

TEST_F(L3Requantize, PublishedFigures) {
  struct Case {
    int32_t value;
    float expected;
  };
  const Case cases[] = {{1, 32768.0f}, {-1, -32768.0f}, {8, 524288.0f}, {-8, -524288.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    Channel ch;
    ch.Long();
    ch.quantized[5] = c.value;
    ch.Run();
    EXPECT_EQ(ch.lines[5], c.expected) << c.value;
  }
}

TEST_F(L3Requantize, ScaleFactorsPreEmphasisAndSubblockGain) {
  {
    Channel ch;  // scalefac_scale 1: a scale factor of 1 halves
    ch.granule.scalefac_scale = 1;
    ch.scalefac.l[0] = 1;
    ch.quantized[0] = 1;
    ch.Run();
    EXPECT_EQ(ch.lines[0], 16384.0f);
  }
  {
    Channel ch;  // scalefac_scale 0: 2^-1/2
    ch.scalefac.l[0] = 1;
    ch.quantized[0] = 1;
    ch.Run();
    EXPECT_NEAR(ch.lines[0], 32768.0 / std::sqrt(2.0), 0.01);
  }
  {
    Channel ch;  // pre-emphasis 3 in long band 17 (lines 196..237), scale factor 2
    ch.granule.preflag = 1;
    ch.scalefac.l[17] = 2;
    ch.quantized[200] = 3;
    ch.Run();
    EXPECT_NEAR(ch.lines[200], Expected(3, 210, 0, 2, 3, 0), 1e-6 * std::fabs(ch.lines[200]));
  }
  {
    Channel ch;  // subblock gain 1 on window 2 divides that window by 4
    ch.Short(0);
    ch.granule.subblock_gain[2] = 1;
    ch.quantized[0] = ch.quantized[4] = ch.quantized[8] = 1;  // band 0, windows 0, 1, 2
    ch.Run();
    EXPECT_EQ(ch.lines[0], 32768.0f);
    EXPECT_EQ(ch.lines[1], 32768.0f);
    EXPECT_EQ(ch.lines[2], 8192.0f);
  }
}

TEST_F(L3Requantize, EveryHuffmanValueAndBeyondAgainstTheDirectPower) {
  // Line by line of long blocks, every value from -8300 to 8300 (the codes reach +-8206) and some
  // far beyond, against the plain formula f * |x|^(1/3) * x with the band's factor f, evaluated
  // in double precision. The fast form multiplies f by a single-precision |x|^(4/3), two
  // roundings instead of one: within 1.5 units in the last place of the result.
  std::vector<int32_t> values;
  for (int32_t x = -8300; x <= 8300; ++x) values.push_back(x);
  const int32_t far[] = {100000, -100000, 1 << 20, std::numeric_limits<int32_t>::max(),
                         std::numeric_limits<int32_t>::min()};
  values.insert(values.end(), std::begin(far), std::end(far));
  for (int32_t gain : {210, 100, 255}) {
    Channel ch;
    ch.granule.global_gain = gain;
    const double f = gainTable[gain + 6];
    for (size_t i = 0; i < values.size(); i += 576) {
      ch.count = 576;
      for (size_t j = 0; j < 576; ++j) ch.quantized[j] = i + j < values.size() ? values[i + j] : 0;
      ch.Run();
      for (size_t j = 0; j < 576 && i + j < values.size(); ++j) {
        const double x = values[i + j];
        const double want = f * std::pow(std::fabs(x), 0.3333333333333333) * x;
        const double ulp = want == 0 ? 0.0 : std::ldexp(1.0, std::ilogb(want) - 23);
        ASSERT_NEAR(ch.lines[j], want, 1.5 * ulp) << "gain " << gain << " value " << values[i + j];
        if (std::fabs(x) < L3_POW43_SIZE) {  // the values of the codes: the factor times the table
          const float magnitude = static_cast<float>(f) * pow43Magnitude[static_cast<int32_t>(std::fabs(x))];
          ASSERT_EQ(ch.lines[j], x < 0 ? -magnitude : magnitude) << "value " << values[i + j];
        }
      }
    }
  }
}

TEST_F(L3Requantize, RandomGranulesAgainstTheFormula) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    Channel ch;
    const int kind = round % 3;  // long, short, mixed
    if (kind == 0) ch.Long(round % 2 ? 3 : 0);
    else ch.Short(kind == 2);
    ch.granule.global_gain = static_cast<int32_t>(rng() % 262) - 6;
    ch.granule.scalefac_scale = static_cast<int32_t>(rng() % 2);
    ch.granule.preflag = static_cast<int32_t>(rng() % 2);
    for (int w = 0; w < 3; ++w) ch.granule.subblock_gain[w] = static_cast<int32_t>(rng() % 8);
    for (int b = 0; b < 21; ++b) ch.scalefac.l[b] = static_cast<int32_t>(rng() % 16);
    for (int w = 0; w < 3; ++w)
      for (int b = 0; b < 12; ++b) ch.scalefac.s[w][b] = static_cast<int32_t>(rng() % 16);
    for (int i = 0; i < 576; ++i) {
      const uint32_t r = static_cast<uint32_t>(rng() % 100);
      ch.quantized[i] = r < 60 ? 0 : r < 95 ? static_cast<int32_t>(rng() % 31) - 15
                                            : static_cast<int32_t>(rng() % 16413) - 8206;
    }
    ch.Run();
    ASSERT_EQ(ch.count, 576);
    // The expected value of every input line at its output position.
    const TMPG_L3STATE& st = l3;
    int32_t pos = 0;
    const int32_t longCount = kind == 0 ? 22 : kind == 2 ? 8 : 0;
    for (int b = 0; b < longCount; ++b) {
      for (int j = 0; j < st.longBandWidth[b]; ++j, ++pos) {
        const double want = Expected(ch.quantized[pos], ch.granule.global_gain,
                                     ch.granule.scalefac_scale, ch.scalefac.l[b],
                                     pretab[ch.granule.preflag][b], 0);
        ASSERT_NEAR(ch.lines[pos], want, 1e-6 * std::fabs(want)) << round << " line " << pos;
      }
    }
    for (int b = kind == 0 ? 13 : kind == 2 ? 3 : 0; b < 13; ++b) {
      const int32_t width = st.shortBandWidth[b];
      for (int w = 0; w < 3; ++w)
        for (int j = 0; j < width; ++j) {
          const int32_t x = ch.quantized[pos + w * width + j];
          const double want = Expected(x, ch.granule.global_gain, ch.granule.scalefac_scale,
                                       ch.scalefac.s[w][b], 0, ch.granule.subblock_gain[w]);
          ASSERT_NEAR(ch.lines[pos + 3 * j + w], want, 1e-6 * std::fabs(want))
              << round << " band " << b << " window " << w;
        }
      pos += 3 * width;
    }
  }
}

TEST_F(L3Requantize, ShortBandsInterleaveTheirWindows) {
  // Band 0 (width 4) holds a0..a3 b0..b3 c0..c3 in input order; out comes a0 b0 c0 a1 b1 c1 ...
  // The same in short band 3 of a mixed block, which starts after the 36 long-part lines.
  for (int32_t mixed : {0, 1}) {
    Channel ch;
    ch.Short(mixed);
    const int32_t base = mixed ? 36 : 0;
    for (int i = 0; i < 12; ++i) ch.quantized[base + i] = i + 1;
    ch.Run();
    for (int w = 0; w < 3; ++w)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(ch.lines[base + 3 * j + w], Expected(4 * w + j + 1, 210, 0, 0, 0, 0), 0.05)
            << "window " << w << " frequency " << j << " mixed " << mixed;
  }
}

TEST_F(L3Requantize, MixedFlagOutsideBlockTypeTwoIsALongBlock) {
  for (int32_t blockType : {1, 3}) {
    Channel ch;
    ch.Long(blockType);
    ch.granule.mixed_block_flag = 1;
    ch.quantized[36] = ch.quantized[37] = 1;  // long band 8; as a mixed block they would split
    ch.Run();
    EXPECT_EQ(ch.info.isShort, 0);
    EXPECT_EQ(ch.info.longSfbCount, 22);
    EXPECT_EQ(ch.info.firstShortSfb, 12);
    EXPECT_EQ(ch.info.blockType, blockType);
    EXPECT_EQ(ch.lines[36], 32768.0f);
    EXPECT_EQ(ch.lines[37], 32768.0f);
  }
}

TEST_F(L3Requantize, BandRecords) {
  struct Case {
    const char* name;
    int32_t blockType, mixed;
    int32_t nonZero[3];  // input lines with a value 1, -1 for none
    int32_t maxSfb, lastSfb[3], longMaxSfb, firstShort, longCount;
  };
  // 44.1 kHz: long band 5 = lines 20..23, band 21 = 418..575. Short band 7 = input lines
  // 120..155 (windows of 12 lines), band 12 = 408..575; mixed: long part 0..35.
  const Case cases[] = {
      {"long empty", 0, 0, {-1, -1, -1}, -1, {11, 11, 11}, -1, 12, 22},
      {"long band 5", 0, 0, {21, -1, -1}, 5, {11, 11, 11}, 5, 12, 22},
      {"long band 21", 0, 0, {3, 575, -1}, 21, {11, 11, 11}, 21, 12, 22},
      {"short empty", 2, 0, {-1, -1, -1}, -1, {-1, -1, -1}, -1, 0, 0},
      {"short band 7 window 1", 2, 0, {120 + 12, -1, -1}, 7, {-1, 7, -1}, -1, 0, 0},
      {"short bands 0, 7, 12", 2, 0, {0 + 8, 120, 575}, 12, {7, -1, 12}, -1, 0, 0},
      {"mixed empty", 2, 1, {-1, -1, -1}, 2, {2, 2, 2}, -1, 3, 8},
      {"mixed long band 4", 2, 1, {17, -1, -1}, 2, {2, 2, 2}, 4, 3, 8},
      {"mixed long 7, short 3", 2, 1, {35, 36 + 4 + 4, -1}, 3, {2, 2, 3}, 7, 3, 8},
  };
  for (const Case& c : cases) {
    Channel ch;
    ch.granule.block_type = c.blockType;
    ch.granule.mixed_block_flag = c.mixed;
    for (int32_t line : c.nonZero)
      if (line >= 0) ch.quantized[line] = 1;
    ch.Run();
    EXPECT_EQ(ch.info.maxSfb, c.maxSfb) << c.name;
    EXPECT_EQ(ch.info.longMaxSfb, c.longMaxSfb) << c.name;
    EXPECT_EQ(ch.info.firstShortSfb, c.firstShort) << c.name;
    EXPECT_EQ(ch.info.longSfbCount, c.longCount) << c.name;
    EXPECT_EQ(ch.info.isShort, c.blockType == 2 ? 1 : 0) << c.name;
    for (int w = 0; w < 3; ++w) EXPECT_EQ(ch.info.lastSfb[w], c.lastSfb[w]) << c.name << " " << w;
  }
}

TEST_F(L3Requantize, StopsAtTheBandOfTheLastLineAndClearsTheRest) {
  struct Case {
    int32_t blockType, mixed, count, countOut;
  };
  // Long: count 10 lies in band 2 (8..11), count out unchanged. Short: 10 lies in band 0
  // (input 0..11), the count becomes its end; 13 lies in band 1 (12..23). Mixed: 30 ends long
  // band 6 and 31 lies in band 7 (30..35): the short part is not touched, nor misplaced to start
  // inside the long part; 40 reaches short band 3 (36..47). A count of 0 processes nothing.
  const Case cases[] = {{0, 0, 10, 10}, {2, 0, 10, 12}, {2, 0, 13, 24}, {2, 1, 30, 30},
                        {2, 1, 31, 36}, {2, 1, 40, 48}, {0, 0, 0, 0},   {2, 0, 0, 0},
                        {0, 0, 576, 576}};
  for (const Case& c : cases) {
    Channel ch;
    ch.granule.block_type = c.blockType;
    ch.granule.mixed_block_flag = c.mixed;
    for (int i = 0; i < 576; ++i) ch.quantized[i] = 1;  // beyond the count nothing may be read
    ch.count = c.count;
    ch.Run();
    EXPECT_EQ(ch.count, c.countOut) << c.blockType << " " << c.count;
    const int32_t end = c.blockType == 2 ? c.countOut : (c.count == 0 ? 0 : c.count == 10 ? 12 : 576);
    for (int i = 0; i < 576; ++i) {
      if (i < end) ASSERT_NE(ch.lines[i], 0.0f) << c.blockType << " " << c.count << " line " << i;
      else ASSERT_EQ(ch.lines[i], 0.0f) << c.blockType << " " << c.count << " line " << i;
    }
  }
}

TEST_F(L3Requantize, DamagedRecordsStayInsideTheTables) {
  // Values no reader should produce: gains, scale factors and subblock gains outside their
  // fields. The tables are indexed in bounds (the sanitizer build checks) and the results finite.
  for (int32_t kind = 0; kind < 3; ++kind) {
    Channel ch;
    if (kind == 0) ch.Long();
    else ch.Short(kind == 2);
    ch.granule.global_gain = kind == 1 ? -1000 : 100000;
    ch.granule.scalefac_scale = 7;
    ch.granule.preflag = -3;
    for (int w = 0; w < 3; ++w) ch.granule.subblock_gain[w] = 1000 * (w + 1);
    for (int32_t& v : ch.scalefac.l) v = -5;
    for (auto& row : ch.scalefac.s)
      for (int32_t& v : row) v = 999;
    for (int i = 0; i < 576; ++i) ch.quantized[i] = i % 7 - 3;
    ch.Run(40);
    for (int i = 0; i < 576; ++i) ASSERT_TRUE(std::isfinite(ch.lines[i])) << kind << " " << i;
  }
}

TEST(L3RequantizeLsf, BandsOfTwentyTwoKilohertz) {
  // 22.05 kHz MPEG-2: long band 0 is 6 lines wide, short band 3 (6 per window) follows the six
  // long bands (36 lines) of a mixed block.
  UseBandRow(l3, kBands22050);
  Channel ch;
  ch.Short(1);
  ch.quantized[35] = 2;           // long band 5, the last of the long part
  ch.quantized[36 + 6 + 1] = 1;   // short band 3, window 1, frequency 1
  ch.Run(6);
  EXPECT_EQ(ch.info.longSfbCount, 6);
  EXPECT_EQ(ch.info.longMaxSfb, 5);
  EXPECT_EQ(ch.info.lastSfb[1], 3);
  EXPECT_EQ(ch.info.maxSfb, 3);
  EXPECT_NEAR(ch.lines[35], Expected(2, 210, 0, 0, 0, 0), 0.1);
  EXPECT_EQ(ch.lines[36 + 3 * 1 + 1], 32768.0f);
  UseBandRow(l3, kBands44100);
}

}  // namespace

// The AVX2 path reads small magnitudes from vector-held table entries and hands groups with a
// larger one to the baseline loop: on random granules of every block kind, with values of every
// size (beyond the table and -2^31 among them) and band ends inside a vector, both paths give
// the same lines, the same records and the same count.
TEST_F(L3Requantize, BothPathsGiveTheSameBits) {
  if (SYN_BestPath() != SYN_PATH_AVX2) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937 rng(19);
  for (int round = 0; round < 90; ++round) {
    Channel base;
    const int kind = round % 3;  // long, short, mixed
    if (kind == 0) base.Long(round % 2 ? 3 : 0);
    else base.Short(kind == 2);
    base.granule.global_gain = static_cast<int32_t>(rng() % 262) - 6;
    base.granule.scalefac_scale = static_cast<int32_t>(rng() % 2);
    base.granule.preflag = static_cast<int32_t>(rng() % 2);
    for (int w = 0; w < 3; ++w) base.granule.subblock_gain[w] = static_cast<int32_t>(rng() % 8);
    for (int b = 0; b < 21; ++b) base.scalefac.l[b] = static_cast<int32_t>(rng() % 16);
    for (int w = 0; w < 3; ++w)
      for (int b = 0; b < 12; ++b) base.scalefac.s[w][b] = static_cast<int32_t>(rng() % 16);
    const int32_t rare = round % 4 == 0 ? 0 : round % 4 == 1 ? 2 : 10;  // percent of large values
    for (int i = 0; i < 576; ++i) {
      const int32_t r = static_cast<int32_t>(rng() % 100);
      base.quantized[i] = r < 50 ? 0 : r < 100 - rare ? static_cast<int32_t>(rng() % 31) - 15
                                                      : static_cast<int32_t>(rng() % 16413) - 8206;
    }
    if (round % 5 == 0) base.quantized[rng() % 576] = std::numeric_limits<int32_t>::min();
    if (round % 7 == 0) base.quantized[rng() % 576] = 100000;
    base.count = static_cast<int32_t>(rng() % 577);
    Channel fast = base;

    ASSERT_TRUE(L3_SelectRequantizePath(SYN_PATH_BASELINE));
    base.Run();
    ASSERT_TRUE(L3_SelectRequantizePath(SYN_PATH_AVX2));
    fast.Run();
    ASSERT_EQ(std::memcmp(base.lines, fast.lines, sizeof base.lines), 0) << "round " << round;
    ASSERT_EQ(std::memcmp(&base.info, &fast.info, sizeof base.info), 0) << "round " << round;
    ASSERT_EQ(base.count, fast.count) << "round " << round;
  }
  L3_SelectRequantizePath(SYN_BestPath());
}
