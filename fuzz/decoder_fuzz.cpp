// Coverage-guided fuzz target for the whole conversion: pipeline, window, header probe, frame
// decoders, synthesis and output routines, driven exactly as another program drives them.
//
// Input layout: byte 0 gives the flags of SSND_PrepareMPG, byte 1 picks the buffer size; the
// rest is the stream. Every run checks the invariants of the WAV image the conversion leaves behind
// and that the decoder holds no NaN or infinite value.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file/vyrfile.h"
#include "mpg/l3_state.h"
#include "mpg/state.h"
#include "ssnd/ssnd.h"
#include "synth/hybrid.h"
#include "synth/polyphase.h"

namespace {

// The front end's size, one just above the output reserve, one below it (the pipeline then
// refuses to poll) and a mid size that makes the window refill often.
constexpr int kBufferSizeChoices[] = {60000, 9000, 5001, 4096};

constexpr uint32_t kWavHeaderBytes = 44;

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint32_t Get16(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}

[[noreturn]] void Fail(const char* what, uint32_t a, uint32_t b) {
  std::fprintf(stderr, "invariant failed: %s (%u, %u)\n", what, a, b);
  std::abort();
}

void Check(bool ok, const char* what, uint32_t a = 0, uint32_t b = 0) {
  if (!ok) Fail(what, a, b);
}

// The WAV image after SSND_FreeMPG: always a 44-byte header whose sizes match what follows it.
// When the stream was recognised the format fields also describe whole sample frames.
void CheckImage(VyrMemoryFile* out, bool prepared, int flags) {
  const uint32_t size = out->Size();
  Check(size >= kWavHeaderBytes, "image holds a header", size, kWavHeaderBytes);
  const uint8_t* h = out->Data();
  Check(h != nullptr, "image has data");
  const uint32_t dataSize = Get32(h + 40);
  const uint32_t riffSize = Get32(h + 4);
  Check(size == kWavHeaderBytes + dataSize, "size = 44 + data size", size, dataSize);
  Check(riffSize == dataSize + 36, "RIFF size = data size + 36", riffSize, dataSize);
  Check(out->Tell() == kWavHeaderBytes, "position after the header", out->Tell(), 0);
  if (!prepared) {
    Check(dataSize == 0, "no data without a recognised stream", dataSize, 0);
    return;
  }
  Check(std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
            std::memcmp(h + 12, "fmt ", 4) == 0 && std::memcmp(h + 36, "data", 4) == 0,
        "chunk tags");
  const uint32_t channels = Get16(h + 22);
  const uint32_t rate = Get32(h + 24);
  const uint32_t byteRate = Get32(h + 28);
  const uint32_t blockAlign = Get16(h + 32);
  const uint32_t bits = Get16(h + 34);
  const uint32_t wantBits = (flags & 0x30) == 0x20 || (flags & 0x30) == 0x30 ? 8u : 16u;
  Check(channels == 1 || channels == 2, "channels", channels, 0);
  Check(bits == wantBits, "bits per sample", bits, wantBits);
  Check(blockAlign == channels * bits / 8, "block align", blockAlign, channels);
  Check(byteRate == blockAlign * rate, "byte rate", byteRate, rate);
  Check(dataSize % blockAlign == 0, "whole sample frames", dataSize, blockAlign);
}

// The PCM conversion turns NaN into silence, so a NaN would not show in the image: the values the
// decoder keeps between frames (subband samples, spectra with their overlap, filterbank output,
// synthesis memory) are checked for it, and for infinities, after the conversion.
void CheckFinite(const float* values, size_t count, const char* what) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) Fail(what, static_cast<uint32_t>(i), 0);
  }
}

void CheckDecoderValues() {
  CheckFinite(mpgState.samples, sizeof mpgState.samples / sizeof(float), "finite subband samples");
  CheckFinite(&l3State.l3Spectrum[0][0][0], sizeof l3State.l3Spectrum / sizeof(float), "finite spectra");
  CheckFinite(hybridOut, sizeof hybridOut / sizeof(float), "finite filterbank output");
  CheckFinite(&synthRing[0][0], sizeof synthRing / sizeof(float), "finite synthesis memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x1000000) return 0;
  // Bits 0-1, 2-3 and 4-5 of the first byte land on the flag fields (rate shift, sample width,
  // channel choice), so every output routine is reachable, the ignored values 3 included.
  const int flags = (data[0] & 3) | ((data[0] >> 2) & 3) << 4 | ((data[0] >> 4) & 3) << 8;
  const int bufferSize =
      kBufferSizeChoices[data[1] % (sizeof kBufferSizeChoices / sizeof kBufferSizeChoices[0])];

  // A private copy: the memory file wraps a writable buffer, the fuzzer's bytes are read-only.
  std::vector<uint8_t> stream(data + 2, data + size);
  VyrMemoryFile* input =
      new VyrMemoryFile(stream.empty() ? nullptr : stream.data(), static_cast<uint32_t>(stream.size()), 1);
  VyrMemoryFile* output = new VyrMemoryFile(nullptr, 0, 0);

  const bool prepared = SSND_PrepareMPG(input, output, 0, flags, bufferSize) == 0;
  // Every pass that does not end the stream consumes input, so the passes are bounded by the
  // input's length; far more passes than bytes means the pipeline stopped making progress.
  const size_t maxPolls = stream.size() + 16;
  size_t polls = 0;
  while (SSND_PollMPG() == 0) {
    if (++polls > maxPolls) Fail("poll loop ends", static_cast<uint32_t>(polls), 0);
  }
  Check(SSND_FreeMPG() == 0, "SSND_FreeMPG returns 0");

  // A buffer too small for any conversion is refused before the output is touched.
  if (bufferSize < SSND_MIN_BUFFER_BYTES)
    Check(!prepared && output->Size() == 0, "a refused buffer size leaves the output empty");
  else
    CheckImage(output, prepared, flags);
  CheckDecoderValues();

  output->Release();
  input->Release();
  return 0;
}
