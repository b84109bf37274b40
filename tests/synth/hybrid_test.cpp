// The hybrid filterbank against the standard's direct formulation in double precision: the 36-
// and 12-point IMDCT by their cosine sums, the four windows from their sine formulas, overlap-add
// and frequency inversion, with the counting rules that limit the work to the subbands that
// carry signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mpg/decoder_state.h"
#include "synth/hybrid.h"
#include "synth/hybrid_kernels.h"
#include "synth/synth.h"
#include "synth/synth_reference.h"

namespace {

const double kPi = 3.14159265358979323846;

// Inputs are spectral values in 16-bit units of up to kAmplitude, so outputs reach some 20000.
// The single-precision kernels and windowing must stay within kTolerance (8e-6 of the
// amplitude, a thirtieth of a 16-bit step) of the double-precision formulas; they are measured
// at a quarter of that (a few units in the last place of the outputs).
const float kAmplitude = 4000.0f;
const double kTolerance = 0.032;

// The standard's windows, without the kernels' signs.
double Window(int type, int i) {
  const auto s36 = [](int k) { return std::sin((k + 0.5) * kPi / 36.0); };
  const auto s12 = [](int k) { return std::sin((k + 0.5) * kPi / 12.0); };
  switch (type) {
    case 0:
      return s36(i);
    case 1:
      return i < 18 ? s36(i) : i < 24 ? 1.0 : i < 30 ? s12(i - 18) : 0.0;
    case 3:
      return i < 6 ? 0.0 : i < 12 ? s12(i - 6) : i < 18 ? 1.0 : s36(i);
    default:
      return i < 12 ? s12(i) : 0.0;
  }
}

// x[i] = sum_k X[k] cos(pi / 72 (2i + 1 + 18)(2k + 1)), i = 0..35.
std::vector<double> Imdct36(const float* X) {
  std::vector<double> x(36);
  for (int i = 0; i < 36; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 18; ++k) sum += X[k] * std::cos(kPi / 72.0 * (2 * i + 1 + 18) * (2 * k + 1));
    x[i] = sum;
  }
  return x;
}

// y[i] = sum_k X[k] cos(pi / 24 (2i + 1 + 6)(2k + 1)), i = 0..11, from X[k] = lines[3k].
std::vector<double> Imdct12(const float* lines) {
  std::vector<double> y(12);
  for (int i = 0; i < 12; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 6; ++k) sum += lines[3 * k] * std::cos(kPi / 24.0 * (2 * i + 1 + 6) * (2 * k + 1));
    y[i] = sum;
  }
  return y;
}

int Subbands(int lines) { return lines <= 0 ? 0 : std::min((lines + 17) / 18, 32); }

// What one channel's transform must leave: hybridOut rows (value 32 r + sb), the new overlap of
// each transformed subband (value 18 sb + i) and the extent.
struct Expected {
  std::vector<double> rows = std::vector<double>(18 * 32, 0.0);
  std::vector<double> overlap = std::vector<double>(576, 0.0);
  int transformed = 0;  // subbands whose overlap is new
  int extent = 0;
};

// The windowed IMDCT of subband sb of lines: first half into first[0..17], second into
// second[0..17]. The long path windows with row `type`, the short path with the short window.
void WindowedImdct(const float* lines, int sb, bool isLong, int type, double* first, double* second) {
  double z[36] = {};
  const float* X = lines + 18 * sb;
  if (isLong) {
    const std::vector<double> x = Imdct36(X);
    for (int i = 0; i < 36; ++i) z[i] = x[i] * Window(type, i);
  } else {
    for (int w = 0; w < 3; ++w) {
      const std::vector<double> y = Imdct12(X + w);
      for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i] * Window(2, i);
    }
  }
  for (int i = 0; i < 18; ++i) {
    first[i] = z[i];
    second[i] = z[18 + i];
  }
}

struct Counts {
  int blockType;
  int normalSubbands;
  int longLines;
  int lines;
};

