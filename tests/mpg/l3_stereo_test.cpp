#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mpg/l3_bands.h"
#include "mpg/l3_requantize.h"
#include "mpg/l3_state.h"
#include "mpg/l3_stereo.h"

namespace {

// The Layer III state the stereo stage works on: its band tables, and in slot 0 of its l3Spectrum
// channel 0 at L, channel 1 at R (1152 values on).
TMPG_L3STATE l3;
float* const L = l3.l3Spectrum[0][0];
float* const R = l3.l3Spectrum[1][0];

TMPG_BANDINFO LongInfo(int32_t maxSfb) {
  TMPG_BANDINFO info = {};
  info.maxSfb = info.longMaxSfb = maxSfb;
  info.firstShortSfb = 12;
  info.longSfbCount = 22;
  info.lastSfb[0] = info.lastSfb[1] = info.lastSfb[2] = 11;
  return info;
}

TMPG_BANDINFO ShortInfo(int32_t a, int32_t b, int32_t c, int32_t longMax = -1, bool mixed = false) {
  TMPG_BANDINFO info = {};
  info.isShort = 1;
  info.blockType = 2;
  info.firstShortSfb = mixed ? 3 : 0;
  info.longSfbCount = mixed ? 8 : 0;
  info.longMaxSfb = longMax;
  info.lastSfb[0] = a;
  info.lastSfb[1] = b;
  info.lastSfb[2] = c;
  info.maxSfb = std::max(a, std::max(b, c));
  return info;
}

int32_t ShortStart(int32_t band) { return band == 0 ? 0 : l3.shortBandEnd3[band - 1]; }
int32_t LongStart(int32_t band) { return band == 0 ? 0 : l3.longBandEnd[band - 1]; }

// Left lines 100 + i, right lines 0; the copies before processing.
struct Slot {
  std::vector<float> left, right;
  void Fill() {
    for (int i = 0; i < 576; ++i) {
      L[i] = 100.0f + static_cast<float>(i);
      R[i] = 0.0f;
    }
    Keep();
  }
  void Keep() {
    left.assign(L, L + 576);
    right.assign(R, R + 576);
  }
};

// Expects lines [from, from + count * stride) to carry (kl * L, kr * L) of the kept values.
void ExpectRatio(const Slot& s, int32_t from, int32_t count, int32_t stride, double kl, double kr,
                 const char* what) {
  for (int32_t j = 0; j < count; ++j) {
    const int32_t i = from + j * stride;
    ASSERT_NEAR(L[i], kl * s.left[i], 1e-6 * s.left[i] + 1e-9) << what << " line " << i;
    ASSERT_NEAR(R[i], kr * s.left[i], 1e-6 * s.left[i] + 1e-9) << what << " line " << i;
  }
}
void ExpectUntouched(const Slot& s, int32_t from, int32_t count, int32_t stride, const char* what) {
  for (int32_t j = 0; j < count; ++j) {
    const int32_t i = from + j * stride;
    ASSERT_EQ(L[i], s.left[i]) << what << " line " << i;
    ASSERT_EQ(R[i], s.right[i]) << what << " line " << i;
  }
}

// The standard's MPEG-1 ratios: r = tan(p pi / 12), (r / (1 + r), 1 / (1 + r)); position 7
// (and above) is no intensity: the left value stays, the right is 0, or the left under mid/side.
void Mpeg1Ratio(int32_t p, int32_t ms, double* kl, double* kr) {
  if (p >= 7) {
    *kl = 1.0;
    *kr = ms;
    return;
  }
  const double r = std::tan(p * std::acos(-1.0) / 12.0);
  *kl = r / (1.0 + r) * (ms ? std::sqrt(2.0) : 1.0);
  *kr = 1.0 / (1.0 + r) * (ms ? std::sqrt(2.0) : 1.0);
}

class L3Stereo : public ::testing::Test {
 protected:
  void SetUp() override { UseBandRow(l3, kBands44100); }
  TMPG_SCALEFAC sf = {};
  TMPG_BANDINFO info[2] = {};
};

// On every path the processor runs: counts that end inside a vector step, and the whole slot.
TEST_F(L3Stereo, MidSideSumAndDifference) {
  for (const SYN_Path path : {SYN_PATH_BASELINE, SYN_PATH_AVX2}) {
    if (!L3_SelectStereoPath(path)) continue;
    for (const int32_t count : {7, 13, 571}) {
      Slot s;
      s.Fill();
      for (int i = 0; i < 576; ++i) R[i] = static_cast<float>(3 * i % 17) - 8.0f + 0.37f * static_cast<float>(i);
      s.Keep();
      L3_MidSide(L, count);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(L[i], s.left[i] + s.right[i]) << "path " << path << " count " << count << " line " << i;
        ASSERT_EQ(R[i], s.left[i] - s.right[i]) << "path " << path << " count " << count << " line " << i;
      }
      ExpectUntouched(s, count, 576 - count, 1, "beyond the count");
    }
    Slot s;
    s.Fill();
    s.Keep();
    L3_MidSide(L, 0);
    ExpectUntouched(s, 0, 576, 1, "count 0");
    L3_MidSide(L, 600);
    EXPECT_EQ(L[575], s.left[575] + s.right[575]);
    EXPECT_EQ(R[575], s.left[575] - s.right[575]);
  }
  L3_SelectStereoPath(SYN_BestPath());
}

