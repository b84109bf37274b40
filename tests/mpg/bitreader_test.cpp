#include "mpg/bitreader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(MpgBitReader, ReadsMostSignificantFirst) {
  const uint8_t bytes[8] = {0xFF, 0xFD, 0x00, 0x00};
  TMPG_BITREADER r;
  MPG_BitsStart(r, bytes);
  EXPECT_EQ(MPG_GetBits(r, 12), 0xFFFu);
  EXPECT_EQ(MPG_GetBits(r, 4), 13u);
  // Whole bytes are loaded only until more than 24 bits are held.
  EXPECT_EQ(r.next, bytes + 4);
  EXPECT_EQ(r.count, 16);
}

TEST(MpgBitReader, SkipWithinAndBeyondHeldBits) {
  uint8_t bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  TMPG_BITREADER r;
  MPG_BitsStart(r, bytes);
  MPG_GetBits(r, 3);   // 29 held
  MPG_SkipBits(r, 5);  // within: 24 held, next field starts at bit 8
  EXPECT_EQ(MPG_GetBits(r, 8), bytes[1]);
  // Beyond: 16 held; skipping 16 + 8 * 20 + 3 bits jumps to byte 24, loading only it.
  MPG_SkipBits(r, 16 + 8 * 20 + 3);
  EXPECT_EQ(r.next, bytes + 25);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(MPG_GetBits(r, 5), bytes[24] & 31u);
  EXPECT_EQ(MPG_GetBits(r, 8), bytes[25]);
  MPG_SkipBits(r, 0);
  EXPECT_EQ(MPG_GetBits(r, 8), bytes[26]);
}

// Against a reader that takes one bit at a time, over random mixes of reads and skips; the
// loaded-but-unread bits never exceed 32, so the reader runs at most 4 bytes ahead.
TEST(MpgBitReader, MatchesBitByBitReader) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(4096);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  auto bit = [&](uint64_t pos) { return (bytes[pos / 8] >> (7 - pos % 8)) & 1u; };
  for (int trial = 0; trial < 20; ++trial) {
    TMPG_BITREADER r;
    MPG_BitsStart(r, bytes.data());
    uint64_t pos = 0;
    while (pos < 8 * 3000) {
      if (rng() % 4 == 0) {
        const uint32_t n = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 300 : rng() % 33);
        MPG_SkipBits(r, n);
        pos += n;
      } else {
        const int n = 1 + static_cast<int>(rng() % 25);
        uint32_t want = 0;
        for (int i = 0; i < n; ++i) want = (want << 1) | bit(pos + static_cast<uint64_t>(i));
        ASSERT_EQ(MPG_GetBits(r, n), want) << "at bit " << pos << " n " << n;
        pos += static_cast<uint64_t>(n);
      }
      const int64_t loaded = 8 * (r.next - bytes.data());
      ASSERT_EQ(loaded - static_cast<int64_t>(pos), r.count);
      ASSERT_LE(r.count, 32);
      ASSERT_GE(r.count, 0);
      ASSERT_EQ(static_cast<uint64_t>(r.acc) >> r.count, 0u) << "bits above count";
    }
  }
}

}  // namespace
