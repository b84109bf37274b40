#include "frontend/trim.h"

#include <cstring>

namespace {

constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kDataSizeOffset = 40;
// The RIFF size counts everything after its own field: the header's other 36 bytes and the data.
constexpr uint32_t kRiffSizeOverData = 36;

constexpr uint32_t kByteRateOffset = 28;
constexpr uint32_t kBlockAlignOffset = 32;

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint32_t Get16(const uint8_t* at) { return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8; }

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint32_t FE_MillisecondsToBytes(float ms, uint32_t byteRate, uint32_t blockAlign) {
  // The bytes a millisecond, in single precision: 176.4 becomes 176.399993896484375.
  const float perMillisecond = static_cast<float>(static_cast<double>(byteRate) / 1000.0);
  // Two floats multiply exactly in double precision (24 + 24 significant bits fit in 53).
  const double product = static_cast<double>(ms) * static_cast<double>(perMillisecond);
  if (!(product > 0.0)) return 0;  // also not-a-number
  if (product >= 4294967296.0) return FE_ALL_DATA;
  const uint32_t bytes = static_cast<uint32_t>(product);  // truncation toward zero
  const uint32_t frame = blockAlign > 0 ? blockAlign : 1;
  return bytes / frame * frame;
}

TFE_TRIM FE_PlanTrim(uint32_t dataSize, uint32_t startBytes, uint32_t endBytes) {
  const uint32_t start = startBytes < dataSize ? startBytes : dataSize;
  const uint32_t left = dataSize - start;
  const uint32_t end = endBytes < left ? endBytes : left;
  return TFE_TRIM{start, left - end};
}

FE_WriteResult FE_TrimAndWrite(VyrFile* image, VyrFile* output, float startMs, float endMs,
                               uint32_t* kept) {
  if (kept != nullptr) *kept = 0;
  const uint32_t imageSize = image->Size();
  const uint8_t* content = image->Data();
  if (content == nullptr || imageSize < kWavHeaderBytes) return FE_IMAGE_BROKEN;

  uint8_t header[kWavHeaderBytes];
  std::memcpy(header, content, kWavHeaderBytes);
  const uint32_t dataSize = Get32(header + kDataSizeOffset);
  // A header that counts more PCM than the image holds means decoded sound went missing.
  if (dataSize > imageSize - kWavHeaderBytes) return FE_IMAGE_BROKEN;

  const uint32_t byteRate = Get32(header + kByteRateOffset);
  const uint32_t blockAlign = Get16(header + kBlockAlignOffset);
  const TFE_TRIM trim = FE_PlanTrim(dataSize, FE_MillisecondsToBytes(startMs, byteRate, blockAlign),
                                    FE_MillisecondsToBytes(endMs, byteRate, blockAlign));
  Put32(header + kDataSizeOffset, trim.length);
  // Cannot wrap: the kept length is at most the image size less the 44 header bytes.
  Put32(header + kRiffSizeOffset, trim.length + kRiffSizeOverData);

  if (output->Write(header, kWavHeaderBytes) != kWavHeaderBytes) return FE_WRITE_FELL_SHORT;
  const uint8_t* keptBytes = content + kWavHeaderBytes + trim.start;
  if (output->Write(keptBytes, trim.length) != trim.length) return FE_WRITE_FELL_SHORT;
  if (kept != nullptr) *kept = trim.length;
  return FE_WRITTEN;
}
