// Layer II streams made by an outside encoder (twolame) from sums of sines, decoded through the
// exported pipeline: the WAV header must describe the stream, the PCM must be the negated
// signal that went into the encoder, and, where mpg123 is installed, it must agree with that
// decoder's output, negated, to within its rounding. The fixtures and the commands that make
// them are listed in tests/data/README.md; tests/data/make_fixtures.sh regenerates them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/decode_support.h"
#include "streams/peer_support.h"
#include "support/test_support.h"

namespace {

struct Sine {
  double frequency;  // Hz
  double amplitude;  // fraction of full scale
};

struct Fixture {
  const char* name;   // tests/data/<name>.mp2
  uint32_t rate;      // Hz
  uint16_t channels;
  double seconds;     // length of the signal given to the encoder
  uint32_t frames;    // frames in the stream, counted from its headers
  std::vector<Sine> sines[2];
  // The SNR per channel, in dB, that mpg123's output reaches against the signal.
  double peerSnr[2];
};

// Analysis and synthesis filterbanks together delay the signal by 512 - 31 = 481 samples at
// every sampling frequency, and the encoder adds no look-ahead of its own. Cross-correlation of
// mpg123's output with the signal peaks there on every fixture; one sample off leaves 6 to 24 dB,
// below every bound, so a decoder that drops or repeats a sample fails.
constexpr size_t kDelay = 481;

// The signals start and stop abruptly; the encoder smears each edge over about one frame, and
// that error is the encoder's. The comparison leaves out one frame's worth of samples at both
// ends, where the error is up to 40 dB above the rest.
constexpr size_t kEdge = 1152;

// The bounds are the SNR that mpg123 reaches on the same fixture (which is the encoder's
// quality), less this margin. This decoder truncates where that one rounds, which adds about
// 0.7 LSB RMS, some 80 dB below these signals: that costs up to 0.8 dB on the fixtures above
// 70 dB and nothing measurable on the others. A wrong scale factor, a lost subband, a channel
// mix-up or a missing sign inversion costs tens of dB.
constexpr double kSnrMargin = 2.0;

const Fixture kFixtures[] = {
    // name, rate, channels, seconds, frames, {left sines, right sines}, peer SNR
    {"tone", 44100, 2, 1.0, 39, {{{440, 0.5011872336}}, {{660, 0.5011872336}}}, {75.0, 66.1}},
    {"mono_32k", 32000, 1, 0.4, 12, {{{400, 0.3}, {1700, 0.15}, {3100, 0.1}}, {}}, {48.2, 0}},
    {"mono_48k_crc", 48000, 1, 0.4, 17, {{{300, 0.35}, {2200, 0.12}}, {}}, {39.0, 0}},
    {"stereo_48k", 48000, 2, 0.4, 17,
     {{{1000, 0.3}, {6500, 0.1}}, {{750, 0.25}, {11000, 0.08}}}, {65.9, 66.2}},
    {"stereo_44k_crc", 44100, 2, 0.4, 16,
     {{{600, 0.3}, {3300, 0.12}}, {{900, 0.3}, {8000, 0.1}}}, {73.9, 70.9}},
    {"joint_44k_pad", 44100, 2, 0.4, 16,
     {{{500, 0.3}, {9000, 0.1}}, {{1300, 0.25}, {9000, 0.05}}}, {42.0, 45.9}},
    {"dual_32k", 32000, 2, 0.4, 12,
     {{{220, 0.2}, {440, 0.1}, {660, 0.05}}, {{1234, 0.25}, {4321, 0.1}}}, {76.8, 65.2}},
    {"mono_16k", 16000, 1, 0.4, 6, {{{500, 0.3}, {2500, 0.1}}, {}}, {67.1, 0}},
    {"stereo_22k", 22050, 2, 0.4, 8,
     {{{440, 0.3}, {5000, 0.1}}, {{1000, 0.25}, {7000, 0.06}}}, {27.9, 33.5}},
    {"joint_24k_crc", 24000, 2, 0.4, 9,
     {{{350, 0.3}, {6000, 0.08}}, {{800, 0.3}, {6000, 0.04}}}, {31.5, 37.3}},
};

std::vector<uint8_t> Stream(const Fixture& f) {
  return ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/" + f.name + ".mp2");
}

// The encoder's input, as the generator made it: 32768 times the sum of the sines.
double Signal(const Fixture& f, int channel, size_t n) {
  const double pi = std::acos(-1.0);
  double x = 0;
  for (const Sine& s : f.sines[channel])
    x += s.amplitude * std::sin(2 * pi * s.frequency * static_cast<double>(n) / f.rate);
  return 32768 * x;
}

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

class EncodedStreams : public testing::TestWithParam<Fixture> {};

TEST_P(EncodedStreams, HeaderDescribesTheStream) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> stream = Stream(f);
  ASSERT_FALSE(stream.empty()) << f.name << ".mp2 is missing";
  const DecodedWav wav = DecodeWithPipeline(stream);
  ASSERT_EQ(wav.prepare, 0);
  ExpectPcmWavHeader(wav, f.channels, f.rate, 16);
  // Every frame gives 1152 samples per channel, the last one included.
  EXPECT_EQ(wav.DataSize(), f.frames * 1152u * f.channels * 2u);
}