// Rows from the extent up are 0.
Expected ReferenceTransform(const float* current, const float* previous, const Counts& c, int prevLines) {
  Expected r;
  const int nLong = Subbands(c.longLines);
  const int n = std::max(nLong, Subbands(c.lines));
  const int nPrev = Subbands(prevLines);
  for (int sb = 0; sb < n; ++sb) {
    const bool isLong = sb < nLong;
    const int type = sb < c.normalSubbands || c.blockType == 2 ? 0 : c.blockType;
    double first[18];
    WindowedImdct(current, sb, isLong, type, first, &r.overlap[18 * sb]);
    for (int i = 0; i < 18; ++i) r.rows[32 * i + sb] = previous[18 * sb + i] + first[i];
  }
  for (int sb = n; sb < nPrev; ++sb) {
    for (int i = 0; i < 18; ++i) r.rows[32 * i + sb] = previous[18 * sb + i];
  }
  r.transformed = n;
  r.extent = 18 * std::max(n, nPrev);
  return r;
}

void InvertReference(std::vector<double>& rows, int extent) {
  const int b = Subbands(extent);
  for (int r = 1; r < 18; r += 2) {
    for (int sb = 1; sb < b; sb += 2) rows[32 * r + sb] = -rows[32 * r + sb];
  }
}

std::vector<float> RandomLines(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-kAmplitude, kAmplitude);
  std::vector<float> v(576, 0.0f);
  for (int i = 0; i < std::min(count, 576); ++i) v[i] = value(rng);
  return v;
}

double MaxError(const float* actual, const double* expected, int count) {
  double e = 0.0;
  for (int i = 0; i < count; ++i) e = std::max(e, std::fabs(actual[i] - expected[i]));
  return e;
}

class HybridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HYB_BuildTables();
    SYN_BuildHybridKernelTables(&kernelTables);
  }

  // The kernels' constants as the filterbank builds them, for the one-subband kernels.
  SYN_HybridKernelTables kernelTables;
};

TEST_F(HybridTest, TablesHoldTheWindowsWithTheKernelSigns) {
  const SYN_HybridKernelTables& t = kernelTables;
  EXPECT_FLOAT_EQ(t.window[0][0], 0.0436193874f);   // sin(pi / 72)
  EXPECT_FLOAT_EQ(t.window[0][8], 0.6755902076f);   // sin(8.5 pi / 36)
  EXPECT_FLOAT_EQ(t.window[0][9], -0.7372773368f);  // sin(9.5 pi / 36), negated
  EXPECT_FLOAT_EQ(t.window[1][20], -1.0f);
  EXPECT_FLOAT_EQ(t.window[1][24], -0.9914448614f);  // sin(6.5 pi / 12), negated
  EXPECT_EQ(t.window[1][33], 0.0f);
  EXPECT_EQ(t.window[3][5], 0.0f);
  EXPECT_FLOAT_EQ(t.window[3][6], 0.1305261922f);  // sin(pi / 24)
  EXPECT_FLOAT_EQ(t.window[3][14], -1.0f);
  EXPECT_FLOAT_EQ(t.window[2][2], 0.6087614290f);   // sin(2.5 pi / 12)
  EXPECT_FLOAT_EQ(t.window[2][3], -0.7933533403f);  // sin(3.5 pi / 12), negated
  EXPECT_EQ(t.window[2][12], 0.0f);
  EXPECT_FLOAT_EQ(t.cos36[0], 1.9980964432f);    // 2 cos(pi / 72)
  EXPECT_FLOAT_EQ(t.cos36[18], 1.9923893961f);   // 2 cos(pi / 36)
  EXPECT_FLOAT_EQ(t.cos36[27 + 4 * 3], 0.8660254038f);  // cos(3 pi / 18)
  EXPECT_FLOAT_EQ(t.cos12[0], 0.9914448614f);    // cos(pi / 24)
  EXPECT_FLOAT_EQ(t.cos12[6], 1.9318516526f);    // 2 cos(pi / 12)
  EXPECT_FLOAT_EQ(t.cos12[9], 1.7320508076f);    // sqrt(3)
}

