// Exact sound on request (SSND_FLAG_GAPLESS, the program's --gapless). Signals of known length
// are made here and encoded by lame (Layer III) or twolame (Layer II) where they are installed;
// each must come back with exactly the source's samples: as many as went in, in step with the
// source at lag 0 (against the negated source: the converter's samples are the standard's
// reconstruction with the polarity inverted), at half and quarter rate within one sample, and
// as long as mpg123's gapless output. Streams whose record cannot be trusted (cut, damaged, no
// record at all) keep all they have.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mpg/header.h"
#include "ssnd/pipeline.h"
#include "ssnd/ssnd.h"
#include "streams/peer_support.h"
#include "support/decode_support.h"
#include "support/test_support.h"

namespace {

// Without the flag the sound of a lame stream comes after one frame of silence (the info frame),
// lame's own delay and the decoder's, in samples of each channel at the full rate; that of a
// Layer I or II stream from a plain encoder after the delay of the analysis and synthesis
// filterbanks together.
constexpr uint32_t kLameDelay = 576;
constexpr uint32_t kLayer3DecoderDelay = 529;
constexpr uint32_t kPolyphaseDelay = 481;

// A signal: noise low-passed well below a quarter of the sampling frequency (so that the half-
// and quarter-rate outputs hold all of it), a different one in each channel, at about a third of
// full scale; interleaved.
std::vector<int16_t> MakeSignal(int channels, uint32_t length, uint32_t seed) {
  constexpr int kTaps = 63;
  constexpr double kCutoff = 1.0 / 12;  // of the sampling frequency
  std::vector<double> h(kTaps);
  for (int i = 0; i < kTaps; ++i) {
    const double m = i - (kTaps - 1) / 2.0;
    const double sinc = m == 0 ? 2 * kCutoff : std::sin(2 * M_PI * kCutoff * m) / (M_PI * m);
    h[i] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * i / (kTaps - 1)));
  }
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<int16_t> out(static_cast<size_t>(length) * channels);
  for (int c = 0; c < channels; ++c) {
    std::vector<double> noise(length + kTaps);
    for (double& v : noise) v = normal(random);
    for (uint32_t n = 0; n < length; ++n) {
      double sum = 0;
      for (int i = 0; i < kTaps; ++i) sum += h[i] * noise[n + i];
      // About 0.35 of the noise's standard deviation after the filter; clipped at 0.9.
      const double v = std::max(-0.9, std::min(0.9, sum * 0.6));
      out[static_cast<size_t>(n) * channels + c] = static_cast<int16_t>(std::lround(v * 32767));
    }
  }
  return out;
}

void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void PutText(std::vector<uint8_t>* b, const std::string& text) {
  b->insert(b->end(), text.begin(), text.end());
}

std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, uint32_t rate, int channels) {
  std::vector<uint8_t> b;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  PutText(&b, "RIFF");
  Put32(&b, data + 36);
  PutText(&b, "WAVEfmt ");
  Put32(&b, 16);
  Put16(&b, 1);
  Put16(&b, static_cast<uint16_t>(channels));
  Put32(&b, rate);
  Put32(&b, rate * 2 * channels);
  Put16(&b, static_cast<uint16_t>(2 * channels));
  Put16(&b, 16);
  PutText(&b, "data");
  Put32(&b, data);
  for (int16_t s : samples) Put16(&b, static_cast<uint16_t>(s));
  return b;
}

// Runs an encoder on the signal; empty when it fails.
std::vector<uint8_t> Encode(const std::string& encoder, const std::vector<std::string>& options,
                            const std::vector<int16_t>& signal, uint32_t rate, int channels) {
  TempDir dir;
  if (!WriteFileBytes(dir.Path("in.wav"), WavFile(signal, rate, channels))) return {};
  std::vector<std::string> arguments = options;
  arguments.push_back(dir.Path("in.wav"));
  arguments.push_back(dir.Path("out.mpg"));
  if (!RunToFile(encoder, arguments, "/dev/null")) return {};
  return ReadFileBytes(dir.Path("out.mpg"));
}

