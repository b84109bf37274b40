/*
 * Checks the two scale factor readers, MPEG-1 and LSF, against bit strings built from a
 * description of the expected layout. WriteSegments turns a list of band runs into random values,
 * puts them into a bit string and records the same values in an expected record. The reader under
 * test then decodes that string into a record prefilled with a marker, so one comparison shows
 * wrong values, missing bands and stray writes alike. The number of bits consumed is checked as
 * well. A last test runs every compress value through the LSF reader and looks only at which bands
 * it touches.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mpg/l3_scalefactors.h"
#include "mpg/l3_state.h"
#include "support/bit_writer.h"

namespace {

// Marks an entry no reader has stored to. It can't collide with real data: the lengths used here
// go up to 5 bits, so a read value is at most 31, and the values copied from slot 0 are at most
// 122.
constexpr int32_t kUnwritten = 0x7F7F7F7F;

// A run of bands read with one length, in stream order: long bands [from, to), or short bands
// [from, to) with windows 0, 1, 2 of each band in turn.
struct Segment {
  bool isShort;
  // slen is the number of bits per value. 0 means the bands take nothing from the stream but are
  // still expected to be stored as 0.
  int from, to, slen;
};

TMPG_SCALEFAC Untouched() {
  TMPG_SCALEFAC s;
  for (int32_t& v : s.l) v = kUnwritten;
  for (auto& w : s.s)
    for (int32_t& v : w) v = kUnwritten;
  return s;
}

// Entries that should stay unwritten are compared too, so a write outside the expected bands makes
// the records unequal.
bool operator==(const TMPG_SCALEFAC& a, const TMPG_SCALEFAC& b) {
  for (int i = 0; i < 23; ++i)
    if (a.l[i] != b.l[i]) return false;
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 13; ++i)
      if (a.s[w][i] != b.s[w][i]) return false;
  return true;
}

// Used only in failure messages; a dash stands for an entry still holding the marker.
std::string Describe(const TMPG_SCALEFAC& s) {
  std::string out = "l:";
  for (int32_t v : s.l) out += " " + (v == kUnwritten ? std::string("-") : std::to_string(v));
  for (int w = 0; w < 3; ++w) {
    out += "\ns" + std::to_string(w) + ":";
    for (int32_t v : s.s[w]) out += " " + (v == kUnwritten ? std::string("-") : std::to_string(v));
  }
  return out;
}

// Writes random values of the segments' lengths (after a 3-bit lead-in, so reads start off a
// byte boundary) and fills `expected` with them; returns the bit string.
std::vector<uint8_t> WriteSegments(const std::vector<Segment>& segments, TMPG_SCALEFAC* expected,
                                   int32_t* bits, std::mt19937& rng) {
  BitWriter w;
  // The value 5 is never checked, but the width of 3 has to agree with StartAfterLeadIn and with
  // the 3 subtracted from the bit count below.
  w.Put(5, 3);
  for (const Segment& seg : segments) {
    for (int band = seg.from; band < seg.to; ++band) {
      for (int win = 0; win < (seg.isShort ? 3 : 1); ++win) {
        // The mask keeps the value inside its length: slen 3 gives 0..7. With slen 0 no bits are
        // written, yet the expected entry becomes 0 instead of keeping the marker.
        const uint32_t v = seg.slen == 0 ? 0 : static_cast<uint32_t>(rng()) & ((1u << seg.slen) - 1u);
        w.Put(v, seg.slen);
        (seg.isShort ? expected->s[win][band] : expected->l[band]) = static_cast<int32_t>(v);
      }
    }
  }
  *bits = static_cast<int32_t>(w.bitCount) - 3;
  return w.WithSlack();
}

// Initialising restarts the position, which lets the tests use one reader for all their cases.
void StartAfterLeadIn(TMPG_L3BITS& reader, const std::vector<uint8_t>& buffer) {
  L3_BitsInit(reader, buffer.data());
  L3_GetBits(reader, 3);
}

TMPG_GRANULE Granule(int compress, int blockType, int mixed) {
  TMPG_GRANULE g{};
  g.scalefac_compress = compress;
  g.window_switching_flag = blockType != 0;
  g.block_type = blockType;
  g.mixed_block_flag = mixed;
  g.preflag = 7;  // neither 0 nor 1: shows whether the LSF reader set it
  return g;
}

// MPEG-1: which bands are read with which length, and which are copied under scfsi.
TEST(L3Scalefactors, Mpeg1Layouts) {
  TMPG_L3BITS reader{};
  // The highest of the four scfsi bits covers long bands 0..5, the next ones 6..10, 11..15 and
  // 16..20. So scfsi 10, binary 1010, copies 0..5 and 11..15 and reads the other two groups.
  // Granule 0 and blocks of type 2 read everything, whatever scfsi says.
  const struct {
    const char* name;
    int compress, blockType, mixed, granule, scfsi;
    std::vector<Segment> read;
    std::vector<std::pair<int, int>> copied;  // long bands [from, to) from slot 0
  } cases[] = {
      {"long granule 0", 12, 0, 0, 0, 15, {{false, 0, 11, 3}, {false, 11, 21, 2}}, {}},
      {"start block granule 0", 4, 1, 0, 0, 0, {{false, 0, 11, 3}, {false, 11, 21, 0}}, {}},
      {"stop block with the mixed flag reads long", 9, 3, 1, 0, 0,
       {{false, 0, 11, 2}, {false, 11, 21, 2}}, {}},
      {"long granule 1 without scfsi", 15, 0, 0, 1, 0,
       {{false, 0, 6, 4}, {false, 6, 11, 4}, {false, 11, 16, 3}, {false, 16, 21, 3}}, {}},
      {"long granule 1, scfsi 1010", 14, 0, 0, 1, 10, {{false, 6, 11, 4}, {false, 16, 21, 2}},
       {{0, 6}, {11, 16}}},
      {"long granule 1, scfsi 0101", 7, 0, 0, 1, 5, {{false, 0, 6, 1}, {false, 11, 16, 3}},
       {{6, 11}, {16, 21}}},
      {"long granule 1, scfsi 15 reads nothing", 15, 0, 0, 1, 15, {}, {{0, 21}}},
      {"short granule 1 ignores scfsi", 15, 2, 0, 1, 15, {{true, 0, 6, 4}, {true, 6, 12, 3}}, {}},
      {"mixed", 7, 2, 1, 0, 0, {{false, 0, 8, 1}, {true, 3, 6, 1}, {true, 6, 12, 3}}, {}},
      {"mixed granule 1 ignores scfsi", 8, 2, 1, 1, 15,
       {{false, 0, 8, 2}, {true, 3, 6, 2}, {true, 6, 12, 1}}, {}},
  };
  std::mt19937 rng(99);
  for (const auto& c : cases) {
    TMPG_SCALEFAC slot0;
    // Each slot 0 entry is distinct and larger than any value read here, so a copy from the wrong
    // band or from the short table shows up.
    for (int i = 0; i < 23; ++i) slot0.l[i] = 100 + i;
    for (int w = 0; w < 3; ++w)
      for (int i = 0; i < 13; ++i) slot0.s[w][i] = 200 + 13 * w + i;
    TMPG_SCALEFAC expected = Untouched();
    int32_t bits = 0;
    const std::vector<uint8_t> buffer = WriteSegments(c.read, &expected, &bits, rng);
    // Copied bands take no bits, so they are filled in after the bit string is built.
    for (const auto& [from, to] : c.copied)
      for (int i = from; i < to; ++i) expected.l[i] = slot0.l[i];
    const TMPG_GRANULE g = Granule(c.compress, c.blockType, c.mixed);
    TMPG_SCALEFAC got = Untouched();
    StartAfterLeadIn(reader, buffer);
    L3_ReadScalefactorsMpeg1(reader, &got, &g, c.scfsi, c.granule, &slot0);
    EXPECT_TRUE(got == expected) << c.name << "\n" << Describe(got) << "\nexpected\n"
                                 << Describe(expected);
    // Catches a reader that stores the right values but would leave the following data misaligned.
    EXPECT_EQ(L3_BitsUsed(reader), 3 + bits) << c.name;
  }
}

// LSF: partition row, column, lengths, preflag and the intensity information.
TEST(L3Scalefactors, LsfLayouts) {
  TMPG_L3BITS reader{};
  // Traces of scalefac_compress: 214 splits into 13 and 6, 13 giving 2 and 3 (base 5), 6 giving 1
  // and 2 (base 4). With intensity the lowest bit is the scale and the rest is decoded: 439 is 219
  // with scale 1, and 219 - 180 = 39 gives 2, 1, 3.
  const struct {
    const char* name;
    int compress, blockType, mixed, intensity;
    std::vector<Segment> read;
    int preflag;
    TMPG_ISINFO isInfo;  // checked when intensity is set
  } cases[] = {
      {"row 0 long: 214 gives slen 2 3 1 2", 214, 0, 0, 0,
       {{false, 0, 6, 2}, {false, 6, 11, 3}, {false, 11, 16, 1}, {false, 16, 21, 2}}, 0, {}},
      {"row 0 with a start block and the mixed flag reads long", 214, 1, 1, 0,
       {{false, 0, 6, 2}, {false, 6, 11, 3}, {false, 11, 16, 1}, {false, 16, 21, 2}}, 0, {}},
      {"row 1 short: 469 gives slen 3 2 1 0", 469, 2, 0, 0,
       {{true, 0, 3, 3}, {true, 3, 6, 2}, {true, 6, 10, 1}, {true, 10, 12, 0}}, 0, {}},
      {"row 2 long: 507 gives slen 2 1", 507, 0, 0, 0, {{false, 0, 11, 2}, {false, 11, 21, 1}},
       1, {}},
      {"row 2 short: 507", 507, 2, 0, 0, {{true, 0, 6, 2}, {true, 6, 12, 1}}, 1, {}},
      {"row 2 mixed: 503 reads 6 long and 3 short bands of 1 bit", 503, 2, 1, 0,
       {{false, 0, 6, 1}, {true, 3, 6, 1}, {true, 6, 12, 0}}, 1, {}},
      {"row 2 with a stop block and the mixed flag reads long", 503, 3, 1, 0,
       {{false, 0, 11, 1}, {false, 11, 21, 0}}, 1, {}},
      {"intensity row 3: 0 reads nothing", 0, 0, 0, 1,
       {{false, 0, 7, 0}, {false, 7, 14, 0}, {false, 14, 21, 0}}, 0, {{7, 7, 7}, {0, 0, 0}, 0}},
      {"intensity row 3 mixed: 2 * 149 + 1 gives slen 4 0 5", 299, 2, 1, 1,
       {{false, 0, 6, 4}, {true, 3, 8, 0}, {true, 8, 12, 5}}, 0, {{6, 5, 4}, {4, 0, 5}, 1}},
      {"intensity row 4 short: 439 gives slen 2 1 3", 439, 2, 0, 1,
       {{true, 0, 4, 2}, {true, 4, 7, 1}, {true, 7, 10, 3}, {true, 10, 12, 0}}, 0,
       {{4, 3, 3}, {2, 1, 3}, 1}},
      {"intensity row 5 mixed: 502 gives slen 2 1", 502, 2, 1, 1,
       {{false, 0, 6, 2}, {true, 3, 9, 1}, {true, 9, 12, 0}}, 0, {{6, 6, 3}, {2, 1, 0}, 0}},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    TMPG_SCALEFAC expected = Untouched();
    int32_t bits = 0;
    const std::vector<uint8_t> buffer = WriteSegments(c.read, &expected, &bits, rng);
    TMPG_GRANULE g = Granule(c.compress, c.blockType, c.mixed);
    // The -1 values must survive when intensity is 0, as the reader may fill this record only for
    // an intensity channel.
    TMPG_ISINFO info = {{-1, -1, -1}, {-1, -1, -1}, -1};
    TMPG_SCALEFAC got = Untouched();
    StartAfterLeadIn(reader, buffer);
    L3_ReadScalefactorsLsf(reader, &got, &g, c.intensity, &info);
    EXPECT_TRUE(got == expected) << c.name << "\n" << Describe(got) << "\nexpected\n"
                                 << Describe(expected);
    EXPECT_EQ(L3_BitsUsed(reader), 3 + bits) << c.name;
    // Granule set preflag to 7, so a 0 here also proves that the reader stored it.
    EXPECT_EQ(g.preflag, c.preflag) << c.name;
    const TMPG_ISINFO& want = c.intensity ? c.isInfo : TMPG_ISINFO{{-1, -1, -1}, {-1, -1, -1}, -1};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(info.bandCount[i], want.bandCount[i]) << c.name << " count " << i;
      EXPECT_EQ(info.slen[i], want.slen[i]) << c.name << " slen " << i;
    }
    EXPECT_EQ(info.intensity_scale, want.intensity_scale) << c.name;
  }
}

// No scalefac_compress, block type or intensity flag makes the LSF reader write a value that is
// never transmitted (long 21, 22; short 12), or short bands 0..2 and long bands past 5 of a mixed
// block.
TEST(L3Scalefactors, LsfNeverWritesOutsideTheTransmittedBands) {
  TMPG_L3BITS reader{};
  // 64 bytes hold 512 bits, well above the 180 a call may use. All ones makes each value 2^slen -
  // 1, at most 31, which never equals the marker.
  const std::vector<uint8_t> ones(64, 0xFF);
  for (int compress = 0; compress < 512; ++compress) {
    for (int column = 0; column < 3; ++column) {
      for (int intensity = 0; intensity < 2; ++intensity) {
        // Column 0 is a long block, 1 a short one, 2 a mixed one.
        TMPG_GRANULE g = Granule(compress, column == 0 ? 0 : 2, column == 2);
        TMPG_ISINFO info{};
        TMPG_SCALEFAC got = Untouched();
        L3_BitsInit(reader, ones.data());
        L3_ReadScalefactorsLsf(reader, &got, &g, intensity, &info);
        const std::string where = std::to_string(compress) + " column " + std::to_string(column) +
                                  " intensity " + std::to_string(intensity);
        EXPECT_EQ(got.l[21], kUnwritten) << where;
        EXPECT_EQ(got.l[22], kUnwritten) << where;
        for (int w = 0; w < 3; ++w) EXPECT_EQ(got.s[w][12], kUnwritten) << where;
        const int longBands = column == 0 ? 21 : column == 2 ? 6 : 0;
        // 12 for a long block means that no short band may be written.
        const int firstShort = column == 1 ? 0 : column == 2 ? 3 : 12;
        // Comparing the two conditions checks both directions: bands below the limit must be
        // stored even when their length is 0, and those above it must keep the marker.
        for (int i = 0; i < 21; ++i) EXPECT_EQ(got.l[i] != kUnwritten, i < longBands) << where;
        for (int w = 0; w < 3; ++w)
          for (int i = 0; i < 12; ++i)
            EXPECT_EQ(got.s[w][i] != kUnwritten, i >= firstShort) << where;
        // A short block has the most values, 12 bands in 3 windows, each at most 5 bits long.
        EXPECT_LE(L3_BitsUsed(reader), 36 * 5) << where;
      }
    }
  }
}

}  // namespace
