// Layer III streams made by an outside encoder (lame) from synthesised signals, decoded through
// the exported pipeline: the WAV header and the length must describe the stream, the PCM must
// be the negated signal that went into the encoder, and, where mpg123 is installed, it must
// agree with that decoder's output, negated, below the band limit. The output configurations of
// the library (8-bit samples, one channel or the mean, half and quarter rate) are checked
// against the full decoding. The fixtures and the commands that make them are listed in
// tests/data/README.md; tests/data/make_l3_fixtures.sh regenerates them.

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

enum Envelope {
  kSteady,  // the sines alone
  kAttack,  // a burst every 0.2 s that decays in 20 ms: short blocks
};

struct Fixture {
  const char* name;   // tests/data/<name>.mp3
  uint32_t rate;      // Hz
  uint16_t channels;
  Envelope envelope;
  uint32_t frames;    // frames in the stream, counted from its headers, the info frame included
  bool infoFrame;     // the first frame is the encoder's Info or Xing frame, which has no sound
  // mpg123 is compared below this fraction of the Nyquist frequency (the low-pass's transition
  // is 1/32 wide above it), since the converter drops by design what lies above: for MPEG-1 the
  // top subband, whose synthesis filter still reaches down to 30/32, so below 29/32; for
  // MPEG-2 and 2.5 the last scale-factor band, so a little below its first line.
  double band;
  // The encoder's level: lame scales its input by 0.95 in constant bit rate (0.97 at 192 kbit/s),
  // and not at 640 kbit/s nor in variable bit rate. A least-squares fit of mpg123's output to the
  // signal gives these figures within 2e-4 (1e-3 in VBR, whose output is noisier); ffmpeg's
  // output gives the same where it decodes the stream.
  double gain;
  std::vector<Sine> sines[2];
  // The SNR per channel, in dB, that mpg123's output reaches against the signal, over the whole
  // signal and in its worst frame. The frames of the attack signals are not compared: the
  // encoder's pre-echo before each burst leaves a frame of near silence with an SNR about 0 dB
  // whoever decodes it, and 1 LSB more or less there moves that figure by several dB.
  double peerSnr[2];
  double peerFrameSnr[2];
};

// Every fixture is one second of signal.
constexpr double kSeconds = 1.0;

// The signal comes back 1105 samples later in a decoding that starts at the first audio frame:
// the encoder's own delay of 576 samples and the 529 of the decoder's filterbanks (the hybrid
// filterbank's overlap and the polyphase synthesis), at every sampling frequency. The info frame,
// when there is one, decodes as one more frame ahead of it. The tests find the delay by
// cross-correlation and then expect it to be this: a decoder that drops or repeats samples fails.
constexpr size_t kCodecDelay = 1105;

// This converter's samples are the standard's reconstruction with its sign inverted, as for
// Layers I and II.
constexpr int kPolarity = -1;

// The signals start and stop abruptly; the encoder smears each edge over about one frame, and
// that error is the encoder's. The SNR leaves out 1152 samples at both ends.
constexpr size_t kEdge = 1152;

// The bounds are the SNR that mpg123 reaches on the same fixture (which is the encoder's
// quality), over the whole signal and in its worst frame, less this margin. This decoder
// truncates where that one rounds: simulated on mpg123's floating-point output, that alone
// costs up to 1.7 dB on the fixtures above 70 dB. A wrong scale factor, a lost band, a wrong
// window, a channel mix-up or a frame decoded from the wrong overlap costs tens of dB.
constexpr double kSnrMargin = 3.0;

const double kMpeg1Band = 29.0 / 32.0;