// The kernels' in-place layout: long p[j] = -x[27 + j], p[9 + j] = x[j]; short, per window w,
// p[6w + i] = -y_w[9 + i], p[6w + 3 + i] = y_w[i]. Impulses at every line and random lines.
TEST_F(HybridTest, KernelsGiveTheDirectImdct) {
  std::vector<std::vector<float>> inputs;
  for (int k = 0; k < 18; ++k) {
    std::vector<float> impulse(18, 0.0f);
    impulse[k] = kAmplitude;
    inputs.push_back(impulse);
  }
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    std::vector<float> v = RandomLines(18, seed);
    v.resize(18);
    inputs.push_back(v);
  }
  double longError = 0.0;
  double shortError = 0.0;
  for (const std::vector<float>& input : inputs) {
    float p[18];
    std::memcpy(p, input.data(), sizeof p);
    HYB_ImdctLong(p, kernelTables.cos36);
    const std::vector<double> x = Imdct36(input.data());
    for (int j = 0; j < 9; ++j) {
      longError = std::max(longError, std::fabs(p[j] + x[27 + j]));
      longError = std::max(longError, std::fabs(p[9 + j] - x[j]));
    }
    std::memcpy(p, input.data(), sizeof p);
    HYB_ImdctShort(p, kernelTables.cos12);
    for (int w = 0; w < 3; ++w) {
      const std::vector<double> y = Imdct12(input.data() + w);
      for (int i = 0; i < 3; ++i) {
        shortError = std::max(shortError, std::fabs(p[6 * w + i] + y[9 + i]));
        shortError = std::max(shortError, std::fabs(p[6 * w + 3 + i] - y[i]));
      }
    }
  }
  RecordProperty("long_kernel_max_error", std::to_string(longError));
  RecordProperty("short_kernel_max_error", std::to_string(shortError));
  EXPECT_LT(longError, kTolerance);
  EXPECT_LT(shortError, kTolerance);
}

struct TransformCase {
  const char* name;
  Counts counts;
  int prevLines;
  int subbands;  // the stream's subband count
  int extent;
};

// Counts as the hybrid routines derive them: longLines = lines unless the block is short, the
// mixed boundary (36 or 72 lines) for a mixed short block, 0 for a plain short block.
const TransformCase kTransformCases[] = {
    {"silence after silence", {0, 0, 0, 0}, 0, 31, 0},
    {"100 lines after an extent of 300", {0, 0, 100, 100}, 300, 31, 306},
    {"one line, nothing before", {0, 0, 1, 1}, 0, 31, 18},
    {"long, full band, shorter overlap", {0, 0, 558, 558}, 200, 31, 558},
    {"start block", {1, 0, 333, 333}, 558, 31, 558},
    {"stop block", {3, 0, 500, 500}, 90, 30, 504},
    {"all short, 576 lines", {2, 0, 0, 576}, 576, 32, 576},
    {"short, 250 lines after 400", {2, 0, 0, 250}, 400, 31, 414},
    {"mixed short, 20 lines", {2, 2, 36, 20}, 0, 31, 36},
    {"mixed short, 400 lines", {2, 2, 36, 400}, 100, 31, 414},
    {"mixed short, 72-line boundary", {2, 4, 72, 300}, 0, 31, 306},
    {"mixed stop block", {3, 2, 400, 400}, 0, 31, 414},
    {"mixed start block", {1, 2, 558, 558}, 558, 31, 558},
    {"mixed stop block, 72-line boundary", {3, 4, 290, 290}, 0, 31, 306},
    {"mixed stop block, 20 lines", {3, 2, 20, 20}, 54, 31, 54},
};