// lame's options for a stream at `rate` (never resampled) with these further options.
std::vector<std::string> LameOptions(uint32_t rate, std::vector<std::string> more) {
  char khz[16];
  std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
  std::vector<std::string> options = {"--quiet", "--resample", khz};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// One channel of interleaved samples, every `step`-th sample.
std::vector<double> Channel(const std::vector<int16_t>& samples, int channels, int c, int step = 1) {
  std::vector<double> out;
  for (size_t i = static_cast<size_t>(c); i < samples.size(); i += static_cast<size_t>(channels * step))
    out.push_back(samples[i]);
  return out;
}

struct Match {
  int lag = 0;               // output[i] follows -reference[i - lag]
  double correlation = 0;    // normalised, at that lag
};

// The lag within +-maxLag at which `output` best matches the negated reference (or, `same`,
// the reference itself), over at most 16384 samples from the middle of the reference.
Match BestLag(const std::vector<double>& output, const std::vector<double>& reference, int maxLag,
              bool same = false) {
  const int64_t n = static_cast<int64_t>(reference.size());
  const int64_t span = std::min<int64_t>(n, 16384);
  const int64_t from = (n - span) / 2;
  Match best;
  best.correlation = -2;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0, outEnergy = 0, refEnergy = 0;
    // The reference's energy over the whole stretch: a lag at which the two overlap in part
    // counts for that much less.
    for (int64_t j = from; j < from + span; ++j) {
      const int64_t i = j + lag;
      const double r = (same ? 1 : -1) * reference[static_cast<size_t>(j)];
      refEnergy += r * r;
      if (i < 0 || i >= static_cast<int64_t>(output.size())) continue;
      const double o = output[static_cast<size_t>(i)];
      sum += o * r;
      outEnergy += o * o;
    }
    const double c = outEnergy > 0 && refEnergy > 0 ? sum / std::sqrt(outEnergy * refEnergy) : 0;
    if (c > best.correlation) {
      best.correlation = c;
      best.lag = lag;
    }
  }
  return best;
}

std::string Tool(const char* name) { return FindOnPath(name); }

// ---------------------------------------------------------------------------------------------
// Layer III from lame: every kind of stream, lengths from a few samples to a minute.

struct Encoding {
  const char* name;
  uint32_t rate;
  int channels;
  uint32_t length;  // samples of each channel
  std::vector<std::string> lame;
};