// clang-format off
const Fixture kFixtures[] = {
    // name, rate, channels, envelope, frames, info frame, band, gain, {left, right sines},
    // peer SNR, peer SNR of the worst frame
    // MPEG-1.
    {"mono_32k_notag", 32000, 1, kSteady, 29, false, kMpeg1Band, 0.95,
     {{{400, 0.3}, {1700, 0.15}, {3100, 0.1}}, {}},
     {59.9, 0}, {57.6, 0}},
    {"stereo_44k", 44100, 2, kSteady, 41, true, kMpeg1Band, 0.95,
     {{{600, 0.3}, {3300, 0.12}}, {{900, 0.3}, {8000, 0.1}}},
     {66.3, 66.5}, {59.7, 61.7}},
    {"joint_44k", 44100, 2, kSteady, 41, true, kMpeg1Band, 0.95,
     {{{500, 0.3}, {2500, 0.1}, {7000, 0.04}}, {{500, 0.25}, {2500, 0.12}, {7000, 0.03}}},
     {65.9, 64.6}, {63.0, 61.8}},
    {"joint_48k_crc", 48000, 2, kSteady, 44, true, kMpeg1Band, 0.97,
     {{{700, 0.3}, {4000, 0.1}, {11000, 0.03}}, {{700, 0.28}, {4000, 0.1}, {11000, 0.04}}},
     {76.6, 76.0}, {74.4, 74.7}},
    {"stereo_32k_free640", 32000, 2, kSteady, 30, true, kMpeg1Band, 1.0,
     {{{700, 0.3}, {2900, 0.1}}, {{1100, 0.3}, {5100, 0.1}}},
     {77.2, 76.2}, {76.4, 74.6}},
    // VBR: the Xing frame (384 bytes) is longer than the last frames (168 to 288 bytes), so the
    // end of the stream must not be judged by the first frame's length.
    {"mono_48k_vbr", 48000, 1, kSteady, 44, true, kMpeg1Band, 1.0,
     {{{300, 0.35}, {2200, 0.12}, {9000, 0.03}}, {}},
     {53.7, 0}, {52.7, 0}},
    {"attack_stereo_44k", 44100, 2, kAttack, 41, true, kMpeg1Band, 0.95,
     {{{600, 0.3}, {3300, 0.12}}, {{900, 0.3}, {8000, 0.1}}},
     {41.9, 39.0}, {0, 0}},
    {"attack_joint_44k", 44100, 2, kAttack, 41, true, kMpeg1Band, 0.95,
     {{{500, 0.3}, {2500, 0.1}}, {{500, 0.25}, {2500, 0.12}}},
     {39.5, 37.6}, {0, 0}},
    {"low_stereo_44k", 44100, 2, kSteady, 41, true, kMpeg1Band, 0.95,
     {{{250, 0.3}, {900, 0.1}}, {{400, 0.3}, {1300, 0.1}}},
     {74.5, 73.6}, {67.3, 65.5}},
    {"low_joint_44k", 44100, 2, kSteady, 41, true, kMpeg1Band, 0.95,
     {{{250, 0.3}, {900, 0.1}, {1300, 0.04}}, {{250, 0.27}, {900, 0.11}, {1300, 0.03}}},
     {74.3, 74.6}, {69.4, 69.7}},
    {"id3_joint_44k", 44100, 2, kSteady, 41, true, kMpeg1Band, 0.95,
     {{{500, 0.3}, {2500, 0.1}, {7000, 0.04}}, {{500, 0.25}, {2500, 0.12}, {7000, 0.03}}},
     {65.9, 64.6}, {63.0, 61.8}},
    // MPEG-2: the last scale-factor band starts at 522/576 of Nyquist at 16 and 22.05 kHz, at
    // 540/576 at 24 kHz.
    {"mono_16k", 16000, 1, kSteady, 30, false, 0.85, 0.95,
     {{{500, 0.3}, {2500, 0.1}}, {}},
     {79.9, 0}, {76.3, 0}},
    {"stereo_22k_crc", 22050, 2, kSteady, 42, true, 0.85, 0.95,
     {{{440, 0.3}, {5000, 0.1}}, {{1000, 0.25}, {7000, 0.06}}},
     {72.1, 63.0}, {66.5, 54.5}},
    {"joint_24k", 24000, 2, kSteady, 45, true, 0.875, 0.95,
     {{{350, 0.3}, {3000, 0.1}, {6000, 0.04}}, {{350, 0.27}, {3000, 0.1}, {6000, 0.05}}},
     {74.4, 73.5}, {64.0, 63.8}},
    // VBR, a Xing frame of 208 bytes and a last frame of 26.
    {"joint_22k_vbr", 22050, 2, kSteady, 42, true, 0.85, 1.0,
     {{{440, 0.3}, {3000, 0.1}}, {{440, 0.3}, {3000, 0.08}, {5000, 0.03}}},
     {46.4, 47.2}, {43.7, 44.5}},
    {"mono_24k_free", 24000, 1, kSteady, 44, false, 0.875, 0.95,
     {{{350, 0.3}, {3000, 0.1}}, {}},
     {73.4, 0}, {65.5, 0}},
    {"attack_mono_22k", 22050, 1, kAttack, 41, false, 0.85, 0.95,
     {{{440, 0.3}, {2500, 0.1}}, {}},
     {41.3, 0}, {0, 0}},
    {"low_joint_22k", 22050, 2, kSteady, 42, true, 0.85, 0.95,
     {{{250, 0.3}, {900, 0.1}, {1300, 0.04}}, {{250, 0.27}, {900, 0.11}, {1300, 0.03}}},
     {66.4, 65.4}, {52.5, 51.6}},
    // MPEG 2.5: 522/576 at 11.025 and 12 kHz; at 8 kHz short blocks stop at 498/576.
    {"mono_8k_notag", 8000, 1, kSteady, 16, false, 0.8, 0.95,
     {{{300, 0.3}, {1200, 0.1}}, {}},
     {68.8, 0}, {65.7, 0}},
    {"stereo_11k", 11025, 2, kSteady, 23, true, 0.85, 0.95,
     {{{440, 0.3}, {2000, 0.1}}, {{650, 0.3}, {3000, 0.08}}},
     {74.6, 65.4}, {70.0, 61.4}},
    {"joint_12k_crc", 12000, 2, kSteady, 24, true, 0.85, 0.95,
     {{{350, 0.3}, {2200, 0.1}}, {{350, 0.28}, {2200, 0.1}, {4000, 0.03}}},
     {58.6, 52.3}, {55.9, 49.2}},
    {"attack_mono_8k", 8000, 1, kAttack, 17, true, 0.8, 0.95,
     {{{300, 0.3}, {1200, 0.1}}, {}},
     {38.4, 0}, {0, 0}},
};
// clang-format on