TEST_F(HybridTest, TransformMatchesTheDirectFormula) {
  double maxError = 0.0;
  for (const TransformCase& tc : kTransformCases) {
    SCOPED_TRACE(tc.name);
    std::vector<float> current = RandomLines(tc.counts.lines, 11);
    // Lines of subbands that are not transformed are left as they are; mark them.
    const int n = std::max(Subbands(tc.counts.longLines), Subbands(tc.counts.lines));
    for (int i = 18 * n; i < 576; ++i) current[i] = 1000.0f + static_cast<float>(i);
    const std::vector<float> previous = RandomLines(tc.prevLines, 12);
    const std::vector<float> input = current;
    const Expected expected = ReferenceTransform(input.data(), previous.data(), tc.counts, tc.prevLines);
    std::vector<float> out(18 * 32, 0.0f);
    // Rows below the subband count start with stale values, the ones above with 0.
    for (int r = 0; r < 18; ++r) {
      for (int sb = 0; sb < tc.subbands; ++sb) out[32 * r + sb] = -77.0f;
    }
    const int32_t e = HYB_Transform(current.data(), previous.data(), out.data(), tc.counts.blockType,
                                    tc.counts.normalSubbands, tc.counts.longLines, tc.counts.lines, tc.prevLines,
                                    tc.subbands);
    EXPECT_EQ(e, tc.extent);
    EXPECT_EQ(expected.extent, tc.extent);
    const double rowsError = MaxError(out.data(), expected.rows.data(), 18 * 32);
    const double overlapError = MaxError(current.data(), expected.overlap.data(), 18 * n);
    EXPECT_LT(rowsError, kTolerance);
    EXPECT_LT(overlapError, kTolerance);
    maxError = std::max({maxError, rowsError, overlapError});
    for (int i = 18 * n; i < 576; ++i) ASSERT_EQ(current[i], input[i]) << "line " << i;
    // Subbands that only carry the previous overlap take it unchanged, short subbands
    // carry only it in rows 0..5, and the columns above the subband count stay 0.
    const int nLong = Subbands(tc.counts.longLines);
    for (int sb = 0; sb < 32; ++sb) {
      for (int r = 0; r < 18; ++r) {
        const float v = out[32 * r + sb];
        if (sb >= tc.subbands) {
          ASSERT_EQ(v, 0.0f) << "subband " << sb;
        } else if (sb >= n && sb < Subbands(tc.prevLines)) {
          ASSERT_EQ(v, previous[18 * sb + r]) << "subband " << sb;
        } else if (sb >= nLong && sb < n && r < 6) {
          ASSERT_EQ(v, previous[18 * sb + r]) << "subband " << sb;
        }
      }
    }
  }
  RecordProperty("transform_max_error", std::to_string(maxError));
}

TEST_F(HybridTest, TransformAddAccumulatesTheSecondChannel) {
  const struct {
    const char* name;
    Counts counts;
  } cases[] = {
      {"long", {0, 0, 300, 300}},
      {"short", {2, 0, 0, 451}},
      {"mixed short", {2, 2, 36, 200}},
      {"mixed stop", {3, 2, 95, 95}},
      {"nothing", {0, 0, 0, 0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::vector<float> second = RandomLines(tc.counts.lines, 21);
    std::vector<float> lines = second;
    std::vector<float> first = RandomLines(576, 22);
    const std::vector<float> firstBefore = first;
    std::vector<float> out = RandomLines(576, 23);
    const std::vector<float> outBefore = out;
    const std::vector<float> zero(576, 0.0f);
    const Expected add = ReferenceTransform(second.data(), zero.data(), tc.counts, 0);
    const int32_t e = HYB_TransformAdd(lines.data(), first.data(), out.data(), tc.counts.blockType,
                                       tc.counts.normalSubbands, tc.counts.longLines, tc.counts.lines);
    EXPECT_EQ(e, 18 * add.transformed);
    EXPECT_EQ(lines, second);
    std::vector<double> rows(outBefore.begin(), outBefore.end());
    std::vector<double> overlap(firstBefore.begin(), firstBefore.end());
    for (int i = 0; i < 18 * 32; ++i) rows[i] += add.rows[i];
    for (int i = 0; i < 576; ++i) overlap[i] += add.overlap[i];
    EXPECT_LT(MaxError(out.data(), rows.data(), 18 * 32), kTolerance);
    EXPECT_LT(MaxError(first.data(), overlap.data(), 576), kTolerance);
    for (int i = 18 * add.transformed; i < 576; ++i) ASSERT_EQ(first[i], firstBefore[i]);
  }
}

// The AVX2 path transforms eight subbands a vector, the baseline four: on every case above and on
// random counts of every block kind, both give the same bits in the rows, the overlap store and
// the lines left alone, and the same extent; so does the second-channel accumulation.
TEST_F(HybridTest, BothPathsGiveTheSameBits) {
  if (SYN_BestPath() != SYN_PATH_AVX2) GTEST_SKIP() << "this processor has no AVX2";
  std::vector<TransformCase> cases(std::begin(kTransformCases), std::end(kTransformCases));
  std::mt19937 rng(31);
  for (int round = 0; round < 120; ++round) {
    TransformCase tc{"random", {}, 0, 0, 0};
    tc.counts.blockType = static_cast<int>(rng() % 4);
    const bool mixed = rng() % 3 == 0;
    tc.counts.lines = static_cast<int>(rng() % 577);
    tc.counts.normalSubbands = mixed ? static_cast<int>(1 + rng() % 4) : 0;
    tc.counts.longLines = tc.counts.blockType != 2 ? tc.counts.lines : mixed ? 18 * tc.counts.normalSubbands : 0;
    tc.prevLines = static_cast<int>(rng() % 577);
    tc.subbands = static_cast<int>(8 + rng() % 25);
    cases.push_back(tc);
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    const TransformCase& tc = cases[k];
    const std::vector<float> current = RandomLines(576, 100 + static_cast<uint32_t>(k));
    const std::vector<float> previous = RandomLines(tc.prevLines, 200 + static_cast<uint32_t>(k));
    // Stale rows below the subband count, 0 above it, as set-up leaves them.
    std::vector<float> stale = RandomLines(18 * 32, 300 + static_cast<uint32_t>(k));
    for (int i = 0; i < 18 * 32; ++i) {
      if (i % 32 >= tc.subbands) stale[i] = 0.0f;
    }
    std::vector<float> lines[2] = {current, current};
    std::vector<float> out[2] = {stale, stale};
    std::vector<float> added[2] = {current, current};
    std::vector<float> first[2] = {previous, previous};
    std::vector<float> sums[2] = {stale, stale};
    int32_t extent[2];
    int32_t addExtent[2];
    const SYN_Path paths[2] = {SYN_PATH_BASELINE, SYN_PATH_AVX2};
    for (int p = 0; p < 2; ++p) {
      PathScope scope(paths[p]);
      extent[p] = HYB_Transform(lines[p].data(), previous.data(), out[p].data(), tc.counts.blockType,
                                tc.counts.normalSubbands, tc.counts.longLines, tc.counts.lines, tc.prevLines,
                                tc.subbands);
      addExtent[p] = HYB_TransformAdd(added[p].data(), first[p].data(), sums[p].data(), tc.counts.blockType,
                                      tc.counts.normalSubbands, tc.counts.longLines, tc.counts.lines);
    }
    ASSERT_EQ(extent[0], extent[1]) << "case " << k;
    ASSERT_EQ(addExtent[0], addExtent[1]) << "case " << k;
    ASSERT_EQ(std::memcmp(lines[0].data(), lines[1].data(), 576 * sizeof(float)), 0) << "case " << k;
    ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), 18 * 32 * sizeof(float)), 0) << "case " << k;
    ASSERT_EQ(std::memcmp(added[0].data(), added[1].data(), 576 * sizeof(float)), 0) << "case " << k;
    ASSERT_EQ(std::memcmp(first[0].data(), first[1].data(), 576 * sizeof(float)), 0) << "case " << k;
    ASSERT_EQ(std::memcmp(sums[0].data(), sums[1].data(), 18 * 32 * sizeof(float)), 0) << "case " << k;
  }
}

