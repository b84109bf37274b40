#include "mpg/header.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LengthCase {
  const char* what;
  uint8_t b1, b2, b3;
  int32_t length;
  int32_t sync;
};

TEST(MpgParseHeader, FrameLengths) {
  const LengthCase cases[] = {
      {"MPEG-1 L3 128 kbit/s 44.1 kHz", 0xFB, 0x90, 0x00, 417, 1},
      {"the same, padded: padding is never included", 0xFB, 0x92, 0x00, 417, 1},
      {"MPEG-1 L2 192 kbit/s 48 kHz", 0xFD, 0xA4, 0x00, 576, 1},
      {"MPEG-1 L1 384 kbit/s 48 kHz", 0xFF, 0xC4, 0x00, 384, 1},
      {"MPEG-1 L1 32 kbit/s 44.1 kHz", 0xFF, 0x10, 0x00, 32, 1},
      {"MPEG-2 L3 64 kbit/s 22.05 kHz", 0xF3, 0x80, 0x00, 208, 1},
      {"MPEG 2.5 L3 32 kbit/s 11.025 kHz", 0xE3, 0x40, 0x00, 208, 2},
      {"MPEG 2.5 sync with CRC", 0xE2, 0x40, 0x00, 208, 2},
      {"MPEG-2 L1 256 kbit/s 16 kHz (4 * (61440 / 320))", 0xF7, 0xE8, 0x00, 768, 1},
      {"reserved rate index: negative length returned", 0xF5, 0x1C, 0x00, -23, 1},
      {"reserved rate index, Layer I: 4 * (7680 / -999)", 0xF7, 0x1C, 0x00, -28, 1},
      {"layer 0 is refused", 0xF9, 0x90, 0x00, 0, 1},
      {"bit-rate index 15 is refused", 0xFB, 0xF0, 0x00, 0, 1},
      {"top nibble D is no sync", 0xD2, 0x90, 0x00, 0, 0},
  };
  for (const LengthCase& c : cases) {
    const uint8_t bytes[4] = {0xFF, c.b1, c.b2, c.b3};
    TMPG_HEADER h{};
    h.sync = 7;
    EXPECT_EQ(MPG_ParseHeader(bytes, 4, &h), c.length) << c.what;
    EXPECT_EQ(h.sync, c.sync) << c.what;
  }
  const uint8_t noFF[4] = {0xFE, 0xFB, 0x90, 0x00};
  TMPG_HEADER h{};
  h.sync = 7;
  EXPECT_EQ(MPG_ParseHeader(noFF, 4, &h), 0);
  EXPECT_EQ(h.sync, 0);
}

TEST(MpgParseHeader, StoresEveryField) {
  // FA: id 1, layer 1, protection 0. 97: bit rate 9, rate 1, padding, private.
  // 6D: mode 1, extension 2, copyright, original, emphasis 1.
  const uint8_t bytes[4] = {0xFF, 0xFA, 0x97, 0x6D};
  TMPG_HEADER h{};
  EXPECT_EQ(MPG_ParseHeader(bytes, 4, &h), (128 * 2880) / 960);
  const int32_t expected[13] = {1, 1, 1, 0, 9, 1, 1, 1, 1, 2, 1, 1, 1};
  const int32_t got[13] = {h.sync,      h.id,      h.layer,         h.protection, h.bitrateIndex,
                           h.rateIndex, h.padding, h.privateBit,    h.mode,       h.modeExtension,
                           h.copyright, h.original, h.emphasis};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], expected[i]) << "field " << i;
}

// A free-format stream: frame starts carry the header bytes, everything else is 0, so only
// the intended positions can be candidates.
struct FreeStream {
  std::vector<uint8_t> bytes;
  std::vector<size_t> starts;
};