TEST_F(L3Stereo, IntensityStart) {
  struct Case {
    const char* name;
    TMPG_BANDINFO right;
    int32_t start;
  };
  const Case cases[] = {
      {"long, empty", LongInfo(-1), 0},
      {"long, band 0", LongInfo(0), 4},
      {"long, band 5", LongInfo(5), 24},
      {"long, band 21", LongInfo(21), 576},
      {"short, empty", ShortInfo(-1, -1, -1), 0},
      {"short, band 4 in window 2", ShortInfo(-1, 1, 4), 66},
      {"short, band 12", ShortInfo(12, -1, -1), 576},
      {"mixed, empty", ShortInfo(2, 2, 2, -1, true), 0},
      {"mixed, long band 4 only", ShortInfo(2, 2, 2, 4, true), 20},
      {"mixed, long band 7 only", ShortInfo(2, 2, 2, 7, true), 36},
      {"mixed, short band 5", ShortInfo(2, 5, 2, 7, true), 90},
  };
  for (const Case& c : cases) EXPECT_EQ(L3_IntensityStart(l3, &c.right), c.start) << c.name;
}

TEST_F(L3Stereo, Mpeg1LongPositionsAndTheLastBand) {
  // An empty right channel: intensity from band 0. Positions b mod 8, band 3 carries 12
  // (undefined, as 7); band 21 takes band 20's position 4.
  for (int32_t ms : {0, 1}) {
    for (int b = 0; b < 21; ++b) sf.l[b] = b % 8;
    sf.l[3] = 12;
    info[1] = LongInfo(-1);
    Slot s;
    s.Fill();
    L3_IntensityMpeg1(l3, L, &sf, info, 576, ms);
    for (int b = 0; b < 22; ++b) {
      double kl, kr;
      Mpeg1Ratio(b == 21 ? sf.l[20] : sf.l[b], ms, &kl, &kr);
      ExpectRatio(s, LongStart(b), l3.longBandWidth[b], 1, kl, kr, ms ? "ms" : "plain");
    }
  }
}

TEST_F(L3Stereo, Mpeg1LastLongBandAboveTheLastNonZeroBand) {
  sf.l[20] = 3;
  for (int32_t ms : {0, 1}) {
    // Band 20 is the right channel's last non-zero band: band 21 has no intensity, which under
    // mid/side puts the mid value into both channels.
    Slot s;
    s.Fill();
    R[400] = 5.0f;
    s.Keep();
    info[1] = LongInfo(20);
    L3_IntensityMpeg1(l3, L, &sf, info, 576, ms);
    ExpectUntouched(s, 0, 418, 1, "below band 21");
    ExpectRatio(s, 418, 158, 1, 1.0, ms, "band 21");
    // Band 21 non-zero itself: nothing to do.
    s.Fill();
    info[1] = LongInfo(21);
    L3_IntensityMpeg1(l3, L, &sf, info, 576, ms);
    ExpectUntouched(s, 0, 576, 1, "no intensity band");
  }
}

