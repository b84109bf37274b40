/*
 * Runs a whole conversion in memory through the SSND calls and checks the WAV image it leaves.
 * DecodeWithPipeline prepares, polls until a nonzero result, frees the pipeline and copies the
 * output into a DecodedWav, whose little-endian readers serve both header checks.
 */
#include "support/decode_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "file/vyrfile.h"
#include "ssnd/ssnd.h"

// The caller ensures that at + 3 lies inside the image.
uint32_t DecodedWav::U32(size_t at) const {
  return static_cast<uint32_t>(image[at]) | static_cast<uint32_t>(image[at + 1]) << 8 |
         static_cast<uint32_t>(image[at + 2]) << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

uint16_t DecodedWav::U16(size_t at) const {
  return static_cast<uint16_t>(image[at] | image[at + 1] << 8);
}

std::vector<int16_t> DecodedWav::Samples16() const {
  if (image.size() <= 44) return {};
  std::vector<uint8_t> pcm(image.begin() + 44, image.end());
  return ReadPcm16(pcm);
}

void ExpectPcmWavHeader(const DecodedWav& wav, uint16_t channels, uint32_t rate, uint16_t bits) {
  // A shorter image ends the check here, before the fixed offsets below are read.
  ASSERT_GE(wav.image.size(), 44u);
  const uint8_t* h = wav.image.data();
  EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(wav.U32(16), 16u);
  EXPECT_EQ(wav.U16(20), 1u);
  EXPECT_EQ(wav.U16(22), channels);
  EXPECT_EQ(wav.U32(24), rate);
  EXPECT_EQ(wav.U32(28), rate * channels * bits / 8u);
  EXPECT_EQ(wav.U16(32), channels * bits / 8u);
  EXPECT_EQ(wav.U16(34), bits);
  EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
  // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36, plus the data.
  EXPECT_EQ(wav.U32(4), wav.DataSize() + 36);
  EXPECT_EQ(wav.image.size(), 44u + wav.DataSize());
}

std::vector<int16_t> ReadPcm16(const std::vector<uint8_t>& bytes) {
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

DecodedWav DecodeWithPipeline(const std::vector<uint8_t>& stream, int flags, int bufferSize,
                              int32_t start) {
  // The input file works on this copy, which outlives its Release; an empty stream is passed as
  // null with size 0.
  std::vector<uint8_t> copy(stream);
  VyrMemoryFile* in = new VyrMemoryFile(copy.empty() ? nullptr : copy.data(),
                                        static_cast<uint32_t>(copy.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  DecodedWav result;
  result.prepare = SSND_PrepareMPG(in, out, start, flags, bufferSize);
  // A conversion ends; a poll count far beyond any stream here means the pipeline is stuck.
  while (SSND_PollMPG() == 0 && result.polls < 1000000) ++result.polls;
  // Runs after a failed preparation too, as does the polling.
  SSND_FreeMPG();
  const uint8_t* data = out->Data();
  // Copied before Release, since the bytes belong to the output file.
  if (data != nullptr) result.image.assign(data, data + out->Size());
  in->Release();
  out->Release();
  return result;
}

void ExpectConsistentImage(const DecodedWav& wav, int flags) {
  // A failed preparation leaves the output untouched.
  if (wav.prepare != 0) {
    EXPECT_TRUE(wav.image.empty());
    return;
  }
  // DataSize is 0 for an image under 44 bytes, so a truncated header fails here and the reads
  // below stay in range.
  ASSERT_EQ(wav.image.size(), 44u + wav.DataSize());
  EXPECT_EQ(wav.U32(4), wav.DataSize() + 36);
  const uint32_t blockAlign = wav.U16(32);
  // Guards the modulo below against a zero divisor.
  ASSERT_GT(blockAlign, 0u);
  EXPECT_EQ(wav.DataSize() % blockAlign, 0u);
  EXPECT_EQ(wav.U16(34), (flags & 0x20) ? 8u : 16u);
}