FreeStream MakeFree(uint8_t b1, size_t length, size_t slot, size_t total,
                    const std::vector<size_t>& padded) {
  FreeStream s;
  s.bytes.assign(total, 0);
  size_t pos = 0;
  for (size_t frame = 0; pos + 4 <= total; ++frame) {
    bool pad = false;
    for (size_t p : padded) pad = pad || p == frame;
    s.bytes[pos] = 0xFF;
    s.bytes[pos + 1] = b1;
    s.bytes[pos + 2] = pad ? 0x02 : 0x00;  // free format, 44.1 kHz, padding bit
    s.starts.push_back(pos);
    pos += length + (pad ? slot : 0);
  }
  return s;
}

int32_t Find(const std::vector<uint8_t>& bytes, size_t window) {
  return MPG_FindFreeFormatLength(bytes.data(), static_cast<uint32_t>(window));
}

TEST(MpgFreeFormat, FindsLengthWithPaddedFrames) {
  const FreeStream s = MakeFree(0xFB, 417, 1, 12000, {3, 7, 8, 20});
  EXPECT_EQ(Find(s.bytes, s.bytes.size()), 417);
  TMPG_HEADER h{};
  EXPECT_EQ(MPG_ParseHeader(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), &h), 417);
}

TEST(MpgFreeFormat, PaddedFirstFrameTakesOffItsSlot) {
  struct Case { uint8_t b1; size_t slot; size_t length; };
  const Case cases[] = {{0xFD, 1, 500}, {0xFF, 4, 384}, {0xFB, 1, 417}};
  for (const Case& c : cases) {
    const FreeStream s = MakeFree(c.b1, c.length, c.slot, 10000, {0, 5});
    EXPECT_EQ(Find(s.bytes, s.bytes.size()), static_cast<int32_t>(c.length)) << int(c.b1);
  }
}

TEST(MpgFreeFormat, AMismatchAmongTheFirstThreeFollowingStartsRejects) {
  // 1500-byte frames: a broken start at 4500 (the third after the first) rejects 1500; the
  // search finds 3000, which meets a broken start at 6000 as its second; the next search would
  // begin beyond 2000, so nothing is found.
  FreeStream s = MakeFree(0xFD, 1500, 1, 10000, {});
  EXPECT_EQ(Find(s.bytes, s.bytes.size()), 1500);
  s.bytes[4500 + 1] = 0xFC;  // protection bit differs: not the same two bytes
  s.bytes[6000 + 1] = 0xFC;
  EXPECT_EQ(Find(s.bytes, s.bytes.size()), 0);
  // Damage further on does not reject the length (nor make a multiple of it the length): the
  // three starts after the first confirm it.
  FreeStream d = MakeFree(0xFD, 1500, 1, 10000, {});
  d.bytes[6000 + 1] = 0xFC;
  EXPECT_EQ(Find(d.bytes, d.bytes.size()), 1500);
  // A false start inside the first frame is rejected, and the search goes on past it.
  FreeStream t = MakeFree(0xFD, 1500, 1, 10000, {});
  t.bytes[700] = 0xFF;
  t.bytes[701] = 0xFD;
  EXPECT_EQ(Find(t.bytes, t.bytes.size()), 1500);
}

TEST(MpgFreeFormat, DistancesBelow24AreNeverTried) {
  // Frames of 20 bytes: the first candidate at or after 24 is 40, and every 40th byte is a
  // frame start, so 40 is confirmed.
  const FreeStream s = MakeFree(0xFD, 20, 1, 4000, {});
  EXPECT_EQ(Find(s.bytes, s.bytes.size()), 40);
  // A frame start at 23 alone (then 46, 69, ... every 23 bytes) is found only from 46 on.
  const FreeStream t = MakeFree(0xFD, 23, 1, 4000, {});
  EXPECT_EQ(Find(t.bytes, t.bytes.size()), 46);
}