// The fixtures the output configurations are checked on: stereo and joint stereo (mid/side in
// 40 of 41 frames, 41 of 42) with content below 1.7 kHz only, which every output rate keeps.
const char* const kLowFixtures[] = {"low_stereo_44k", "low_joint_44k", "low_joint_22k"};

const Fixture* FindFixture(const std::string& name) {
  for (const Fixture& f : kFixtures)
    if (name == f.name) return &f;
  return nullptr;
}

std::string FixturePath(const Fixture& f) {
  return std::string(SARVELIN_SOURCE_DIR) + "/tests/data/" + f.name + ".mp3";
}

std::vector<uint8_t> Stream(const Fixture& f) { return ReadFileBytes(FixturePath(f)); }

uint32_t SamplesPerFrame(const Fixture& f) { return f.rate >= 32000 ? 1152 : 576; }

// Samples per channel that the info frame adds ahead of the sound.
size_t InfoSamples(const Fixture& f) { return f.infoFrame ? SamplesPerFrame(f) : 0; }

// The encoder's input, as the generator made it (before rounding to 16 bits).
std::vector<double> Signal(const Fixture& f, int channel) {
  const double pi = std::acos(-1.0);
  const size_t length = static_cast<size_t>(std::lround(kSeconds * f.rate));
  const size_t period = f.rate / 5;
  const double decay = f.rate / 50.0;
  std::vector<double> x(length);
  for (size_t n = 0; n < length; ++n) {
    const double e = f.envelope == kAttack ? std::exp(-static_cast<double>(n % period) / decay) : 1;
    double sum = 0;
    for (const Sine& s : f.sines[channel])
      sum += s.amplitude * std::sin(2 * pi * s.frequency * static_cast<double>(n) / f.rate);
    x[n] = 32768 * e * sum;
  }
  return x;
}

// One channel of interleaved PCM.
std::vector<double> Channel(const std::vector<int16_t>& pcm, int channels, int c) {
  std::vector<double> out;
  for (size_t i = static_cast<size_t>(c); i < pcm.size(); i += static_cast<size_t>(channels))
    out.push_back(pcm[i]);
  return out;
}

struct Alignment {
  size_t delay = 0;  // output sample n + delay carries signal sample n
  int polarity = 0;  // +1 or -1
};

// The lag, up to maxLag, at which the output correlates most strongly with the signal, and the
// sign of that correlation. The sum runs over the whole signal: its abrupt start and end tell
// the true lag from its neighbours a period of the sines away.
Alignment Align(const std::vector<double>& x, const std::vector<double>& y, size_t maxLag) {
  Alignment best;
  double bestMagnitude = -1;
  for (size_t lag = 0; lag <= maxLag && lag < y.size(); ++lag) {
    const size_t count = std::min(x.size(), y.size() - lag);
    double c = 0;
    for (size_t n = 0; n < count; ++n) c += x[n] * y[n + lag];
    if (std::fabs(c) > bestMagnitude) {
      bestMagnitude = std::fabs(c);
      best.delay = lag;
      best.polarity = c < 0 ? -1 : 1;
    }
  }
  return best;
}

