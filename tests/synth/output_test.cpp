#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "synth/polyphase.h"
#include "synth/synth.h"
#include "synth/synth_reference.h"

namespace {

const uint8_t kCanary = 0xA5;
const size_t kGuard = 64;

// What a table index selects, decoded from the documented index formulas.
struct RowsRoutine {
  int index;
  int mode;
  int shift;
  int bits;
  int Channels() const { return mode == 1 ? 2 : 1; }
  int N() const { return 32 >> shift; }
  size_t BytesPerRow() const { return static_cast<size_t>(N()) * Channels() * (bits / 8); }
};

RowsRoutine Rows(int index) { return {index, index % 5, (index / 5) % 3, index >= 15 ? 8 : 16}; }

struct GranuleRoutine {
  int index;
  int channels;
  int shift;
  int bits;
  int N() const { return 32 >> shift; }
  size_t BytesPerGranule() const { return static_cast<size_t>(18) * N() * channels * (bits / 8); }
};

GranuleRoutine Granule(int index) { return {index, index % 2 + 1, (index / 2) % 3, index >= 6 ? 8 : 16}; }

std::vector<float> RandomValues(size_t count, float amplitude, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-amplitude, amplitude);
  std::vector<float> v(count);
  for (float& x : v) x = value(rng);
  return v;
}

// Output buffer of `block` bytes of fill followed by a guard of canaries.
struct Output {
  explicit Output(size_t size, uint8_t fill = kCanary) : block(size), bytes(size + kGuard, fill) {
    for (size_t i = block; i < bytes.size(); ++i) bytes[i] = kCanary;
  }
  uint8_t* data() { return bytes.data(); }
  bool GuardIntact() const {
    for (size_t i = block; i < bytes.size(); ++i) {
      if (bytes[i] != kCanary) return false;
    }
    return true;
  }
  std::vector<uint8_t> Block() const { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + block); }
  size_t block;
  std::vector<uint8_t> bytes;
};

std::vector<int32_t> Samples(const std::vector<uint8_t>& bytes, int bits) {
  std::vector<int32_t> s;
  if (bits == 16) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      s.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  } else {
    for (uint8_t b : bytes) s.push_back(b);
  }
  return s;
}

