// Layer I and II conformance streams through the whole pipeline, against the reference decoder's
// output. This converter's full-rate sample is the standard's reconstruction with its sign
// inverted, and it truncates toward zero where the reference rounds, so the comparison is with
// the negated reference, and an exact decoder sits near 0.5 LSB RMS and 1 LSB maximum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ssnd/decode_support.h"
#include "ssnd/peer_support.h"
#include "support/test_support.h"

namespace {

struct Stream {
  const char* name;
  int channels;
  // Compare only below this fraction of the Nyquist frequency (1 = everything).
  double band;
};

// Truncation toward zero where the reference rounds costs up to 1 LSB per sample, about
// 0.5-0.7 LSB RMS on these streams; a decoding fault (a wrong scale factor, a lost subband, a
// misread allocation) shows as tens or thousands of LSB. The bounds leave a small margin over
// the figures an exact decoder reaches.
constexpr double kMaxRms = 0.76;
constexpr double kMaxPeak = 1.0;

const Stream kStreams[] = {
    {"l1-fl1", 2, 1}, {"l1-fl2", 2, 1}, {"l1-fl3", 2, 1}, {"l1-fl4", 1, 1},
    {"l1-fl5", 2, 1},
    // Strong content in subband 31, which the band limit drops at full rate. A subband's
    // synthesis filter reaches beyond its nominal edges (where neighbouring bands cancel each
    // other's aliases): measured, the dropped band still adds 1.6 LSB RMS between 30/32 and
    // 31/32 of Nyquist. Compare below 29/32, with the low-pass transition up to 30/32.
    {"l1-fl6", 2, 29.0 / 32.0},
    {"l1-fl7", 2, 1}, {"l1-fl8", 2, 1},
    {"l2-fl10", 2, 1}, {"l2-fl11", 2, 1}, {"l2-fl12", 2, 1}, {"l2-fl13", 1, 1},
    {"l2-fl14", 2, 1}, {"l2-fl15", 2, 1}, {"l2-fl16", 2, 1}, {"l2-test32", 2, 1},
};

struct ErrorFigures {
  double rms = 0, peak = 0;
};

ErrorFigures Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference,
                     const Stream& s) {
  const size_t frames = std::min(ours.size(), reference.size()) / s.channels;
  double sum = 0, peak = 0;
  size_t count = 0;
  for (int c = 0; c < s.channels; ++c) {
    std::vector<double> error(frames);
    for (size_t i = 0; i < frames; ++i) {
      const size_t at = i * s.channels + c;
      error[i] = static_cast<double>(ours[at]) + static_cast<double>(reference[at]);
    }
    if (s.band < 1) error = LowPass(error, s.band, s.band + 1.0 / 32);
    for (double e : error) {
      sum += e * e;
      ++count;
      peak = std::max(peak, std::fabs(e));
    }
  }
  return {std::sqrt(sum / static_cast<double>(count)), peak};
}

class Conformance : public testing::TestWithParam<Stream> {};

TEST_P(Conformance, MatchesNegatedReference) {
  const std::string dir = VectorsDir();
  if (dir.empty()) GTEST_SKIP() << "conformance streams not present";
  const Stream& s = GetParam();
  const std::vector<uint8_t> bitstream = ReadFileBytes(dir + "/" + s.name + ".bit");
  const std::vector<int16_t> reference = ReadPcm16(ReadFileBytes(dir + "/" + s.name + ".pcm"));
  ASSERT_FALSE(bitstream.empty());
  ASSERT_FALSE(reference.empty());

  const DecodedWav wav = DecodeWithPipeline(bitstream);
  ASSERT_EQ(wav.prepare, 0);
  ASSERT_EQ(wav.U16(22), s.channels);
  const std::vector<int16_t> ours = wav.Samples16();
  ASSERT_EQ(ours.size() * 2, wav.DataSize());
  // The references run on past the streams' ends with zeros, so they bound the comparison only
  // from above; every frame of the stream must have been decoded.
  ASSERT_GE(reference.size(), ours.size());
  ASSERT_GT(ours.size(), 0u);

  const ErrorFigures e = Compare(ours, reference, s);
  std::printf("%-10s %8zu samples  rms %.3f LSB  max %.3f LSB%s\n", s.name,
              ours.size() / s.channels, e.rms, e.peak, s.band < 1 ? "  (below 29/32 Nyquist)" : "");
  EXPECT_LE(e.rms, kMaxRms);
  // A brick-wall filter spreads each error over its neighbours, so a band-limited peak can pass 1.
  EXPECT_LE(e.peak, s.band < 1 ? 2.0 : kMaxPeak);
}

std::string StreamName(const testing::TestParamInfo<Stream>& param) {
  std::string n = param.param.name;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, testing::ValuesIn(kStreams), StreamName);

}  // namespace
