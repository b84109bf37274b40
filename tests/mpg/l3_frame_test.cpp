// Layer III set-up figures and frame-level rules: frame lengths, where main data starts, the
// reservoir, the granule slots of LSF frames, the gain offsets and refused frames. Frames are
// built bit by bit; their granules carry either nothing or one spectral value.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mpg/decoder.h"
#include "mpg/frame_writer.h"
#include "mpg/l3_state.h"
#include "support/decoder_fixture.h"
#include "synth/hybrid.h"

namespace {

constexpr int32_t kLayer3 = 1;
constexpr int32_t kMeanFlag = 1, kEightBitFlag = 8;

TMPG_HEADER Header(int32_t id, int32_t bitrateIndex, int32_t rateIndex, int32_t mode,
                   int32_t sync = 1) {
  TMPG_HEADER h{};
  h.sync = sync;
  h.id = id;
  h.layer = kLayer3;
  h.protection = 1;
  h.bitrateIndex = bitrateIndex;
  h.rateIndex = rateIndex;
  h.mode = mode;
  return h;
}

using L3Open = DecoderTest;
using L3Frame = DecoderTest;

TEST_F(L3Open, LimitsAndConfiguration) {
  struct Case {
    const char* what;
    TMPG_HEADER h;
    int32_t shift, flags, band;
    int32_t maxLines, longLimit, shortLimit, subbands, rate, frameBytes, gainOffset;
  };
  const Case cases[] = {
      {"MPEG-1 44.1 kHz", Header(1, 9, 0, 0), 0, 0, 24000, 558, 558, 558, 31, 44100, 4608, 0},
      {"MPEG-1 44.1 kHz half rate", Header(1, 9, 0, 0), 1, 0, 24000, 270, 270, 270, 15, 22050, 2304, 0},
      {"MPEG-1 44.1 kHz quarter rate", Header(1, 9, 0, 0), 2, 0, 24000, 144, 144, 144, 8, 11025, 1152, 0},
      {"MPEG-2 22.05 kHz", Header(0, 9, 0, 0), 0, 0, 24000, 530, 522, 522, 30, 22050, 2304, 0},
      {"MPEG-2 24 kHz", Header(0, 9, 1, 0), 0, 0, 24000, 548, 540, 540, 31, 24000, 2304, 0},
      {"MPEG 2.5 8 kHz", Header(0, 9, 2, 3, 2), 0, 0, 24000, 558, 558, 498, 31, 8000, 1152, 0},
      {"band limit below 1000 Hz", Header(1, 9, 0, 3), 0, 0, 500, 18, 18, 18, 1, 44100, 2304, 0},
      {"two channels mixed to one", Header(1, 9, 0, 0), 0, kMeanFlag, 24000, 558, 558, 558, 31, 44100, 2304, -4},
      {"MPEG-2 8-bit quarter rate", Header(0, 9, 0, 0), 2, kEightBitFlag, 24000, 144, 144, 144, 8, 5512, 288, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(MPG_Open(&dec, &c.h, 417, c.shift, 0, c.flags, c.band), 1);
    EXPECT_EQ(dec.l3.maxLines, c.maxLines);
    EXPECT_EQ(dec.l3.longLimit, c.longLimit);
    EXPECT_EQ(dec.l3.shortLimit, c.shortLimit);
    EXPECT_EQ(dec.l3.l3Subbands, c.subbands);
    EXPECT_EQ(dec.mpg.frameBytes, c.frameBytes);
    EXPECT_EQ(dec.l3.granuleBytes, c.frameBytes / 2);
    EXPECT_EQ(dec.l3.gainOffset, c.gainOffset);
    TSSND_WAVEFMT format;
    MPG_GetFormat(&dec, &format);
    EXPECT_EQ(format.sampleRate, c.rate);
    EXPECT_EQ(format.frameLength, 417);
  }
  // The routines of two of them, by the index rules.
  const TMPG_HEADER stereo = Header(1, 9, 0, 0);
  ASSERT_EQ(MPG_Open(&dec, &stereo, 417, 0, 0, kMeanFlag, 24000), 1);
  EXPECT_EQ(dec.l3.l3OutputRoutine, layer3OutputRoutines[0]);
  EXPECT_EQ(dec.l3.l3HybridRoutine, &HYB_MixChannels);
  const TMPG_HEADER lsf = Header(0, 9, 0, 0);
  ASSERT_EQ(MPG_Open(&dec, &lsf, 417, 2, 0, kEightBitFlag, 24000), 1);
  EXPECT_EQ(dec.l3.l3OutputRoutine, layer3OutputRoutines[11]);
  EXPECT_EQ(dec.l3.l3HybridRoutine, &HYB_BothChannels);
  EXPECT_EQ(dec.l3.silenceByte, 0x80);
}

// One granule and channel of side information, with the fields a test sets.
struct Granule {
  int part2_3_length = 0;
  int big_values = 0;
  int global_gain = 210;
  int table0 = 0;
  int region0_count = 15;
  int region1_count = 7;
};

struct Frame {
  FrameHeader header;
  int mainDataBegin = 0;
  int channels = 1;
  std::vector<Granule> granules;  // granule-major, then channel; MPEG-1 two granules
  std::vector<uint8_t> mainData;  // this frame's own main data, padded with zeros
};

void WriteGranule(BitWriter& w, const Granule& g, bool mpeg1) {
  w.Put(static_cast<uint32_t>(g.part2_3_length), 12);
  w.Put(static_cast<uint32_t>(g.big_values), 9);
  w.Put(static_cast<uint32_t>(g.global_gain), 8);
  w.Put(0, mpeg1 ? 4 : 9);  // scalefac_compress 0: no scale-factor bits
  w.Put(0, 1);              // window_switching_flag
  w.Put(static_cast<uint32_t>(g.table0), 5);
  w.Put(0, 5);
  w.Put(0, 5);
  w.Put(static_cast<uint32_t>(g.region0_count), 4);
  w.Put(static_cast<uint32_t>(g.region1_count), 3);
  if (mpeg1) w.Put(0, 1);  // preflag
  w.Put(0, 1);             // scalefac_scale
  w.Put(0, 1);             // count1table_select
}

// The frame's bytes: header, CRC, side information, then its main data up to `length` bytes.
std::vector<uint8_t> Build(const Frame& f, size_t length) {
  BitWriter w;
  WriteHeader(w, f.header);
  const bool mpeg1 = f.header.id == 1;
  w.Put(static_cast<uint32_t>(f.mainDataBegin), mpeg1 ? 9 : 8);
  w.Put(0, mpeg1 ? (f.channels == 1 ? 5 : 3) : (f.channels == 1 ? 1 : 2));
  if (mpeg1) w.Put(0, 4 * f.channels);  // scfsi
  for (const Granule& g : f.granules) WriteGranule(w, g, mpeg1);
  for (uint8_t b : f.mainData) w.Put(b, 8);
  return w.Finish(length);
}

// A granule whose only value is 1 at line 0: table 1, code "01" for (1, 0), sign 0.
Granule OneValue() {
  Granule g;
  g.part2_3_length = 3;
  g.big_values = 1;
  g.table0 = 1;
  g.region0_count = 0;
  g.region1_count = 0;
  return g;
}

FrameHeader L3Header(int id, int bitrateIndex, int rateIndex, int mode, int syncNibble = 0xF) {
  FrameHeader h = MakeHeader(kLayer3, id, bitrateIndex, rateIndex, mode);
  h.syncNibble = syncNibble;
  return h;
}

TMPG_HEADER Parsed(const FrameHeader& f) {
  TMPG_HEADER h = Header(f.id, f.bitrateIndex, f.rateIndex, f.mode, f.syncNibble == 0xE ? 2 : 1);
  h.protection = f.protection;
  return h;
}

// Room for a frame plus the reads a decoder may make past it.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() + 4096, 0);
  return bytes;
}

TEST_F(L3Frame, LengthsConsumedAndMainDataStart) {
  struct Case {
    const char* what;
    FrameHeader h;
    int channels;
    int padding;
    uint32_t length;     // consumed
    size_t mainStart;    // first byte of main data
  };
  FrameHeader crc = L3Header(1, 9, 0, 0);
  crc.protection = 0;
  const Case cases[] = {
      {"MPEG-1 32 kbit/s at 48 kHz", L3Header(1, 1, 1, 3), 1, 0, 96, 21},
      {"the same with padding", L3Header(1, 1, 1, 3), 1, 1, 97, 21},
      {"MPEG-1 stereo with CRC", crc, 2, 0, 417, 38},
      {"LSF 8 kbit/s at 24 kHz", L3Header(0, 1, 1, 0), 2, 0, 24, 21},
      {"MPEG 2.5 8 kbit/s at 12 kHz", L3Header(0, 1, 1, 3, 0xE), 1, 0, 48, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f;
    f.header = c.h;
    f.header.padding = c.padding;
    f.channels = c.channels;
    f.granules.assign(static_cast<size_t>((c.h.id == 1 ? 2 : 1) * c.channels), Granule());
    std::vector<uint8_t> bytes = Build(f, c.length);
    for (size_t i = c.mainStart; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    const TMPG_HEADER h = Parsed(f.header);
    ASSERT_EQ(MPG_Open(&dec, &h, 1, 0, 0, 0, 24000), 1);
    bytes = Padded(bytes);
    std::vector<uint8_t> out(4608);
    const uint64_t r = MPG_Decode(&dec, bytes.data(), out.data());
    EXPECT_EQ(MPG_Consumed(r), c.length);
    EXPECT_EQ(MPG_Produced(r), static_cast<uint32_t>(dec.mpg.frameBytes));
    ASSERT_EQ(dec.l3.reservoirFill, static_cast<int32_t>(c.length - c.mainStart));
    EXPECT_EQ(dec.l3.l3Reservoir[0], static_cast<uint8_t>(c.mainStart));
    EXPECT_EQ(dec.l3.l3FrameLength, static_cast<int32_t>(c.length) - c.padding);
  }
}

TEST_F(L3Frame, MissingMainDataGivesOneFrameOfSilence) {
  for (int flags : {0, kEightBitFlag}) {
    SCOPED_TRACE(flags);
    const uint8_t silence = flags != 0 ? 0x80 : 0;
    Frame first;
    first.header = L3Header(1, 9, 0, 3);  // 128 kbit/s, 44.1 kHz: 417 bytes
    first.mainDataBegin = 100;            // the reservoir is empty
    first.granules = {OneValue(), OneValue()};
    first.mainData = {0x48};  // "010" twice
    Frame second = first;
    second.mainDataBegin = 0;
    const TMPG_HEADER h = Parsed(first.header);
    ASSERT_EQ(MPG_Open(&dec, &h, 417, 0, 0, flags, 24000), 1);
    const std::vector<uint8_t> a = Padded(Build(first, 417)), b = Padded(Build(second, 417));
    std::vector<uint8_t> out(2 * 2304, 0x55);
    ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, a.data(), out.data())), 417u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + dec.mpg.frameBytes,
                            [&](uint8_t v) { return v == silence; }));
    ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, b.data(), out.data() + dec.mpg.frameBytes)), 417u);
    EXPECT_TRUE(std::any_of(out.begin() + dec.mpg.frameBytes, out.begin() + 2 * dec.mpg.frameBytes,
                            [&](uint8_t v) { return v != silence; }));
  }
}