// Runs a Layer I/II routine from a reset over `frames` calls of `rowsPerCall` rows each; the
// guard after every frame's block must stay intact.
std::vector<uint8_t> RunRows(const RowsRoutine& r, const std::vector<float>& rows, int frames,
                             int rowsPerCall) {
  TSYN_STATE syn;
  SYN_Reset(&syn);
  std::vector<uint8_t> all;
  for (int f = 0; f < frames; ++f) {
    Output out(r.BytesPerRow() * rowsPerCall);
    layer12OutputRoutines[r.index](&syn, rows.data() + static_cast<size_t>(64) * rowsPerCall * f,
                                   out.data(), rowsPerCall);
    EXPECT_TRUE(out.GuardIntact()) << "routine " << r.index << " wrote past its block in frame " << f;
    const std::vector<uint8_t> b = out.Block();
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Runs a Layer III routine from a reset over granules; channel c's 18 rows of granule g are at
// channelRows[c] + 576 g, and a two-channel routine is called per channel on the same output.
std::vector<uint8_t> RunGranules(const GranuleRoutine& r, const std::vector<std::vector<float>>& channelRows,
                                 int granules) {
  TSYN_STATE syn;
  SYN_Reset(&syn);
  std::vector<uint8_t> all;
  for (int g = 0; g < granules; ++g) {
    Output out(r.BytesPerGranule());
    for (int c = 0; c < r.channels; ++c) {
      layer3OutputRoutines[r.index](&syn, channelRows[c].data() + static_cast<size_t>(576) * g, out.data(), c);
    }
    EXPECT_TRUE(out.GuardIntact()) << "routine " << r.index << " wrote past its block in granule " << g;
    const std::vector<uint8_t> b = out.Block();
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// The standard's synthesis of one channel's slots (subbands `used` and up silenced) at full rate,
// every (32 / N)-th sample kept: at N = 32 the reconstruction itself, at 16 and 8 the samples
// that the lower rates are documented to produce. Sums interleaved for `channels` outputs.
struct Reference {
  explicit Reference(int channels) : state(channels) {}
  void Slot(int channel, const std::vector<long double>& s, int n, int used) {
    std::vector<long double> in(s);
    for (int k = used; k < 32; ++k) in[k] = 0.0L;
    const std::vector<long double> y = RefSynthesisSlot(state[channel], in, d);
    for (int i = 0; i < n; ++i)
      slot[static_cast<size_t>(i) * state.size() + channel] = y[static_cast<size_t>(32 / n) * i];
  }
  void BeginSlot(int n) { slot.assign(static_cast<size_t>(n) * state.size(), 0.0L); }
  void EndSlot() { sums.insert(sums.end(), slot.begin(), slot.end()); }
  std::vector<RefSynthesis> state;
  std::vector<long double> d = WindowD();
  std::vector<long double> slot;
  std::vector<long double> sums;
};

int UsedSubbands(int shift) { return shift == 0 ? 32 : shift == 1 ? 15 : 8; }

std::vector<long double> ReferenceRows(const RowsRoutine& r, const std::vector<float>& rows, int rowCount) {
  Reference ref(r.Channels());
  for (int row = 0; row < rowCount; ++row) {
    const float* v = rows.data() + static_cast<size_t>(64) * row;
    ref.BeginSlot(r.N());
    for (int c = 0; c < r.Channels(); ++c) {
      std::vector<long double> s(32);
      for (int k = 0; k < 32; ++k) {
        const long double left = v[2 * k];
        const long double right = v[2 * k + 1];
        // What modes 0 to 4 feed the transform of output channel c.
        const long double byMode[5] = {v[k], c == 0 ? left : right, (left + right) / 2, left, right};
        s[k] = byMode[r.mode];
      }
      ref.Slot(c, s, r.N(), UsedSubbands(r.shift));
    }
    ref.EndSlot();
  }
  return ref.sums;
}

std::vector<long double> ReferenceGranules(const GranuleRoutine& r,
                                           const std::vector<std::vector<float>>& channelRows, int granules) {
  Reference ref(r.channels);
  for (int slot = 0; slot < 18 * granules; ++slot) {
    ref.BeginSlot(r.N());
    for (int c = 0; c < r.channels; ++c) {
      std::vector<long double> s(channelRows[c].begin() + 32 * slot, channelRows[c].begin() + 32 * slot + 32);
      ref.Slot(c, s, r.N(), UsedSubbands(r.shift));
    }
    ref.EndSlot();
  }
  return ref.sums;
}

// Within 1 LSB of the exact sum, in the sample's own width: the fast path keeps the matrixing
// and the ring in single precision, so its sum is off from the exact one by about 1e-3 at these
// amplitudes, and truncation can then land one step away where the exact sum is that close to
// an integer. Sums outside the 16-bit range must still clamp to the end of the range.
void ExpectNearReference(const std::vector<int32_t>& got, const std::vector<long double>& sums, int bits,
                         const char* what, int index) {
  ASSERT_EQ(got.size(), sums.size()) << what << ", routine " << index;
  for (size_t i = 0; i < got.size(); ++i) {
    int32_t lo = RefPcm16(sums[i] - 1.0L);
    int32_t hi = RefPcm16(sums[i] + 1.0L);
    if (bits == 8) {
      lo = RefPcm8(lo);
      hi = RefPcm8(hi);
    }
    ASSERT_TRUE(got[i] >= lo && got[i] <= hi) << what << ", routine " << index << ", sample " << i << ": "
                                              << got[i] << ", exact sum " << static_cast<double>(sums[i]);
  }
}

// Every Layer I/II routine against the standard's synthesis over three Layer II frames, the last
// loud enough to clamp. All 64 values of every row are random, so a routine that reads the
// wrong channel, a subband it must not use or values 32..63 in mode 0 departs from the reference.
TEST(SynthOutput, EveryRowsRoutineMatchesStandardSynthesis) {
  std::vector<float> rows = RandomValues(64 * 36 * 3, 2500.0f, 1);
  for (size_t i = 64 * 36 * 2; i < rows.size(); ++i) rows[i] *= 8.0f;
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    for (int index = 0; index < 30; ++index) {
      const RowsRoutine r = Rows(index);
      const std::vector<int32_t> got = Samples(RunRows(r, rows, 3, 36), r.bits);
      ExpectNearReference(got, ReferenceRows(r, rows, 36 * 3), r.bits, PathName(path), index);
    }
  }
}

TEST(SynthOutput, EveryGranuleRoutineMatchesStandardSynthesis) {
  std::vector<std::vector<float>> channelRows = {RandomValues(576 * 3, 2500.0f, 2),
                                                 RandomValues(576 * 3, 2500.0f, 3)};
  for (auto& rows : channelRows) {
    for (size_t i = 576 * 2; i < rows.size(); ++i) rows[i] *= 8.0f;
  }
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    for (int index = 0; index < 12; ++index) {
      const GranuleRoutine r = Granule(index);
      const std::vector<int32_t> got = Samples(RunGranules(r, channelRows, 3), r.bits);
      ExpectNearReference(got, ReferenceGranules(r, channelRows, 3), r.bits, PathName(path), index);
    }
  }
}

// With subbands 15 and up (8 and up) silent, the lower rates are the full-rate output subsampled;
// the transforms differ, so the samples may differ in the last bit.
TEST(SynthOutput, LowerRatesAreSubsampledFullRate) {
  for (int shift : {1, 2}) {
    std::vector<float> rows = RandomValues(64 * 36, 3000.0f, 7);
    const int used = UsedSubbands(shift);
    for (int row = 0; row < 36; ++row) {
      for (int k = used; k < 32; ++k) rows[64 * row + k] = 0.0f;
    }
    for (int bits : {16, 8}) {
      const int offset = bits == 8 ? 15 : 0;
      const std::vector<int32_t> full = Samples(RunRows(Rows(offset + 0), rows, 1, 36), bits);
      const std::vector<int32_t> low = Samples(RunRows(Rows(offset + 5 * shift), rows, 1, 36), bits);
      ASSERT_EQ(low.size(), full.size() >> shift);
      for (size_t i = 0; i < low.size(); ++i) {
        ASSERT_NEAR(low[i], full[i << shift], 1) << "shift " << shift << ", " << bits << "-bit, sample " << i;
      }
    }
  }
}

// Half rate takes subbands 0..14 only: subband 15 (and everything above) changes nothing.
TEST(SynthOutput, HalfRateIgnoresSubbandFifteen) {
  const std::vector<float> rows = RandomValues(64 * 36, 3000.0f, 8);
  std::vector<float> oneChannel = rows;   // subbands 15..31 are values 15..31
  std::vector<float> twoChannels = rows;  // subbands 15..31 of both channels are values 30..63
  for (int row = 0; row < 36; ++row) {
    for (int v = 15; v < 32; ++v) oneChannel[64 * row + v] = v % 2 ? 20000.0f : -20000.0f;
    for (int v = 30; v < 64; ++v) twoChannels[64 * row + v] = v % 2 ? 20000.0f : -20000.0f;
  }
  for (int index : {5, 20}) {
    EXPECT_EQ(RunRows(Rows(index), rows, 1, 36), RunRows(Rows(index), oneChannel, 1, 36))
        << "routine " << index;
  }
  for (int index : {6, 7, 8, 9, 21, 22, 23, 24}) {
    EXPECT_EQ(RunRows(Rows(index), rows, 1, 36), RunRows(Rows(index), twoChannels, 1, 36))
        << "routine " << index;
  }
  std::vector<std::vector<float>> granule = {RandomValues(576, 3000.0f, 9), RandomValues(576, 3000.0f, 10)};
  std::vector<std::vector<float>> changedGranule = granule;
  for (auto& g : changedGranule) {
    for (int row = 0; row < 18; ++row) {
      for (int k = 15; k < 32; ++k) g[32 * row + k] = 20000.0f;
    }
  }
  for (int index : {2, 3, 8, 9}) {
    EXPECT_EQ(RunGranules(Granule(index), granule, 1), RunGranules(Granule(index), changedGranule, 1))
        << "granule routine " << index;
  }
}

// A row count of 0 or less writes nothing, keeps the offset, and the next rows continue as if
// the call had not been made.
TEST(SynthOutput, NoRowsWritesNothingAndKeepsTheOffset) {
  const std::vector<float> rows = RandomValues(64 * 24, 3000.0f, 11);
  for (int index = 0; index < 30; ++index) {
    const RowsRoutine r = Rows(index);
    const std::vector<uint8_t> straight = RunRows(r, rows, 2, 12);

    TSYN_STATE syn;
    SYN_Reset(&syn);
    Output first(r.BytesPerRow() * 12);
    layer12OutputRoutines[index](&syn, rows.data(), first.data(), 12);
    const int32_t offset = syn.synthOffset[0];
    for (int32_t count : {0, -1}) {
      Output none(0, kCanary);
      layer12OutputRoutines[index](&syn, rows.data(), none.data(), count);
      EXPECT_TRUE(none.GuardIntact()) << "routine " << index << ", row count " << count;
      EXPECT_EQ(syn.synthOffset[0], offset) << "routine " << index << ", row count " << count;
    }
    Output second(r.BytesPerRow() * 12);
    layer12OutputRoutines[index](&syn, rows.data() + 64 * 12, second.data(), 12);
    std::vector<uint8_t> resumed = first.Block();
    const std::vector<uint8_t> b = second.Block();
    resumed.insert(resumed.end(), b.begin(), b.end());
    EXPECT_EQ(resumed, straight) << "routine " << index;
  }
}

// Mode 0 reads subbands from values 0..31 of each row; 32..63 belong to nothing.
TEST(SynthOutput, OneChannelModeIgnoresSecondHalfOfRows) {
  const std::vector<float> rows = RandomValues(64 * 36, 3000.0f, 12);
  std::vector<float> noisy = rows;
  for (int row = 0; row < 36; ++row) {
    for (int v = 32; v < 64; ++v) noisy[64 * row + v] = v % 2 ? 1e30f : -7777.0f;
  }
  for (int index : {0, 5, 10, 15, 20, 25}) {
    EXPECT_EQ(RunRows(Rows(index), rows, 1, 36), RunRows(Rows(index), noisy, 1, 36)) << "routine " << index;
  }
}

// Identical channels: their mean, the first and the second channel are the same signal.
TEST(SynthOutput, IdenticalChannelsGiveTheSamePcmInModesTwoToFour) {
  std::vector<float> rows = RandomValues(64 * 36, 3000.0f, 13);
  for (int row = 0; row < 36; ++row) {
    for (int k = 0; k < 32; ++k) rows[64 * row + 2 * k + 1] = rows[64 * row + 2 * k];
  }
  for (int base = 0; base < 30; base += 5) {
    const std::vector<uint8_t> mean = RunRows(Rows(base + 2), rows, 1, 36);
    EXPECT_EQ(mean, RunRows(Rows(base + 3), rows, 1, 36)) << "routines " << base + 2 << ", " << base + 3;
    EXPECT_EQ(mean, RunRows(Rows(base + 4), rows, 1, 36)) << "routines " << base + 2 << ", " << base + 4;
  }
}

// Bytes written per call, from the documented tables, and that every one of them is written:
// runs over two different fills must agree on the whole block and leave the guard alone.
TEST(SynthOutput, EveryRoutineWritesExactlyItsBlock) {
  const size_t bytesPerRow16[5][3] = {{64, 32, 16}, {128, 64, 32}, {64, 32, 16}, {64, 32, 16}, {64, 32, 16}};
  const std::vector<float> rows = RandomValues(64 * 36, 3000.0f, 14);
  for (int index = 0; index < 30; ++index) {
    const RowsRoutine r = Rows(index);
    const size_t expected = bytesPerRow16[r.mode][r.shift] / (r.bits == 8 ? 2 : 1) * 36;
    std::vector<std::vector<uint8_t>> blocks;
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
      TSYN_STATE syn;
      SYN_Reset(&syn);
      Output out(expected, fill);
      layer12OutputRoutines[index](&syn, rows.data(), out.data(), 36);
      EXPECT_TRUE(out.GuardIntact()) << "routine " << index;
      blocks.push_back(out.Block());
    }
    EXPECT_EQ(blocks[0], blocks[1]) << "routine " << index << " left bytes of its " << expected
                                    << "-byte block unwritten";
  }
  const size_t bytesPerGranule[6] = {1152, 2304, 576, 1152, 288, 576};
  const std::vector<std::vector<float>> granule = {RandomValues(576, 3000.0f, 15),
                                                   RandomValues(576, 3000.0f, 16)};
  for (int index = 0; index < 12; ++index) {
    const GranuleRoutine r = Granule(index);
    const size_t expected = bytesPerGranule[index % 6] / (r.bits == 8 ? 2 : 1);
    std::vector<std::vector<uint8_t>> blocks;
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
      TSYN_STATE syn;
      SYN_Reset(&syn);
      Output out(expected, fill);
      for (int c = 0; c < r.channels; ++c) layer3OutputRoutines[index](&syn, granule[c].data(), out.data(), c);
      EXPECT_TRUE(out.GuardIntact()) << "granule routine " << index;
      blocks.push_back(out.Block());
    }
    EXPECT_EQ(blocks[0], blocks[1]) << "granule routine " << index << " left bytes of its " << expected
                                    << "-byte block unwritten";
  }
}