const Encoding kEncodings[] = {
    // MPEG-1, constant bit rate, every length.
    {"cbr_44k_stereo_second", 44100, 2, 44100, {"-b", "128", "-m", "s"}},
    {"cbr_44k_stereo_five_samples", 44100, 2, 5, {"-b", "128", "-m", "s"}},
    {"cbr_44k_stereo_one_frame", 44100, 2, 1152, {"-b", "128", "-m", "s"}},
    {"cbr_44k_stereo_frame_and_one", 44100, 2, 1153, {"-b", "128", "-m", "s"}},
    {"cbr_44k_joint_minute", 44100, 2, 60 * 44100, {"-b", "128", "-m", "j"}},
    {"cbr_48k_mono_crc", 48000, 1, 30000, {"-b", "96", "-m", "m", "-p"}},
    {"free_32k_stereo", 32000, 2, 32000, {"--freeformat", "-b", "640", "-m", "s"}},
    // Variable and average bit rate.
    {"vbr_44k_joint", 44100, 2, 50000, {"-V", "2", "-m", "j"}},
    {"vbr_48k_mono_one_sample", 48000, 1, 1, {"-V", "5", "-m", "m"}},
    {"abr_32k_stereo", 32000, 2, 40000, {"--abr", "112", "-m", "s"}},
    // MPEG-2.
    {"cbr_22k_stereo", 22050, 2, 22050, {"-b", "64", "-m", "s"}},
    {"cbr_16k_mono_one_frame", 16000, 1, 576, {"-b", "48", "-m", "m"}},
    {"vbr_24k_joint", 24000, 2, 30000, {"-V", "4", "-m", "j"}},
    // MPEG 2.5.
    {"cbr_11k_stereo_frame_and_one", 11025, 2, 577, {"-b", "32", "-m", "s"}},
    {"cbr_8k_mono", 8000, 1, 8000, {"-b", "24", "-m", "m"}},
    {"abr_12k_joint", 12000, 2, 15000, {"--abr", "40", "-m", "j"}},
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

class GaplessLayer3 : public testing::TestWithParam<Encoding> {};

TEST_P(GaplessLayer3, GivesBackExactlyTheSource) {
  const Encoding& e = GetParam();
  const std::string lame = Tool("lame");
  if (lame.empty()) GTEST_SKIP() << "lame is not installed";
  const std::vector<int16_t> source = MakeSignal(e.channels, e.length, 7);
  const std::vector<uint8_t> stream =
      Encode(lame, LameOptions(e.rate, e.lame), source, e.rate, e.channels);
  ASSERT_FALSE(stream.empty());

  const DecodedWav exact = DecodeWithPipeline(stream, SSND_FLAG_GAPLESS);
  ASSERT_EQ(exact.prepare, 0);
  ExpectPcmWavHeader(exact, static_cast<uint16_t>(e.channels), e.rate, 16);
  const TGAP_OUTCOME g = PIPE_LastOutcome().gapless;
  EXPECT_TRUE(g.infoFrame);
  EXPECT_EQ(g.source, GAP_ENCODER_TAG);
  EXPECT_EQ(g.encoderDelay, kLameDelay);
  EXPECT_TRUE(g.endedAsRecorded);
  const std::vector<int16_t> pcm = exact.Samples16();
  ASSERT_EQ(pcm.size(), source.size()) << "samples of every channel: " << pcm.size() / e.channels;

  // Without the flag the same samples stand behind the info frame and the two delays.
  const DecodedWav plain = DecodeWithPipeline(stream);
  const std::vector<int16_t> all = plain.Samples16();
  const size_t lead = static_cast<size_t>(MPG_KindSamples(PIPE_LastOutcome().kind) + kLameDelay +
                                          kLayer3DecoderDelay) * e.channels;
  ASSERT_GE(all.size(), lead + pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), all.begin() + static_cast<std::ptrdiff_t>(lead)));

  // In step with the source. A few samples say nothing about a lag.
  int lag = 0;
  if (e.length >= 576) {
    for (int c = 0; c < e.channels; ++c) {
      const Match m = BestLag(Channel(pcm, e.channels, c), Channel(source, e.channels, c), 2400);
      EXPECT_EQ(m.lag, 0) << "channel " << c;
      EXPECT_GT(m.correlation, 0.9) << "channel " << c;
      if (m.lag != 0) lag = m.lag;
    }
  }

  // Half and quarter rate: the cuts divided, within one sample of the source's length and lag.
  std::string lowRates;
  for (int shift = 1; shift <= 2; ++shift) {
    SCOPED_TRACE(shift == 1 ? "half rate" : "quarter rate");
    const DecodedWav low = DecodeWithPipeline(stream, SSND_FLAG_GAPLESS | shift);
    ASSERT_EQ(low.prepare, 0);
    const std::vector<int16_t> lowPcm = low.Samples16();
    const double expected = static_cast<double>(e.length) / (1 << shift);
    EXPECT_LE(std::fabs(static_cast<double>(lowPcm.size() / e.channels) - expected), 1.0);
    lowRates += "  1/" + std::to_string(1 << shift) + ": " + std::to_string(lowPcm.size() / e.channels);
    if (e.length >= 576 * 4) {
      for (int c = 0; c < e.channels; ++c) {
        const Match m = BestLag(Channel(lowPcm, e.channels, c),
                                Channel(source, e.channels, c, 1 << shift), 600);
        EXPECT_LE(std::abs(m.lag), 1) << "channel " << c;
        EXPECT_GT(m.correlation, 0.8) << "channel " << c;
        if (c == 0) lowRates += " lag " + std::to_string(m.lag);
      }
    }
  }

  // mpg123, a black box, gives as many samples, in step with these.
  const std::string mpg123 = Tool("mpg123");
  if (mpg123.empty()) return;
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("in.mp3"), stream));
  ASSERT_TRUE(RunToFile(mpg123, {"-q", "-e", "s16", "-w", dir.Path("peer.wav"), dir.Path("in.mp3")},
                        "/dev/null"));
  const std::vector<int16_t> peer = WavSamples16(ReadFileBytes(dir.Path("peer.wav")));
  EXPECT_EQ(pcm.size(), peer.size());
  std::printf("%-30s source %8u  sarvelin %8zu  mpg123 %8zu  lag %d%s\n", e.name, e.length,
              pcm.size() / e.channels, peer.size() / e.channels, lag, lowRates.c_str());
  if (e.length >= 576) {
    const Match m = BestLag(Channel(pcm, e.channels, 0), Channel(peer, e.channels, 0), 2400);
    EXPECT_EQ(m.lag, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lame, GaplessLayer3, testing::ValuesIn(kEncodings),
                         [](const testing::TestParamInfo<Encoding>& p) {
                           return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The iTunSMPB comment of a leading ID3v2 tag, for streams without an info frame.

uint32_t Syncsafe(uint32_t v) {
  return (v & 0x7F) | ((v >> 7) & 0x7F) << 8 | ((v >> 14) & 0x7F) << 16 | ((v >> 21) & 0x7F) << 24;
}

void PutBe32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

enum TextForm { kLatin1, kUtf16, kUtf8 };

// A comment frame's payload: encoding, language, description, text.
std::vector<uint8_t> CommentPayload(TextForm form, const std::string& description,
                                    const std::string& text) {
  std::vector<uint8_t> p;
  p.push_back(form == kLatin1 ? 0 : form == kUtf16 ? 1 : 3);
  PutText(&p, "eng");
  const auto put = [&](const std::string& s) {
    if (form == kUtf16) {
      p.push_back(0xFF);
      p.push_back(0xFE);
      for (char c : s) {
        p.push_back(static_cast<uint8_t>(c));
        p.push_back(0);
      }
    } else {
      PutText(&p, s);
    }
  };
  put(description);
  if (form == kUtf16) {
    p.push_back(0);
    p.push_back(0);
  } else {
    p.push_back(0);
  }
  put(text);
  return p;
}

// One frame of an ID3v2 tag of `version` (2, 3 or 4).
std::vector<uint8_t> Id3Frame(int version, const std::string& id, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f;
  PutText(&f, version == 2 ? id.substr(0, 3) : id);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  if (version == 2) {
    for (int i = 2; i >= 0; --i) f.push_back(static_cast<uint8_t>(n >> (8 * i)));
  } else {
    PutBe32(&f, version == 4 ? Syncsafe(n) : n);
    f.push_back(0);
    f.push_back(0);
  }
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// An ID3v2 tag of these frames and `padding` zero bytes; with `unsync`, version 2.3's whole
// tag is unsynchronised (a zero byte behind every 0xFF).
std::vector<uint8_t> Id3Tag(int version, const std::vector<std::vector<uint8_t>>& frames,
                            uint32_t padding, bool unsync = false) {
  std::vector<uint8_t> body;
  for (const auto& f : frames) body.insert(body.end(), f.begin(), f.end());
  if (unsync) {
    std::vector<uint8_t> u;
    for (size_t i = 0; i < body.size(); ++i) {
      u.push_back(body[i]);
      if (body[i] == 0xFF && (i + 1 == body.size() || body[i + 1] == 0 || body[i + 1] >= 0xE0))
        u.push_back(0);
    }
    body = u;
  }
  body.insert(body.end(), padding, 0);
  std::vector<uint8_t> tag;
  PutText(&tag, "ID3");
  tag.push_back(static_cast<uint8_t>(version));
  tag.push_back(0);
  tag.push_back(unsync ? 0x80 : 0);
  PutBe32(&tag, Syncsafe(static_cast<uint32_t>(body.size())));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

std::string SmpbText(uint32_t delay, uint32_t padding, uint64_t length) {
  char text[128];
  std::snprintf(text, sizeof text, " 00000000 %08X %08X %016llX 00000000 00000000 00000000",
                delay, padding, static_cast<unsigned long long>(length));
  return text;
}

struct SmpbCase {
  const char* name;
  int version;
  TextForm form;
  bool unsync;
  bool bigFrameBefore;  // a frame larger than the input window comes first
  int lengthError;      // added to the length the comment records
};

const SmpbCase kSmpbCases[] = {
    {"v23_latin1", 3, kLatin1, false, false, 0},
    {"v22", 2, kLatin1, false, false, 0},
    {"v24_utf8", 4, kUtf8, false, false, 0},
    {"v23_utf16_behind_a_large_frame", 3, kUtf16, false, true, 0},
    {"v23_unsynchronised_utf16", 3, kUtf16, true, false, 0},
    {"length_off_by_one_keeps_the_padding", 3, kLatin1, false, false, 1},
};

void PrintTo(const SmpbCase& c, std::ostream* os) { *os << c.name; }

class GaplessSmpb : public testing::TestWithParam<SmpbCase> {};

TEST_P(GaplessSmpb, CutsWhatTheCommentRecords) {
  const SmpbCase& c = GetParam();
  const std::string lame = Tool("lame");
  if (lame.empty()) GTEST_SKIP() << "lame is not installed";
  constexpr uint32_t kRate = 44100, kLength = 30000;
  const std::vector<int16_t> source = MakeSignal(2, kLength, 11);
  // Without an info frame (-t): the comment is the only record.
  const std::vector<uint8_t> bare =
      Encode(lame, LameOptions(kRate, {"-b", "128", "-m", "j", "-t"}), source, kRate, 2);
  ASSERT_FALSE(bare.empty());
  const DecodedWav plain = DecodeWithPipeline(bare);
  ASSERT_EQ(plain.prepare, 0);
  const uint32_t total = static_cast<uint32_t>(plain.Samples16().size() / 2);
  const uint32_t padding = total - kLameDelay - kLength;

  std::vector<std::vector<uint8_t>> frames;
  if (c.bigFrameBefore) frames.push_back(Id3Frame(c.version, "PRIV", std::vector<uint8_t>(70000, 0xFF)));
  frames.push_back(Id3Frame(c.version, "TIT2", {0, 'x'}));
  frames.push_back(Id3Frame(c.version, "COMM", CommentPayload(c.form, "", "an ordinary comment")));
  frames.push_back(Id3Frame(c.version, "COMM",
                            CommentPayload(c.form, "iTunSMPB",
                                           SmpbText(kLameDelay, padding, kLength + c.lengthError))));
  std::vector<uint8_t> stream = Id3Tag(c.version, frames, 256, c.unsync);
  stream.insert(stream.end(), bare.begin(), bare.end());

  const DecodedWav exact = DecodeWithPipeline(stream, SSND_FLAG_GAPLESS);
  ASSERT_EQ(exact.prepare, 0);
  const TGAP_OUTCOME g = PIPE_LastOutcome().gapless;
  EXPECT_FALSE(g.infoFrame);
  EXPECT_EQ(g.source, GAP_SMPB_COMMENT);
  EXPECT_EQ(g.encoderDelay, kLameDelay);
  EXPECT_EQ(g.encoderPadding, padding);
  const std::vector<int16_t> pcm = exact.Samples16();
  const std::vector<int16_t> all = plain.Samples16();
  const size_t lead = 2 * static_cast<size_t>(kLameDelay + kLayer3DecoderDelay);
  if (c.lengthError == 0) {
    EXPECT_TRUE(g.endedAsRecorded);
    ASSERT_EQ(pcm.size(), source.size());
    const Match m = BestLag(Channel(pcm, 2, 0), Channel(source, 2, 0), 2400);
    EXPECT_EQ(m.lag, 0);
  } else {
    // The stream does not end where the comment says: everything after the delays is kept.
    EXPECT_FALSE(g.endedAsRecorded);
    ASSERT_EQ(pcm.size(), all.size() - lead);
  }
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), all.begin() + static_cast<std::ptrdiff_t>(lead)));
}

INSTANTIATE_TEST_SUITE_P(Tags, GaplessSmpb, testing::ValuesIn(kSmpbCases),
                         [](const testing::TestParamInfo<SmpbCase>& p) {
                           return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Records that cannot be trusted, and streams that do not end where their record says.

// A lame stream of `length` samples of 44.1 kHz stereo and its plain decoding.
struct LameStream {
  std::vector<int16_t> source;
  std::vector<uint8_t> stream;
  std::vector<int16_t> plain;  // decoded without the flag
};

LameStream MakeLameStream(uint32_t length, std::vector<std::string> options = {"-b", "128"}) {
  LameStream s;
  const std::string lame = Tool("lame");
  if (lame.empty()) return s;
  s.source = MakeSignal(2, length, 5);
  s.stream = Encode(lame, LameOptions(44100, options), s.source, 44100, 2);
  if (!s.stream.empty()) s.plain = DecodeWithPipeline(s.stream).Samples16();
  return s;
}

// Where the frame headers of a Layer III stream of one kind stand, from `from` on.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& b, size_t from = 0) {
  std::vector<size_t> starts;
  TMPG_KIND kind{};
  size_t at = from;
  while (at + 4 <= b.size() && b[at] != 0xFF) ++at;
  if (at + 4 > b.size() || !MPG_HeaderKind(&b[at], &kind)) return starts;
  while (at + 4 <= b.size()) {
    const int32_t n = MPG_FrameBytesOfKind(&b[at], kind);
    if (n <= 0) break;
    starts.push_back(at);
    at += static_cast<size_t>(n);
  }
  return starts;
}

// The samples of every channel the plain decoding has before the exact sound.
constexpr size_t kPlainLead = 2 * (1152 + kLameDelay + kLayer3DecoderDelay);

TEST(GaplessRecords, StreamsThatDoNotEndWhereTheirTagSaysKeepAllTheyHave) {
  // The frame count and the byte count of the frames are the check: a stream that lost frames
  // or ends in a frame cut short keeps everything after the delays; junk between whole frames
  // loses no sound and changes nothing.
  const LameStream s = MakeLameStream(44100);
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  const std::vector<size_t> starts = FrameStarts(s.stream);
  ASSERT_GT(starts.size(), 20u);
  const size_t middle = starts[starts.size() / 2];

  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    bool asRecorded;
  };
  std::vector<Case> cases;
  // Cut in the middle of a frame halfway through.
  cases.push_back({"cut in its middle",
                   std::vector<uint8_t>(s.stream.begin(), s.stream.begin() + middle + 100), false});
  // The last frame short by ten bytes.
  cases.push_back(
      {"last frame cut", std::vector<uint8_t>(s.stream.begin(), s.stream.end() - 10), false});
  {
    std::vector<uint8_t> b = s.stream;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(middle),
            b.begin() + static_cast<std::ptrdiff_t>(starts[starts.size() / 2 + 2]));
    cases.push_back({"two frames missing", b, false});
  }
  {
    std::vector<uint8_t> b = s.stream;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(middle), 300, 0x55);
    cases.push_back({"junk between whole frames", b, true});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedWav plain = DecodeWithPipeline(c.stream);
    const DecodedWav exact = DecodeWithPipeline(c.stream, SSND_FLAG_GAPLESS);
    ASSERT_EQ(exact.prepare, 0);
    const TGAP_OUTCOME g = PIPE_LastOutcome().gapless;
    EXPECT_EQ(g.source, GAP_ENCODER_TAG);
    EXPECT_EQ(g.endedAsRecorded, c.asRecorded);
    // The info frame and the delays are gone, and with a stream that ends as recorded the
    // padding; nothing else.
    const std::vector<int16_t> all = plain.Samples16();
    const std::vector<int16_t> pcm = exact.Samples16();
    const size_t padding = c.asRecorded ? 2 * static_cast<size_t>(g.endCut) : 0;
    ASSERT_EQ(pcm.size() + kPlainLead + padding, all.size());
    if (c.asRecorded) {
      EXPECT_EQ(pcm.size(), s.source.size());
    }
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), all.begin() + kPlainLead));
  }
}