TEST_F(L3Frame, LsfFramesAlternateSlotsAlsoWhenSilenced) {
  Frame f;
  f.header = L3Header(0, 8, 0, 3);  // 64 kbit/s at 22.05 kHz: 208 bytes
  f.granules = {OneValue()};
  f.mainData = {0x40};
  const TMPG_HEADER h = Parsed(f.header);
  ASSERT_EQ(MPG_Open(&dec, &h, 208, 0, 0, 0, 24000), 1);
  std::vector<uint8_t> out(1152);
  const int32_t slot = dec.l3.lsfSlot;
  Frame missing = f;
  missing.mainDataBegin = 255;
  for (const Frame* frame : {&missing, &f, &f}) {
    const std::vector<uint8_t> bytes = Padded(Build(*frame, 208));
    const int32_t before = dec.l3.lsfSlot;
    ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, bytes.data(), out.data())), 208u);
    EXPECT_EQ(dec.l3.lsfSlot, before ^ 1);
  }
  EXPECT_EQ(dec.l3.lsfSlot, slot ^ 1);
  // A frame without the sync changes nothing.
  std::vector<uint8_t> junk = Padded(std::vector<uint8_t>(208, 0));
  EXPECT_EQ(MPG_Decode(&dec, junk.data(), out.data()), 0u);
  EXPECT_EQ(dec.l3.lsfSlot, slot ^ 1);
}

