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

// The longest read a damaged Layer II frame can make, from its first byte: MPEG-1 table 1,
// two channels, CRC, every entry at 48 bits per granule, three scale factors each (35996
// bits), plus the 4 bytes the reader may load ahead.
constexpr size_t kLayer2Reach = 4504;

FrameHeader Layer2(int id, int bitrateIndex, int rateIndex, int mode, int modeExtension = 0) {
  return MakeHeader(2, id, bitrateIndex, rateIndex, mode, modeExtension);
}

// Decodes `content` in a frame with header `h` and checks everything observable against the
// frame builder's prediction.
void DecodeAndCheck(const FrameHeader& h, const StreamShape& shape, const Layer2Content& content,
                    int32_t frameLength, const std::string& what) {
  uint64_t bits = 0;
  const std::vector<uint8_t> bytes = BuildLayer2Frame(h, shape, content, 0, &bits);
  // Held with just the reader's look-ahead after it: the sanitizer build proves that no read
  // goes further.
  const Decoded d = DecodeIn(bytes, bytes.size() + kReadAhead);
  ASSERT_EQ(MPG_Consumed(d.result), static_cast<uint32_t>(frameLength + h.padding)) << what;
  ASSERT_EQ(MPG_Produced(d.result), static_cast<uint32_t>(decoder.mpg.frameBytes)) << what;
  ASSERT_EQ(captured.calls, 1) << what;
  ASSERT_EQ(captured.rowCount, 36) << what;
  ASSERT_EQ(captured.rows, decoder.mpg.samples) << what;
  ASSERT_EQ(captured.output, d.out.data()) << what;
  // Every bit of the frame was read or skipped, no more.
  ASSERT_EQ(d.bitsRead, static_cast<int64_t>(bits)) << what;
  ExpectRows(ExpectLayer2Rows(h, shape, content, kUnwritten), 36, what);
}

struct Config {
  const char* what;
  FrameHeader h;
  StreamShape shape;
  int32_t shift;
  int32_t band;
};

// Frames built from random allocations, selections, scale factors and codes (forbidden values
// included) against the standard's requantisation, for every allocation table, mode and
// joint-stereo bound, with and without CRC and padding.
TEST(MpgLayer2, RandomFramesMatchTheFormula) {
  const Config configs[] = {
      {"stereo, table 1", Layer2(1, 10, 0, 0), {1, 2, 30}, 0, 24000},
      {"dual channel, table 0", Layer2(1, 10, 1, 2), {0, 2, 27}, 0, 24000},
      {"single channel, table 2", Layer2(1, 1, 0, 3), {2, 1, 8}, 0, 24000},
      {"single channel, table 0", Layer2(1, 3, 1, 3), {0, 1, 27}, 0, 24000},
      {"stereo, table 3", Layer2(1, 4, 2, 0), {3, 2, 12}, 0, 24000},
      {"low frequencies, table 4", Layer2(0, 12, 1, 0), {4, 2, 30}, 0, 24000},
      {"shift 1: 30 of 60 entries, the rest skipped", Layer2(1, 10, 0, 0), {1, 2, 15}, 1, 24000},
      {"shift 2, table 4", Layer2(0, 12, 1, 1), {4, 2, 8}, 2, 24000},
      {"single channel, band 3000 Hz: 4 of 8", Layer2(1, 1, 0, 3), {2, 1, 4}, 0, 3000},
  };
  std::mt19937 rng(2024);
  for (const Config& c : configs) {
    const int32_t length = OpenOn(c.h, c.shift, c.band);
    ASSERT_EQ(decoder.mpg.layer2.usedEntries, c.shape.usedSubbands * c.shape.channels) << c.what;
    for (int frame = 0; frame < 24; ++frame) {
      FrameHeader h = c.h;
      h.protection = static_cast<int>(rng() % 2);
      h.padding = static_cast<int>(rng() % 2);
      h.crc = static_cast<uint16_t>(rng());
      if (c.shape.channels == 2) {
        h.mode = static_cast<int>(rng() % 3);  // a two-channel stream may switch among these
        h.modeExtension = static_cast<int>(rng() % 4);
      }
      DecodeAndCheck(h, c.shape, RandomLayer2(rng, c.shape), length,
                     std::string(c.what) + ", frame " + std::to_string(frame) + ", mode " +
                         std::to_string(h.mode) + "/" + std::to_string(h.modeExtension));
    }
  }
}