TEST_F(L3Stereo, LongIntensityStopsAtTheLeftCount) {
  // Right band 5 last (start line 24), left count 27: lines 24..26 only.
  for (int b = 0; b < 21; ++b) sf.l[b] = 3;
  info[1] = LongInfo(5);
  Slot s;
  s.Fill();
  L3_IntensityMpeg1(l3, L, &sf, info, 27, 0);
  ExpectUntouched(s, 0, 24, 1, "below the start");
  ExpectRatio(s, 24, 3, 1, 0.5, 0.5, "counted lines");
  ExpectUntouched(s, 27, 576 - 27, 1, "beyond the left count");
}

TEST_F(L3Stereo, Mpeg1ShortWindowsStartAboveTheirOwnLastBand) {
  // Windows' last non-zero bands 8, none, 3; every position 3 (0.5, 0.5).
  for (auto& row : sf.s)
    for (int b = 0; b < 12; ++b) row[b] = 3;
  info[1] = ShortInfo(8, -1, 3);
  Slot s;
  s.Fill();
  L3_IntensityMpeg1(l3, L, &sf, info, 576, 0);
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 13; ++b) {
      const int32_t from = ShortStart(b) + w, width = l3.shortBandWidth[b];
      if (b > info[1].lastSfb[w]) ExpectRatio(s, from, width, 3, 0.5, 0.5, "intensity band");
      else ExpectUntouched(s, from, width, 3, "coded band");
    }
}

TEST_F(L3Stereo, ShortLastBandRule) {
  // Window 0 ends at band 10 (band 11 position 1, band 12 takes it), window 1 at band 11
  // (band 12: no intensity), window 2 at band 12 (nothing).
  for (int32_t ms : {0, 1}) {
    sf.s[0][11] = 1;
    sf.s[1][11] = 1;
    info[1] = ShortInfo(10, 11, 12);
    Slot s;
    s.Fill();
    L3_IntensityMpeg1(l3, L, &sf, info, 576, ms);
    double kl, kr;
    Mpeg1Ratio(1, ms, &kl, &kr);
    ExpectRatio(s, ShortStart(11), 30, 3, kl, kr, "window 0 band 11");
    ExpectRatio(s, ShortStart(12), 56, 3, kl, kr, "window 0 band 12");
    ExpectUntouched(s, ShortStart(11) + 1, 30, 3, "window 1 band 11");
    ExpectRatio(s, ShortStart(12) + 1, 56, 3, 1.0, ms, "window 1 band 12");
    ExpectUntouched(s, ShortStart(11) + 2, 30 + 56, 3, "window 2");
  }
}

TEST_F(L3Stereo, MixedBlockStartsInTheLongPartWhenItsShortWindowsAreEmpty) {
  for (int b = 0; b < 8; ++b) sf.l[b] = 3;  // long part: (0.5, 0.5)
  // short part: position 0, (0, 1)
  {
    info[1] = ShortInfo(2, 2, 2, 4, true);
    Slot s;
    s.Fill();
    L3_IntensityMpeg1(l3, L, &sf, info, 576, 0);
    ExpectUntouched(s, 0, 20, 1, "long bands 0..4");
    ExpectRatio(s, 20, 16, 1, 0.5, 0.5, "long bands 5..7");
    ExpectRatio(s, 36, 576 - 36, 1, 0.0, 1.0, "short bands 3..12");
  }
  {
    // A value in window 1's band 5: the long part is coded, windows 0 and 2 start at band 3.
    info[1] = ShortInfo(2, 5, 2, 4, true);
    Slot s;
    s.Fill();
    L3_IntensityMpeg1(l3, L, &sf, info, 576, 0);
    ExpectUntouched(s, 0, 36, 1, "long part");
    ExpectRatio(s, 36, (576 - 36) / 3, 3, 0.0, 1.0, "window 0");
    ExpectUntouched(s, 37, (ShortStart(6) - 36) / 3, 3, "window 1 bands 3..5");
    ExpectRatio(s, ShortStart(6) + 1, (576 - ShortStart(6)) / 3, 3, 0.0, 1.0, "window 1 from 6");
    ExpectRatio(s, 38, (576 - 36) / 3, 3, 0.0, 1.0, "window 2");
  }
}

