// Coverage-guided fuzz target for the whole conversion: pipeline, window, header probe, frame
// decoders, synthesis and output routines, driven exactly as another program drives them.
//
// Input layout: byte 0 gives the flags of SSND_PrepareMPG (bit 6 the gapless cuts), byte 1
// picks the buffer size; the rest is the stream. Every run checks the invariants of the WAV image the conversion leaves behind,
// that the report of what was passed over adds up, and that the conversion's decoder holds no NaN
// or infinite value.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file/vyrfile.h"
#include "mpg/decoder_state.h"
#include "mpg/header.h"
#include "ssnd/pipeline.h"
#include "ssnd/ssnd.h"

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

// The WAV image after SSND_FreeMPG: a 44-byte header whose sizes match what follows it, whose
// format fields describe whole sample frames. A preparation that found no stream leaves the
// output as it was: empty.
void CheckImage(VyrMemoryFile* out, bool prepared, int flags) {
  const uint32_t size = out->Size();
  if (!prepared) {
    Check(size == 0, "no stream, no image", size, 0);
    return;
  }
  Check(size >= kWavHeaderBytes, "image holds a header", size, kWavHeaderBytes);
  const uint8_t* h = out->Data();
  Check(h != nullptr, "image has data");
  const uint32_t dataSize = Get32(h + 40);
  const uint32_t riffSize = Get32(h + 4);
  Check(size == kWavHeaderBytes + dataSize, "size = 44 + data size", size, dataSize);
  Check(riffSize == dataSize + 36, "RIFF size = data size + 36", riffSize, dataSize);
  Check(out->Tell() == kWavHeaderBytes, "position after the header", out->Tell(), 0);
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

// The report of what the conversion passed over, against the input it came from and the image
// it left. Cut frames count among the damaged regions with the bytes missing from them, which
// are not in the input; every other figure counts bytes of the input, and no byte twice: the
// leading bytes, the damage between frames, the tags and zeros between frames and the trailing
// tags are apart, so together they stay within the input. Where the pipeline kept every region
// (no more than kPipeRegionsKept), the regions add up to the report's figures, lie inside the
// input and come in input order, apart from a stretch's frames of another kind, noted ahead of
// the damage or padding that may surround them.
void CheckReport(const TSSND_REPORT& r, bool prepared, uint32_t inputSize, VyrMemoryFile* out,
                 int flags) {
  const TPIPE_OUTCOME o = PIPE_LastOutcome();
  Check(r.prepared == (prepared ? 1u : 0u), "report: prepared as the preparation said", r.prepared,
        prepared);
  Check(r.leadingBytes == o.leadingBytes && r.damagedRegions == o.damagedRegions &&
            r.damagedBytes == o.damagedBytes && r.framesDecoded == o.framesDecoded &&
            r.otherKindFrames == o.otherKindFrames && r.trailingTagBytes == o.trailingTagBytes,
        "report: the figures of the outcome");
  Check(r.outputFellShort == 0, "report: a memory output takes everything", r.outputFellShort, 0);
  Check(r.leadingBytes < inputSize || r.leadingBytes == 0, "report: leading bytes inside the input",
        r.leadingBytes, inputSize);
  if (!prepared) {
    // Nothing was decoded, so nothing was passed over between or after frames.
    Check(r.damagedRegions == 0 && r.damagedBytes == 0 && r.firstDamageAt == 0 && r.framesDecoded == 0 &&
              r.otherKindFrames == 0 && r.trailingTagBytes == 0 && o.paddingBytes == 0,
          "report: a refused stream has no figures but its leading bytes", r.damagedRegions,
          r.framesDecoded);
    return;
  }
  Check((r.damagedRegions == 0) == (r.damagedBytes == 0), "report: damaged bytes iff damaged regions",
        r.damagedRegions, r.damagedBytes);
  if (r.damagedRegions == 0) {
    Check(r.firstDamageAt == 0, "report: no first damage without damage", r.firstDamageAt, 0);
  } else {
    Check(r.firstDamageAt < inputSize, "report: first damage inside the input", r.firstDamageAt, inputSize);
    Check(r.firstDamageAt >= r.leadingBytes, "report: damage behind the leading bytes", r.firstDamageAt,
          r.leadingBytes);
  }
  Check(r.trailingTagBytes <= inputSize, "report: trailing tags inside the input", r.trailingTagBytes,
        inputSize);
  Check(r.otherKindFrames <= inputSize, "report: frames of another kind in the input", r.otherKindFrames,
        inputSize);

  // Every frame decoded gives the same PCM: its samples at the chosen rate, in the image's
  // sample frames.
  const uint8_t* h = out->Data();
  const uint32_t dataSize = Get32(h + 40);
  const uint32_t blockAlign = Get16(h + 32);
  const int rateBits = flags & SSND_FLAG_RATE_MASK;
  const uint32_t samples = static_cast<uint32_t>(MPG_KindSamples(o.kind)) >> (rateBits == 3 ? 0 : rateBits);
  // Gapless cuts take samples off both ends, and leave out an info frame: never more.
  const uint64_t decoded = static_cast<uint64_t>(r.framesDecoded) * samples * blockAlign;
  if ((flags & SSND_FLAG_GAPLESS) != 0) {
    Check(dataSize <= decoded && dataSize % std::max<uint32_t>(blockAlign, 1) == 0,
          "report: the gapless image holds at most the PCM of the frames decoded", r.framesDecoded,
          dataSize);
  } else {
    Check(decoded == dataSize, "report: the image holds the PCM of the frames decoded",
          r.framesDecoded, dataSize);
  }

  Check(o.regions.size() == std::min<uint32_t>(o.regionCount, kPipeRegionsKept), "outcome: regions kept",
        static_cast<uint32_t>(o.regions.size()), o.regionCount);
  if (o.regionCount > kPipeRegionsKept) return;
  uint32_t damaged = 0, leadingRegions = 0, otherFrames = 0;
  uint64_t damagedBytes = 0, inputDamage = 0, padding = 0;
  bool firstDamage = true;
  for (size_t i = 0; i < o.regions.size(); ++i) {
    const TPIPE_REGION& g = o.regions[i];
    Check(g.bytes > 0, "region: not empty", static_cast<uint32_t>(i), g.at);
    Check(g.at < inputSize, "region: begins inside the input", g.at, inputSize);
    if (g.kind != PIPE_REGION_CUT_FRAME)
      Check(static_cast<uint64_t>(g.at) + g.bytes <= inputSize, "region: ends inside the input", g.at,
            g.bytes);
    if (i > 0) {
      const TPIPE_REGION& before = o.regions[i - 1];
      const bool aroundOther = before.kind == PIPE_REGION_OTHER_KIND &&
                               (g.kind == PIPE_REGION_DAMAGED || g.kind == PIPE_REGION_PADDING);
      Check(g.at >= before.at || aroundOther, "region: in input order", before.at, g.at);
      Check(!before.toEnd || (aroundOther && g.toEnd), "region: nothing behind the end", before.at, g.at);
    }
    switch (g.kind) {
      case PIPE_REGION_LEADING:
        Check(i == 0 && g.bytes == r.leadingBytes, "region: the leading bytes come first", g.bytes,
              r.leadingBytes);
        ++leadingRegions;
        break;
      case PIPE_REGION_DAMAGED:
      case PIPE_REGION_CUT_FRAME:
        if (firstDamage) Check(g.at == r.firstDamageAt, "region: the first damage", g.at, r.firstDamageAt);
        firstDamage = false;
        ++damaged;
        damagedBytes += g.bytes;
        if (g.kind == PIPE_REGION_DAMAGED) inputDamage += g.bytes;
        break;
      case PIPE_REGION_PADDING:
        padding += g.bytes;
        break;
      case PIPE_REGION_OTHER_KIND:
        Check(g.frames > 0, "region: frames of another kind", g.at, g.frames);
        otherFrames += g.frames;
        break;
    }
  }
  Check(leadingRegions == (r.leadingBytes > 0 ? 1u : 0u), "regions: the leading bytes", leadingRegions,
        r.leadingBytes);
  Check(damaged == r.damagedRegions && damagedBytes == r.damagedBytes, "regions: the damage",
        damaged, static_cast<uint32_t>(damagedBytes));
  Check(padding == o.paddingBytes, "regions: the padding", static_cast<uint32_t>(padding), o.paddingBytes);
  Check(otherFrames == r.otherKindFrames, "regions: the frames of another kind", otherFrames,
        r.otherKindFrames);
  const uint64_t inputBytes =
      static_cast<uint64_t>(r.leadingBytes) + inputDamage + padding + r.trailingTagBytes;
  Check(inputBytes <= inputSize, "report: leading, damaged, padding and trailing bytes within the input",
        static_cast<uint32_t>(std::min<uint64_t>(inputBytes, 0xFFFFFFFFu)), inputSize);
}

// A call refused for its arguments ends no conversion: the record of the last one stays.
TSSND_REPORT lastReport{};
bool haveReport = false;

// The PCM conversion turns NaN into silence, so a NaN would not show in the image: the values a
// decoder keeps between frames (subband samples, spectra with their overlap, filterbank output,
// synthesis memory) are checked for it, and for infinities, once the stream has ended.
void CheckFinite(const float* values, size_t count, const char* what) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) Fail(what, static_cast<uint32_t>(i), 0);
  }
}

