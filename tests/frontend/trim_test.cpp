#include "frontend/trim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// floor(ms x 5780275 / 32768) in integers (176.4 in single precision is 5780275 / 32768), then
// down to a multiple of 4; none of the floating-point arithmetic of the routine under test.
uint64_t DirectBytes(float ms) {
  if (!(ms > 0.0f)) return 0;
  int exponent = 0;
  const float fraction = std::frexp(ms, &exponent);  // ms = fraction x 2^exponent
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 24));
  const uint64_t scaled = mantissa * 5780275u;  // ms x 5780275 x 2^(24 - exponent)
  const int shift = exponent - 24 - 15;
  uint64_t bytes;
  if (shift >= 0) {
    if (shift > 20) return UINT64_MAX;
    bytes = scaled << shift;
  } else {
    bytes = shift <= -64 ? 0 : scaled >> -shift;
  }
  return bytes / 4 * 4;
}

// The byte rate of 44.1 kHz 16-bit stereo: 176.4 bytes a millisecond.
constexpr uint32_t kStereo44k = 176400;

TEST(TrimMillisecondsToBytes, PublishedExamples) {
  const struct {
    float ms;
    uint32_t bytes;
  } cases[] = {
      {10.0f, 1760},  {1000.0f, 176396}, {13.84f, 2440}, {12.29f, 2164},
      {0.004f, 0},    {12.34f, 2176},    {0.0f, 0},      {45.2f, 7972},
  };
  for (const auto& c : cases) EXPECT_EQ(FE_MillisecondsToBytes(c.ms, kStereo44k, 4), c.bytes) << c.ms;
}