TEST(GaplessRecords, InfoFramesWithoutAUsableRecordAreLeftOutAlone) {
  const LameStream s = MakeLameStream(30000);
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  // lame's info frame of 44.1 kHz stereo: the Info tag 36 bytes in, the encoder's tag 120 bytes
  // behind it.
  ASSERT_EQ(std::memcmp(&s.stream[36], "Info", 4), 0);
  constexpr size_t kEncoderTag = 36 + 120;
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;  // written there
    bool damaged;       // the encoder's tag stands there, but its check fails
  };
  const Case cases[] = {
      {"a VBRI tag in its place", 36, "VBRI", false},
      {"the encoder's tag damaged", kEncoderTag, "\x01\x02\x03\x04", true},
      {"no encoder's tag", kEncoderTag, std::string(36, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = s.stream;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
    const DecodedWav exact = DecodeWithPipeline(b, SSND_FLAG_GAPLESS);
    ASSERT_EQ(exact.prepare, 0);
    const TGAP_OUTCOME g = PIPE_LastOutcome().gapless;
    EXPECT_TRUE(g.infoFrame);
    EXPECT_EQ(g.source, GAP_NO_RECORD);
    EXPECT_EQ(g.tagDamaged, c.damaged);
    const std::vector<int16_t> pcm = exact.Samples16();
    ASSERT_EQ(pcm.size() + 2 * 1152, s.plain.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), s.plain.begin() + 2 * 1152));
  }
}