TEST_F(HybridTest, FrequencyInversionNegatesOddSubbandsOfOddRows) {
  for (const SYN_Path path : {SYN_PATH_BASELINE, SYN_PATH_AVX2})
  for (const int lines : {270, 0, -5, 17, 19, 36, 145, 290, 558, 576, 700}) {
    PathScope scope(path);
    SCOPED_TRACE(testing::Message() << "path " << path << " lines " << lines);
    std::vector<float> out(18 * 32);
    for (int i = 0; i < 18 * 32; ++i) out[i] = static_cast<float>(i + 1);
    HYB_InvertFrequencies(out.data(), lines);
    const int b = Subbands(lines);
    for (int r = 0; r < 18; ++r) {
      for (int sb = 0; sb < 32; ++sb) {
        const float v = static_cast<float>(32 * r + sb + 1);
        const bool negated = (r & 1) && (sb & 1) && sb < b;
        ASSERT_EQ(out[32 * r + sb], negated ? -v : v) << "row " << r << " subband " << sb;
      }
    }
  }
}

TEST_F(HybridTest, AddSpectraAddsTheFirstCountValues) {
  for (const int count : {-3, 0, 1, 7, 558}) {
    SCOPED_TRACE(count);
    std::vector<float> a = RandomLines(576, 31);
    const std::vector<float> b = RandomLines(576, 32);
    const std::vector<float> before = a;
    HYB_AddSpectra(a.data(), b.data(), count);
    for (int i = 0; i < 576; ++i) ASSERT_EQ(a[i], i < count ? before[i] + b[i] : before[i]) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// The hybrid routines, with an output routine that records what it is handed.

struct Handed {
  std::vector<float> rows;
  uint8_t* output;
  int32_t channel;
};
std::vector<Handed> handed;

void Record(TSYN_STATE*, const float* rows, uint8_t* output, int32_t channel) {
  handed.push_back({std::vector<float>(rows, rows + 18 * 32), output, channel});
}

// MPEG-1 at 44.1 kHz.
const int32_t kLongBandEnd[22] = {4,  8,  12, 16, 20, 24, 30, 36, 44, 52, 62,
                                  74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};

struct ChannelSetup {
  int blockType;
  int mixed;
  int lines;      // nzLines of the granule
  int prevLines;  // extent left by the previous granule
};

class HybridRoutineTest : public HybridTest {
 protected:
  void SetUp() override {
    HybridTest::SetUp();
    std::memset(&dec.l3, 0, sizeof dec.l3);
    std::memset(dec.syn.hybridOut, 0, sizeof dec.syn.hybridOut);
    dec.l3.maxLines = 558;
    dec.l3.l3Subbands = 31;
    dec.l3.mixedLongBands = 8;
    std::memcpy(dec.l3.longBandEnd, kLongBandEnd, sizeof kLongBandEnd);
    dec.l3.channelCount = 2;
    dec.l3.l3OutputRoutine = Record;
    handed.clear();
  }

  // Granule slot g of channel c: random lines, random previous overlap.
  void Fill(int g, int c, const ChannelSetup& s, uint32_t seed) {
    dec.l3.granuleInfo[g][c].block_type = s.blockType;
    dec.l3.granuleInfo[g][c].mixed_block_flag = s.mixed;
    dec.l3.nzLines[g][c] = s.lines;
    dec.l3.nzLines[g ^ 1][c] = s.prevLines;
    const std::vector<float> lines = RandomLines(s.lines, seed);
    const std::vector<float> previous = RandomLines(s.prevLines, seed + 1000);
    std::memcpy(dec.l3.l3Spectrum[c][g], lines.data(), sizeof(float) * 576);
    std::memcpy(dec.l3.l3Spectrum[c][g ^ 1], previous.data(), sizeof(float) * 576);
  }

  static Counts CountsFor(const ChannelSetup& s) {
    const int lines = std::min(s.lines, 558);
    if (s.blockType != 2) return {s.blockType, s.mixed ? 2 : 0, lines, lines};
    return {2, s.mixed ? 2 : 0, s.mixed ? 36 : 0, lines};
  }

  // The reference of channel c of slot g as it stands now.
  Expected Reference(int g, int c, const ChannelSetup& s) {
    return ReferenceTransform(dec.l3.l3Spectrum[c][g], dec.l3.l3Spectrum[c][g ^ 1], CountsFor(s), s.prevLines);
  }

  static void ExpectRows(const Handed& h, std::vector<double> rows, int extent) {
    InvertReference(rows, extent);
    EXPECT_LT(MaxError(h.rows.data(), rows.data(), 18 * 32), kTolerance);
  }

  // The decoder whose Layer III state and filterbank memory the hybrid routines are handed.
  TMPG_DECODER dec{};
};

TEST_F(HybridRoutineTest, FirstAndSecondChannelFeedTheOneChannelRoutine) {
  const ChannelSetup left = {0, 0, 200, 180};
  const ChannelSetup right = {2, 0, 450, 300};
  for (const int which : {0, 1}) {
    SCOPED_TRACE(which);
    SetUp();
    Fill(1, 0, left, 1);
    Fill(1, 1, right, 2);
    const ChannelSetup& s = which == 0 ? left : right;
    const Expected expected = Reference(1, which, s);
    uint8_t pcm[4];
    (which == 0 ? HYB_FirstChannel : HYB_SecondChannel)(&dec, pcm, 1);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].output, pcm);
    EXPECT_EQ(handed[0].channel, 0);
    ExpectRows(handed[0], expected.rows, expected.extent);
    EXPECT_EQ(dec.l3.nzLines[1][which], expected.extent);
    EXPECT_EQ(dec.l3.nzLines[1][1 - which], (which == 0 ? right : left).lines);
  }
}