// The documented frame sizes, and where the first channel's first sample goes.
TEST(SynthOutput, FrameByteCounts) {
  const std::vector<float> rows = RandomValues(64 * 36, 3000.0f, 17);
  const std::vector<uint8_t> both = RunRows(Rows(1), rows, 1, 36);
  EXPECT_EQ(both.size(), 4608u);
  const std::vector<uint8_t> first = RunRows(Rows(3), rows, 1, 36);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(both[0], first[0]);
  EXPECT_EQ(both[1], first[1]);
  EXPECT_EQ(RunRows(Rows(4 + 5 * 2 + 15), rows, 1, 12).size(), 96u);
}

// A two-channel Layer III routine writes only its own channel's positions and advances only its
// own offset, 18 times per granule.
TEST(SynthOutput, GranuleRoutineWritesOnlyItsChannel) {
  const std::vector<float> rows0 = RandomValues(576, 3000.0f, 18);
  const std::vector<float> rows1 = RandomValues(576, 3000.0f, 19);
  for (int index : {1, 3, 5, 7, 9, 11}) {
    const GranuleRoutine r = Granule(index);
    const size_t bytes = r.bits / 8;
    const size_t samples = r.BytesPerGranule() / bytes;
    const int32_t ring = 16 * r.N();

    TSYN_STATE syn;
    SYN_Reset(&syn);
    Output only1(r.BytesPerGranule());
    layer3OutputRoutines[index](&syn, rows1.data(), only1.data(), 1);
    EXPECT_TRUE(only1.GuardIntact()) << "routine " << index;
    EXPECT_EQ(syn.synthOffset[0], 0) << "routine " << index;
    EXPECT_EQ(syn.synthOffset[1], ((-18 * r.N()) % ring + ring) % ring) << "routine " << index;
    for (size_t i = 0; i < samples; i += 2) {
      for (size_t b = 0; b < bytes; ++b)
        ASSERT_EQ(only1.bytes[i * bytes + b], kCanary) << "routine " << index << ", sample " << i;
    }

    SYN_Reset(&syn);
    Output both(r.BytesPerGranule());
    layer3OutputRoutines[index](&syn, rows0.data(), both.data(), 0);
    const std::vector<uint8_t> afterChannel0 = both.Block();
    layer3OutputRoutines[index](&syn, rows1.data(), both.data(), 1);
    for (size_t i = 0; i < samples; ++i) {
      for (size_t b = 0; b < bytes; ++b) {
        const size_t at = i * bytes + b;
        ASSERT_EQ(both.bytes[at], i % 2 ? only1.bytes[at] : afterChannel0[at])
            << "routine " << index << ", sample " << i;
      }
    }
  }
}