TEST(GaplessRecords, TheEncodersTagWinsOverAComment) {
  const LameStream s = MakeLameStream(30000);
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  std::vector<uint8_t> b =
      Id3Tag(3, {Id3Frame(3, "COMM", CommentPayload(kLatin1, "iTunSMPB", SmpbText(0, 0, 1)))}, 0);
  b.insert(b.end(), s.stream.begin(), s.stream.end());
  const DecodedWav exact = DecodeWithPipeline(b, SSND_FLAG_GAPLESS);
  EXPECT_EQ(PIPE_LastOutcome().gapless.source, GAP_ENCODER_TAG);
  EXPECT_EQ(exact.Samples16().size(), s.source.size());
}

TEST(GaplessRecords, TagsBeforeAndAfterTheStreamChangeNothing) {
  const LameStream s = MakeLameStream(20000, {"-b", "128", "--tt", "title", "--add-id3v2"});
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  ASSERT_EQ(std::memcmp(s.stream.data(), "ID3", 3), 0);
  ASSERT_EQ(std::memcmp(&s.stream[s.stream.size() - 128], "TAG", 3), 0);
  const DecodedWav exact = DecodeWithPipeline(s.stream, SSND_FLAG_GAPLESS);
  EXPECT_TRUE(PIPE_LastOutcome().gapless.endedAsRecorded);
  EXPECT_EQ(exact.Samples16().size(), s.source.size());
}

