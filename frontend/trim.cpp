#include "frontend/trim.h"

#include <cstring>

#include "ssnd/wav_header.h"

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
  if (content == nullptr || imageSize < WAV_HEADER_BYTES) return FE_IMAGE_BROKEN;

  uint8_t header[WAV_HEADER_BYTES];
  std::memcpy(header, content, WAV_HEADER_BYTES);
  const uint32_t dataSize = WAV_DataSize(header);
  // A header that counts more PCM than the image holds means decoded sound went missing.
  if (dataSize > imageSize - WAV_HEADER_BYTES) return FE_IMAGE_BROKEN;

  const uint32_t byteRate = WAV_ByteRate(header);
  const uint32_t blockAlign = WAV_BlockAlign(header);
  const TFE_TRIM trim = FE_PlanTrim(dataSize, FE_MillisecondsToBytes(startMs, byteRate, blockAlign),
                                    FE_MillisecondsToBytes(endMs, byteRate, blockAlign));
  // Within WAV_MAX_DATA_BYTES: the kept length is at most the image size less the 44 header bytes.
  WAV_SetDataSize(header, trim.length);

  if (output->Write(header, WAV_HEADER_BYTES) != WAV_HEADER_BYTES) return FE_WRITE_FELL_SHORT;
  const uint8_t* keptBytes = content + WAV_HEADER_BYTES + trim.start;
  if (output->Write(keptBytes, trim.length) != trim.length) return FE_WRITE_FELL_SHORT;
  if (kept != nullptr) *kept = trim.length;
  return FE_WRITTEN;
}
