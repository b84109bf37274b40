#include "mpg/frame_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mpg/bitreader.h"
#include "mpg/decoder.h"
#include "mpg/layer12_read.h"
#include "mpg/state.h"

namespace {

TMPG_DECODER InitialDecoder() {
  TMPG_DECODER d;
  MPG_InitDecoder(&d);
  return d;
}

}  // namespace

// Keeps its opened state between calls, so what DecodeIn does depends on the latest OpenOn.
TMPG_DECODER decoder = InitialDecoder();

CapturedOutput captured;

// Takes the place of the output routine and records its arguments without writing PCM. The
// pointers are stored, not the data behind them, so the rows have to be looked at before the next
// frame replaces them.
void CaptureRows(TSYN_STATE*, const float* rows, uint8_t* output, int32_t rowCount) {
  captured.rows = rows;
  captured.output = output;
  captured.rowCount = rowCount;
  ++captured.calls;
}

// Writes 32 bits, plus a 16-bit CRC when the protection bit is 0, so the frame body starts at bit
// 32 or 48. The CRC is whatever the caller put in h; nothing is computed here.
void WriteHeader(BitWriter& w, const FrameHeader& h) {
  w.Put(0xFF, 8);
  w.Put(static_cast<uint32_t>(h.syncNibble), 4);
  w.Put(static_cast<uint32_t>(h.id), 1);
  w.Put(static_cast<uint32_t>(h.layer), 2);
  w.Put(static_cast<uint32_t>(h.protection), 1);
  w.Put(static_cast<uint32_t>(h.bitrateIndex), 4);
  w.Put(static_cast<uint32_t>(h.rateIndex), 2);
  w.Put(static_cast<uint32_t>(h.padding), 1);
  w.Put(1, 1);  // private bit: not interpreted
  w.Put(static_cast<uint32_t>(h.mode), 2);
  w.Put(static_cast<uint32_t>(h.modeExtension), 2);
  w.Put(0b101, 3);  // copyright, original, emphasis 01: not interpreted
  w.Put(1, 1);
  if (h.protection == 0) w.Put(h.crc, 16);
}

// Maps an allocation code to its number of quantiser levels, for consecutive groups of subbands; 0
// levels means nothing is sent. Each list has 2^fieldBits values, so a code of that width cannot
// index past it. The groups add up to 27, 30, 8, 12 and 30 subbands for tables 0 to 4. The table
// number is not range-checked.
const std::vector<LevelGroup>& LevelTable(int table) {
  static const std::vector<int> kA = {0,   3,    5,    7,    9,    15,    31,    63,
                                      127, 255,  511,  1023, 2047, 4095, 8191, 65535};
  static const std::vector<int> kLow = {0,    3,    7,    15,   31,   63,    127,   255,
                                        511,  1023, 2047, 4095, 8191, 16383, 32767, 65535};
  static const std::vector<int> k3 = {0, 3, 5, 7, 9, 15, 31, 65535};
  static const std::vector<int> k2 = {0, 3, 5, 65535};
  static const std::vector<int> kC4 = {0,   3,   5,    9,    15,   31,   63,    127,
                                       255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
  static const std::vector<int> kC3 = {0, 3, 5, 9, 15, 31, 63, 127};
  static const std::vector<int> kLsf4 = {0,   3,   5,    7,    9,    15,   31,   63,
                                         127, 255, 511, 1023, 2047, 4095, 8191, 16383};
  static const std::vector<int> kLsf2 = {0, 3, 5, 9};
  static const std::vector<std::vector<LevelGroup>> kTables = {
      {{3, 4, kLow}, {8, 4, kA}, {12, 3, k3}, {4, 2, k2}},
      {{3, 4, kLow}, {8, 4, kA}, {12, 3, k3}, {7, 2, k2}},
      {{2, 4, kC4}, {6, 3, kC3}},
      {{2, 4, kC4}, {10, 3, kC3}},
      {{4, 4, kLsf4}, {7, 3, kC3}, {19, 2, kLsf2}},
  };
  return kTables[static_cast<size_t>(table)];
}

namespace {

struct SubbandField {
  int fieldBits;
  const std::vector<int>* levels;
};

// Flattens the groups to one element per subband. The level pointers stay valid because LevelTable
// returns static storage.
std::vector<SubbandField> Fields(int table) {
  std::vector<SubbandField> out;
  for (const LevelGroup& g : LevelTable(table))
    for (int i = 0; i < g.subbands; ++i) out.push_back({g.fieldBits, &g.levels});
  return out;
}

// With 3, 5 or 9 levels, three samples share one code: 27, 125 or 729 combinations need 5, 7 or 10
// bits. GroupBits returns 10 for any other count, so ask Grouped first.
bool Grouped(int levels) { return levels == 3 || levels == 5 || levels == 9; }
int GroupBits(int levels) { return levels == 3 ? 5 : (levels == 5 ? 7 : 10); }
int CodeBits(int levels) {
  int bits = 0;
  while ((1 << bits) < levels + 1) ++bits;
  return bits;
}

// Splits a grouped code into three samples, the first in the lowest digit: 14 with 3 levels gives
// 2, 1, 1. Codes above the last valid combination also yield digits in range, since the third is
// reduced too: 31 gives 1, 1, 0.
std::vector<int> Digits(uint32_t code, int levels) {
  std::vector<int> d(3);
  for (int i = 0; i < 3; ++i) {
    d[static_cast<size_t>(i)] = static_cast<int>(code % static_cast<uint32_t>(levels));
    code /= static_cast<uint32_t>(levels);
  }
  return d;
}

// Thirds of the frame for a scale-factor selection: which of the transmitted indices serves
// each third.
const int kScfsiThirds[4][3] = {{0, 1, 2}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}};
// How many indices are transmitted; it must cover the largest entry in the matching row of
// kScfsiThirds.
const int kScfsiCount[4] = {3, 2, 1, 2};

}  // namespace