TEST_F(L3Frame, GlobalGainOffsets) {
  Frame f;
  f.header = L3Header(1, 9, 0, 1);
  f.header.modeExtension = 2;  // mid/side
  f.channels = 2;
  f.granules.assign(4, Granule());
  const std::vector<uint8_t> bytes = Padded(Build(f, 417));
  std::vector<uint8_t> out(4608);
  const TMPG_HEADER h = Parsed(f.header);
  for (int flags : {0, kMeanFlag}) {
    ASSERT_EQ(MPG_Open(&dec, &h, 417, 0, 0, flags, 24000), 1);
    ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, bytes.data(), out.data())), 417u);
    EXPECT_EQ(dec.l3.granuleInfo[0][0].global_gain, flags == 0 ? 208 : 204);
    EXPECT_EQ(dec.l3.granuleInfo[1][1].global_gain, flags == 0 ? 208 : 204);
  }
}

TEST_F(L3Frame, FreeFormatAndRefusedFrames) {
  Frame f;
  f.header = L3Header(1, 0, 0, 3);  // free format
  f.granules = {Granule(), Granule()};
  const TMPG_HEADER h = Parsed(f.header);
  ASSERT_EQ(MPG_Open(&dec, &h, 500, 0, 0, 0, 24000), 1);
  std::vector<uint8_t> out(2304);
  std::vector<uint8_t> bytes = Padded(Build(f, 501));
  EXPECT_EQ(MPG_Consumed(MPG_Decode(&dec, bytes.data(), out.data())), 500u);
  f.header.padding = 1;
  bytes = Padded(Build(f, 501));
  EXPECT_EQ(MPG_Consumed(MPG_Decode(&dec, bytes.data(), out.data())), 501u);

  // A forbidden bit-rate index, a reserved rate, and a frame shorter than its side information
  // are refused, and the free-format length stays.
  for (int bitrate : {15}) {
    Frame bad = f;
    bad.header.bitrateIndex = bitrate;
    bytes = Padded(Build(bad, 501));
    EXPECT_EQ(MPG_Decode(&dec, bytes.data(), out.data()), 0u);
  }
  Frame reserved = f;
  reserved.header.bitrateIndex = 9;
  reserved.header.rateIndex = 3;
  bytes = Padded(Build(reserved, 501));
  EXPECT_EQ(MPG_Decode(&dec, bytes.data(), out.data()), 0u);
  EXPECT_EQ(dec.l3.l3FrameLength, 500);
  ASSERT_EQ(MPG_Open(&dec, &h, 12, 0, 0, 0, 24000), 1);
  f.header.padding = 0;
  bytes = Padded(Build(f, 12));
  EXPECT_EQ(MPG_Decode(&dec, bytes.data(), out.data()), 0u);
}