// The one-slot-at-a-time synthesis the routines must reproduce exactly: per slot the stage-by-
// stage matrixing into a private ring at the current offset, the library's windowing of that
// ring, then the offset step. The routines transform blocks of slots ahead and stage them, so
// any slot entering the ring early, late, in the wrong place or from the wrong lane shows as a
// different byte.
typedef void (*WindowRoutine)(const float*, int32_t, uint8_t*);

WindowRoutine WindowFor(int n, int bits, bool everySecond) {
  const SYN_SampleForm form = bits == 16 ? (everySecond ? SYN_PCM16_EVERY_SECOND : SYN_PCM16)
                                         : (everySecond ? SYN_PCM8_EVERY_SECOND : SYN_PCM8);
  const WindowRoutine windows[3][4] = {
      {SYN_Window32<SYN_PCM16>, SYN_Window32<SYN_PCM16_EVERY_SECOND>, SYN_Window32<SYN_PCM8>,
       SYN_Window32<SYN_PCM8_EVERY_SECOND>},
      {SYN_Window16<SYN_PCM16>, SYN_Window16<SYN_PCM16_EVERY_SECOND>, SYN_Window16<SYN_PCM8>,
       SYN_Window16<SYN_PCM8_EVERY_SECOND>},
      {SYN_Window8<SYN_PCM16>, SYN_Window8<SYN_PCM16_EVERY_SECOND>, SYN_Window8<SYN_PCM8>,
       SYN_Window8<SYN_PCM8_EVERY_SECOND>},
  };
  return windows[n == 32 ? 0 : n == 16 ? 1 : 2][form];
}