TEST_F(HybridRoutineTest, BothChannelsFeedEachChannelInTurn) {
  const ChannelSetup left = {1, 0, 300, 558};
  const ChannelSetup right = {2, 1, 333, 100};
  Fill(0, 0, left, 3);
  Fill(0, 1, right, 4);
  const Expected e0 = Reference(0, 0, left);
  const Expected e1 = Reference(0, 1, right);
  uint8_t pcm[4];
  HYB_BothChannels(&dec, pcm, 0);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].channel, 0);
  EXPECT_EQ(handed[1].channel, 1);
  EXPECT_EQ(handed[0].output, pcm);
  EXPECT_EQ(handed[1].output, pcm);
  ExpectRows(handed[0], e0.rows, e0.extent);
  ExpectRows(handed[1], e1.rows, e1.extent);
  EXPECT_EQ(dec.l3.nzLines[0][0], 558);
  EXPECT_EQ(dec.l3.nzLines[0][1], 342);
}

// The real two-channel output routine gives each channel the samples of that channel's rows.
TEST_F(HybridRoutineTest, BothChannelsInterleaveThroughTheOutputRoutine) {
  const ChannelSetup left = {0, 0, 400, 0};
  const ChannelSetup right = {3, 0, 250, 0};
  Fill(0, 0, left, 5);
  Fill(0, 1, right, 6);
  TMPG_L3STATE saved;
  std::memcpy(&saved, &dec.l3, sizeof saved);
  HYB_BothChannels(&dec, nullptr, 0);
  ASSERT_EQ(handed.size(), 2u);

  std::memcpy(&dec.l3, &saved, sizeof saved);
  dec.l3.l3OutputRoutine = layer3OutputRoutines[1];
  SYN_Reset(&dec.syn);
  std::vector<uint8_t> both(2304, 0xA5);
  HYB_BothChannels(&dec, both.data(), 0);
  for (int c = 0; c < 2; ++c) {
    SYN_Reset(&dec.syn);
    std::vector<uint8_t> alone(1152);
    layer3OutputRoutines[0](&dec.syn, handed[c].rows.data(), alone.data(), 0);
    for (int i = 0; i < 576; ++i) {
      ASSERT_EQ(both[4 * i + 2 * c], alone[2 * i]) << "channel " << c << " sample " << i;
      ASSERT_EQ(both[4 * i + 2 * c + 1], alone[2 * i + 1]) << "channel " << c << " sample " << i;
    }
  }
}