// The cut is real time for every stream: the byte rate / 1000 in single precision, the product
// truncated, then down to whole sample frames.
TEST(TrimMillisecondsToBytes, FollowsTheStreamsByteRate) {
  const struct {
    float ms;
    uint32_t byteRate, blockAlign, bytes;
  } cases[] = {
      // 22.05 kHz single channel: 44.1 in single precision is a little below 44.1.
      {100.0f, 44100, 2, 4408},
      {250.0f, 44100, 2, 11024},
      {1000.0f, 44100, 2, 44098},
      // 48 kHz stereo: 192 bytes a millisecond, exactly.
      {1000.0f, 192000, 4, 192000},
      {10.0f, 192000, 4, 1920},
      {0.01f, 192000, 4, 0},
      // 44.1 kHz stereo as ever; 44.1 kHz single channel cuts half of it, in 2-byte frames.
      {1000.0f, 176400, 4, 176396},
      {1000.0f, 88200, 2, 88198},
      // 8-bit single channel at 8 kHz: one byte a sample frame.
      {1.5f, 8000, 1, 12},
      // A header without a block align counts single bytes.
      {1.5f, 8000, 0, 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FE_MillisecondsToBytes(c.ms, c.byteRate, c.blockAlign), c.bytes)
        << c.ms << " ms at " << c.byteRate;
}

TEST(TrimMillisecondsToBytes, NegativeIsNothingAndBeyond32BitsIsAll) {
  EXPECT_EQ(FE_MillisecondsToBytes(-5.0f, kStereo44k, 4), 0u);
  EXPECT_EQ(FE_MillisecondsToBytes(-0.0f, kStereo44k, 4), 0u);
  EXPECT_EQ(FE_MillisecondsToBytes(-std::numeric_limits<float>::infinity(), kStereo44k, 4), 0u);
  EXPECT_EQ(FE_MillisecondsToBytes(std::numeric_limits<float>::quiet_NaN(), kStereo44k, 4), 0u);
  EXPECT_EQ(FE_MillisecondsToBytes(std::numeric_limits<float>::infinity(), kStereo44k, 4), FE_ALL_DATA);
  EXPECT_EQ(FE_MillisecondsToBytes(1e30f, kStereo44k, 4), FE_ALL_DATA);
  // 2^32 bytes are 24347888.008 ms; 24347888 and 24347890 are neighbouring floats.
  EXPECT_EQ(FE_MillisecondsToBytes(24347888.0f, kStereo44k, 4), 4294967292u);
  EXPECT_EQ(FE_MillisecondsToBytes(24347890.0f, kStereo44k, 4), FE_ALL_DATA);
  // Past 2^31 bytes (12173944.004 ms) the count still fits an unsigned 32-bit size.
  EXPECT_EQ(FE_MillisecondsToBytes(12173944.0f, kStereo44k, 4), 2147483644u);
  EXPECT_EQ(FE_MillisecondsToBytes(12173945.0f, kStereo44k, 4), DirectBytes(12173945.0f));
  EXPECT_GT(FE_MillisecondsToBytes(12173945.0f, kStereo44k, 4), 0x80000000u);
}

TEST(TrimMillisecondsToBytes, AgreesWithExactIntegerArithmetic) {
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> wide(0.0f, 24347888.0f);
  std::vector<float> values;
  for (int i = 0; i <= 200000; ++i) values.push_back(static_cast<float>(i) / 100.0f);
  for (int i = 0; i < 100000; ++i) values.push_back(wide(random));
  for (float ms : values) {
    const uint64_t expected = DirectBytes(ms);
    ASSERT_LT(expected, 4294967296u);
    ASSERT_EQ(FE_MillisecondsToBytes(ms, kStereo44k, 4), expected) << ms;
  }
}

TEST(TrimPlan, StartFirstAndNeverNegative) {
  const struct {
    uint32_t data, start, end;
    TFE_TRIM expected;
  } cases[] = {
      {1000, 0, 0, {0, 1000}},
      {1000, 100, 200, {100, 700}},
      {1000, 1000, 0, {1000, 0}},
      {1000, 1200, 0, {1000, 0}},
      {1000, 0, 1200, {0, 0}},
      {1000, 600, 600, {600, 0}},
      {1000, 400, 600, {400, 0}},
      {1000, FE_ALL_DATA, FE_ALL_DATA, {1000, 0}},
      {0, 4, 4, {0, 0}},
      {0xFFFFFFD0u, 4, FE_ALL_DATA, {4, 0}},
      {0xFFFFFFD0u, 4, 8, {4, 0xFFFFFFC4u}},
  };
  for (const auto& c : cases) {
    const TFE_TRIM t = FE_PlanTrim(c.data, c.start, c.end);
    EXPECT_EQ(t.start, c.expected.start) << c.data << " " << c.start << " " << c.end;
    EXPECT_EQ(t.length, c.expected.length) << c.data << " " << c.start << " " << c.end;
  }
}

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A WAV image as the pipeline leaves it: 44-byte header (44.1 kHz 16-bit stereo unless a byte
// rate and block align are given), then PCM bytes that each tell their position.
std::vector<uint8_t> MakeImage(uint32_t dataSize, uint32_t byteRate = 176400,
                               uint16_t blockAlign = 4) {
  static const uint8_t header[44] = {
      'R', 'I', 'F', 'F', 0, 0, 0, 0,                 // RIFF size set below
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',         // form type, format chunk tag
      16, 0, 0, 0, 1, 0, 2, 0,                        // chunk size, PCM, 2 channels
      0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,             // 44100 Hz, 176400 bytes a second
      4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};  // block align, bits, data size set below
  std::vector<uint8_t> image(header, header + 44);
  for (uint32_t i = 0; i < dataSize; ++i) image.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  Put32(image.data() + 4, dataSize + 36);
  Put32(image.data() + 40, dataSize);
  Put32(image.data() + 28, byteRate);
  image[32] = static_cast<uint8_t>(blockAlign);
  image[33] = static_cast<uint8_t>(blockAlign >> 8);
  return image;
}

// An output that takes at most `room` bytes in all, like a disk that fills up; it can seek, as
// the program's output files can.
class FillingFile : public VyrFile {
 public:
  explicit FillingFile(uint32_t roomBytes) : VyrFile(0), room(roomBytes) {}
  ~FillingFile() override = default;
  void Release() override {}
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t Write(const void* buffer, uint32_t count) override {
    const uint32_t n = count < room - position ? count : room - position;
    if (n == 0) return 0;
    if (content.size() < position + n) content.resize(position + n);
    std::memcpy(content.data() + position, buffer, n);
    position += n;
    return n;
  }
  uint32_t Tell() override { return position; }
  uint32_t Seek(int32_t offset, int32_t origin) override {
    if (origin == 0) position = static_cast<uint32_t>(offset);
    return position;
  }
  const uint8_t* Data() override { return content.data(); }

  uint32_t room;
  uint32_t position = 0;
  std::vector<uint8_t> content;
};

// Writes the image through a trimming file as the pipeline does: the header with sizes 0, the
// PCM in blocks of `block` bytes, then the final header at the start. Returns what the writes
// took, and the finished file as `sizes` leaves it in the sink (its first fileBytes bytes).
struct Trimmed {
  bool prepared = false;  // the provisional header was taken
  uint32_t pcmTaken = 0;
  bool finished = false;
  uint32_t fileBytes = 0, kept = 0;
  std::vector<uint8_t> file;
};

Trimmed WriteTrimmed(const std::vector<uint8_t>& image, FillingFile* sink, float startMs,
                     float endMs, uint32_t block = 55296) {
  Trimmed t;
  VyrFile* wav = FE_NewTrimmingFile(sink, startMs, endMs);
  std::vector<uint8_t> provisional(image.begin(), image.begin() + 44);
  Put32(provisional.data() + 4, 0);
  Put32(provisional.data() + 40, 0);
  t.prepared = wav->Write(provisional.data(), 44) == 44;
  if (t.prepared) {
    for (size_t at = 44; at < image.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, image.size() - at));
      const uint32_t took = wav->Write(image.data() + at, n);
      t.pcmTaken += took;
      if (took < n) break;
    }
    std::vector<uint8_t> last(image.begin(), image.begin() + 44);
    Put32(last.data() + 4, t.pcmTaken + 36);
    Put32(last.data() + 40, t.pcmTaken);
    wav->Seek(0, 0);
    wav->Write(last.data(), 44);
  }
  t.finished = FE_TrimmedSizes(wav, &t.fileBytes, &t.kept);
  if (t.finished && t.fileBytes <= sink->content.size())
    t.file.assign(sink->content.begin(), sink->content.begin() + t.fileBytes);
  wav->Release();
  return t;
}