TEST(MpgLayer2, JointStereoReadsOneFieldPerSubbandFromTheBound) {
  // Mode extension 0: subbands 0..3 have a field per channel, 4.. one for both. Both channels
  // get the same sample values, each with its own scale factors.
  const FrameHeader h = Layer2(1, 10, 0, 1, 0);
  const StreamShape shape{1, 2, 30};
  const int32_t length = OpenOn(h);
  Layer2Content c;
  for (int sb = 0; sb < 30; ++sb) {
    c.alloc[sb][0] = 2;  // 7 levels in subbands 0..2, 5 (grouped) from 3 on
    c.alloc[sb][1] = 3;  // read for subbands 0..3 only
    c.scf[sb][0][0] = 3;
    c.scf[sb][1][0] = 6;
    c.scfsi[sb][0] = c.scfsi[sb][1] = 2;
    for (int g = 0; g < 12; ++g) c.codes[g][sb][0][0] = c.codes[g][sb][0][1] = c.codes[g][sb][0][2] = 2;
  }
  DecodeAndCheck(h, shape, c, length, "joint stereo, bound 4");
  // Code 2 of 5 levels is the digits 2, 0, 0: row 1 holds -2 times each channel's multiplier,
  // and scale factor 3 is twice scale factor 6.
  for (int sb = 4; sb < 30; ++sb) {
    EXPECT_EQ(decoder.mpg.entryClass[2 * sb + 1], decoder.mpg.entryClass[2 * sb]) << sb;
    EXPECT_LT(decoder.mpg.samples[64 + 2 * sb], 0.0f) << sb;
    EXPECT_FLOAT_EQ(decoder.mpg.samples[64 + 2 * sb], 2.0f * decoder.mpg.samples[64 + 2 * sb + 1]) << sb;
  }
}

TEST(MpgLayer2, ClassZeroCarriesNothingAndGivesZeros) {
  const FrameHeader h = Layer2(1, 1, 0, 3);  // table 2: 2 fields of 4 bits, 6 of 3
  OpenOn(h);
  for (float& v : decoder.mpg.samples) v = 7.0f;
  const Layer2Content none;
  uint64_t bits = 0;
  const std::vector<uint8_t> bytes = BuildLayer2Frame(h, {2, 1, 8}, none, 0, &bits);
  EXPECT_EQ(bits, 32u + 2 * 4 + 6 * 3);
  const Decoded d = DecodeIn(bytes, 16384);
  EXPECT_EQ(d.bitsRead, static_cast<int64_t>(bits));
  for (int r = 0; r < 36; ++r)
    for (int k = 0; k < 64; ++k) ASSERT_EQ(decoder.mpg.samples[r * 64 + k], k < 8 ? 0.0f : 7.0f);
}

TEST(MpgLayer2, ScaleFactorSelectionPatterns) {
  const FrameHeader h = Layer2(1, 1, 0, 3);
  const int32_t length = OpenOn(h);
  Layer2Content c;
  const int selections[4] = {1, 3, 0, 2};
  for (int sb = 0; sb < 4; ++sb) {
    c.alloc[sb][0] = 4;  // 15 levels: 4-bit samples
    c.scfsi[sb][0] = selections[sb];
    c.scf[sb][0][0] = 10;
    c.scf[sb][0][1] = 20;
    c.scf[sb][0][2] = 30;
  }
  DecodeAndCheck(h, {2, 1, 8}, c, length, "selections");
  const double factor = 2.0 / 15;
  const int thirds[4][3] = {{10, 10, 20}, {10, 20, 20}, {10, 20, 30}, {10, 10, 10}};
  for (int sb = 0; sb < 4; ++sb)
    for (int t = 0; t < 3; ++t)
      EXPECT_NEAR(decoder.mpg.scaleMul[t][sb], ScaleFactorPcm(thirds[sb][t]) * factor,
                  1e-6 * ScaleFactorPcm(thirds[sb][t]))
          << "selection " << selections[sb] << " third " << t;
}

