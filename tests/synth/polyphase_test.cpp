#include "synth/polyphase.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "synth/synth.h"

namespace {

std::vector<float> RandomValues(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  std::vector<float> v(count);
  for (float& x : v) x = value(rng);
  return v;
}

size_t RowsBytes(int index, int rowCount) {
  const int mode = index % 5;
  const int shift = (index / 5) % 3;
  return static_cast<size_t>(32 >> shift) * (mode == 1 ? 2 : 1) * (index >= 15 ? 1 : 2) * rowCount;
}

std::vector<uint8_t> DecodeRows(TSYN_STATE* syn, int index, const std::vector<float>& rows,
                                int rowCount) {
  std::vector<uint8_t> out(RowsBytes(index, rowCount));
  layer12OutputRoutines[index](syn, rows.data(), out.data(), rowCount);
  return out;
}

TEST(SynthPolyphase, ResetClearsRingsAndOffsets) {
  TSYN_STATE syn;
  SYN_Reset(&syn);
  const std::vector<float> rows = RandomValues(64 * 9, 1);  // also one granule of 18 x 32
  DecodeRows(&syn, 1, rows, 9);
  std::vector<uint8_t> granule(2304);
  layer3OutputRoutines[1](&syn, rows.data(), granule.data(), 1);
  ASSERT_NE(syn.synthOffset[0], 0);
  ASSERT_NE(syn.synthOffset[1], 0);
  SYN_Reset(&syn);
  EXPECT_EQ(syn.synthOffset[0], 0);
  EXPECT_EQ(syn.synthOffset[1], 0);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 512; ++i) ASSERT_EQ(syn.synthRing[c][i], 0.0f) << "ring " << c << ", value " << i;
  }
}

// A second stream after a reset decodes as if it were the first: nothing of the first stream's
// filter memory leaks into it, for every routine.
TEST(SynthPolyphase, ResetMakesStreamsIndependent) {
  TSYN_STATE syn;
  const std::vector<float> first = RandomValues(64 * 20, 2);
  const std::vector<float> second = RandomValues(64 * 20, 3);
  for (int index = 0; index < 30; ++index) {
    SYN_Reset(&syn);
    const std::vector<uint8_t> alone = DecodeRows(&syn, index, second, 20);
    SYN_Reset(&syn);
    DecodeRows(&syn, index, first, 20);
    SYN_Reset(&syn);
    EXPECT_EQ(DecodeRows(&syn, index, second, 20), alone) << "routine " << index;
  }
  for (int index = 0; index < 12; ++index) {
    const int channels = index % 2 + 1;
    const size_t bytes =
        static_cast<size_t>(18) * (32 >> ((index / 2) % 3)) * channels * (index >= 6 ? 1 : 2);
    auto decode = [&](const std::vector<float>& rows) {
      std::vector<uint8_t> out(bytes);
      for (int c = 0; c < channels; ++c)
        layer3OutputRoutines[index](&syn, rows.data() + 576 * c, out.data(), c);
      return out;
    };
    SYN_Reset(&syn);
    const std::vector<uint8_t> alone = decode(second);
    SYN_Reset(&syn);
    decode(first);
    SYN_Reset(&syn);
    EXPECT_EQ(decode(second), alone) << "granule routine " << index;
  }
}

// The filter's memory is 16 slots: after a reset, one slot with a single non-zero subband
// sample changes that slot's output and the 15 after it, and from the 17th slot on every sample
// is silent again. A loud sample makes even the window's tails show in 16-bit output.
TEST(SynthPolyphase, ImpulseResponseLastsSixteenSlots) {
  TSYN_STATE syn;
  const int slots = 40;
  for (int shift = 0; shift < 3; ++shift) {
    const int n = 32 >> shift;
    for (int subband : {0, 3, n - 2}) {
      std::vector<float> rows(64 * slots, 0.0f);
      rows[subband] = 30000.0f;
      SYN_Reset(&syn);
      const std::vector<uint8_t> out = DecodeRows(&syn, 5 * shift, rows, slots);
      for (int slot = 0; slot < slots; ++slot) {
        bool sound = false;
        for (int i = 0; i < 2 * n; ++i) sound = sound || out[static_cast<size_t>(2 * n) * slot + i] != 0;
        EXPECT_EQ(sound, slot < 16) << "shift " << shift << ", subband " << subband << ", slot " << slot;
      }
    }
  }
}

// All-zero input is silence in every routine: 0 for 16-bit samples, 128 for 8-bit ones.
TEST(SynthPolyphase, SilenceInSilenceOut) {
  TSYN_STATE syn;
  const std::vector<float> rows(64 * 36, 0.0f);
  for (int index = 0; index < 30; ++index) {
    SYN_Reset(&syn);
    const std::vector<uint8_t> out = DecodeRows(&syn, index, rows, 36);
    const uint8_t silent = index >= 15 ? 128 : 0;
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], silent) << "routine " << index << ", byte " << i;
  }
  for (int index = 0; index < 12; ++index) {
    const int channels = index % 2 + 1;
    std::vector<uint8_t> out(
        static_cast<size_t>(18) * (32 >> ((index / 2) % 3)) * channels * (index >= 6 ? 1 : 2), 0x5A);
    SYN_Reset(&syn);
    for (int c = 0; c < channels; ++c) layer3OutputRoutines[index](&syn, rows.data(), out.data(), c);
    const uint8_t silent = index >= 6 ? 128 : 0;
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], silent) << "granule routine " << index << ", byte " << i;
  }
}

}  // namespace