struct SignalFigures {
  double snr = 0;            // dB, over the signal less kEdge samples at both ends
  double worstFrameSnr = 0;  // dB, the lowest over the output frames inside that range
  size_t worstFrame = 0;     // that output frame, counted from 0
};

// The output channel y against the signal x, delayed and scaled by `scale` (the polarity and the
// encoder's level).
SignalFigures Measure(const std::vector<double>& x, const std::vector<double>& y, size_t delay,
                      double scale, size_t frameSamples) {
  SignalFigures r;
  const size_t end = std::min(y.size() - std::min(y.size(), delay), x.size()) - kEdge;
  double signal = 0, error = 0;
  for (size_t n = kEdge; n < end; ++n) {
    const double e = y[n + delay] - scale * x[n];
    signal += scale * x[n] * scale * x[n];
    error += e * e;
  }
  r.snr = 10 * std::log10(signal / std::max(error, 1e-9));
  r.worstFrameSnr = 1e9;
  for (size_t frame = (kEdge + delay + frameSamples - 1) / frameSamples;
       (frame + 1) * frameSamples <= end + delay; ++frame) {
    double s = 0, e2 = 0;
    for (size_t m = frame * frameSamples; m < (frame + 1) * frameSamples; ++m) {
      const double xn = scale * x[m - delay];
      const double e = y[m] - xn;
      s += xn * xn;
      e2 += e * e;
    }
    const double snr = 10 * std::log10(s / std::max(e2, 1e-9));
    if (snr < r.worstFrameSnr) {
      r.worstFrameSnr = snr;
      r.worstFrame = frame;
    }
  }
  return r;
}

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

class Layer3Streams : public testing::TestWithParam<Fixture> {};

TEST_P(Layer3Streams, HeaderAndLengthDescribeTheStream) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> stream = Stream(f);
  if (stream.empty()) GTEST_SKIP() << f.name << ".mp3 is missing";
  const DecodedWav wav = DecodeWithPipeline(stream);
  ASSERT_EQ(wav.prepare, 0);
  ExpectPcmWavHeader(wav, f.channels, f.rate, 16);
  // Every frame gives a whole frame of samples, the info frame and the last frame included.
  EXPECT_EQ(wav.DataSize(), f.frames * SamplesPerFrame(f) * f.channels * 2u)
      << "frames decoded: " << wav.DataSize() / (SamplesPerFrame(f) * f.channels * 2u);
  // The info frame gives no granule any bits (its side information is zero but where lame's
  // tag overlaps it behind a CRC word): it decodes as one frame of exact silence.
  const std::vector<int16_t> pcm = wav.Samples16();
  const size_t silent = std::min(pcm.size(), InfoSamples(f) * f.channels);
  EXPECT_EQ(std::count(pcm.begin(), pcm.begin() + static_cast<long>(silent), 0),
            static_cast<long>(silent));
}

// Also where a frame decoded from the wrong overlap shows: an MPEG-2 or 2.5 frame has one
// granule, so the two granule slots alternate from frame to frame; a frame that took the
// overlap of the wrong slot, or none, has an SNR near 0 dB.
TEST_P(Layer3Streams, PcmIsTheNegatedSignal) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> stream = Stream(f);
  if (stream.empty()) GTEST_SKIP() << f.name << ".mp3 is missing";
  const DecodedWav wav = DecodeWithPipeline(stream);
  ASSERT_EQ(wav.prepare, 0);
  const std::vector<int16_t> pcm = wav.Samples16();
  ASSERT_GT(pcm.size() / f.channels, kCodecDelay + InfoSamples(f) + 2 * kEdge);
  // The first channel sets the alignment for both, so that a delay between them shows.
  const std::vector<double> x0 = Signal(f, 0);
  const Alignment a = Align(x0, Channel(pcm, f.channels, 0), 4 * SamplesPerFrame(f));
  EXPECT_EQ(a.delay, kCodecDelay + InfoSamples(f));
  EXPECT_EQ(a.polarity, kPolarity);
  for (int c = 0; c < f.channels; ++c) {
    const SignalFigures r = Measure(c == 0 ? x0 : Signal(f, c), Channel(pcm, f.channels, c),
                                    a.delay, kPolarity * f.gain, SamplesPerFrame(f));
    std::printf("%-19s channel %d  delay %zu  SNR %6.2f dB, worst frame %2zu %6.2f dB\n", f.name,
                c, a.delay, r.snr, r.worstFrame, r.worstFrameSnr);
    EXPECT_GE(r.snr, f.peerSnr[c] - kSnrMargin) << "channel " << c;
    if (f.envelope == kSteady) {
      EXPECT_GE(r.worstFrameSnr, f.peerFrameSnr[c] - kSnrMargin)
          << "channel " << c << ", output frame " << r.worstFrame;
    }
  }
}