TEST(MpgLayer2, GroupedCodeFiveIsOneZeroMinusOne) {
  const FrameHeader h = Layer2(1, 1, 0, 3);
  OpenOn(h);
  BitWriter w;
  WriteHeader(w, h);
  w.Put(1, 4);  // subband 0: allocation 1, 3 levels
  w.Put(0, 4);
  for (int sb = 2; sb < 8; ++sb) w.Put(0, 3);
  w.Put(2, 2);  // one scale factor for the frame
  w.Put(3, 6);  // 2^(1 - 1) * 32768
  w.Put(5, 5);  // granule 0: code 5
  DecodeIn(w.Finish(0), 16384);
  const float m = static_cast<float>(32768.0 * 2.0 / 3.0);
  EXPECT_NEAR(decoder.mpg.samples[0], m, 1e-3);
  EXPECT_EQ(decoder.mpg.samples[64], 0.0f);
  EXPECT_NEAR(decoder.mpg.samples[128], -m, 1e-3);
  // Granules 1..11 read code 0 from the zeros: digits 0, 0, 0, that is -1 each.
  EXPECT_NEAR(decoder.mpg.samples[3 * 64], -m, 1e-3);
}

TEST(MpgLayer2, CrcIsSkippedNotChecked) {
  FrameHeader h = Layer2(1, 10, 0, 0);
  const StreamShape shape{1, 2, 30};
  OpenOn(h);
  std::mt19937 rng(5);
  const Layer2Content c = RandomLayer2(rng, shape);
  std::vector<float> first;
  for (int variant = 0; variant < 3; ++variant) {
    h.protection = variant == 0 ? 1 : 0;
    h.crc = variant == 1 ? 0x0000 : 0xFFFF;
    uint64_t bits = 0;
    const Decoded d = DecodeIn(BuildLayer2Frame(h, shape, c, 0, &bits), 16384);
    EXPECT_EQ(d.bitsRead, static_cast<int64_t>(bits));
    std::vector<float> rows(decoder.mpg.samples, decoder.mpg.samples + 36 * 64);
    if (variant == 0) first = rows;
    EXPECT_EQ(rows, first) << variant;
  }
}

TEST(MpgLayer2, PaddingSlotIsConsumed) {
  FrameHeader h = Layer2(1, 10, 0, 0);  // 192 kbit/s at 44.1 kHz: 626 bytes
  const int32_t length = OpenOn(h);
  ASSERT_EQ(length, 626);
  for (int padding = 0; padding < 2; ++padding) {
    h.padding = padding;
    const Decoded d = DecodeIn(BuildLayer2Frame(h, {1, 2, 30}, Layer2Content(), 0), 16384);
    EXPECT_EQ(MPG_Consumed(d.result), 626u + static_cast<uint32_t>(padding));
  }
}

TEST(MpgLayer2, FrameWithoutTwelveBitSyncYieldsNothing) {
  OpenOn(Layer2(1, 10, 0, 0));
  for (float& v : decoder.mpg.samples) v = 3.0f;
  const std::vector<std::vector<uint8_t>> frames = {
      {0xFF, 0xE4, 0xA0, 0x00},  // MPEG 2.5 sync
      {0xFF, 0x7D, 0xA0, 0x00},
      {0x00, 0x00, 0x00, 0x00},
  };
  for (const std::vector<uint8_t>& f : frames) {
    const Decoded d = DecodeIn(f, 16384);
    EXPECT_EQ(d.result, 0u);
    EXPECT_EQ(captured.calls, 0);
    for (uint8_t b : d.out) ASSERT_EQ(b, 0x5A);
    for (float v : decoder.mpg.samples) ASSERT_EQ(v, 3.0f);
  }
}