TEST(MpgFreeFormat, ShortWindowConfirmsUpToItsLengthLessThree) {
  // 2100-byte frames (starts 0, 2100, 4200, 6300, 8400) with the start at 6300 broken: the
  // third start after the first. A rejected 2100 ends the search, since the next would begin
  // beyond 2000.
  FreeStream s = MakeFree(0xFD, 2100, 1, 12000, {});
  s.bytes[6300] = 0x00;
  EXPECT_EQ(Find(s.bytes, 6302), 2100) << "6300 lies beyond window - 3";
  EXPECT_EQ(Find(s.bytes, 6303), 0) << "6300 is the last start examined";
  EXPECT_EQ(Find(s.bytes, 10000), 0);
  // A break beyond the third start is not looked at.
  FreeStream t = MakeFree(0xFD, 2100, 1, 20000, {});
  t.bytes[8400] = 0x00;
  TMPG_HEADER h{};
  EXPECT_EQ(MPG_ParseHeader(t.bytes.data(), 20000, &h), 2100);
  EXPECT_EQ(Find(t.bytes, 20000), 2100);
}

TEST(MpgFreeFormat, TinyWindowsReadOnlyTheirBytes) {
  // Each window is copied into a heap block of exactly its size, so that a read beyond it is
  // caught by the sanitizer build. 28 bytes is the least that can hold a candidate.
  const FreeStream s = MakeFree(0xFD, 24, 1, 200, {});
  for (size_t window = 0; window <= 60; ++window) {
    std::vector<uint8_t> exact(s.bytes.begin(), s.bytes.begin() + static_cast<long>(window));
    const int32_t got = MPG_FindFreeFormatLength(exact.data(), static_cast<uint32_t>(window));
    EXPECT_EQ(got, window >= 28 ? 24 : 0) << window;
  }
}

TEST(MpgFreeFormat, NoFollowingFrameGivesZero) {
  const FreeStream s = MakeFree(0xFD, 20000, 1, 10000, {});
  EXPECT_EQ(Find(s.bytes, s.bytes.size()), 0);
  TMPG_HEADER h{};
  EXPECT_EQ(MPG_ParseHeader(s.bytes.data(), 10000, &h), 0);
  EXPECT_EQ(h.sync, 1);
  EXPECT_EQ(h.bitrateIndex, 0);
}

