// The MPEG-to-WAV pipeline: probe the first frame, open the decoder, write a provisional WAV
// header, decode in output blocks, and rewrite the header with the final sizes.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "mpg/decoder.h"
#include "mpg/header.h"
#include "ssnd/form.h"
#include "ssnd/pipeline.h"
#include "platform/platform.h"
#include "ssnd/ssnd.h"
#include "ssnd/wav_header.h"

namespace {

constexpr int32_t kBandLimitHz = 24000;
constexpr uint32_t kRiffPrefixBytes = 72;
constexpr uint32_t kId3HeaderBytes = 10;

struct Pipeline {
  VyrFile* output = nullptr;
  TSSND_FORM form{};
  bool formReady = false;  // the form went through SSND_InitForm and awaits SSND_UninitForm
  const TSSND_CODEC* codec = nullptr;
  int32_t frameLength = 0;
  TMPG_HEADER header{};
  TSSND_WAVEFMT format{};
  uint8_t wavHeader[WAV_HEADER_BYTES]{};
  // PCM bytes the output took. Unsigned: a conversion may pass 2 GiB, and the cap above keeps it
  // within 32 bits.
  uint32_t total = 0;
  bool running = false;
  TPIPE_OUTCOME outcome{};
};

Pipeline pipe;

// The one conversion of the process belongs to one thread at a time: the thread whose
// SSND_PrepareMPG passed its argument checks, until its SSND_FreeMPG. Only the owner touches
// `pipe`; the lock orders one owner's last use of it before the next owner's first.
std::mutex ownerLock;
bool owned = false;
std::thread::id owner;

enum class Claim { kOwner, kFree, kTaken };

// Whether the calling thread owns the conversion, nobody does, or another thread does.
Claim Ownership() {
  std::lock_guard<std::mutex> hold(ownerLock);
  if (!owned) return Claim::kFree;
  return owner == std::this_thread::get_id() ? Claim::kOwner : Claim::kTaken;
}

// Makes the calling thread the owner unless another thread is; true when it now owns it.
bool TakeOwnership() {
  std::lock_guard<std::mutex> hold(ownerLock);
  if (owned && owner != std::this_thread::get_id()) return false;
  owned = true;
  owner = std::this_thread::get_id();
  return true;
}

void GiveUpOwnership() {
  std::lock_guard<std::mutex> hold(ownerLock);
  owned = false;
}

// Hands the gathered PCM to the output. A short write ends the stream: total counts only what
// the output took, so the final header never claims more than is there.
void FlushOutput() {
  TSSND_FORM& f = pipe.form;
  uint32_t count = static_cast<uint32_t>(f.outFill);
  if (count > WAV_MAX_DATA_BYTES - pipe.total) {
    count = WAV_MAX_DATA_BYTES - pipe.total;
    pipe.outcome.tooLong = true;
    pipe.running = false;
  }
  const uint32_t written = count > 0 ? pipe.output->Write(f.outBuffer, count) : 0;
  if (written < count) {
    pipe.outcome.fellShort = true;
    pipe.running = false;
  }
  pipe.total += written < count ? written : count;
  f.outFill = 0;
}

// The bytes an ID3v2 tag at p takes (header, body and the footer its flags announce), or 0 when
// p holds no tag header: "ID3", two version bytes other than 0xFF, a flags byte, and a size of
// four bytes below 0x80 each (seven bits a byte, most significant first).
uint32_t Id3TagBytes(const uint8_t* p) {
  if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) return 0;
  uint32_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (p[i] >= 0x80) return 0;
    size = (size << 7) | p[i];
  }
  const uint32_t footer = (p[5] & 0x10) != 0 ? kId3HeaderBytes : 0;
  return kId3HeaderBytes + size + footer;
}

// Sets the window up afresh at `offset` of the input and fills it, as if the caller had given
// that start offset. False when that cannot be done.
bool WindowAt(VyrFile* input, uint64_t offset, int bufferSize) {
  TSSND_FORM& f = pipe.form;
  // An offset past 4 GiB lies beyond any 32-bit file.
  if (offset > 0xFFFFFFFFu) return false;
  SSND_UninitForm(&f);
  return SSND_InitForm(&f, input, static_cast<uint32_t>(offset),
                       static_cast<uint32_t>(bufferSize)) == 0 &&
         SSND_RefillForm(&f) == 0;
}