// A stream opened with one channel has one entry per subband, an odd number for table 0 and
// possibly an odd number of used entries. A later frame that claims joint stereo or stereo
// must not pair entries: pairs would start at odd entries and step over the end markers. It is
// read with the single-channel layout. A two-channel stream whose frame claims a single
// channel pairs from subband 16, at an even entry.
TEST(MpgLayer2, FrameModeNeverBreaksTheOpenedLayout) {
  const Config configs[] = {
      {"single channel, table 0 (27 entries)", Layer2(1, 3, 1, 3), {0, 1, 27}, 0, 24000},
      {"single channel, 9 of 27 used", Layer2(1, 3, 1, 3), {0, 1, 9}, 0, 7000},
      {"single channel, table 2, 4 of 8 used", Layer2(1, 1, 0, 3), {2, 1, 4}, 0, 3000},
      {"stereo, table 1", Layer2(1, 10, 0, 0), {1, 2, 30}, 0, 24000},
      {"stereo, table 0, 9 of 27 used", Layer2(1, 10, 1, 0), {0, 2, 9}, 0, 7000},
  };
  std::mt19937 rng(77);
  for (const Config& c : configs) {
    const int32_t length = OpenOn(c.h, c.shift, c.band);
    for (int mode = 0; mode < 4; ++mode)
      for (int ext = 0; ext < 4; ++ext) {
        FrameHeader h = c.h;
        h.mode = mode;
        h.modeExtension = ext;
        DecodeAndCheck(h, c.shape, RandomLayer2(rng, c.shape), length,
                       std::string(c.what) + ", frame mode " + std::to_string(mode) + "/" +
                           std::to_string(ext));
      }
  }
}

// The longest frame a damaged allocation can describe stays inside kLayer2Reach bytes, and
// any bytes at all after a sync word keep the reads there and the frame grid intact.
TEST(MpgLayer2, DamagedFramesStayInsideTheirReach) {
  const FrameHeader h = Layer2(1, 10, 0, 0);
  const StreamShape shape{1, 2, 30};
  Layer2Content worst;
  for (int sb = 0; sb < 30; ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      worst.alloc[sb][ch] = sb < 11 ? 15 : (sb < 23 ? 7 : 3);  // 65535 levels everywhere
      worst.scfsi[sb][ch] = 0;
      for (int g = 0; g < 12; ++g)
        for (int j = 0; j < 3; ++j) worst.codes[g][sb][ch][j] = 0xFFFF;
    }
  FrameHeader crc = h;
  crc.protection = 0;
  for (int32_t shift = 0; shift < 3; ++shift) {
    OpenOn(h, shift);
    uint64_t bits = 0;
    const std::vector<uint8_t> bytes = BuildLayer2Frame(crc, shape, worst, 0, &bits);
    ASSERT_EQ(bits, 35996u);
    const Decoded d = DecodeIn(bytes, kLayer2Reach);
    EXPECT_EQ(d.bitsRead, static_cast<int64_t>(bits));
    EXPECT_EQ((bits + 7) / 8 + kReadAhead, kLayer2Reach) << "the bound is tight";
  }

  std::mt19937 rng(99);
  const Config configs[] = {
      {"table 1", Layer2(1, 10, 0, 0), {1, 2, 30}, 0, 24000},
      {"table 1, shift 1", Layer2(1, 10, 0, 0), {1, 2, 15}, 1, 24000},
      {"table 0 single", Layer2(1, 3, 1, 3), {0, 1, 27}, 0, 24000},
      {"table 4", Layer2(0, 12, 1, 0), {4, 2, 30}, 0, 24000},
  };
  for (const Config& c : configs) {
    const int32_t length = OpenOn(c.h, c.shift, c.band);
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> bytes(kLayer2Reach);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      if (i % 3 == 0) std::fill(bytes.begin() + 4, bytes.end(), 0xFF);
      bytes[0] = 0xFF;
      bytes[1] |= 0xF0;
      const Decoded d = DecodeIn(bytes, kLayer2Reach);
      ASSERT_EQ(MPG_Consumed(d.result), static_cast<uint32_t>(length + ((bytes[2] >> 1) & 1)));
      for (int r = 0; r < 36; ++r)
        for (int k = decoder.mpg.layer2.usedEntries; k < 64; ++k)
          ASSERT_EQ(decoder.mpg.samples[r * 64 + k], kUnwritten) << c.what;
    }
  }
}

}  // namespace