TEST_F(HybridRoutineTest, MixingEqualBlockTypesTransformsTheSum) {
  const ChannelSetup left = {2, 0, 300, 200};
  const ChannelSetup right = {2, 0, 400, 0};
  Fill(1, 0, left, 7);
  Fill(1, 1, right, 8);
  std::vector<float> sum(576);
  for (int i = 0; i < 576; ++i) sum[i] = dec.l3.l3Spectrum[0][1][i] + dec.l3.l3Spectrum[1][1][i];
  const Expected expected = ReferenceTransform(sum.data(), dec.l3.l3Spectrum[0][0], {2, 0, 0, 400}, 200);
  HYB_MixChannels(&dec, nullptr, 1);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].channel, 0);
  EXPECT_EQ(expected.extent, 414);
  ExpectRows(handed[0], expected.rows, expected.extent);
  EXPECT_EQ(dec.l3.nzLines[1][0], 414);
}

// Different block types: the second channel, with more subbands than the first, is accumulated
// into the output and into the first channel's overlap; its extra subbands are inverted and
// their overlap reaches the next granule.
TEST_F(HybridRoutineTest, MixingDifferentBlockTypesAccumulatesTheSecondChannel) {
  const ChannelSetup left = {0, 0, 100, 150};
  const ChannelSetup right = {2, 1, 400, 0};
  Fill(0, 0, left, 9);
  Fill(0, 1, right, 10);
  const Expected e0 = Reference(0, 0, left);
  const std::vector<float> zero(576, 0.0f);
  const Expected e1 = ReferenceTransform(dec.l3.l3Spectrum[1][0], zero.data(), CountsFor(right), 0);
  HYB_MixChannels(&dec, nullptr, 0);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].channel, 0);
  std::vector<double> rows(18 * 32);
  for (int i = 0; i < 18 * 32; ++i) rows[i] = e0.rows[i] + e1.rows[i];
  EXPECT_EQ(dec.l3.nzLines[0][0], 414);
  ExpectRows(handed[0], rows, 414);

  // The next granule is silent in both channels: its rows are the overlap of the sum.
  handed.clear();
  dec.l3.nzLines[1][0] = 0;
  dec.l3.nzLines[1][1] = 0;
  std::memset(dec.l3.l3Spectrum[0][1], 0, sizeof dec.l3.l3Spectrum[0][1]);
  std::memset(dec.l3.l3Spectrum[1][1], 0, sizeof dec.l3.l3Spectrum[1][1]);
  HYB_MixChannels(&dec, nullptr, 1);
  ASSERT_EQ(handed.size(), 1u);
  std::vector<double> carried(18 * 32, 0.0);
  for (int sb = 0; sb < 23; ++sb) {
    for (int i = 0; i < 18; ++i) carried[32 * i + sb] = e0.overlap[18 * sb + i] + e1.overlap[18 * sb + i];
  }
  EXPECT_EQ(dec.l3.nzLines[1][0], 414);
  ExpectRows(handed[0], carried, 414);
}