// Three index steps halve the factor: index 0 gives 65536, index 3 gives 32768 and index 63 gives
// 0.03125.
double ScaleFactorPcm(int index) { return std::pow(2.0, 1.0 - index / 3.0) * 32768.0; }

// The first subband whose codes both channels share. It may exceed the subbands a table has, which
// is harmless as callers just compare against it.
int BoundSubbands(const StreamShape& shape, int mode, int modeExtension) {
  if (shape.channels == 1) return 32;  // a single-channel stream never pairs
  // Joint stereo: 4, 8, 12 or 16 subbands in both layers. A frame of a two-channel stream
  // that claims a single channel is read as if its bound were 16 subbands.
  if (mode == 1) return 4 * (modeExtension + 1);
  if (mode == 3) return 16;
  return 32;
}

// The order of the sections is what the reader relies on: allocations, scale-factor selections,
// scale factors, then 12 groups of three samples. From the bound up, allocation and sample codes
// are written once for both channels, while selections and scale factors stay separate for each.
std::vector<uint8_t> BuildLayer2Frame(const FrameHeader& h, const StreamShape& shape,
                                      const Layer2Content& c, size_t length, uint64_t* bits) {
  const std::vector<SubbandField> fields = Fields(shape.table);
  const int sblimit = static_cast<int>(fields.size());
  const int nch = shape.channels;
  const int bound = BoundSubbands(shape, h.mode, h.modeExtension);
  // Above the bound, channel 0's allocation decides for both channels. Using channel 1's own value
  // would add or drop fields and shift the rest of the frame.
  auto alloc = [&](int sb, int ch) { return sb >= bound ? c.alloc[sb][0] : c.alloc[sb][ch]; };

  BitWriter w;
  WriteHeader(w, h);
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch)
      w.Put(static_cast<uint32_t>(c.alloc[sb][ch]), fields[static_cast<size_t>(sb)].fieldBits);
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < nch; ++ch)
      if (alloc(sb, ch) != 0) w.Put(static_cast<uint32_t>(c.scfsi[sb][ch]), 2);
  for (int sb = 0; sb < sblimit; ++sb)
    for (int ch = 0; ch < nch; ++ch)
      if (alloc(sb, ch) != 0)
        for (int j = 0; j < kScfsiCount[c.scfsi[sb][ch]]; ++j)
          w.Put(static_cast<uint32_t>(c.scf[sb][ch][j]), 6);
  for (int g = 0; g < 12; ++g)
    for (int sb = 0; sb < sblimit; ++sb)
      for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
        const int a = alloc(sb, ch);
        if (a == 0) continue;
        const int levels = (*fields[static_cast<size_t>(sb)].levels)[static_cast<size_t>(a)];
        if (Grouped(levels)) {
          w.Put(c.codes[g][sb][ch][0], GroupBits(levels));
        } else {
          for (int j = 0; j < 3; ++j) w.Put(c.codes[g][sb][ch][j], CodeBits(levels));
        }
      }
  // Taken before Finish, so it counts the bits of content and can be compared with where the
  // reader stops.
  if (bits != nullptr) *bits = w.bitCount;
  return w.Finish(length);
}