TEST(GaplessRecords, DamagedTagsAndInfoFramesAreReadInsideTheirBytes) {
  // Whatever the bytes of the ID3v2 tag and the info frame, the records are read inside them:
  // damaged copies and every cut of those bytes convert to a consistent image (and, in the
  // sanitizer build, without a read out of bounds).
  const LameStream s = MakeLameStream(4000);
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  std::vector<uint8_t> b = Id3Tag(
      3, {Id3Frame(3, "TIT2", {0, 'x'}),
          Id3Frame(3, "COMM", CommentPayload(kUtf16, "iTunSMPB", SmpbText(576, 1000, 4000)))},
      16);
  const std::vector<size_t> starts = FrameStarts(s.stream);
  ASSERT_GE(starts.size(), 2u);
  const size_t region = b.size() + starts[1];  // the tag and the info frame
  b.insert(b.end(), s.stream.begin(), s.stream.end());
  std::mt19937 random(1);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> d = b;
    for (int k = 0; k < 6; ++k) d[random() % region] = static_cast<uint8_t>(random());
    ExpectConsistentImage(DecodeWithPipeline(d, SSND_FLAG_GAPLESS), SSND_FLAG_GAPLESS);
  }
  for (size_t cut = 1; cut <= region; cut += 3) {
    const std::vector<uint8_t> d(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
    ExpectConsistentImage(DecodeWithPipeline(d, SSND_FLAG_GAPLESS), SSND_FLAG_GAPLESS);
  }
}