// A start or stop block with mixed_block_flag set keeps the normal window in the subbands below
// the mixed boundary and uses its own window above it.
TEST_F(HybridRoutineTest, MixedStartAndStopBlocksUseTheNormalWindowBelowTheBoundary) {
  for (const int blockType : {1, 3}) {
    SCOPED_TRACE(blockType);
    SetUp();
    const ChannelSetup s = {blockType, 1, 300, 0};
    Fill(0, 0, s, 11);
    const Expected expected = Reference(0, 0, s);
    // Subband 1 differs between the two windows, so the check can tell them apart.
    const Expected own = ReferenceTransform(dec.l3.l3Spectrum[0][0], dec.l3.l3Spectrum[0][1],
                                            {blockType, 0, 300, 300}, 0);
    ASSERT_GT(std::fabs(expected.overlap[18 + 17] - own.overlap[18 + 17]) +
                  std::fabs(expected.rows[32 * 2 + 1] - own.rows[32 * 2 + 1]),
              1.0);
    HYB_FirstChannel(&dec, nullptr, 0);
    ASSERT_EQ(handed.size(), 1u);
    ExpectRows(handed[0], expected.rows, expected.extent);
    EXPECT_LT(MaxError(dec.l3.l3Spectrum[0][0], expected.overlap.data(), 18 * 17), kTolerance);
  }
}

// A one-channel frame in a two-channel stream: channel 1 holds stale lines of an earlier frame,
// which no routine may use. Both channels of a two-channel output get the one channel, the
// second-channel output takes it with the second channel's overlap, and the mix takes it alone.
TEST_F(HybridRoutineTest, OneChannelFrameInTwoChannelStream) {
  const ChannelSetup only = {0, 0, 260, 0};
  const ChannelSetup stale = {2, 0, 500, 300};
  const auto prepare = [&] {
    SetUp();
    Fill(0, 0, only, 12);
    Fill(0, 1, stale, 13);
    dec.l3.channelCount = 1;
  };

  prepare();
  const Expected expected = Reference(0, 0, only);
  HYB_BothChannels(&dec, nullptr, 0);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].channel, 0);
  EXPECT_EQ(handed[1].channel, 1);
  ExpectRows(handed[0], expected.rows, expected.extent);
  EXPECT_EQ(handed[1].rows, handed[0].rows);

  prepare();
  HYB_MixChannels(&dec, nullptr, 0);
  ASSERT_EQ(handed.size(), 1u);
  ExpectRows(handed[0], expected.rows, expected.extent);

  prepare();
  const Expected second = ReferenceTransform(dec.l3.l3Spectrum[0][0], dec.l3.l3Spectrum[1][1], CountsFor(only),
                                             stale.prevLines);
  HYB_SecondChannel(&dec, nullptr, 0);
  ASSERT_EQ(handed.size(), 1u);
  ExpectRows(handed[0], second.rows, second.extent);
  EXPECT_EQ(dec.l3.nzLines[0][1], second.extent);
  EXPECT_LT(MaxError(dec.l3.l3Spectrum[1][0], second.overlap.data(), second.extent), kTolerance);
}

TEST_F(HybridRoutineTest, TableOrderFollowsTheOutputMode) {
  EXPECT_EQ(hybridRoutines[0], HYB_FirstChannel);
  EXPECT_EQ(hybridRoutines[1], HYB_BothChannels);
  EXPECT_EQ(hybridRoutines[2], HYB_MixChannels);
  EXPECT_EQ(hybridRoutines[3], HYB_FirstChannel);
  EXPECT_EQ(hybridRoutines[4], HYB_SecondChannel);
}

}  // namespace