TEST_F(L3Stereo, RequantisedRecordDrivesTheStereoStage) {
  // The right channel's record as requantisation writes it: one value in long band 9.
  TMPG_GRANULE granule = {};
  granule.global_gain = 210;
  int32_t quantized[576] = {};
  quantized[50] = 2;
  int32_t count = 64;
  L3_Requantize(l3, quantized, R, &count, &sf, &granule, &info[1], 8);
  EXPECT_EQ(L3_IntensityStart(l3, &info[1]), 52);
  for (int b = 0; b < 21; ++b) sf.l[b] = b % 2 ? 7 : 3;  // no intensity and (0.5, 0.5)
  Slot s;
  for (int i = 0; i < 576; ++i) L[i] = 1.0f + static_cast<float>(i);
  s.Keep();
  L3_IntensityMpeg1(l3, L, &sf, info, 576, 0);
  ExpectUntouched(s, 0, 52, 1, "coded bands");
  for (int b = 10; b < 22; ++b) {
    const bool none = (b == 21 ? sf.l[20] : sf.l[b]) == 7;
    ExpectRatio(s, LongStart(b), l3.longBandWidth[b], 1, none ? 1.0 : 0.5, none ? 0.0 : 0.5,
                "bands above");
  }
}

class L3StereoLsf : public ::testing::Test {
 protected:
  void SetUp() override { UseBandRow(l3, kBands22050); }
  void TearDown() override { UseBandRow(l3, kBands44100); }
  TMPG_SCALEFAC sf = {};
  TMPG_BANDINFO info[2] = {};
  TMPG_ISINFO is = {};
};

TEST_F(L3StereoLsf, LongOffsetsPositionsAndTheLastBand) {
  // Groups of 7 bands with slen 1, 2, 3: offsets 1, 3, 7.
  is = {{7, 7, 7}, {1, 2, 3}, 0};
  struct Band {
    int32_t band, position;
    int32_t left, right;  // powers of io; -1: no intensity
  };
  const Band bands[] = {
      {0, 0, 0, 0},  {1, 1, -1, -1},                  // group 0: 0 -> (1, 1), 1 no intensity
      {7, 1, 1, 0},  {8, 2, 0, 1},   {9, 3, -1, -1},  // group 1
      {10, 9, -1, -1},                                 // damaged position: no intensity
      {14, 5, 3, 0}, {15, 6, 0, 3},  {16, 7, -1, -1}, // group 2
      {20, 4, 0, 2}, {21, 0, 0, 2},                   // band 21 takes band 20's
  };
  for (int32_t ms : {0, 1}) {
    for (int32_t scale : {0, 1}) {
      is.intensity_scale = scale;
      const double io = std::pow(2.0, -0.25 * (scale + 1));
      const double v = ms ? std::sqrt(2.0) : 1.0;
      for (const Band& b : bands) sf.l[b.band] = b.position;
      info[1] = LongInfo(-1);
      Slot s;
      s.Fill();
      L3_IntensityLsf(l3, L, &sf, info, &is, 576, ms);
      for (const Band& b : bands) {
        const double kl = b.left < 0 ? 1.0 : std::pow(io, b.left) * v;
        const double kr = b.left < 0 ? ms : std::pow(io, b.right) * v;
        ExpectRatio(s, LongStart(b.band), l3.longBandWidth[b.band], 1, kl, kr, "band");
      }
    }
  }
}

