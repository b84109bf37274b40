#include "frontend/trim.h"

#include <algorithm>
#include <cstring>
#include <new>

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

namespace {

class VyrTrimmingFile : public VyrFile {
 public:
  VyrTrimmingFile(VyrFile* sinkFile, float start, float end)
      : VyrFile(0), sink(sinkFile), startMs(start), endMs(end) {}

  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t Tell() override { return position; }
  // The pipeline goes back only to the header's start, to rewrite it.
  uint32_t Seek(int32_t offset, int32_t origin) override {
    if (origin == 0 && offset == 0) position = 0;
    return position;
  }
  const uint8_t* Data() override { return nullptr; }

  uint32_t Write(const void* buffer, uint32_t count) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t taken = 0;
    if (position < WAV_HEADER_BYTES) {
      const uint32_t n = std::min(count, WAV_HEADER_BYTES - position);
      std::memcpy(header + position, bytes, n);
      position += n;
      taken = n;
      if (position == WAV_HEADER_BYTES && !HeaderDone()) return 0;
    }
    if (taken == count) return taken;
    // PCM: the first startBytes of it are left out.
    uint32_t rest = count - taken;
    const uint32_t received = position - WAV_HEADER_BYTES;
    if (received < startBytes) {
      const uint32_t dropped = std::min(rest, startBytes - received);
      position += dropped;
      taken += dropped;
      rest -= dropped;
    }
    if (rest > 0) {
      const uint32_t written = sink->Write(bytes + taken, rest);
      position += written;
      taken += written;
    }
    return taken;
  }

  bool Sizes(uint32_t* fileBytes, uint32_t* keptBytes) const {
    if (!finished) return false;
    *fileBytes = WAV_HEADER_BYTES + kept;
    *keptBytes = kept;
    return true;
  }

 private:
  ~VyrTrimmingFile() override = default;

  // The header is complete: the provisional one sets the trims' byte counts and goes out as it
  // is; the final one gets the kept sizes. False when the sink did not take it.
  bool HeaderDone() {
    uint8_t out[WAV_HEADER_BYTES];
    std::memcpy(out, header, WAV_HEADER_BYTES);
    if (!planned) {
      const uint32_t byteRate = WAV_ByteRate(header);
      const uint32_t blockAlign = WAV_BlockAlign(header);
      startBytes = FE_MillisecondsToBytes(startMs, byteRate, blockAlign);
      endBytes = FE_MillisecondsToBytes(endMs, byteRate, blockAlign);
      planned = true;
    } else {
      const TFE_TRIM trim = FE_PlanTrim(WAV_DataSize(header), startBytes, endBytes);
      WAV_SetDataSize(out, trim.length);
      kept = trim.length;
      finished = true;
    }
    // The sink's own position: at its start for both headers; the PCM follows the first.
    const uint32_t resume = sink->Tell();
    sink->Seek(0, 0);
    const bool whole = sink->Write(out, WAV_HEADER_BYTES) == WAV_HEADER_BYTES;
    if (finished) sink->SeekTo(resume > WAV_HEADER_BYTES ? resume : WAV_HEADER_BYTES);
    if (!whole) finished = false;
    return whole;
  }

  VyrFile* sink;
  float startMs, endMs;
  uint8_t header[WAV_HEADER_BYTES] = {};
  uint32_t position = 0;  // in the WAV image as the pipeline writes it
  uint32_t startBytes = 0, endBytes = 0;
  bool planned = false;
  bool finished = false;
  uint32_t kept = 0;
};

}  // namespace

VyrFile* FE_NewTrimmingFile(VyrFile* sink, float startMs, float endMs) {
  return new (std::nothrow) VyrTrimmingFile(sink, startMs, endMs);
}

bool FE_TrimmedSizes(VyrFile* trimming, uint32_t* fileBytes, uint32_t* kept) {
  return static_cast<const VyrTrimmingFile*>(trimming)->Sizes(fileBytes, kept);
}
