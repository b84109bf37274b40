#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mpg/decoder.h"
#include "mpg/frame_writer.h"
#include "mpg/state.h"

namespace {

// The longest read a damaged Layer I frame can make, from its first byte: header and CRC,
// 64 allocations, 64 scale factors and 12 rows of 64 samples of 16 bits (allocation 15),
// plus the 4 bytes the reader may load ahead.
constexpr size_t kLayer1Reach = (48 + 64 * 4 + 64 * 6 + 12 * 64 * 16) / 8 + kReadAhead;
// 48 + 256 + 384 + 12288 = 12976 bits, or 1622 bytes, plus the look-ahead. A change to kReadAhead
// stops the build here.
static_assert(kLayer1Reach == 1626, "");

// The leading 3 is the header's two-bit layer code for Layer I, not a layer number.
FrameHeader Layer1(int id, int bitrateIndex, int rateIndex, int mode, int modeExtension = 0) {
  return MakeHeader(3, id, bitrateIndex, rateIndex, mode, modeExtension);
}

// Needs a preceding OpenOn whose layout agrees with `shape`. A failed ASSERT leaves just this
// helper, so a calling loop goes on to its next frame; `what` tells the failures apart.
void DecodeAndCheck(const FrameHeader& h, const StreamShape& shape, const Layer1Content& content,
                    int32_t frameLength, const std::string& what) {
  uint64_t bits = 0;
  const std::vector<uint8_t> bytes = BuildLayer1Frame(h, shape, content, 0, &bits);
  // Held with just the reader's look-ahead after it: the sanitizer build proves that no read
  // goes further.
  const Decoded d = DecodeIn(bytes, bytes.size() + kReadAhead);
  // The consumed size follows from the header, not from the bits read. Content may describe more
  // than the frame length holds: at 32 kHz and 448 kbit/s a frame is 672 bytes, yet 64 entries of
  // 15 bits over 12 rows take 1440.
  ASSERT_EQ(MPG_Consumed(d.result), static_cast<uint32_t>(frameLength + 4 * h.padding)) << what;
  ASSERT_EQ(MPG_Produced(d.result), static_cast<uint32_t>(decoder.mpg.frameBytes)) << what;
  ASSERT_EQ(captured.calls, 1) << what;
  ASSERT_EQ(captured.rowCount, 12) << what;
  ASSERT_EQ(captured.rows, decoder.mpg.samples) << what;
  ASSERT_EQ(captured.output, d.out.data()) << what;
  ASSERT_EQ(d.bitsRead, static_cast<int64_t>(bits)) << what;
  ExpectRows(ExpectLayer1Rows(h, shape, content, kUnwritten), 12, what);
}

// `shape` holds the expected layout, as table (0 throughout Layer I), channels and used subbands;
// `shift` and `band` are the arguments to OpenOn that should produce it.
struct Config {
  const char* what;
  FrameHeader h;
  StreamShape shape;
  int32_t shift;
  int32_t band;
};

// Random allocations (15 included), scale factors and codes against the standard's Layer I
// requantisation, for every mode and bound, with and without CRC and padding.
TEST(MpgLayer1, RandomFramesMatchTheFormula) {
  // The band limit rounds up to whole subbands. At 48 kHz a subband is 24000 / 32 = 750 Hz wide,
  // so 3000 Hz keeps 4.
  const Config configs[] = {
      {"stereo 44.1 kHz: subband 31 skipped", Layer1(1, 14, 0, 0), {0, 2, 31}, 0, 24000},
      {"dual channel 48 kHz", Layer1(1, 14, 1, 2), {0, 2, 31}, 0, 24000},
      {"single channel 32 kHz", Layer1(1, 1, 2, 3), {0, 1, 31}, 0, 24000},
      {"low frequencies, joint stereo", Layer1(0, 14, 2, 1), {0, 2, 31}, 0, 24000},
      {"shift 1", Layer1(1, 14, 0, 1), {0, 2, 15}, 1, 24000},
      {"shift 2, single", Layer1(1, 14, 0, 3), {0, 1, 8}, 2, 24000},
      {"band 3000 Hz", Layer1(1, 14, 1, 0), {0, 2, 4}, 0, 3000},
  };
  std::mt19937 rng(11);
  for (const Config& c : configs) {
    const int32_t length = OpenOn(c.h, c.shift, c.band);
    ASSERT_EQ(decoder.mpg.layer1.usedEntries, c.shape.usedSubbands * c.shape.channels) << c.what;
    // All 32 subbands count as entries even when few are used, because their bits still have to be
    // passed over.
    ASSERT_EQ(decoder.mpg.layer1.entryCount, 32 * c.shape.channels) << c.what;
    for (int frame = 0; frame < 24; ++frame) {
      FrameHeader h = c.h;
      // Protection 0 means that a 16-bit CRC follows the header. The CRC value is random, so the
      // comparison also shows that it has no effect on the samples.
      h.protection = static_cast<int>(rng() % 2);
      h.padding = static_cast<int>(rng() % 2);
      h.crc = static_cast<uint16_t>(rng());
      // Modes 0 to 2 all carry two channels and can change between frames without reopening; a
      // single-channel stream keeps mode 3 here.
      if (c.shape.channels == 2) {
        h.mode = static_cast<int>(rng() % 3);
        h.modeExtension = static_cast<int>(rng() % 4);
      }
      DecodeAndCheck(h, c.shape, RandomLayer1(rng, c.shape), length,
                     std::string(c.what) + ", frame " + std::to_string(frame) + ", mode " +
                         std::to_string(h.mode) + "/" + std::to_string(h.modeExtension));
    }
  }
}

TEST(MpgLayer1, AllocationOneReadsTwoBitSamples) {
  const FrameHeader h = Layer1(1, 1, 2, 3);
  OpenOn(h);
  Layer1Content c;
  // Allocation n gives n + 1 bits per sample. With 3 levels the value is (code - 1) * 2/3 * 32768,
  // so codes 0 to 3 give about -21845, 0, 21845 and 43691.
  c.alloc[0][0] = 1;
  c.scf[0][0] = 3;  // 2^(1 - 1) * 32768
  c.codes[0][0][0] = 0;
  c.codes[1][0][0] = 1;
  c.codes[2][0][0] = 2;
  c.codes[3][0][0] = 3;  // all ones: one step above the largest valid code
  const Decoded d = DecodeIn(BuildLayer1Frame(h, {0, 1, 31}, c, 0), 16384);
  ASSERT_NE(d.result, 0u);
  const float m = static_cast<float>(32768.0 * 2.0 / 3.0);
  const float want[4] = {-m, 0.0f, m, 2 * m};
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(decoder.mpg.samples[64 * r], want[r], 1e-3) << r;
}

// Allocation 15, forbidden by the standard, is read as 16-bit samples with the factor
// 2 / 65535, alone and in the joint-stereo region, and never disturbs the entries after it.
TEST(MpgLayer1, AllocationFifteenReadsSixteenBitSamples) {
  struct Case {
    const char* what;
    FrameHeader h;
    StreamShape shape;
  };
  const Case cases[] = {
      {"single channel", Layer1(1, 1, 2, 3), {0, 1, 31}},
      {"stereo", Layer1(1, 14, 0, 0), {0, 2, 31}},
      {"joint stereo, bound 4", Layer1(1, 14, 0, 1, 0), {0, 2, 31}},
  };
  for (const Case& cs : cases) {
    const int32_t length = OpenOn(cs.h);
    Layer1Content c;
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch) {
        // Cycles through 16-bit, absent and 5-bit samples, so a wrong width for allocation 15
        // would misalign the entries that follow it.
        c.alloc[sb][ch] = sb % 3 == 0 ? 15 : (sb % 3 == 1 ? 0 : 4);
        // Three scale factor steps halve the value: channel 0 gets factor 1 and channel 1 gets
        // 1/2.
        c.scf[sb][ch] = 3 + 3 * ch;
        // The largest code is 11 * 5957 = 65527, which still fits 16 bits.
        for (int r = 0; r < 12; ++r)
          c.codes[r][sb][ch] = c.alloc[sb][ch] == 15 ? static_cast<uint32_t>(r * 5957) : 9;
      }
    c.codes[0][0][0] = 0;
    c.codes[1][0][0] = 32767;
    c.codes[2][0][0] = 65535;
    DecodeAndCheck(cs.h, cs.shape, c, length, cs.what);
    const double unit = 32768.0 * 2.0 / 65535.0;
    const int step = cs.shape.channels;
    // The midpoint code is 32767, so the range is lopsided by one step: code 0 lies 32767 steps
    // below zero and code 65535 lies 32768 above.
    EXPECT_NEAR(decoder.mpg.samples[0], -32767 * unit, 1e-2) << cs.what;
    EXPECT_EQ(decoder.mpg.samples[64], 0.0f) << cs.what;
    EXPECT_NEAR(decoder.mpg.samples[128], 32768 * unit, 1e-2) << cs.what;
    // In the joint region (subband 30 here) both channels carry channel 0's sample.
    if (cs.h.mode == 1) {
      // Row 1 of subband 30 has code 5957, about -26810 in channel 0 and half that in channel 1.
      EXPECT_NEAR(decoder.mpg.samples[64 + 30 * step], 2.0f * decoder.mpg.samples[64 + 30 * step + 1],
                  1e-2)
          << cs.what;
    }
  }
}