struct OneSlotSynthesis {
  std::vector<float> ring[2] = {std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f)};
  int32_t offset[2] = {0, 0};
};

void OneSlotRows(OneSlotSynthesis& state, const RowsRoutine& r, const float* rows, uint8_t* output,
                 int32_t rowCount) {
  const int n = r.N();
  const int bytes = r.bits / 8;
  const SYN_InputForm forms[5] = {SYN_INPUT_PLAIN, SYN_INPUT_STRIDED, SYN_INPUT_MEAN, SYN_INPUT_STRIDED,
                                  SYN_INPUT_STRIDED};
  int32_t& o = state.offset[0];
  for (int32_t row = 0; row < rowCount; ++row) {
    const float* v = rows + static_cast<size_t>(64) * row;
    if (r.mode == 1) {
      RefMatrixStages(v, n, SYN_INPUT_STRIDED, state.ring[0].data() + o);
      RefMatrixStages(v + 1, n, SYN_INPUT_STRIDED, state.ring[1].data() + o);
      WindowFor(n, r.bits, true)(state.ring[0].data(), o, output);
      WindowFor(n, r.bits, true)(state.ring[1].data(), o, output + bytes);
    } else {
      RefMatrixStages(v + (r.mode == 4 ? 1 : 0), n, forms[r.mode], state.ring[0].data() + o);
      WindowFor(n, r.bits, false)(state.ring[0].data(), o, output);
    }
    o = (o - n) & (16 * n - 1);
    output += r.BytesPerRow();
  }
}