// mpg123 rounds to nearest where this decoder truncates toward zero, which alone gives about
// 0.7 LSB RMS and 1 LSB at most; the low-pass spreads each difference over its neighbours, so a
// peak can pass 1. Measured: 0.65 to 0.73 LSB RMS, peaks of 1.4 to 1.7 LSB. mpg123's own builds
// differ by 1 LSB on a few samples (its generic and its vector decoder do on these fixtures),
// hence a peak of 2. A decoding fault shows as tens of LSB and more.
constexpr double kPeerMaxRms = 0.8;
constexpr double kPeerMaxPeak = 2.0;

TEST_P(Layer3Streams, AgreesWithMpg123BelowTheBandLimit) {
  const Fixture& f = GetParam();
  const std::string mpg123 = FindOnPath("mpg123");
  if (mpg123.empty()) GTEST_SKIP() << "mpg123 is not installed";
  const std::vector<uint8_t> stream = Stream(f);
  if (stream.empty()) GTEST_SKIP() << f.name << ".mp3 is missing";
  TempDir dir;
  // Without gapless trimming mpg123 writes every frame but the info frame.
  ASSERT_TRUE(RunToFile(mpg123,
                        {"-q", "--no-gapless", "-e", "s16", "-w", dir.Path("peer.wav"), FixturePath(f)},
                        "/dev/null"));
  const std::vector<int16_t> peer = WavSamples16(ReadFileBytes(dir.Path("peer.wav")));

  const DecodedWav wav = DecodeWithPipeline(stream);
  ASSERT_EQ(wav.prepare, 0);
  const std::vector<int16_t> pcm = wav.Samples16();
  const size_t skip = InfoSamples(f) * f.channels;
  // A length that differs fails here; the samples both have are compared all the same, to tell
  // a stream cut short from one decoded wrongly.
  EXPECT_EQ(pcm.size(), peer.size() + skip);
  ASSERT_GT(pcm.size(), skip);
  const size_t common = std::min(pcm.size() - skip, peer.size());
  ASSERT_GT(common, 0u);
  for (int c = 0; c < f.channels; ++c) {
    std::vector<double> error;
    for (size_t i = static_cast<size_t>(c); i < common; i += f.channels)
      error.push_back(pcm[skip + i] - kPolarity * peer[i]);
    error = LowPass(error, f.band, f.band + 1.0 / 32);
    double sum = 0, peak = 0;
    for (double e : error) {
      sum += e * e;
      peak = std::max(peak, std::fabs(e));
    }
    const double rms = std::sqrt(sum / static_cast<double>(error.size()));
    std::printf("%-19s channel %d  against mpg123 below %.3f of Nyquist: rms %.3f LSB, max %.2f LSB\n",
                f.name, c, f.band, rms, peak);
    EXPECT_LE(rms, kPeerMaxRms) << "channel " << c;
    EXPECT_LE(peak, kPeerMaxPeak) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Layer3Streams, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& p) {
                           return std::string(p.param.name);
                         });

TEST(Layer3Pipeline, FreeFormatFramesLongerThanTheUsualRefillDecodeWholeInASmallWindow) {
  // Frames of 2880 bytes. A window of 20000 bytes refills below one frame and a header, not
  // below 2500 bytes: every frame is decoded from whole data, and the stream does not end after
  // the window's first fill.
  const Fixture* f = FindFixture("stereo_32k_free640");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> stream = Stream(*f);
  if (stream.empty()) GTEST_SKIP() << f->name << ".mp3 is missing";
  const DecodedWav small = DecodeWithPipeline(stream, 0, 20000);
  const DecodedWav usual = DecodeWithPipeline(stream);
  ASSERT_EQ(small.prepare, 0);
  EXPECT_EQ(small.DataSize(), f->frames * 1152u * 2 * 2);
  EXPECT_EQ(small.image, usual.image);
}