TEST(MpgLayer1, SubbandThirtyOneIsSkippedAtFullRate) {
  for (int mode : {3, 0}) {
    const FrameHeader h = Layer1(1, mode == 3 ? 1 : 14, 2, mode);
    const StreamShape shape{0, mode == 3 ? 1 : 2, 31};
    const int32_t length = OpenOn(h);
    Layer1Content c;
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch) {
        c.alloc[sb][ch] = 14;
        c.scf[sb][ch] = 0;
        for (int r = 0; r < 12; ++r) c.codes[r][sb][ch] = 0x5555;
      }
    DecodeAndCheck(h, shape, c, length, mode == 3 ? "single" : "stereo");
    const int first = 31 * shape.channels;
    for (int r = 0; r < 12; ++r)
      for (int k = first; k < 32 * shape.channels; ++k)
        EXPECT_EQ(decoder.mpg.samples[64 * r + k], kUnwritten) << "row " << r << " entry " << k;
    // Allocation 14 means 15-bit samples, so each row passes over 15 bits for one channel or 30
    // for two.
    EXPECT_EQ(decoder.mpg.skipBits, 15 * shape.channels);
  }
}

TEST(MpgLayer1, JointStereoBoundTwelveAndPadding) {
  // Mode extension 2: separate fields for subbands 0..11, one per subband from 12 on; both
  // channels have their scale factors. Padding adds a 4-byte slot.
  FrameHeader h = Layer1(1, 14, 0, 1, 2);
  const StreamShape shape{0, 2, 31};
  const int32_t length = OpenOn(h);
  // 12 * 448000 / 44100 is 121.9 slots, cut to 121 whole slots of 4 bytes: 484, not 487.
  ASSERT_EQ(length, 4 * ((448 * 240) / 882));
  std::mt19937 rng(3);
  const Layer1Content c = RandomLayer1(rng, shape);
  uint64_t bits = 0;
  BuildLayer1Frame(h, shape, c, 0, &bits);
  // Counts the layout independently of the builder, whose bit total the other checks rely on. A
  // shared subband with allocation 4 costs 4 bits of allocation, 12 of scale factors and 12 * 5 of
  // samples.
  uint64_t expectBits = 32 + (12 * 2 + 20) * 4;
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < 2; ++ch) expectBits += c.alloc[sb][sb < 12 ? ch : 0] != 0 ? 6 : 0;
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < (sb < 12 ? 2 : 1); ++ch)
      expectBits += c.alloc[sb][ch] != 0 ? 12 * static_cast<uint64_t>(c.alloc[sb][ch] + 1) : 0;
  ASSERT_EQ(bits, expectBits) << "the frame builder's layout";
  for (int padding = 0; padding < 2; ++padding) {
    h.padding = padding;
    DecodeAndCheck(h, shape, c, length, "bound 12");
  }
}