// A row has 64 entries with the channels interleaved, so subband 5 of channel 1 in stereo is entry
// 11. Used subbands without an allocation expect zeros; entries beyond the used ones keep the
// unwritten marker. usedSubbands must not exceed the table's subbands.
std::vector<float> ExpectLayer2Rows(const FrameHeader& h, const StreamShape& shape,
                                    const Layer2Content& c, float unwritten) {
  const std::vector<SubbandField> fields = Fields(shape.table);
  const int nch = shape.channels;
  const int bound = BoundSubbands(shape, h.mode, h.modeExtension);
  std::vector<float> rows(36 * 64, unwritten);
  for (int sb = 0; sb < shape.usedSubbands; ++sb)
    for (int ch = 0; ch < nch; ++ch) {
      const int src = sb >= bound ? 0 : ch;  // joint stereo: channel 0's codes for both
      const int a = c.alloc[sb][src];
      const int levels = (*fields[static_cast<size_t>(sb)].levels)[static_cast<size_t>(a)];
      const int entry = sb * nch + ch;
      for (int g = 0; g < 12; ++g) {
        std::vector<int> q(3, 0);
        if (a != 0) {
          if (Grouped(levels)) {
            q = Digits(c.codes[g][sb][src][0], levels);
          } else {
            for (int j = 0; j < 3; ++j) q[static_cast<size_t>(j)] = static_cast<int>(c.codes[g][sb][src][j]);
          }
        }
        const int third = g / 4;
        const int scfIndex = c.scf[sb][ch][kScfsiThirds[c.scfsi[sb][ch]][third]];
        // With 3 levels, digit 2 and scale index 3 this gives (2 - 1) * 32768 * 2 / 3 = 21845.33.
        // An allocation of 0 has 0 levels, so it must bypass the division.
        const double mul = a == 0 ? 0.0 : ScaleFactorPcm(scfIndex) * 2.0 / levels;
        for (int j = 0; j < 3; ++j) {
          const double v = a == 0 ? 0.0 : q[static_cast<size_t>(j)] - (levels - 1) / 2;
          rows[static_cast<size_t>((3 * g + j) * 64 + entry)] = static_cast<float>(v * mul);
        }
      }
    }
  return rows;
}

Layer2Content RandomLayer2(std::mt19937& rng, const StreamShape& shape) {
  const std::vector<SubbandField> fields = Fields(shape.table);
  Layer2Content c;
  for (size_t sb = 0; sb < fields.size(); ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      c.alloc[sb][ch] = static_cast<int>(rng() % (1u << fields[sb].fieldBits));
      c.scfsi[sb][ch] = static_cast<int>(rng() % 4);
      for (int j = 0; j < 3; ++j) c.scf[sb][ch][j] = static_cast<int>(rng() % 64);
    }
  // Codes over every value their width can hold: the decoder is not told which are valid.
  for (int g = 0; g < 12; ++g)
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 3; ++j) c.codes[g][sb][ch][j] = static_cast<uint32_t>(rng());
  // Cuts the codes to the width their allocation gives them, so that they fit the field they are
  // written to. Five bits for 3 levels still let 27 to 31 through, which are no valid
  // combinations.
  for (size_t sb = 0; sb < fields.size(); ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      const int levels = (*fields[sb].levels)[static_cast<size_t>(c.alloc[sb][ch])];
      const int bits = levels == 0 ? 0 : (Grouped(levels) ? GroupBits(levels) : CodeBits(levels));
      for (int g = 0; g < 12; ++g)
        for (int j = 0; j < 3; ++j) c.codes[g][sb][ch][j] &= (1u << bits) - 1;
    }
  return c;
}

// Unlike Layer II, there are 32 four-bit allocations, a single scale factor per channel and
// subband with no selection, and 12 ungrouped samples. A nonzero allocation a means codes of a + 1
// bits.
std::vector<uint8_t> BuildLayer1Frame(const FrameHeader& h, const StreamShape& shape,
                                      const Layer1Content& c, size_t length, uint64_t* bits) {
  const int nch = shape.channels;
  const int bound = BoundSubbands(shape, h.mode, h.modeExtension);
  auto alloc = [&](int sb, int ch) { return sb >= bound ? c.alloc[sb][0] : c.alloc[sb][ch]; };
  BitWriter w;
  WriteHeader(w, h);
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch)
      w.Put(static_cast<uint32_t>(c.alloc[sb][ch]), 4);
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < nch; ++ch)
      if (alloc(sb, ch) != 0) w.Put(static_cast<uint32_t>(c.scf[sb][ch]), 6);
  for (int r = 0; r < 12; ++r)
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
        const int a = alloc(sb, ch);
        if (a != 0) w.Put(c.codes[r][sb][ch], a + 1);
      }
  if (bits != nullptr) *bits = w.bitCount;
  return w.Finish(length);
}