TEST_F(L3Frame, OneChannelFrameInATwoChannelStreamPlaysOnEveryOutputChannel) {
  // A stream that begins with two channels and goes on with one: the output keeps two channels
  // (or the one chosen), and the one coded channel is what each of them carries, at its own
  // level also in the mix.
  Frame stereo;
  stereo.header = L3Header(1, 9, 0, 0);
  stereo.channels = 2;
  stereo.granules.assign(4, Granule());
  Frame mono;
  mono.header = L3Header(1, 9, 0, 3);
  mono.granules = {OneValue(), OneValue()};
  mono.mainData = {0x48};
  const TMPG_HEADER h = Parsed(stereo.header);
  const std::vector<uint8_t> a = Padded(Build(stereo, 417)), b = Padded(Build(mono, 417));
  std::vector<std::vector<int16_t>> outputs;
  for (int flags : {0, 1, 2, 3}) {  // both channels, the mix, the first, the second channel
    SCOPED_TRACE(flags);
    ASSERT_EQ(MPG_Open(&dec, &h, 417, 0, 0, flags, 24000), 1);
    std::vector<uint8_t> out(4608, 0x55);
    ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, a.data(), out.data())), 417u);
    ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, b.data(), out.data())), 417u);
    std::vector<int16_t> pcm(static_cast<size_t>(dec.mpg.frameBytes) / 2);
    std::memcpy(pcm.data(), out.data(), pcm.size() * 2);
    outputs.push_back(pcm);
  }
  std::vector<int16_t> left, right;
  for (size_t i = 0; i < outputs[0].size(); i += 2) {
    left.push_back(outputs[0][i]);
    right.push_back(outputs[0][i + 1]);
  }
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](int16_t v) { return v != 0; }));
  EXPECT_EQ(right, left);
  for (size_t k = 1; k < outputs.size(); ++k) EXPECT_EQ(outputs[k], left) << k;
}

TEST_F(L3Frame, PartsPointingPastTheReceivedDataReadZeros) {
  // Four parts of the largest length from a reservoir that holds almost nothing: every read
  // stays inside the reservoir (the sanitizer build checks it).
  Frame f;
  f.header = L3Header(1, 1, 2, 0);  // 32 kbit/s at 32 kHz: 144 bytes
  f.channels = 2;
  Granule big;
  big.part2_3_length = 4095;
  big.big_values = 288;
  big.table0 = 24;
  f.granules.assign(4, big);
  const TMPG_HEADER h = Parsed(f.header);
  ASSERT_EQ(MPG_Open(&dec, &h, 144, 0, 0, 0, 24000), 1);
  std::vector<uint8_t> out(4608, 0x55);
  const std::vector<uint8_t> bytes = Padded(Build(f, 144));
  ASSERT_EQ(MPG_Consumed(MPG_Decode(&dec, bytes.data(), out.data())), 144u);
  EXPECT_EQ(dec.l3.reservoirFill, 108);
}

}  // namespace