TEST(GaplessRecords, SmallWindowsAndEveryOutputFormCutTheSameSamples) {
  // The cuts are whole sample frames of the output, whatever its form, and the held-back end
  // works across many small blocks.
  const LameStream s = MakeLameStream(20000);
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  const std::vector<int16_t> reference = DecodeWithPipeline(s.stream, SSND_FLAG_GAPLESS).Samples16();
  ASSERT_EQ(reference.size(), s.source.size());
  EXPECT_EQ(DecodeWithPipeline(s.stream, SSND_FLAG_GAPLESS, SSND_MIN_BUFFER_BYTES).Samples16(),
            reference);
  for (int flags : {SSND_FLAG_LEFT, SSND_FLAG_MEAN}) {
    const std::vector<int16_t> one = DecodeWithPipeline(s.stream, SSND_FLAG_GAPLESS | flags).Samples16();
    EXPECT_EQ(one.size(), s.source.size() / 2) << flags;
  }
  const DecodedWav eight = DecodeWithPipeline(s.stream, SSND_FLAG_GAPLESS | SSND_FLAG_8BIT);
  EXPECT_EQ(eight.DataSize(), s.source.size());
}

// ---------------------------------------------------------------------------------------------
// Layer II from twolame: no record of its own; with a comment, the decoder's delay of Layers I
// and II measured against the source.

TEST(GaplessLayer2, WithoutARecordNothingChanges) {
  const std::string twolame = Tool("twolame");
  if (twolame.empty()) GTEST_SKIP() << "twolame is not installed";
  const std::vector<int16_t> source = MakeSignal(2, 30000, 3);
  const std::vector<uint8_t> stream = Encode(twolame, {"--quiet", "-b", "192"}, source, 48000, 2);
  ASSERT_FALSE(stream.empty());
  const DecodedWav plain = DecodeWithPipeline(stream);
  const DecodedWav exact = DecodeWithPipeline(stream, SSND_FLAG_GAPLESS);
  const TGAP_OUTCOME g = PIPE_LastOutcome().gapless;
  EXPECT_FALSE(g.infoFrame);
  EXPECT_EQ(g.source, GAP_NO_RECORD);
  EXPECT_EQ(exact.image, plain.image);
}