std::vector<float> ExpectLayer1Rows(const FrameHeader& h, const StreamShape& shape,
                                    const Layer1Content& c, float unwritten) {
  const int nch = shape.channels;
  const int bound = BoundSubbands(shape, h.mode, h.modeExtension);
  std::vector<float> rows(12 * 64, unwritten);
  for (int sb = 0; sb < shape.usedSubbands; ++sb)
    for (int ch = 0; ch < nch; ++ch) {
      const int src = sb >= bound ? 0 : ch;
      const int a = c.alloc[sb][src];
      const int entry = sb * nch + ch;
      for (int r = 0; r < 12; ++r) {
        double v = 0.0;
        if (a != 0) {
          // 2^nb / (2^nb - 1) * (fraction + 2^(1 - nb)), most significant bit inverted, where
          // fraction = code / 2^(nb-1) - 1 and nb = a + 1, then times the scale factor.
          const int nb = a + 1;
          const double steps = std::ldexp(1.0, nb);
          // For a = 1, nb is 2 and steps 4: code 1 gives -0.5 + 0.5 = 0, and code 2 gives 4 / 3 *
          // 0.5 = 2/3 before scaling.
          const double fraction = c.codes[r][sb][src] / std::ldexp(1.0, nb - 1) - 1.0;
          v = steps / (steps - 1.0) * (fraction + std::ldexp(1.0, 1 - nb)) *
              ScaleFactorPcm(c.scf[sb][ch]);
        }
        rows[static_cast<size_t>(r * 64 + entry)] = static_cast<float>(v);
      }
    }
  return rows;
}

Layer1Content RandomLayer1(std::mt19937& rng, const StreamShape&) {
  Layer1Content c;
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      c.alloc[sb][ch] = static_cast<int>(rng() % 16);
      c.scf[sb][ch] = static_cast<int>(rng() % 64);
    }
  for (int r = 0; r < 12; ++r)
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch)
        c.codes[r][sb][ch] = static_cast<uint32_t>(rng()) & ((1u << (c.alloc[sb][ch] + 1)) - 1);
  return c;
}

FrameHeader MakeHeader(int layer, int id, int bitrateIndex, int rateIndex, int mode,
                       int modeExtension) {
  FrameHeader h;
  h.layer = layer;
  h.id = id;
  h.bitrateIndex = bitrateIndex;
  h.rateIndex = rateIndex;
  h.mode = mode;
  h.modeExtension = modeExtension;
  return h;
}

// The tolerance is relative, so an expected zero must be matched exactly. Entries marked unwritten
// are compared too, which exposes stray writes.
void ExpectRows(const std::vector<float>& want, int rows, const std::string& what) {
  for (int i = 0; i < rows * 64; ++i) {
    const float got = decoder.mpg.samples[i];
    const float w = want[static_cast<size_t>(i)];
    ASSERT_NEAR(got, w, 1e-6 * std::fabs(w)) << what << ": row " << i / 64 << " entry " << i % 64;
  }
}

// Passes the header through the real parser before opening. The capture routine and the markers
// are set after MPG_Open, which would otherwise replace the one and clear the others. Uses EXPECT
// because ASSERT cannot be used in a function that returns a value.
int32_t OpenOn(const FrameHeader& h, int32_t shift, int32_t band) {
  BitWriter w;
  WriteHeader(w, h);
  const std::vector<uint8_t> bytes = w.Finish(8);
  TMPG_HEADER header{};
  const int32_t length = MPG_ParseHeader(bytes.data(), 4, &header);
  EXPECT_GT(length, 0);
  EXPECT_EQ(MPG_Open(&decoder, &header, length, shift, 0, 0, band), 1);
  decoder.mpg.outputRoutine = CaptureRows;
  const int32_t used = h.layer == 3 ? decoder.mpg.layer1.usedEntries : decoder.mpg.layer2.usedEntries;
  for (int r = 0; r < 36; ++r)
    for (int k = used; k < 64; ++k) decoder.mpg.samples[r * 64 + k] = kUnwritten;
  return length;
}

// Pads the input with zeros up to reach, giving the reader bytes to look ahead into. Output starts
// as 0x5A so that untouched bytes can be recognised.
Decoded DecodeIn(const std::vector<uint8_t>& frame, size_t reach) {
  std::vector<uint8_t> input(std::max(reach, frame.size()), 0);
  std::copy(frame.begin(), frame.end(), input.begin());
  Decoded d;
  d.out.assign(static_cast<size_t>(decoder.mpg.frameBytes), 0x5A);
  // Where the frame decoder's read step ends on this frame, then the frame decoder itself (which
  // reads the frame again, the same way) for its state, output and result.
  TMPG_BITREADER reader{nullptr, 0};
  if (decoder.mpg.decodeFrame == MPG_DecodeLayer1Frame) {
    MPG_ReadLayer1Frame(decoder.mpg, input.data(), &reader);
  } else if (decoder.mpg.decodeFrame == MPG_DecodeLayer2Frame) {
    MPG_ReadLayer2Frame(decoder.mpg, input.data(), &reader);
  }
  EXPECT_EQ(reader.start, input.data());
  d.bitsRead = reader.position;
  // Reset just before decoding, so that calls counts this frame alone.
  captured = CapturedOutput{};
  d.result = MPG_Decode(&decoder, input.data(), d.out.data());
  return d;
}