// Passes over a run of zero bytes at the read pointer, however long, moving the window to the
// first other byte (a zero byte begins no frame). False when the input holds nothing else from
// here on, or the window cannot be moved.
bool PassZeros(VyrFile* input, uint64_t* offset, int bufferSize) {
  for (;;) {
    const TSSND_FORM& f = pipe.form;
    const int32_t held = f.available > 0 ? f.available : 0;
    int32_t zeros = 0;
    while (zeros < held && f.readPtr[zeros] == 0) ++zeros;
    if (zeros == 0) return held > 0;
    *offset += static_cast<uint32_t>(zeros);
    if (!WindowAt(input, *offset, bufferSize)) return false;
  }
}

// Ends a preparation that found no stream: what was found, and where.
int Refuse(PIPE_Refusal refusal, uint64_t at) {
  pipe.outcome.refusal = refusal;
  pipe.outcome.at = at > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
  return -1;
}

}  // namespace

bool PIPE_OutputFellShort() { return pipe.outcome.fellShort || pipe.outcome.tooLong; }

TPIPE_OUTCOME PIPE_LastOutcome() { return pipe.outcome; }

extern "C" int SSND_PrepareMPG(VyrFile* input, VyrFile* output, int32_t start, int flags,
                               int bufferSize) {
  if (!PLAT_PrepareExportedCall()) return -1;
  // Arguments that no conversion can use are refused before anything changes: a conversion
  // that this thread runs already goes on as it was.
  if (input == nullptr || output == nullptr || bufferSize < SSND_MIN_BUFFER_BYTES) return -1;
  if (!TakeOwnership()) return -1;
  pipe.running = false;
  pipe.outcome = TPIPE_OUTCOME();
  pipe.output = output;
  pipe.total = 0;
  // A failed preparation still leaves SSND_FreeMPG a header to write; it must not be a stale
  // one of an earlier conversion.
  std::memset(pipe.wavHeader, 0, sizeof pipe.wavHeader);

  const int32_t shiftBits = (flags & SSND_FLAG_RATE_MASK) >> SSND_FLAG_RATE_SHIFT;
  const int32_t shift = shiftBits == 3 ? 0 : shiftBits;
  const int32_t formatFlags = 4 * ((flags & SSND_FLAG_WIDTH_MASK) >> SSND_FLAG_WIDTH_SHIFT) +
                              ((flags & SSND_FLAG_CHANNEL_MASK) >> SSND_FLAG_CHANNEL_SHIFT);

  pipe.codec = &mpgCodec;

  if (pipe.formReady) SSND_UninitForm(&pipe.form);
  TSSND_FORM& f = pipe.form;
  pipe.formReady = true;
  if (SSND_InitForm(&f, input, static_cast<uint32_t>(start), static_cast<uint32_t>(bufferSize)) != 0 ||
      SSND_RefillForm(&f) != 0)
    return Refuse(PIPE_REFUSED_UNREADABLE, static_cast<uint32_t>(start));
  if (f.available <= 0) return Refuse(PIPE_REFUSED_EMPTY, static_cast<uint32_t>(start));

  // Leading ID3v2 tags (often with pictures far larger than the window) and runs of zero bytes
  // before, between and after them are passed over as if the caller had given the offset of
  // the first byte after them. The window's zeroed guard keeps the ten-byte look inside it.
  uint64_t offset = static_cast<uint32_t>(start);
  for (;;) {
    if (!PassZeros(input, &offset, bufferSize)) return Refuse(PIPE_REFUSED_ONLY_PADDING, offset);
    const uint32_t tag = Id3TagBytes(f.readPtr);
    if (tag == 0) break;
    offset += tag;
    if (!WindowAt(input, offset, bufferSize)) return Refuse(PIPE_REFUSED_ONLY_PADDING, offset);
  }

  // The window keeps a zeroed guard behind its data, so these fixed-size looks stay inside it
  // even when the source is shorter. Zero bytes may pad the MPEG data behind the prefix too.
  if (std::memcmp(f.readPtr, "RIFF", 4) == 0 && std::memcmp(f.readPtr + 8, "WAVE", 4) == 0) {
    offset += kRiffPrefixBytes;
    if (!WindowAt(input, offset, bufferSize) || !PassZeros(input, &offset, bufferSize))
      return Refuse(PIPE_REFUSED_ONLY_PADDING, offset);
  }

  const uint32_t probeBytes = f.available > 0 ? static_cast<uint32_t>(f.available) : 0;
  pipe.frameLength = MPG_ParseHeader(f.readPtr, probeBytes, &pipe.header);
  if (pipe.frameLength == 0) return Refuse(PIPE_REFUSED_NO_FRAME, offset);
  // The window must hold a whole frame while input remains: the first frame's, and, for streams
  // whose bit rate changes from frame to frame, the longest that the first header's layer and
  // sampling frequency allow (1729 bytes for MPEG-1 Layer II at 32 kHz).
  const int32_t longestFrame = std::max(pipe.frameLength, MPG_LongestFrameBytes(f.readPtr));
  f.refillBelow = std::max(kFormRefillBelow, longestFrame + 4);
  // A window smaller than that would hand the decoder frames cut off by the window's end.
  if (static_cast<uint32_t>(f.refillBelow) > f.bufferSize) return -1;

  if (pipe.codec->open(&pipe.header, pipe.frameLength, shift, 0, formatFlags, kBandLimitHz) == 0)
    return Refuse(PIPE_REFUSED_BY_DECODER, offset);
  pipe.codec->getFormat(&pipe.format);

  WAV_FillHeader(pipe.wavHeader, pipe.format.channels, pipe.format.sampleRate,
                 pipe.format.bitsPerSample);
  if (output->Write(pipe.wavHeader, WAV_HEADER_BYTES) < WAV_HEADER_BYTES) {
    // The output cannot even take the header: nothing decoded could land where it belongs.
    pipe.outcome.fellShort = true;
    return 0;
  }
  pipe.running = true;
  return 0;
}