TEST_F(L3StereoLsf, LastBandAboveTheLastNonZeroBandAndBandsBeyondTheGroups) {
  // Counts 6, 5, 5: bands 16..20 lie beyond the groups and are never intensity-coded.
  is = {{6, 5, 5}, {2, 2, 2}, 0};
  for (int b = 0; b < 21; ++b) sf.l[b] = 0;
  for (int32_t ms : {0, 1}) {
    info[1] = LongInfo(20);
    Slot s;
    s.Fill();
    R[470] = 1.0f;
    s.Keep();
    L3_IntensityLsf(l3, L, &sf, info, &is, 576, ms);
    const double v = ms ? std::sqrt(2.0) : 1.0;
    ExpectUntouched(s, 0, 522, 1, "coded bands");
    ExpectRatio(s, 522, 54, 1, v, v, "band 21: position 0");

    info[1] = LongInfo(14);
    s.Fill();
    L3_IntensityLsf(l3, L, &sf, info, &is, 576, ms);
    ExpectRatio(s, LongStart(15), l3.longBandWidth[15], 1, v, v, "band 15, group 2");
    ExpectRatio(s, LongStart(16), 576 - LongStart(16), 1, 1.0, ms, "bands 16..21");
  }
}

TEST_F(L3StereoLsf, ShortAndMixedWindowsWithTheirGroups) {
  // Mixed: group 0 the six long bands (offset 3), group 1 short bands 3..5 (offset 1),
  // group 2 short bands 6..11 (offset 3). Window 1 ends at band 4, the others are empty.
  is = {{6, 3, 6}, {2, 1, 2}, 0};
  const double io = std::pow(2.0, -0.25);
  for (int w = 0; w < 3; ++w) {
    sf.s[w][3] = 0;  // (1, 1)
    sf.s[w][5] = 1;  // last of group 1: no intensity
    for (int b = 6; b < 11; ++b) sf.s[w][b] = 1;  // (io, 1)
    sf.s[w][11] = 2;                              // (1, io), also band 12
  }
  TMPG_BANDINFO right = ShortInfo(2, 4, 2, 5, true);
  right.longSfbCount = 6;
  info[1] = right;
  Slot s;
  s.Fill();
  L3_IntensityLsf(l3, L, &sf, info, &is, 576, 0);
  ExpectUntouched(s, 0, 36, 1, "long part");
  for (int w = 0; w < 3; ++w) {
    if (w != 1) ExpectRatio(s, ShortStart(3) + w, 6, 3, 1, 1, "band 3");
    else ExpectUntouched(s, ShortStart(3) + w, 12, 3, "window 1 bands 3, 4");
    ExpectRatio(s, ShortStart(5) + w, 6, 3, 1, 0, "band 5");
    ExpectRatio(s, ShortStart(6) + w, (ShortStart(11) - ShortStart(6)) / 3, 3, io, 1, "6..10");
    ExpectRatio(s, ShortStart(11) + w, (576 - ShortStart(11)) / 3, 3, 1, io, "11, 12");
  }
}

TEST_F(L3StereoLsf, DamagedInformationStaysInsideTheTables) {
  // Lengths, counts, scale and positions no reader produces: every index stays in bounds (the
  // sanitizer build checks), and the values remain finite.
  const TMPG_ISINFO damaged[] = {{{100, -5, 30}, {9, -2, 31}, 3}, {{-1, 40, 40}, {5, 5, 5}, -1}};
  for (const TMPG_ISINFO& d : damaged) {
    for (int b = 0; b < 23; ++b) sf.l[b] = b % 2 ? 1000 : -7;
    for (auto& row : sf.s)
      for (int b = 0; b < 13; ++b) row[b] = 77 * b - 300;
    const TMPG_BANDINFO rights[] = {LongInfo(-1), ShortInfo(-1, -1, -1),
                                    ShortInfo(2, 2, 2, -1, true), LongInfo(20)};
    for (const TMPG_BANDINFO& r : rights) {
      info[1] = r;
      Slot s;
      s.Fill();
      L3_IntensityLsf(l3, L, &sf, info, &d, 576, 1);
      L3_IntensityMpeg1(l3, L, &sf, info, 576, 1);
      for (int i = 0; i < 576; ++i) ASSERT_TRUE(std::isfinite(L[i]) && std::isfinite(R[i]));
    }
  }
}

}  // namespace