TEST(MpgLayer1, FrameWithoutTwelveBitSyncYieldsNothing) {
  OpenOn(Layer1(1, 14, 0, 0));
  // Filled after OpenOn, so a rejected frame that still wrote samples would show.
  for (float& v : decoder.mpg.samples) v = 3.0f;
  // 0xFFE has eleven sync bits set and the twelfth clear.
  const std::vector<uint8_t> frame = {0xFF, 0xE6, 0xE0, 0x00};  // MPEG 2.5 sync
  const Decoded d = DecodeIn(frame, 16384);
  EXPECT_EQ(d.result, 0u);
  EXPECT_EQ(captured.calls, 0);
  for (uint8_t b : d.out) ASSERT_EQ(b, 0x5A);
  for (float v : decoder.mpg.samples) ASSERT_EQ(v, 3.0f);
}

// A single-channel stream (31 of 32 entries used, an odd count) whose frames claim joint
// stereo or stereo is read with its own layout: no entries are paired, nothing is written at
// or beyond entry 31. A two-channel stream whose frame claims one channel pairs from subband 16.
TEST(MpgLayer1, FrameModeNeverBreaksTheOpenedLayout) {
  // At 32 kHz a subband is 500 Hz wide, so 2300 Hz rounds up to 5, an odd number of used subbands.
  const Config configs[] = {
      {"single channel", Layer1(1, 1, 2, 3), {0, 1, 31}, 0, 24000},
      {"single channel, 5 used", Layer1(1, 1, 2, 3), {0, 1, 5}, 0, 2300},
      {"stereo", Layer1(1, 14, 0, 0), {0, 2, 31}, 0, 24000},
      {"stereo, 5 used", Layer1(1, 14, 2, 0), {0, 2, 5}, 0, 2300},
  };
  std::mt19937 rng(8);
  for (const Config& c : configs) {
    const int32_t length = OpenOn(c.h, c.shift, c.band);
    ASSERT_EQ(decoder.mpg.layer1.usedEntries, c.shape.usedSubbands * c.shape.channels) << c.what;
    for (int mode = 0; mode < 4; ++mode)
      for (int ext = 0; ext < 4; ++ext) {
        FrameHeader h = c.h;
        h.mode = mode;
        h.modeExtension = ext;
        DecodeAndCheck(h, c.shape, RandomLayer1(rng, c.shape), length,
                       std::string(c.what) + ", frame mode " + std::to_string(mode) + "/" +
                           std::to_string(ext));
      }
  }
}