extern "C" int SSND_PollMPG() {
  if (!PLAT_PrepareExportedCall()) return -1;
  if (Ownership() != Claim::kOwner) return -1;
  TSSND_FORM& f = pipe.form;
  if (!pipe.running || f.outFill >= f.outLimit) return -1;

  do {
    const int32_t noted = f.available > 0 ? f.available : 0;
    if (SSND_RefillForm(&f) != 0) pipe.running = false;
    // The frame at hand decides whether the input has ended: in a stream whose bit rate changes,
    // the last frames can be shorter than the first one.
    const int32_t need = MPG_InputFrameBytes(f.readPtr, pipe.frameLength);
    if (f.available < (need > 0 ? need : pipe.frameLength)) {
      // The end of the input: a cut-off last frame is decoded once from what there is (the
      // window's guard reads as zeros); a refill that brought nothing ends the stream.
      pipe.running = false;
      if (f.available == noted) break;
    }
    const uint64_t result = pipe.codec->decode(f.readPtr, f.outBuffer + f.outFill);
    const int32_t consumed = static_cast<int32_t>(MPG_Consumed(result));
    if (consumed <= 0) {
      pipe.running = false;
      break;
    }
    f.readPtr += consumed;
    f.available -= consumed;
    f.outFill += static_cast<int32_t>(MPG_Produced(result));
  } while (f.outFill < f.outLimit);

  if (f.outFill > 0) FlushOutput();
  return 0;
}

extern "C" int SSND_FreeMPG() {
  if (!PLAT_PrepareExportedCall()) return -1;
  switch (Ownership()) {
    case Claim::kTaken: return -1;
    // No conversion to end: the output of an earlier one may have been released since.
    case Claim::kFree: return 0;
    case Claim::kOwner: break;
  }
  WAV_SetDataSize(pipe.wavHeader, pipe.total);
  if (pipe.output != nullptr) {
    pipe.output->Seek(0, 0);
    pipe.output->Write(pipe.wavHeader, WAV_HEADER_BYTES);
  }
  if (pipe.formReady) {
    SSND_UninitForm(&pipe.form);
    pipe.formReady = false;
  }
  pipe.running = false;
  pipe.output = nullptr;
  GiveUpOwnership();
  return 0;
}