TEST_P(EncodedStreams, PcmIsTheNegatedSignal) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> stream = Stream(f);
  ASSERT_FALSE(stream.empty()) << f.name << ".mp2 is missing";
  const DecodedWav wav = DecodeWithPipeline(stream);
  ASSERT_EQ(wav.prepare, 0);
  const std::vector<int16_t> pcm = wav.Samples16();
  const size_t perChannel = pcm.size() / f.channels;
  const size_t length = static_cast<size_t>(std::lround(f.seconds * f.rate));
  ASSERT_GT(perChannel, kDelay + 2 * kEdge);
  const size_t end = std::min(perChannel - kDelay, length) - kEdge;
  for (int c = 0; c < f.channels; ++c) {
    double signal = 0, error = 0;
    for (size_t n = kEdge; n < end; ++n) {
      const double x = Signal(f, c, n);
      const double e = pcm[(n + kDelay) * f.channels + c] + x;
      signal += x * x;
      error += e * e;
    }
    const double snr = 10 * std::log10(signal / std::max(error, 1e-9));
    std::printf("%-15s channel %d  SNR %6.2f dB\n", f.name, c, snr);
    EXPECT_GE(snr, f.peerSnr[c] - kSnrMargin) << "channel " << c;
  }
}

// mpg123 rounds to nearest where this decoder truncates toward zero, so the two differ by up to
// 1 LSB a sample: 0.67 to 0.74 LSB RMS and 1 LSB at most on these fixtures, as against the
// conformance references. mpg123's builds differ among themselves by 1 LSB on a few samples
// (its generic and its vector decoder do on two fixtures here), hence a peak of 2. A decoding
// fault shows as tens of LSB and more.
constexpr double kPeerMaxRms = 0.8;
constexpr int kPeerMaxPeak = 2;

TEST_P(EncodedStreams, AgreesWithMpg123) {
  const Fixture& f = GetParam();
  const std::string mpg123 = FindOnPath("mpg123");
  if (mpg123.empty()) GTEST_SKIP() << "mpg123 is not installed";
  const std::string path = std::string(SARVELIN_SOURCE_DIR) + "/tests/data/" + f.name + ".mp2";
  TempDir dir;
  ASSERT_TRUE(RunToFile(mpg123, {"-q", "-e", "s16", "-s", path}, dir.Path("peer.raw")));
  const std::vector<int16_t> peer = ReadPcm16(ReadFileBytes(dir.Path("peer.raw")));

  const DecodedWav wav = DecodeWithPipeline(Stream(f));
  ASSERT_EQ(wav.prepare, 0);
  const std::vector<int16_t> pcm = wav.Samples16();
  ASSERT_EQ(pcm.size(), peer.size());
  ASSERT_FALSE(pcm.empty());
  for (int c = 0; c < f.channels; ++c) {
    double sum = 0;
    int peak = 0;
    for (size_t i = c; i < pcm.size(); i += f.channels) {
      const int d = pcm[i] + peer[i];
      sum += static_cast<double>(d) * d;
      peak = std::max(peak, std::abs(d));
    }
    const double rms = std::sqrt(sum / static_cast<double>(pcm.size() / f.channels));
    std::printf("%-15s channel %d  against mpg123: rms %.3f LSB, max %d LSB\n", f.name, c, rms,
                peak);
    EXPECT_LE(rms, kPeerMaxRms) << "channel " << c;
    EXPECT_LE(peak, kPeerMaxPeak) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EncodedStreams, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