void OneSlotGranule(OneSlotSynthesis& state, const GranuleRoutine& r, const float* rows, uint8_t* output,
                    int channel) {
  const int n = r.N();
  const int c = r.channels == 2 ? channel : 0;
  output += c * (r.bits / 8);
  int32_t& o = state.offset[c];
  for (int row = 0; row < 18; ++row) {
    RefMatrixStages(rows + 32 * row, n, SYN_INPUT_PLAIN, state.ring[c].data() + o);
    WindowFor(n, r.bits, r.channels == 2)(state.ring[c].data(), o, output);
    o = (o - n) & (16 * n - 1);
    output += static_cast<size_t>(n) * r.channels * (r.bits / 8);
  }
}

// Every Layer I/II routine, byte for byte, over calls whose row counts leave every remainder
// after whole blocks (and one call of none), on every windowing path. Rows of the last calls are
// loud enough to clamp.
TEST(SynthOutput, EveryRowsRoutineGivesTheOneSlotBytes) {
  const int32_t counts[] = {36, 12, 1, 3, 0, 2, 5, 7, 36};
  int32_t total = 0;
  for (int32_t count : counts) total += count;
  std::vector<float> rows = RandomValues(static_cast<size_t>(64) * total, 2500.0f, 31);
  for (size_t i = rows.size() / 2; i < rows.size(); ++i) rows[i] *= 8.0f;
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    for (int index = 0; index < 30; ++index) {
      const RowsRoutine r = Rows(index);
      TSYN_STATE syn;
      SYN_Reset(&syn);
      OneSlotSynthesis state;
      const float* at = rows.data();
      for (int32_t count : counts) {
        Output got(r.BytesPerRow() * count);
        Output expected(r.BytesPerRow() * count);
        layer12OutputRoutines[index](&syn, at, got.data(), count);
        OneSlotRows(state, r, at, expected.data(), count);
        ASSERT_TRUE(got.GuardIntact()) << PathName(path) << ", routine " << index;
        ASSERT_EQ(got.Block(), expected.Block()) << PathName(path) << ", routine " << index << ", " << count << " rows";
        ASSERT_EQ(syn.synthOffset[0], state.offset[0]) << PathName(path) << ", routine " << index;
        at += static_cast<size_t>(64) * count;
      }
    }
  }
}

