// The pipeline's WAV header, its output configurations and its end-of-stream rules, on the
// committed Layer II fixture (1 s of 440 Hz and 660 Hz, 44.1 kHz stereo, 192 kbit/s).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file/vyrfile.h"
#include "support/decode_support.h"
#include "ssnd/pipeline.h"
#include "ssnd/ssnd.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> Concat(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
  const size_t at = head.size();
  head.resize(at + tail.size());
  std::copy(tail.begin(), tail.end(), head.begin() + static_cast<long>(at));
  return head;
}

std::vector<uint8_t> Tone() {
  return ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/tone.mp2");
}

// The channel-choice and sample-width bits of SSND_PrepareMPG's flags.
constexpr int kMean = 0x100, kLeft = 0x200, kRight = 0x300, kEightBit = 0x20;
// The named flags of the public header are these bits.
static_assert(SSND_FLAG_HALF_RATE == 1 && SSND_FLAG_QUARTER_RATE == 2, "shift bits 0-1");
static_assert(SSND_FLAG_8BIT == kEightBit, "width bits 4-5");
static_assert(SSND_FLAG_MEAN == kMean && SSND_FLAG_LEFT == kLeft && SSND_FLAG_RIGHT == kRight,
              "channel bits 8-9");
// The masks and shifts of the public header pick these groups out.
static_assert(SSND_FLAG_RATE_MASK == 0x003 && SSND_FLAG_WIDTH_MASK == 0x030 &&
                  SSND_FLAG_CHANNEL_MASK == 0x300,
              "the groups' bits");
static_assert((SSND_FLAG_QUARTER_RATE & SSND_FLAG_RATE_MASK) >> SSND_FLAG_RATE_SHIFT == 2 &&
                  (SSND_FLAG_8BIT & SSND_FLAG_WIDTH_MASK) >> SSND_FLAG_WIDTH_SHIFT == 2 &&
                  (SSND_FLAG_RIGHT & SSND_FLAG_CHANNEL_MASK) >> SSND_FLAG_CHANNEL_SHIFT == 3,
              "each group's value from its lowest bit");

