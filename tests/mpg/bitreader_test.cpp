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
  EXPECT_EQ(r.position, 16u);
}

TEST(MpgBitReader, SkipWithinAndBeyondAByte) {
  uint8_t bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  TMPG_BITREADER r;
  MPG_BitsStart(r, bytes);
  MPG_GetBits(r, 3);
  MPG_SkipBits(r, 5);
  EXPECT_EQ(MPG_GetBits(r, 8), bytes[1]);
  MPG_SkipBits(r, 16 + 8 * 20 + 3);  // to bit 3 of byte 24
  EXPECT_EQ(MPG_GetBits(r, 5), bytes[24] & 31u);
  EXPECT_EQ(MPG_GetBits(r, 8), bytes[25]);
  MPG_SkipBits(r, 0);
  EXPECT_EQ(MPG_GetLongBits(r, 48),
            (uint64_t{bytes[26]} << 40) | (uint64_t{bytes[27]} << 32) |
                (uint64_t{bytes[28]} << 24) | (uint64_t{bytes[29]} << 16) |
                (uint64_t{bytes[30]} << 8) | bytes[31]);
  EXPECT_EQ(r.position, 8u * 32);
}

// Against a reader that takes one bit at a time, over random mixes of short and long reads
// and skips, at every bit offset within a byte.
TEST(MpgBitReader, MatchesBitByBitReader) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(4096);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  auto bit = [&](uint64_t pos) {
    return (bytes[static_cast<size_t>(pos / 8)] >> (7 - pos % 8)) & 1u;
  };
  for (int trial = 0; trial < 20; ++trial) {
    TMPG_BITREADER r;
    MPG_BitsStart(r, bytes.data());
    uint64_t pos = 0;
    while (pos < 8 * 3000) {
      const uint32_t kind = rng() % 8;
      if (kind < 2) {
        const uint32_t n = static_cast<uint32_t>(kind == 0 ? rng() % 300 : rng() % 33);
        MPG_SkipBits(r, n);
        pos += n;
      } else {
        const bool wide = kind < 4;
        const int n = wide ? 25 + static_cast<int>(rng() % 33) : 1 + static_cast<int>(rng() % 25);
        uint64_t want = 0;
        for (int i = 0; i < n; ++i) want = (want << 1) | bit(pos + static_cast<uint64_t>(i));
        const uint64_t got = wide ? MPG_GetLongBits(r, n) : MPG_GetBits(r, n);
        ASSERT_EQ(got, want) << "at bit " << pos << " n " << n;
        pos += static_cast<uint64_t>(n);
      }
      ASSERT_EQ(r.position, pos);
      ASSERT_EQ(r.start, bytes.data());
    }
  }
}

// A field that ends in the last byte of a heap block is read without touching the bytes
// after it when the block holds the reader's look-ahead after it: 3 bytes for MPG_GetBits,
// 4 for MPG_GetLongBits of 25 bits or more, at every bit offset of the field's first byte.
// The sanitizer build catches any read past the block.
TEST(MpgBitReader, LoadsStayInsideTheLookAhead) {
  for (const bool wide : {false, true})
    for (int n = wide ? 25 : 1; n <= (wide ? 57 : 25); ++n)
      for (int offset = 0; offset < 8; ++offset) {
        const size_t fieldBytes = (static_cast<size_t>(offset + n) + 7) / 8;
        const std::vector<uint8_t> block(fieldBytes + (wide ? 4 : 3), 0xFF);
        TMPG_BITREADER r;
        MPG_BitsStart(r, block.data());
        MPG_SkipBits(r, static_cast<uint32_t>(offset));
        const uint64_t got = wide ? MPG_GetLongBits(r, n) : MPG_GetBits(r, n);
        EXPECT_EQ(got, (uint64_t{1} << n) - 1) << n << " bits at " << offset;
      }
}

}  // namespace
