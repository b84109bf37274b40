// Damaged, illegal and unusual streams: the conversion ends (or refuses) cleanly and the WAV
// image it leaves is consistent. Under the sanitizer build this also proves that no read or
// write leaves its buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/decode_support.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> RobustnessStreams() {
  std::vector<std::string> names;
  const std::string dir = VectorsDir();
  if (dir.empty()) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    const bool damaged = name.rfind("ILL", 0) == 0 || name.find("nonstandard") != std::string::npos ||
                         entry.path().parent_path().filename() == "fuzz";
    if (damaged && entry.path().extension() != ".pcm") names.push_back(path);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Robustness, DamagedStreamsEndCleanly) {
  const std::vector<std::string> streams = RobustnessStreams();
  if (streams.empty()) GTEST_SKIP() << "robustness streams not present";
  // Full rate, and a configuration of every other kind: quarter rate 8-bit mean, half rate right.
  const int flagSets[] = {0, 0x122, 0x301};
  for (const std::string& path : streams) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    for (int flags : flagSets) {
      SCOPED_TRACE(path + " flags " + std::to_string(flags));
      ExpectConsistentImage(DecodeWithPipeline(bytes, flags), flags);
    }
  }
}

TEST(Robustness, EveryCutOfAStreamEndsCleanly) {
  // Each prefix of a real stream, cut inside headers, allocations, scale factors and samples.
  const std::vector<uint8_t> tone =
      ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/tone.mp2");
  ASSERT_GT(tone.size(), 2000u);
  for (size_t cut = 0; cut < 1400; cut += 7) {
    const std::vector<uint8_t> prefix(tone.begin(), tone.begin() + static_cast<long>(cut));
    SCOPED_TRACE(cut);
    ExpectConsistentImage(DecodeWithPipeline(prefix), 0);
  }
}

TEST(Robustness, CorruptedBytesNeverEscapeTheBuffers) {
  // Flip bytes throughout the fixture, deterministically, and decode every variant.
  const std::vector<uint8_t> tone =
      ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/tone.mp2");
  uint32_t seed = 12345;
  for (int variant = 0; variant < 40; ++variant) {
    std::vector<uint8_t> bytes(tone);
    for (int k = 0; k < 200; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const size_t at = 4 + (seed >> 8) % (bytes.size() - 4);
      bytes[at] = static_cast<uint8_t>(seed >> 24);
    }
    SCOPED_TRACE(variant);
    ExpectConsistentImage(DecodeWithPipeline(bytes, variant % 2 ? 0 : 0x21), variant % 2 ? 0 : 0x21);
  }
}

}  // namespace
