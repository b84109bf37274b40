#include "ssnd/wav_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Header = std::array<uint8_t, WAV_HEADER_BYTES>;

// Known headers, written out byte by byte: what players and editors read.
struct Known {
  int32_t channels;
  int32_t sampleRate;
  int32_t bitsPerSample;
  uint32_t dataBytes;
  uint32_t byteRate;
  uint32_t blockAlign;
  Header bytes;
};

const Known kKnown[] = {
    // 44.1 kHz, two 16-bit channels, a million bytes of PCM (RIFF size 1000036).
    {2, 44100, 16, 1000000, 176400, 4,
     {'R', 'I', 'F', 'F', 0x64, 0x42, 0x0F, 0x00, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
      0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00,
      'd', 'a', 't', 'a', 0x40, 0x42, 0x0F, 0x00}},
    // 11025 Hz, one 8-bit channel, no PCM: the RIFF size is the 36 bytes after its field.
    {1, 11025, 8, 0, 11025, 1,
     {'R', 'I', 'F', 'F', 0x24, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
      0x11, 0x2B, 0x00, 0x00, 0x11, 0x2B, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
      'd', 'a', 't', 'a', 0x00, 0x00, 0x00, 0x00}},
    // 22050 Hz, two 8-bit channels, the most PCM a 32-bit file size can hold behind the header.
    {2, 22050, 8, 0xFFFFFFD3u, 44100, 2,
     {'R', 'I', 'F', 'F', 0xF7, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
      0x22, 0x56, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00,
      'd', 'a', 't', 'a', 0xD3, 0xFF, 0xFF, 0xFF}},
};

TEST(WavHeader, MaximumDataLeavesRoomForTheHeaderInA32BitFile) {
  EXPECT_EQ(WAV_HEADER_BYTES, 44u);
  EXPECT_EQ(WAV_MAX_DATA_BYTES, 0xFFFFFFFFu - 44u);
  EXPECT_EQ(WAV_MAX_DATA_BYTES, kKnown[2].dataBytes);
}

TEST(WavHeader, FillAndDataSizeWriteTheKnownBytes) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.sampleRate);
    // Stale bytes in the buffer, and one byte behind the header that must stay as it is.
    uint8_t buffer[WAV_HEADER_BYTES + 1];
    std::memset(buffer, 0xAA, sizeof buffer);
    WAV_FillHeader(buffer, k.channels, k.sampleRate, k.bitsPerSample);
    // Both sizes are 0 until they are set.
    const uint8_t zeros[4] = {};
    EXPECT_EQ(std::memcmp(buffer + 4, zeros, 4), 0);
    EXPECT_EQ(std::memcmp(buffer + 40, zeros, 4), 0);
    WAV_SetDataSize(buffer, k.dataBytes);
    Header written;
    std::memcpy(written.data(), buffer, WAV_HEADER_BYTES);
    EXPECT_EQ(written, k.bytes);
    EXPECT_EQ(buffer[WAV_HEADER_BYTES], 0xAA);
  }
}

TEST(WavHeader, GettersReadTheKnownBytes) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.sampleRate);
    EXPECT_EQ(WAV_DataSize(k.bytes.data()), k.dataBytes);
    EXPECT_EQ(WAV_ByteRate(k.bytes.data()), k.byteRate);
    EXPECT_EQ(WAV_BlockAlign(k.bytes.data()), k.blockAlign);
  }
}

// Trimming sets the sizes in a header it read from an image: every other byte stays.
TEST(WavHeader, DataSizeChangesTheTwoSizesAlone) {
  Header header;
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0x81 + i * 3);
  const Header before = header;
  WAV_SetDataSize(header.data(), 0x01020304u);
  for (size_t i = 0; i < header.size(); ++i) {
    const bool size = (i >= 4 && i < 8) || i >= 40;
    if (!size) {
      EXPECT_EQ(header[i], before[i]) << "byte " << i;
    }
  }
  const uint8_t riffSize[4] = {0x28, 0x03, 0x02, 0x01};  // 0x01020304 + 36
  const uint8_t dataSize[4] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(header.data() + 4, riffSize, 4), 0);
  EXPECT_EQ(std::memcmp(header.data() + 40, dataSize, 4), 0);
}

}  // namespace