TEST(MpgLayer1, DamagedFramesStayInsideTheirReach) {
  FrameHeader h = Layer1(1, 14, 0, 0);
  h.protection = 0;
  const StreamShape shape{0, 2, 31};
  Layer1Content worst;
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      worst.alloc[sb][ch] = 15;
      for (int r = 0; r < 12; ++r) worst.codes[r][sb][ch] = 0xFFFF;
    }
  // A larger shift uses fewer subbands but must not change the bits read, since unused entries are
  // still skipped.
  for (int32_t shift = 0; shift < 3; ++shift) {
    OpenOn(h, shift);
    uint64_t bits = 0;
    const std::vector<uint8_t> bytes = BuildLayer1Frame(h, shape, worst, 0, &bits);
    const Decoded d = DecodeIn(bytes, kLayer1Reach);
    EXPECT_EQ(d.bitsRead, static_cast<int64_t>(bits));
    EXPECT_EQ((bits + 7) / 8 + kReadAhead, kLayer1Reach) << "the bound is tight";
  }

  std::mt19937 rng(12);
  const Config configs[] = {
      {"stereo", Layer1(1, 14, 0, 0), {0, 2, 31}, 0, 24000},
      {"single", Layer1(1, 1, 2, 3), {0, 1, 31}, 0, 24000},
      {"stereo, shift 2", Layer1(1, 14, 0, 0), {0, 2, 8}, 2, 24000},
  };
  for (const Config& c : configs) {
    const int32_t length = OpenOn(c.h, c.shift, c.band);
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> bytes(kLayer1Reach);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      // All ones after the header selects allocation 15 throughout, the longest case.
      if (i % 3 == 0) std::fill(bytes.begin() + 4, bytes.end(), 0xFF);
      bytes[0] = 0xFF;
      // Completes the 12-bit sync and leaves the low four bits random.
      bytes[1] |= 0xF0;
      const Decoded d = DecodeIn(bytes, kLayer1Reach);
      // The length stays that of the opened stream whatever rate fields the random header holds;
      // just its padding bit adds a slot.
      ASSERT_EQ(MPG_Consumed(d.result),
                static_cast<uint32_t>(length + 4 * ((bytes[2] >> 1) & 1)));
      for (int r = 0; r < 12; ++r)
        for (int k = decoder.mpg.layer1.usedEntries; k < 64; ++k)
          ASSERT_EQ(decoder.mpg.samples[r * 64 + k], kUnwritten) << c.what;
    }
  }
}

}  // namespace