// Lengths from the standards' rule (slots = 12 or 144 or 72 times bit rate over frequency),
// worked by hand for each row: bit rate and frequency are the tables' published values.
TEST(MpgFrameLength, VersionSetsTheLayer3SamplesPerFrame) {
  struct Case { const char* what; int32_t layer, id; TMPG_VERSION version; int32_t b, r, length; };
  const Case cases[] = {
      {"MPEG-1 L3 320 kbit/s 48 kHz", 1, 1, MPG_VERSION_1, 14, 1, 960},
      {"MPEG-2 L3 80 kbit/s 22.05 kHz", 1, 0, MPG_VERSION_2, 9, 0, 261},
      {"MPEG 2.5 L3 80 kbit/s 11.025 kHz", 1, 0, MPG_VERSION_25, 9, 0, 522},
      {"MPEG 2.5 L3 8 kbit/s 8 kHz", 1, 0, MPG_VERSION_25, 1, 2, 72},
      {"MPEG-2 L2 160 kbit/s 16 kHz", 2, 0, MPG_VERSION_2, 14, 2, 1440},
      {"MPEG 2.5 sync, L2: no Layer III doubling", 2, 0, MPG_VERSION_25, 14, 2, 1440},
      {"MPEG-1 L1 448 kbit/s 32 kHz", 3, 1, MPG_VERSION_1, 14, 2, 672},
      {"free format has no length of its own", 1, 1, MPG_VERSION_1, 0, 0, 0},
      {"forbidden bit rate", 2, 1, MPG_VERSION_1, 15, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MPG_FrameLength(c.layer, c.id, c.version, c.b, c.r), c.length) << c.what;
  EXPECT_LE(MPG_FrameLength(1, 1, MPG_VERSION_1, 9, 3), 0) << "reserved rate index";
}

TEST(MpgHeaderFields, ModeBitsVersionAndSlot) {
  const uint8_t joint[4] = {0xFF, 0xFB, 0x90, 0x64};   // mode 1, extension 2
  const uint8_t single[4] = {0xFF, 0xF3, 0x90, 0xC0};  // MPEG-2, mode 3
  const uint8_t mpeg25[4] = {0xFF, 0xE3, 0x90, 0x00};
  EXPECT_EQ(MPG_HeaderModeBits(joint), 6);
  EXPECT_EQ(MPG_HeaderModeBits(single), 12);
  EXPECT_EQ(MPG_HeaderVersion(joint), MPG_VERSION_1);
  EXPECT_EQ(MPG_HeaderVersion(single), MPG_VERSION_2);
  EXPECT_EQ(MPG_HeaderVersion(mpeg25), MPG_VERSION_25);
  EXPECT_EQ(MPG_SlotBytes(3), 4);
  EXPECT_EQ(MPG_SlotBytes(2), 1);
  EXPECT_EQ(MPG_SlotBytes(1), 1);
}

// Each header's own frame in the input, and the longest frame of its stream's kind (layer,
// version, sampling frequency: the highest bit rate, padded), from the standards' rule.
TEST(MpgInputFrameBytes, OwnAndLongestFrames) {
  struct Case {
    const char* what;
    uint8_t b0, b1, b2;
    int32_t own, longest;
  };
  const Case cases[] = {
      {"MPEG-1 L3 128 kbit/s 44.1 kHz; 320 kbit/s", 0xFF, 0xFB, 0x90, 417, 1045},
      {"the same, padded", 0xFF, 0xFB, 0x92, 418, 1045},
      {"MPEG-1 L1 32 kbit/s 44.1 kHz, padded: a 4-byte slot", 0xFF, 0xFF, 0x12, 36, 488},
      {"MPEG-1 L2 32 kbit/s 32 kHz; 384 kbit/s, the longest of all", 0xFF, 0xFD, 0x18, 144, 1729},
      {"MPEG-1 L1 32 kbit/s 32 kHz; 448 kbit/s", 0xFF, 0xFF, 0x18, 48, 676},
      {"MPEG-2 L3 8 kbit/s 16 kHz; 160 kbit/s", 0xFF, 0xF3, 0x18, 36, 721},
      {"MPEG 2.5 L3 8 kbit/s 8 kHz; 160 kbit/s", 0xFF, 0xE3, 0x18, 72, 1441},
      {"MPEG 2.5 L3 32 kbit/s 11.025 kHz", 0xFF, 0xE3, 0x40, 208, 1045},
      {"free format counts the given length", 0xFF, 0xFB, 0x00, 500, 1045},
      {"free format, padded", 0xFF, 0xFB, 0x02, 501, 1045},
      {"free format Layer I, padded", 0xFF, 0xFF, 0x02, 504, 488},
      {"free format at the reserved rate", 0xFF, 0xFB, 0x0C, 0, 0},
      {"reserved rate", 0xFF, 0xFB, 0x9C, 0, 0},
      {"forbidden bit rate: no frame, but a kind", 0xFF, 0xFB, 0xF0, 0, 1045},
      {"layer 0", 0xFF, 0xF9, 0x90, 0, 0},
      {"top nibble D is no sync", 0xFF, 0xD3, 0x90, 0, 0},
      {"no sync", 0xFE, 0xFB, 0x90, 0, 0},
  };
  for (const Case& c : cases) {
    const uint8_t bytes[4] = {c.b0, c.b1, c.b2, 0x00};
    EXPECT_EQ(MPG_InputFrameBytes(bytes, 500), c.own) << c.what;
    EXPECT_EQ(MPG_LongestFrameBytes(bytes), c.longest) << c.what;
  }
}

}  // namespace
