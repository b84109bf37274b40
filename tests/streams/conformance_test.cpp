// Conformance streams of all three layers through the whole pipeline, against the reference
// decoder's output. This converter's full-rate sample is the standard's reconstruction with its
// sign inverted, and it truncates toward zero where the reference rounds, so the comparison is
// with the negated reference, and an exact decoder sits near 0.5-0.7 LSB RMS and 1 LSB maximum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mpg/header.h"
#include "support/decode_support.h"
#include "streams/peer_support.h"
#include "support/test_support.h"

namespace {

struct Stream {
  const char* name;
  int channels;
  // Compare only below this fraction of the Nyquist frequency (1 = everything).
  double band;
  // Where the first MPEG header is (the vectors' README lists it).
  int32_t start = 0;
  // Layer III: the reference and this decoding may differ in length by a frame or two (a first
  // frame whose main data is missing, a cut last frame), so they are aligned first.
  bool align = false;
  // The stream switches between one and two channels; the reference follows each frame's
  // count, while this converter keeps the first frame's and outputs the first channel.
  bool channelsVary = false;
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
    // Layer III. The band limit drops subband 31 of MPEG-1 streams and the last scale-factor
    // band of MPEG-2 ones (from line 522 of 576 at 22.05 kHz, 540 at 24 kHz, 522 at 16 kHz):
    // streams with content there are compared below it.
    {"l3-compl", 1, 1, 0, true},
    {"l3-he_32khz", 1, 1, 0, true},
    {"l3-he_44khz", 1, 1, 0, true},
    {"l3-he_48khz", 1, 1, 0, true},
    {"l3-he_free", 2, 29.0 / 32.0, 0, true},
    {"l3-he_mode", 1, 29.0 / 32.0, 0, true, true},
    {"l3-hecommon", 2, 29.0 / 32.0, 0, true},
    {"l3-si", 1, 1, 0, true},
    {"l3-si_block", 1, 1, 0, true},
    {"l3-si_huff", 1, 29.0 / 32.0, 0, true},
    {"l3-sin1k0db", 2, 1, 215, true},
    // Dropping the last band of MPEG-2 at 22.05 kHz removes subbands 29 to 31; as with subband
    // 31 above, the error reaches about one subband below what is dropped.
    {"l3-test45", 2, 27.0 / 32.0, 0, true},
    {"l3-test46", 2, 27.0 / 32.0, 0, true},
    {"M2L3_bitrate_16_all", 1, 28.0 / 32.0, 0, true},
    {"M2L3_bitrate_22_all", 1, 28.0 / 32.0, 0, true},
    {"M2L3_bitrate_24_all", 1, 1, 0, true},
    {"M2L3_compl24", 1, 28.0 / 32.0, 0, true},
    {"M2L3_noise", 2, 27.0 / 32.0, 0, true},
};

struct ErrorFigures {
  double rms = 0, peak = 0;
};

// Compares ours[i + shift] with reference[i] (shift in samples per channel), over the samples
// both have.
ErrorFigures Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference,
                     const Stream& s, long shift = 0) {
  const long oursFrames = static_cast<long>(ours.size()) / s.channels;
  const long refFrames = static_cast<long>(reference.size()) / s.channels;
  const long first = std::max(0L, -shift);
  const long last = std::min(refFrames, oursFrames - shift);
  const size_t frames = last > first ? static_cast<size_t>(last - first) : 0;
  double sum = 0, peak = 0;
  size_t count = 0;
  for (int c = 0; c < s.channels; ++c) {
    std::vector<double> error(frames);
    for (size_t i = 0; i < frames; ++i) {
      const size_t r = (static_cast<size_t>(first) + i) * s.channels + c;
      const size_t o = static_cast<size_t>(static_cast<long>(first + shift) + static_cast<long>(i)) * s.channels + c;
      error[i] = static_cast<double>(ours[o]) + static_cast<double>(reference[r]);
    }
    if (s.band < 1) error = LowPass(error, s.band, s.band + 1.0 / 32);
    for (double e : error) {
      sum += e * e;
      ++count;
      peak = std::max(peak, std::fabs(e));
    }
  }
  if (count == 0) return {1e9, 1e9};
  return {std::sqrt(sum / static_cast<double>(count)), peak};
}

// The first channel of a reference whose frames have one or two channels, as each frame header
// of the stream says.
std::vector<int16_t> FirstChannelByFrame(const std::vector<uint8_t>& stream,
                                         const std::vector<int16_t>& reference) {
  std::vector<int16_t> first;
  size_t at = 0, pos = 0;
  while (pos + 4 <= stream.size() && at < reference.size()) {
    TMPG_HEADER h;
    const int32_t length = MPG_ParseHeader(stream.data() + pos, static_cast<uint32_t>(stream.size() - pos), &h);
    if (length <= 0) break;
    const size_t channels = h.mode == 3 ? 1 : 2;
    for (size_t i = 0; i < 1152 && at + channels <= reference.size(); ++i, at += channels)
      first.push_back(reference[at]);
    pos += static_cast<size_t>(length + h.padding);
  }
  return first;
}

class Conformance : public testing::TestWithParam<Stream> {};

TEST_P(Conformance, MatchesNegatedReference) {
  const std::string dir = VectorsDir();
  if (dir.empty()) GTEST_SKIP() << "conformance streams not present";
  const Stream& s = GetParam();
  const std::vector<uint8_t> bitstream = ReadFileBytes(dir + "/" + s.name + ".bit");
  std::vector<int16_t> reference = ReadPcm16(ReadFileBytes(dir + "/" + s.name + ".pcm"));
  if (s.channelsVary) reference = FirstChannelByFrame(bitstream, reference);
  ASSERT_FALSE(bitstream.empty());
  ASSERT_FALSE(reference.empty());

  const DecodedWav wav = DecodeWithPipeline(bitstream, 0, 60000, s.start);
  ASSERT_EQ(wav.prepare, 0);
  ASSERT_EQ(wav.U16(22), s.channels);
  const std::vector<int16_t> ours = wav.Samples16();
  ASSERT_EQ(ours.size() * 2, wav.DataSize());
  ASSERT_GT(ours.size(), 0u);

  long shift = 0;
  if (s.align) {
    // A frame more or less at either end: the shift (in whole granules) with the smallest error.
    // The lengths may then differ by little more than a frame.
    ErrorFigures best = Compare(ours, reference, s, 0);
    for (long k = -2304; k <= 2304; k += 576) {
      const ErrorFigures e = Compare(ours, reference, s, k);
      if (e.rms < best.rms) {
        best = e;
        shift = k;
      }
    }
    const long difference = static_cast<long>(ours.size() / s.channels) -
                            static_cast<long>(reference.size() / s.channels);
    EXPECT_LE(std::labs(difference), 2304) << "decoded length differs from the reference";
  } else {
    // The references run on past the streams' ends with zeros, so they bound the comparison
    // only from above; every frame of the stream must have been decoded.
    ASSERT_GE(reference.size(), ours.size());
  }

  const ErrorFigures e = Compare(ours, reference, s, shift);
  std::printf("%-20s %8zu samples  shift %5ld  rms %.3f LSB  max %.3f LSB", s.name,
              ours.size() / s.channels, shift, e.rms, e.peak);
  if (s.band < 1) std::printf("  (below %.0f/32 Nyquist)", s.band * 32);
  std::printf("\n");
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