void CheckDecoderValues(const TMPG_DECODER& dec) {
  CheckFinite(dec.mpg.samples, sizeof dec.mpg.samples / sizeof(float), "finite subband samples");
  CheckFinite(&dec.l3.l3Spectrum[0][0][0], sizeof dec.l3.l3Spectrum / sizeof(float),
              "finite spectra");
  CheckFinite(dec.syn.hybridOut, sizeof dec.syn.hybridOut / sizeof(float),
              "finite filterbank output");
  CheckFinite(&dec.syn.synthRing[0][0], sizeof dec.syn.synthRing / sizeof(float),
              "finite synthesis memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x1000000) return 0;
  // Bits 0-1, 2-3 and 4-5 of the first byte land on the flag fields (rate shift, sample width,
  // channel choice), so every output routine is reachable, the ignored values 3 included.
  const int flags = (data[0] & 3) | ((data[0] >> 2) & 3) << 4 | ((data[0] >> 4) & 3) << 8 |
                    ((data[0] & 0x40) != 0 ? SSND_FLAG_GAPLESS : 0);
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
  if (const TMPG_DECODER* dec = PIPE_ConversionDecoder()) CheckDecoderValues(*dec);
  Check(SSND_FreeMPG() == 0, "SSND_FreeMPG returns 0");

  TSSND_REPORT report;
  std::memset(&report, 0xA5, sizeof report);
  const int reported = SSND_ReportMPG(&report);
  Check(SSND_ReportMPG(nullptr) == -1, "SSND_ReportMPG refuses a null record");
  // A buffer too small for any conversion is refused before the output is touched.
  if (bufferSize < SSND_MIN_BUFFER_BYTES) {
    Check(!prepared && output->Size() == 0, "a refused buffer size leaves the output empty");
    Check(reported == (haveReport ? 0 : -1), "report: none after a refused call but the last", reported, 0);
    if (haveReport)
      Check(std::memcmp(&report, &lastReport, sizeof report) == 0, "report: the last conversion's stays");
  } else {
    CheckImage(output, prepared, flags);
    Check(reported == 0, "SSND_ReportMPG returns 0 after a conversion", static_cast<uint32_t>(reported), 0);
    // The fuzzer's inputs are far too short for PCM past the 32-bit sizes of a WAV file.
    CheckReport(report, prepared, static_cast<uint32_t>(stream.size()), output, flags);
    lastReport = report;
    haveReport = true;
  }

  output->Release();
  input->Release();
  return 0;
}