TEST(TrimmingFile, WritesTheHeaderWithNewSizesThenTheKeptSlice) {
  const uint32_t dataSize = 8000;
  const struct {
    float startMs, endMs;
    uint32_t cutStart, cutEnd;
  } cases[] = {
      {0, 0, 0, 0},        {10, 0, 1760, 0},        {0, 12.34f, 0, 2176},
      {13.84f, 12.29f, 2440, 2164}, {0.004f, 0.004f, 0, 0}, {-5, -1, 0, 0},
      {40, 10, 7052, 948}, {1000, 0, 8000, 0},      {0, 1e30f, 0, 8000},
      {30, 30, 5288, 2712},
  };
  const std::vector<uint8_t> decoded = MakeImage(dataSize);
  for (uint32_t block : {55296u, 1000u, 3u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.startMs << " " << c.endMs << " in blocks of " << block);
      FillingFile out(UINT32_MAX);
      const Trimmed t = WriteTrimmed(decoded, &out, c.startMs, c.endMs, block);
      ASSERT_TRUE(t.finished);
      const uint32_t kept = dataSize - c.cutStart - c.cutEnd;
      EXPECT_EQ(t.pcmTaken, dataSize);  // every byte counts as taken
      EXPECT_EQ(t.kept, kept);
      ASSERT_EQ(t.file.size(), 44u + kept);
      EXPECT_EQ(Get32(t.file.data() + 40), kept);
      EXPECT_EQ(Get32(t.file.data() + 4), kept + 36);
      // Every other header byte stays as decoded.
      EXPECT_EQ(0, std::memcmp(t.file.data(), decoded.data(), 4));
      EXPECT_EQ(0, std::memcmp(t.file.data() + 8, decoded.data() + 8, 32));
      EXPECT_TRUE(std::equal(t.file.begin() + 44, t.file.end(), decoded.begin() + 44 + c.cutStart));
      // The start trim's bytes never reached the sink; the end trim's are what is cut off.
      EXPECT_EQ(out.content.size(), 44u + dataSize - c.cutStart);
    }
  }
}

// The header's own byte rate and block align set the cut: 22.05 kHz single channel and 48 kHz
// stereo images.
TEST(TrimmingFile, CutsAtTheImagesOwnRate) {
  const struct {
    uint32_t byteRate;
    uint16_t blockAlign;
    float startMs, endMs;
    uint32_t cutStart, cutEnd;
  } cases[] = {
      {44100, 2, 100, 250, 4408, 11024},
      {192000, 4, 10, 20, 1920, 3840},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byteRate);
    const std::vector<uint8_t> decoded = MakeImage(40000, c.byteRate, c.blockAlign);
    FillingFile out(UINT32_MAX);
    const Trimmed t = WriteTrimmed(decoded, &out, c.startMs, c.endMs);
    ASSERT_TRUE(t.finished);
    EXPECT_EQ(t.kept, 40000u - c.cutStart - c.cutEnd);
    ASSERT_EQ(t.file.size(), 44u + t.kept);
    EXPECT_TRUE(std::equal(t.file.begin() + 44, t.file.end(), decoded.begin() + 44 + c.cutStart));
  }
}

// A sink that fills up: the writes say how much it took, the start trim's bytes counting as
// taken; a header it cannot take leaves no finished file.
TEST(TrimmingFile, AShortWriteIsSeen) {
  const std::vector<uint8_t> decoded = MakeImage(4000);
  const struct {
    uint32_t room;
    bool prepared;
    uint32_t pcmTaken;
  } cases[] = {
      {0, false, 0},
      {43, false, 0},
      {44, true, 1760},
      {44 + 4000 - 1760 - 1, true, 3999},
      {44 + 4000 - 1760, true, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    FillingFile out(c.room);
    const Trimmed t = WriteTrimmed(decoded, &out, 10, 0);
    EXPECT_EQ(t.prepared, c.prepared);
    EXPECT_EQ(t.pcmTaken, c.pcmTaken);
    EXPECT_EQ(t.finished, c.prepared);
  }
}

}  // namespace