TEST(PipelineHeader, FieldsFollowTheOutputFormat) {
  struct Case {
    int flags;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  const Case cases[] = {
      {0, 2, 44100, 16},           {3, 2, 44100, 16},  // shift bits 3 mean full rate
      {1, 2, 22050, 16},           {2, 2, 11025, 16},
      {0x21, 2, 22050, 8},         {0x10, 2, 44100, 16},  // bit 2 of the format flags is ignored
      {kMean, 1, 44100, 16},       {kLeft | 2, 1, 11025, 16},
      {kRight | kEightBit, 1, 44100, 8},
  };
  const std::vector<uint8_t> tone = Tone();
  ASSERT_FALSE(tone.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const DecodedWav wav = DecodeWithPipeline(tone, c.flags);
    ASSERT_EQ(wav.prepare, 0);
    ExpectPcmWavHeader(wav, c.channels, c.rate, c.bits);
    // Every frame of the second gives 1152 samples per channel at full rate.
    const uint32_t frameBytes = (1152u >> (c.flags & 3 ? c.flags & 3 : 0)) * c.channels * c.bits / 8;
    const uint32_t shiftBits = c.flags & 3;
    const uint32_t expectFrame = shiftBits == 3 ? 1152u * c.channels * c.bits / 8 : frameBytes;
    EXPECT_EQ(wav.DataSize() % expectFrame, 0u);
    EXPECT_GE(wav.DataSize() / expectFrame, 38u);  // 1 s at 44.1 kHz is 38.3 frames
  }
}

TEST(PipelineOutput, ChannelChoicesAndWidthsAgreeWithFullDecoding) {
  const std::vector<uint8_t> tone = Tone();
  const std::vector<int16_t> both = DecodeWithPipeline(tone).Samples16();
  ASSERT_GT(both.size(), 44100u);
  const size_t frames = both.size() / 2;

  const std::vector<int16_t> left = DecodeWithPipeline(tone, kLeft).Samples16();
  const std::vector<int16_t> right = DecodeWithPipeline(tone, kRight).Samples16();
  const std::vector<int16_t> mean = DecodeWithPipeline(tone, kMean).Samples16();
  ASSERT_EQ(left.size(), frames);
  ASSERT_EQ(right.size(), frames);
  ASSERT_EQ(mean.size(), frames);
  int meanOff = 0;
  for (size_t i = 0; i < frames; ++i) {
    // The single channels run the same transforms as the two-channel output.
    ASSERT_EQ(left[i], both[2 * i]) << i;
    ASSERT_EQ(right[i], both[2 * i + 1]) << i;
    // The mean is formed before synthesis, which is linear; each output truncates once.
    const double expected = (both[2 * i] + both[2 * i + 1]) / 2.0;
    ASSERT_NEAR(mean[i], expected, 1.5) << i;
    meanOff += mean[i] != static_cast<int>(expected);
  }
  EXPECT_LT(meanOff, static_cast<int>(frames));  // the mean is not one channel in disguise

  // 8-bit samples are the 16-bit ones shifted down by 8 with the top bit inverted.
  const DecodedWav eight = DecodeWithPipeline(tone, kEightBit);
  ASSERT_EQ(eight.DataSize(), both.size());
  for (size_t i = 0; i < both.size(); ++i)
    ASSERT_EQ(eight.image[44 + i], static_cast<uint8_t>(((both[i] >> 8) & 0xFF) ^ 0x80)) << i;
}

TEST(PipelineOutput, LowerRatesAreTheFullRateSubsampled) {
  // Lower rates drop the upper subbands and keep every second or fourth phase of the window, so
  // they are the full-rate output without its upper bands, subsampled. The fixture's tones lie
  // in subbands 0 and 1; what the encoder put above (quantisation noise) is all that may differ:
  // measured 1.1 LSB RMS at half and 3.6 LSB at quarter rate against a signal of 11500 LSB RMS.
  // A wrong phase, window or transform size gives errors of the order of the signal itself.
  const std::vector<uint8_t> tone = Tone();
  const std::vector<int16_t> full = DecodeWithPipeline(tone).Samples16();
  for (int shift = 1; shift <= 2; ++shift) {
    SCOPED_TRACE(shift);
    const std::vector<int16_t> low = DecodeWithPipeline(tone, shift).Samples16();
    ASSERT_EQ(low.size(), full.size() >> shift);
    const size_t step = size_t{1} << shift;
    double error = 0, signal = 0;
    for (size_t i = 0; i < low.size() / 2; ++i) {
      for (size_t c = 0; c < 2; ++c) {
        const double a = low[2 * i + c], b = full[2 * (i * step) + c];
        error += (a - b) * (a - b);
        signal += b * b;
      }
    }
    EXPECT_LT(std::sqrt(error / signal), 1e-3);
  }
}

TEST(PipelineInput, RiffPrefixIsSkippedAndOtherPrefixesPassedOver) {
  const std::vector<uint8_t> tone = Tone();
  const DecodedWav bare = DecodeWithPipeline(tone);

  std::vector<uint8_t> wrapped(72, 0);
  std::memcpy(wrapped.data(), "RIFF", 4);
  std::memcpy(wrapped.data() + 8, "WAVE", 4);
  wrapped = Concat(wrapped, tone);
  const DecodedWav unwrapped = DecodeWithPipeline(wrapped);
  ASSERT_EQ(unwrapped.prepare, 0);
  EXPECT_EQ(unwrapped.image, bare.image);
  EXPECT_EQ(PIPE_LastOutcome().leadingBytes, 0u);

  // MPEG data elsewhere than at byte 72 (behind a byte that is no padding), or behind a damaged
  // tag header: the first frame is found behind the bytes, which are reported.
  std::vector<uint8_t> shifted(wrapped);
  shifted.insert(shifted.begin() + 72, 0x55);
  const std::vector<uint8_t> badSize = Concat({'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, tone);
  const std::vector<uint8_t> badVersion = Concat({'I', 'D', '3', 0xFF, 0, 0, 0, 0, 0, 0}, tone);
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t leading;
  } found[] = {{shifted, 1}, {badSize, 10}, {badVersion, 10}};
  for (const auto& c : found) {
    const DecodedWav wav = DecodeWithPipeline(c.bytes);
    ASSERT_EQ(wav.prepare, 0);
    EXPECT_EQ(wav.image, bare.image);
    EXPECT_EQ(PIPE_LastOutcome().leadingBytes, c.leading);
  }

  // No frame at all: preparation fails, and the output stays as it was.
  const std::vector<std::vector<uint8_t>> refused = {{}, {0xFF}, {'R', 'I', 'F', 'F'}};
  for (const auto& bytes : refused) {
    const DecodedWav wav = DecodeWithPipeline(bytes);
    EXPECT_EQ(wav.prepare, -1);
    EXPECT_EQ(wav.polls, 0);
    EXPECT_TRUE(wav.image.empty());
  }
}

// An ID3v2 tag header of `size` body bytes (a synchsafe size: seven bits a byte).
std::vector<uint8_t> Id3Tag(uint32_t size, uint8_t flags, uint8_t fill) {
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, flags,
                              static_cast<uint8_t>((size >> 21) & 0x7F), static_cast<uint8_t>((size >> 14) & 0x7F),
                              static_cast<uint8_t>((size >> 7) & 0x7F), static_cast<uint8_t>(size & 0x7F)};
  tag.resize(10 + size + ((flags & 0x10) != 0 ? 10 : 0), fill);
  return tag;
}

TEST(PipelineInput, LeadingId3TagsArePassedOver) {
  const std::vector<uint8_t> tone = Tone();
  const DecodedWav bare = DecodeWithPipeline(tone);
  ASSERT_EQ(bare.prepare, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int bufferSize;
    int32_t start;
  };
  std::vector<uint8_t> riff(72, 0);
  std::memcpy(riff.data(), "RIFF", 4);
  std::memcpy(riff.data() + 8, "WAVE", 4);
  const Case cases[] = {
      {"empty tag", Concat(Id3Tag(0, 0, 0), tone), 60000, 0},
      // Bytes of the body that look like a frame header or another tag are not looked at.
      {"tag body of sync bytes", Concat(Id3Tag(5000, 0, 0xFF), tone), 60000, 0},
      {"footer", Concat(Id3Tag(300, 0x10, 'I'), tone), 60000, 0},
      {"two tags", Concat(Concat(Id3Tag(100, 0, 0), Id3Tag(200, 0x10, 0)), tone), 60000, 0},
      {"tag larger than the window", Concat(Id3Tag(70000, 0, 0xFF), tone), 20000, 0},
      {"tag after the start offset", Concat(std::vector<uint8_t>(33, 7), Concat(Id3Tag(50, 0, 0), tone)), 60000, 33},
      {"tag before a RIFF prefix", Concat(Id3Tag(64, 0, 0), Concat(riff, tone)), 60000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedWav wav = DecodeWithPipeline(c.bytes, 0, c.bufferSize, c.start);
    ASSERT_EQ(wav.prepare, 0);
    EXPECT_EQ(wav.image, bare.image);
  }
  // A tag that claims more than the file holds leaves nothing to decode.
  std::vector<uint8_t> truncated = Id3Tag(1 << 20, 0, 0);
  truncated.resize(5000);
  EXPECT_EQ(DecodeWithPipeline(Concat(truncated, tone)).prepare, -1);
}

// Zero bytes begin no frame: a run of them before the first frame is padding, at the start,
// around tags and behind a RIFF/WAVE prefix, however long.
TEST(PipelineInput, ZeroPaddingBeforeTheFirstFrameIsPassedOver) {
  const std::vector<uint8_t> tone = Tone();
  const DecodedWav bare = DecodeWithPipeline(tone);
  ASSERT_EQ(bare.prepare, 0);
  std::vector<uint8_t> riff(72, 0);
  std::memcpy(riff.data(), "RIFF", 4);
  std::memcpy(riff.data() + 8, "WAVE", 4);
  const auto zeros = [](size_t n) { return std::vector<uint8_t>(n, 0); };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int bufferSize;
    int32_t start;
  };
  const Case cases[] = {
      {"one zero byte", Concat(zeros(1), tone), 60000, 0},
      {"215 zero bytes", Concat(zeros(215), tone), 60000, 0},
      {"zeros after a tag", Concat(Id3Tag(100, 0, 0x41), Concat(zeros(333), tone)), 60000, 0},
      {"zeros around two tags",
       Concat(zeros(7), Concat(Id3Tag(50, 0, 0), Concat(zeros(9), Concat(Id3Tag(20, 0, 0), tone)))),
       60000, 0},
      {"zeros behind a RIFF prefix", Concat(riff, Concat(zeros(40), tone)), 60000, 0},
      {"zeros longer than the window", Concat(zeros(70001), tone), 20000, 0},
      {"zeros after the start offset", Concat(std::vector<uint8_t>(33, 7), Concat(zeros(5), tone)),
       60000, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedWav wav = DecodeWithPipeline(c.bytes, 0, c.bufferSize, c.start);
    ASSERT_EQ(wav.prepare, 0);
    EXPECT_EQ(wav.image, bare.image);
  }
  // Nothing but padding and tags is still no stream.
  EXPECT_EQ(DecodeWithPipeline(zeros(5000)).prepare, -1);
  EXPECT_EQ(DecodeWithPipeline(zeros(70001), 0, 20000).prepare, -1);
  EXPECT_EQ(DecodeWithPipeline(Concat(zeros(10), Concat(Id3Tag(30, 0, 0), zeros(10)))).prepare, -1);
}

// What a refused stream was, and where it would have begun, for the front end's messages.
TEST(PipelineInput, ARefusalSaysWhatWasFoundAndWhere) {
  const std::vector<uint8_t> tone = Tone();
  const std::vector<uint8_t> junk(3000, 0x55);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    PIPE_Refusal refusal;
    uint32_t at;
  } cases[] = {
      {"empty", {}, PIPE_REFUSED_EMPTY, 0},
      // No frame anywhere: the refusal counts the bytes searched, the whole input.
      {"text", junk, PIPE_REFUSED_NO_FRAME, 3000},
      {"zeros, then text", Concat(std::vector<uint8_t>(215, 0), junk), PIPE_REFUSED_NO_FRAME, 3215},
      {"a tag, then text", Concat(Id3Tag(90, 0, 0), junk), PIPE_REFUSED_NO_FRAME, 3100},
      {"zeros only", std::vector<uint8_t>(999, 0), PIPE_REFUSED_ONLY_PADDING, 999},
      {"a whole stream", tone, PIPE_ACCEPTED, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeWithPipeline(c.bytes);
    const TPIPE_OUTCOME outcome = PIPE_LastOutcome();
    EXPECT_EQ(outcome.refusal, c.refusal);
    EXPECT_EQ(outcome.at, c.at);
    EXPECT_FALSE(outcome.fellShort);
    EXPECT_FALSE(outcome.tooLong);
  }
}

// The conformance sine stream as it is stored: 136 zero bytes, then 79 bytes that are no frame
// (the tail of a frame's main data), then the first frame at byte 215. The zeros are passed over
// as padding, the 79 bytes as bytes before the first frame; decoding begins at byte 215.
TEST(PipelineInput, TheStoredSineStreamIsFoundBehindItsZerosAndDamage) {
  const std::vector<uint8_t> stored =
      ReadFileBytes(std::string(SARVELIN_VECTORS_DIR) + "/l3-sin1k0db.bit");
  if (stored.empty()) GTEST_SKIP() << "no conformance streams in " << SARVELIN_VECTORS_DIR;
  ASSERT_GT(stored.size(), 215u);
  ASSERT_TRUE(std::all_of(stored.begin(), stored.begin() + 136, [](uint8_t b) { return b == 0; }));
  const DecodedWav fromStart = DecodeWithPipeline(stored);
  ASSERT_EQ(fromStart.prepare, 0);
  EXPECT_EQ(PIPE_LastOutcome().leadingBytes, 79u);
  EXPECT_EQ(PIPE_LastOutcome().regionCount, 1u);
  EXPECT_EQ(fromStart.image, DecodeWithPipeline(stored, 0, 60000, 215).image);
  // With zeros in place of those 79 bytes it converts the same, and nothing is reported.
  std::vector<uint8_t> padded(stored);
  std::fill(padded.begin(), padded.begin() + 215, 0);
  EXPECT_EQ(DecodeWithPipeline(padded).image, fromStart.image);
  EXPECT_EQ(PIPE_LastOutcome().regionCount, 0u);
}

TEST(PipelineInput, StartOffsetSkipsLeadingBytes) {
  const std::vector<uint8_t> tone = Tone();
  const std::vector<uint8_t> junk = Concat(std::vector<uint8_t>(1000, 0x55), tone);
  EXPECT_EQ(DecodeWithPipeline(junk, 0, 60000, 1000).image, DecodeWithPipeline(tone).image);
  EXPECT_EQ(PIPE_LastOutcome().leadingBytes, 0u);
  // Without the offset, the same frames are found behind the junk. (The outcome is read before
  // the next decoding: the order in which a call's arguments are evaluated is the compiler's.)
  const DecodedWav behindJunk = DecodeWithPipeline(junk);
  EXPECT_EQ(PIPE_LastOutcome().leadingBytes, 1000u);
  EXPECT_EQ(behindJunk.image, DecodeWithPipeline(tone).image);
}

TEST(PipelineEnd, WholeFramesAndCutLastFrame) {
  const std::vector<uint8_t> tone = Tone();
  const DecodedWav whole = DecodeWithPipeline(tone);
  // Cutting into the last frame: a small file arrives in one refill, so the cut frame is not
  // decoded and the output ends after the last whole frame.
  const std::vector<uint8_t> cut(tone.begin(), tone.end() - 100);
  const DecodedWav shorter = DecodeWithPipeline(cut);
  ASSERT_EQ(shorter.prepare, 0);
  EXPECT_EQ(shorter.DataSize() + 4608, whole.DataSize());
  EXPECT_TRUE(std::equal(shorter.image.begin() + 44, shorter.image.end(), whole.image.begin() + 44));
}

TEST(PipelineEnd, CutLastFrameIsDecodedWhenTheLastRefillBringsLessThanAFrame) {
  // Frames of 1728 bytes through a 6000-byte window, which is topped up whenever fewer than 2500
  // bytes are left: after the first fill at 0, refills happen at file positions 11184 and 16368,
  // each time with 816 bytes at hand. A cut inside the tenth frame (15552 .. 17280): when the
  // cut lies beyond 16368 the refill there brings the file's last bytes and leaves fewer than a
  // frame, and that cut frame is decoded once from what there is; when it lies before, the
  // stream ends after its nine whole frames.
  const std::vector<uint8_t> stream =
      ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/stereo_32k_384.mp2");
  ASSERT_EQ(stream.size(), 12u * 1728);
  const DecodedWav whole = DecodeWithPipeline(stream, 0, 6000);
  ASSERT_EQ(whole.DataSize(), 12u * 4608);
  constexpr uint32_t kFrameBytes = 4608;
  for (size_t cut = 9 * 1728 + 1; cut < 10 * 1728; cut += 29) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
    const DecodedWav wav = DecodeWithPipeline(prefix, 0, 6000);
    ASSERT_EQ(wav.DataSize(), (cut > 16368 ? 10u : 9u) * kFrameBytes);
    EXPECT_TRUE(std::equal(wav.image.begin() + 44, wav.image.begin() + 44 + 9 * kFrameBytes,
                           whole.image.begin() + 44));
  }
}

TEST(PipelineEnd, BlocksAndSmallBuffers) {
  const std::vector<uint8_t> tone = Tone();
  const DecodedWav normal = DecodeWithPipeline(tone);
  // 38 frames of 4608 bytes in blocks of at least 55000 bytes: 12 + 12 + 12 + the rest.
  EXPECT_EQ(normal.polls, 4);
  // Buffer sizes change only the blocking, never the result.
  EXPECT_EQ(DecodeWithPipeline(tone, 0, 9700).image, normal.image);
  EXPECT_EQ(DecodeWithPipeline(tone, 0, 200000).image, normal.image);
  // The smallest buffer gathers one frame a pass; the last pass finds the end of the input.
  const DecodedWav smallest = DecodeWithPipeline(tone, 0, SSND_MIN_BUFFER_BYTES);
  EXPECT_EQ(smallest.image, normal.image);
  EXPECT_EQ(static_cast<uint32_t>(smallest.polls), normal.DataSize() / 4608 + 1);
  // A buffer that leaves a pass no room to gather output is refused before anything is
  // written (it used to "succeed" with a WAV file of no samples).
  for (int size : {SSND_MIN_BUFFER_BYTES - 1, 100, 0, -1, INT32_MIN}) {
    const DecodedWav tiny = DecodeWithPipeline(tone, 0, size);
    SCOPED_TRACE(size);
    EXPECT_EQ(tiny.prepare, -1);
    EXPECT_EQ(tiny.polls, 0);
    EXPECT_TRUE(tiny.image.empty());
  }
  EXPECT_EQ(SSND_PollMPG(), -1);
}

// An output that takes only `room` bytes, as a full disk would.
class FullFile : public VyrFile {
 public:
  explicit FullFile(uint32_t roomBytes) : VyrFile(0), room(roomBytes) {}
  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t Write(const void* buffer, uint32_t count) override {
    const uint32_t fits = position + count <= room ? count : room - position;
    if (content.size() < position + fits) content.resize(position + fits);
    std::memcpy(content.data() + position, buffer, fits);
    position += fits;
    return fits;
  }
  uint32_t Tell() override { return position; }
  uint32_t Seek(int32_t offset, int32_t origin) override {
    int64_t p = origin == 0 ? 0 : origin == 1 ? position : static_cast<int64_t>(content.size());
    p += offset;
    position = static_cast<uint32_t>(p < 0 ? 0 : p > static_cast<int64_t>(content.size()) ? content.size() : p);
    return position;
  }
  const uint8_t* Data() override { return content.data(); }
  std::vector<uint8_t> content;

 private:
  uint32_t room;
  uint32_t position = 0;
};

TEST(PipelineOutput, ShortWriteEndsTheStreamAndTheHeaderCountsWhatLanded) {
  const std::vector<uint8_t> tone = Tone();
  std::vector<uint8_t> copy(tone);
  VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
  FullFile* out = new FullFile(44 + 70000);
  ASSERT_EQ(SSND_PrepareMPG(in, out, 0, 0, 60000), 0);
  int polls = 0;
  while (SSND_PollMPG() == 0) ++polls;
  EXPECT_EQ(polls, 2);  // the second block did not fit: the stream ended there
  EXPECT_TRUE(PIPE_OutputFellShort());
  // The caller learns it from SSND_FreeMPG and from the report.
  EXPECT_EQ(SSND_FreeMPG(), -1);
  TSSND_REPORT report;
  ASSERT_EQ(SSND_ReportMPG(&report), 0);
  EXPECT_EQ(report.prepared, 1u);
  EXPECT_EQ(report.outputFellShort, 1u);
  ASSERT_EQ(out->content.size(), 44u + 70000);
  const uint32_t data = out->content[40] | out->content[41] << 8 | out->content[42] << 16 |
                        static_cast<uint32_t>(out->content[43]) << 24;
  EXPECT_EQ(data, 70000u);
  in->Release();
  out->Release();

  DecodeWithPipeline(tone);
  EXPECT_FALSE(PIPE_OutputFellShort());
  ASSERT_EQ(SSND_ReportMPG(&report), 0);
  EXPECT_EQ(report.outputFellShort, 0u);
}

// An output that cannot take even the header: the preparation fails, and nothing more is
// written to it.
TEST(PipelineOutput, AnOutputThatTakesNoHeaderFailsThePreparation) {
  const std::vector<uint8_t> tone = Tone();
  std::vector<uint8_t> copy(tone);
  VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
  FullFile* out = new FullFile(20);
  EXPECT_EQ(SSND_PrepareMPG(in, out, 0, 0, 60000), -1);
  EXPECT_EQ(PIPE_LastOutcome().refusal, PIPE_REFUSED_OUTPUT);
  EXPECT_EQ(SSND_PollMPG(), -1);
  EXPECT_EQ(SSND_FreeMPG(), 0);
  EXPECT_EQ(out->content.size(), 20u);  // the part of the header it took, and no more
  TSSND_REPORT report;
  ASSERT_EQ(SSND_ReportMPG(&report), 0);
  EXPECT_EQ(report.prepared, 0u);
  in->Release();
  out->Release();
}

// The report belongs to the thread that ended a conversion; a thread that ended none has none.
TEST(PipelineReport, IsTheCallingThreadsOwn) {
  EXPECT_EQ(SSND_ReportMPG(nullptr), -1);
  DecodeWithPipeline(Tone());
  TSSND_REPORT mine;
  ASSERT_EQ(SSND_ReportMPG(&mine), 0);
  EXPECT_EQ(mine.prepared, 1u);
  EXPECT_GT(mine.framesDecoded, 0u);
  int other = 0;
  std::thread([&other] {
    TSSND_REPORT report;
    other = SSND_ReportMPG(&report);
  }).join();
  EXPECT_EQ(other, -1);
}

}  // namespace