// Every Layer III routine, byte for byte, over granules of both channels (the two channels'
// offsets drift apart when only channel 0 runs in the first granule).
TEST(SynthOutput, EveryGranuleRoutineGivesTheOneSlotBytes) {
  std::vector<std::vector<float>> channelRows = {RandomValues(576 * 4, 2500.0f, 32),
                                                 RandomValues(576 * 4, 2500.0f, 33)};
  for (auto& rows : channelRows) {
    for (size_t i = 576 * 3; i < rows.size(); ++i) rows[i] *= 8.0f;
  }
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    for (int index = 0; index < 12; ++index) {
      const GranuleRoutine r = Granule(index);
      TSYN_STATE syn;
      SYN_Reset(&syn);
      OneSlotSynthesis state;
      for (int g = 0; g < 4; ++g) {
        Output got(r.BytesPerGranule());
        Output expected(r.BytesPerGranule());
        for (int c = 0; c < r.channels; ++c) {
          if (g == 0 && c == 1) continue;
          const float* rows = channelRows[c].data() + static_cast<size_t>(576) * g;
          layer3OutputRoutines[index](&syn, rows, got.data(), c);
          OneSlotGranule(state, r, rows, expected.data(), c);
        }
        ASSERT_TRUE(got.GuardIntact()) << PathName(path) << ", routine " << index;
        ASSERT_EQ(got.Block(), expected.Block()) << PathName(path) << ", routine " << index << ", granule " << g;
        ASSERT_EQ(syn.synthOffset[0], state.offset[0]) << PathName(path) << ", routine " << index;
        ASSERT_EQ(syn.synthOffset[1], state.offset[1]) << PathName(path) << ", routine " << index;
      }
    }
  }
}

}  // namespace