TEST(GaplessLayer2, ACommentGivesTheSourceBackAtLagZero) {
  const std::string twolame = Tool("twolame");
  if (twolame.empty()) GTEST_SKIP() << "twolame is not installed";
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    // twolame adds no frame to flush the filterbanks: a length whose last frame leaves room for
    // their delay, so that the decoder gives all of it.
    constexpr uint32_t kRate = 32000, kLength = 34 * 1152 - 600;
    const std::vector<int16_t> source = MakeSignal(channels, kLength, 9);
    const std::vector<uint8_t> bare =
        Encode(twolame, {"--quiet", "-b", channels == 1 ? "96" : "192"}, source, kRate, channels);
    ASSERT_FALSE(bare.empty());
    const DecodedWav plain = DecodeWithPipeline(bare);
    const std::vector<int16_t> all = plain.Samples16();
    // twolame adds no samples of its own: the source comes back after the delay of the analysis
    // and synthesis filterbanks alone, and what follows it is padding.
    for (int c = 0; c < channels; ++c)
      EXPECT_EQ(BestLag(Channel(all, channels, c), Channel(source, channels, c), 2400).lag,
                static_cast<int>(kPolyphaseDelay));
    const uint32_t total = static_cast<uint32_t>(all.size() / channels);
    std::vector<uint8_t> stream = Id3Tag(
        4, {Id3Frame(4, "COMM", CommentPayload(kUtf8, "iTunSMPB", SmpbText(0, total - kLength, kLength)))},
        0);
    stream.insert(stream.end(), bare.begin(), bare.end());
    const std::vector<int16_t> pcm = DecodeWithPipeline(stream, SSND_FLAG_GAPLESS).Samples16();
    EXPECT_EQ(PIPE_LastOutcome().gapless.decoderDelay, kPolyphaseDelay);
    ASSERT_EQ(pcm.size(), source.size());
    for (int c = 0; c < channels; ++c)
      EXPECT_EQ(BestLag(Channel(pcm, channels, c), Channel(source, channels, c), 2400).lag, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The program: --gapless, its verbose report, and the trims applied to the exact sound.

struct ProgramRun {
  int exitCode = -1;
  std::string err;
  std::vector<int16_t> pcm;
};

ProgramRun RunProgram(const TempDir& dir, const std::vector<std::string>& arguments) {
  std::string command = "'" SARVELIN_EXE "'";
  for (const std::string& a : arguments) command += " '" + a + "'";
  command += " 2> '" + dir.Path("err") + "'";
  ProgramRun r;
  std::remove(dir.Path("out.wav").c_str());
  const int status = std::system(command.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<uint8_t> err = ReadFileBytes(dir.Path("err"));
  r.err.assign(err.begin(), err.end());
  r.pcm = WavSamples16(ReadFileBytes(dir.Path("out.wav")));
  return r;
}

TEST(GaplessProgram, TheOptionItsReportAndTheTrims) {
  const LameStream s = MakeLameStream(44100);
  if (s.stream.empty()) GTEST_SKIP() << "lame is not installed";
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("in.mp3"), s.stream));
  const std::string in = dir.Path("in.mp3"), out = dir.Path("out.wav");
  const uint32_t padding = static_cast<uint32_t>(s.plain.size() / 2) - 1152 - kLameDelay - 44100;

  const ProgramRun exact = RunProgram(dir, {in, out, "--gapless", "-verbose"});
  EXPECT_EQ(exact.exitCode, 0);
  EXPECT_EQ(exact.pcm, DecodeWithPipeline(s.stream, SSND_FLAG_GAPLESS).Samples16());
  EXPECT_NE(exact.err.find("Gapless : the first frame is an info frame (Info tag) without sound: "
                           "not decoded\n"),
            std::string::npos)
      << exact.err;
  EXPECT_NE(exact.err.find("Gapless : encoder delay 576 and padding " + std::to_string(padding) +
                           " samples recorded in the encoder's tag, decoder delay 529\n"
                           "Gapless : 1105 samples cut from the start, " +
                           std::to_string(padding - kLayer3DecoderDelay) + " samples from the end\n"),
            std::string::npos)
      << exact.err;

  // Shortened, in either case, with one dash.
  EXPECT_EQ(RunProgram(dir, {in, out, "-GA"}).pcm, exact.pcm);

  // Without the option, no word of it.
  const ProgramRun plain = RunProgram(dir, {in, out, "-verbose"});
  EXPECT_EQ(plain.pcm, s.plain);
  EXPECT_EQ(plain.err.find("Gapless"), std::string::npos);

  // The trims cut their milliseconds from the exact sound: as many samples as from the plain one.
  const ProgramRun plainTrimmed = RunProgram(dir, {in, out, "-start", "10", "-end", "25.5"});
  const ProgramRun exactTrimmed = RunProgram(dir, {in, out, "-start", "10", "-end", "25.5", "--gapless"});
  const size_t trims = s.plain.size() - plainTrimmed.pcm.size();
  ASSERT_GT(trims, 0u);
  const std::vector<int16_t> trimmed = exactTrimmed.pcm;
  ASSERT_EQ(trimmed.size() + trims, exact.pcm.size());
  // -start's samples come off the front: 10 ms of 44.1 kHz are 441 samples, less one for the
  // rounding of the byte rate.
  const size_t front = 2 * 440;
  EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(), exact.pcm.begin() + front));

  // A cut stream: its padding is kept, and the report says why.
  ASSERT_TRUE(WriteFileBytes(in, std::vector<uint8_t>(s.stream.begin(), s.stream.end() - 10)));
  const ProgramRun cut = RunProgram(dir, {in, out, "--gapless", "-verbose"});
  EXPECT_EQ(cut.exitCode, 0);
  EXPECT_NE(cut.err.find("none from the end: the stream does not end where its record says"),
            std::string::npos)
      << cut.err;
}

TEST(GaplessProgram, AStreamWithoutARecordIsSaidSo) {
  const std::string twolame = Tool("twolame");
  if (twolame.empty()) GTEST_SKIP() << "twolame is not installed";
  const std::vector<int16_t> source = MakeSignal(1, 20000, 4);
  const std::vector<uint8_t> stream = Encode(twolame, {"--quiet", "-b", "96"}, source, 44100, 1);
  ASSERT_FALSE(stream.empty());
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("in.mp2"), stream));
  const ProgramRun r = RunProgram(dir, {dir.Path("in.mp2"), dir.Path("out.wav"), "--gapless", "-ve"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("Gapless : no info frame\n"
                       "Gapless : no encoder delay is recorded, so no other samples were cut\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.pcm, DecodeWithPipeline(stream).Samples16());
}

}  // namespace