// Regression: the pipeline once judged the end of the input by the first frame's length, so a
// VBR stream whose info frame is longer than its last frames lost those frames.
TEST(Layer3Pipeline, Regression_VbrStreamsKeepTheirLastFrames) {
  for (const char* name : {"mono_48k_vbr", "joint_22k_vbr"}) {
    const Fixture* f = FindFixture(name);
    ASSERT_NE(f, nullptr) << name;
    const std::vector<uint8_t> stream = Stream(*f);
    if (stream.empty()) GTEST_SKIP() << f->name << ".mp3 is missing";
    for (int window : {60000, 20000}) {
      const DecodedWav wav = DecodeWithPipeline(stream, 0, window);
      ASSERT_EQ(wav.prepare, 0) << name;
      EXPECT_EQ(wav.DataSize(), f->frames * SamplesPerFrame(*f) * f->channels * 2u)
          << name << ", window " << window << ": frames decoded "
          << wav.DataSize() / (SamplesPerFrame(*f) * f->channels * 2u) << " of " << f->frames;
    }
  }
}

TEST(Layer3Pipeline, Id3TagLargerThanTheWindowIsPassedOver) {
  // The encoder's own tag (70082 bytes) ahead of the frames of joint_44k, byte for byte.
  const Fixture* tagged = FindFixture("id3_joint_44k");
  const Fixture* bare = FindFixture("joint_44k");
  ASSERT_NE(tagged, nullptr);
  ASSERT_NE(bare, nullptr);
  const std::vector<uint8_t> tagStream = Stream(*tagged);
  const std::vector<uint8_t> bareStream = Stream(*bare);
  if (tagStream.empty() || bareStream.empty()) GTEST_SKIP() << "a fixture is missing";
  ASSERT_GT(tagStream.size(), bareStream.size() + 60000);
  const DecodedWav expected = DecodeWithPipeline(bareStream);
  ASSERT_EQ(expected.prepare, 0);
  for (int bufferSize : {60000, 20000}) {
    SCOPED_TRACE(bufferSize);
    const DecodedWav wav = DecodeWithPipeline(tagStream, 0, bufferSize);
    ASSERT_EQ(wav.prepare, 0);
    EXPECT_EQ(wav.image, expected.image);
  }
}

// The channel-choice, sample-width and rate bits of SSND_PrepareMPG's flags.
constexpr int kMean = 0x100, kLeft = 0x200, kRight = 0x300, kEightBit = 0x20;

// The mean of the two channels is formed on the spectra (each halved through the gain), before
// one synthesis. Each output truncates toward zero once, so the mean output lies within 1 LSB
// of the mean of the truncated channels where they have the same sign and within 1.5 LSB where
// they differ; the other order of operations changes only the last bits of the floats.
// Measured: at most 1 LSB on every fixture and rate.
constexpr double kMeanTolerance = 1.5;

// 8-bit samples are the 16-bit ones shifted down by 8 with the top bit inverted.
void ExpectEightBitOf(const std::vector<uint8_t>& stream, int flags,
                      const std::vector<int16_t>& sixteen) {
  SCOPED_TRACE(flags | kEightBit);
  const DecodedWav eight = DecodeWithPipeline(stream, flags | kEightBit);
  ASSERT_EQ(eight.prepare, 0);
  ASSERT_EQ(eight.U16(34), 8u);
  ASSERT_EQ(eight.DataSize(), sixteen.size());
  for (size_t i = 0; i < sixteen.size(); ++i)
    ASSERT_EQ(eight.image[44 + i], static_cast<uint8_t>(((sixteen[i] >> 8) & 0xFF) ^ 0x80)) << i;
}

class Layer3Output : public testing::TestWithParam<const char*> {};

TEST_P(Layer3Output, ChannelChoicesAndSampleWidthsFollowTheStereoOutput) {
  const Fixture* f = FindFixture(GetParam());
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> stream = Stream(*f);
  if (stream.empty()) GTEST_SKIP() << f->name << ".mp3 is missing";
  for (int shift = 0; shift <= 2; ++shift) {
    SCOPED_TRACE(shift);
    const std::vector<int16_t> both = DecodeWithPipeline(stream, shift).Samples16();
    const size_t frames = both.size() / 2;
    ASSERT_EQ(frames, f->frames * (SamplesPerFrame(*f) >> shift));
    const std::vector<int16_t> left = DecodeWithPipeline(stream, kLeft | shift).Samples16();
    const std::vector<int16_t> right = DecodeWithPipeline(stream, kRight | shift).Samples16();
    const std::vector<int16_t> mean = DecodeWithPipeline(stream, kMean | shift).Samples16();
    ASSERT_EQ(left.size(), frames);
    ASSERT_EQ(right.size(), frames);
    ASSERT_EQ(mean.size(), frames);
    double worstMean = 0;
    size_t meanOff = 0;
    for (size_t i = 0; i < frames; ++i) {
      // One channel runs the same transforms as that channel of the two-channel output.
      ASSERT_EQ(left[i], both[2 * i]) << i;
      ASSERT_EQ(right[i], both[2 * i + 1]) << i;
      const double expected = (both[2 * i] + both[2 * i + 1]) / 2.0;
      worstMean = std::max(worstMean, std::fabs(mean[i] - expected));
      meanOff += mean[i] != static_cast<int>(expected);
    }
    std::printf("%-15s shift %d  mean: at most %.1f LSB from the mean of the channels\n", f->name,
                shift, worstMean);
    EXPECT_LE(worstMean, kMeanTolerance);
    EXPECT_LT(meanOff, frames);  // the mean is not one channel in disguise
    ExpectEightBitOf(stream, shift, both);
    ExpectEightBitOf(stream, kLeft | shift, left);
    ExpectEightBitOf(stream, kMean | shift, mean);
  }
}

// Half and quarter rate drop the upper subbands and keep every second or fourth phase of the
// synthesis window, so on content that lies in the kept subbands they are the full-rate output
// subsampled. What the encoder put above (quantisation noise) and the transients of the
// signal's abrupt start and end are all that may differ; those edges (up to 230 LSB at quarter
// rate, where the signal is 6700 LSB RMS) are left out as for the SNR. Measured on the rest:
// 0.3 to 0.4 LSB RMS, 4e-5 to 6e-5 of the signal. A wrong phase, window or transform size
// gives errors of the order of the signal itself.
constexpr double kLowerRateMaxError = 1e-4;  // RMS, relative to the signal

TEST_P(Layer3Output, LowerRatesAreTheFullRateSubsampled) {
  const Fixture* f = FindFixture(GetParam());
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> stream = Stream(*f);
  if (stream.empty()) GTEST_SKIP() << f->name << ".mp3 is missing";
  const std::vector<int16_t> full = DecodeWithPipeline(stream).Samples16();
  ASSERT_FALSE(full.empty());
  // Full-rate sampling instants that carry the steady part of the signal.
  const size_t begin = kCodecDelay + InfoSamples(*f) + kEdge;
  const size_t end = kCodecDelay + InfoSamples(*f) + static_cast<size_t>(kSeconds * f->rate) - kEdge;
  ASSERT_LE(end, full.size() / 2);
  for (int shift = 1; shift <= 2; ++shift) {
    SCOPED_TRACE(shift);
    const DecodedWav wav = DecodeWithPipeline(stream, shift);
    ASSERT_EQ(wav.U32(24), f->rate >> shift);
    const std::vector<int16_t> low = wav.Samples16();
    ASSERT_EQ(low.size(), full.size() >> shift);
    double error = 0, signal = 0;
    size_t count = 0;
    for (size_t i = begin >> shift; i < end >> shift; ++i, ++count) {
      for (size_t c = 0; c < 2; ++c) {
        const double a = low[2 * i + c], b = full[2 * (i << shift) + c];
        error += (a - b) * (a - b);
        signal += b * b;
      }
    }
    const double relative = std::sqrt(error / signal);
    std::printf("%-15s shift %d  against the full rate subsampled: %.2f LSB RMS, %.1e of the signal\n",
                f->name, shift, std::sqrt(error / (2.0 * static_cast<double>(count))), relative);
    EXPECT_LT(relative, kLowerRateMaxError);
  }
}

INSTANTIATE_TEST_SUITE_P(LowFrequencyFixtures, Layer3Output, testing::ValuesIn(kLowFixtures),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

}  // namespace
