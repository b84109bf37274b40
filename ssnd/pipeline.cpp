// The MPEG-to-WAV pipeline: find the first frame, open the decoder, write a provisional WAV
// header, decode in output blocks (passing over what is no frame of the stream and finding the
// frames after it), and rewrite the header with the final sizes.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mpg/decoder.h"
#include "mpg/header.h"
#include "ssnd/form.h"
#include "ssnd/gapless.h"
#include "ssnd/pipeline.h"
#include "ssnd/tags.h"
#include "platform/platform.h"
#include "ssnd/ssnd.h"
#include "ssnd/wav_header.h"

namespace {

constexpr int32_t kBandLimitHz = 24000;
constexpr uint32_t kRiffPrefixBytes = 72;
constexpr uint32_t kId3HeaderBytes = 10;
// A chain is a frame and the two after it: the bytes from a candidate to the third header, for
// the longest frames there are (free format, whose length the first 10000 bytes must confirm).
constexpr int32_t kChainLookahead = 24576;
// A free-format frame is confirmed over at most this many bytes.
constexpr uint32_t kFreeFormatProbe = 10000;

// A thread's conversion: every thread that prepares one has its own record, reached from the
// exported functions through the thread's one pointer and handed down from there to every stage.
// It stays with the thread after SSND_FreeMPG (without its buffers and decoder) for the report,
// and is freed when the thread ends.
struct Pipeline {
  TMPG_DECODER* dec = nullptr;  // the decoder's own state: there from SSND_PrepareMPG to SSND_FreeMPG
  bool reported = false;        // a conversion of this thread has ended: `report` holds it
  TSSND_REPORT report{};
  VyrFile* output = nullptr;
  TSSND_FORM form{};
  bool formReady = false;  // the form went through SSND_InitForm and awaits SSND_UninitForm
  const TSSND_CODEC* codec = nullptr;
  int32_t frameLength = 0;
  TMPG_HEADER header{};
  TSSND_WAVEFMT format{};
  uint8_t wavHeader[WAV_HEADER_BYTES]{};
  bool headerWritten = false;  // the provisional header went out whole
  // PCM bytes the output took. Unsigned: a conversion may pass 2 GiB, and the cap above keeps it
  // within 32 bits.
  uint32_t total = 0;
  bool running = false;
  TPIPE_OUTCOME outcome{};

  TMPG_KIND kind{};            // what a frame of the stream is
  uint64_t readOffset = 0;     // the input's byte at the read pointer
  uint64_t audioEnd = 0;       // where trailing tags (or a RIFF data chunk) end the audio
  bool ended = false;          // the window holds the rest of the input
  int32_t chainLookahead = 0;  // bytes a chain search wants ahead, within the window
  uint64_t frameBytes = 0;     // input bytes of the frames decoded
  std::vector<uint8_t> cutFrame;  // a frame cut short, and zeros behind the cut
  TGAP_RUN gap;                   // SSND_FLAG_GAPLESS: the info frame and the cuts
};

// Frees a thread's record when the thread ends, without a word to the files of a conversion still
// open: they are the caller's, and by then they may be gone.
void FreeConversion(void* conversion) {
  Pipeline* pipe = static_cast<Pipeline*>(conversion);
  if (pipe == nullptr) return;
  std::free(pipe->form.inBuffer);
  std::free(pipe->form.outBuffer);
  MPG_FreeDecoder(pipe->dec);
  delete pipe;
}

// The calling thread's conversion, or null.
Pipeline* ThreadConversion() { return static_cast<Pipeline*>(PLAT_ThreadValue()); }

// The calling thread's open conversion, or null.
Pipeline* OpenConversion() {
  Pipeline* pipe = ThreadConversion();
  return pipe != nullptr && pipe->dec != nullptr ? pipe : nullptr;
}

// The calling thread's record with a decoder, made when it has none; null when there is no
// memory for it.
Pipeline* TakeConversion() {
  Pipeline* pipe = ThreadConversion();
  if (pipe == nullptr) {
    pipe = new (std::nothrow) Pipeline;
    if (pipe == nullptr) return nullptr;
    if (!PLAT_SetThreadValue(pipe, FreeConversion)) {
      delete pipe;
      return nullptr;
    }
  }
  if (pipe->dec == nullptr) pipe->dec = MPG_NewDecoder();
  return pipe->dec != nullptr ? pipe : nullptr;
}

uint32_t Clamp32(uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Hands PCM to the output. A short write ends the stream: total counts only what the output
// took, so the final header never claims more than is there; nothing is written after it.
void WriteOutput(Pipeline& pipe, const uint8_t* data, uint32_t count) {
  if (pipe.outcome.fellShort || pipe.outcome.tooLong) return;
  if (count > WAV_MAX_DATA_BYTES - pipe.total) {
    count = WAV_MAX_DATA_BYTES - pipe.total;
    pipe.outcome.tooLong = true;
    pipe.running = false;
  }
  const uint32_t written = count > 0 ? pipe.output->Write(data, count) : 0;
  if (written < count) {
    pipe.outcome.fellShort = true;
    pipe.running = false;
  }
  pipe.total += written < count ? written : count;
}

// WriteOutput for the gapless cuts, which hand on what may go out now.
auto OutputSink(Pipeline& pipe) {
  return [&pipe](const uint8_t* data, uint32_t n) { WriteOutput(pipe, data, n); };
}

// Hands the gathered PCM on, through the gapless cuts when they are set.
void FlushOutput(Pipeline& pipe) {
  TSSND_FORM& f = pipe.form;
  const uint32_t count = static_cast<uint32_t>(f.outFill);
  if (pipe.gap.cutter.Active())
    pipe.gap.cutter.Pass(f.outBuffer, count, OutputSink(pipe));
  else
    WriteOutput(pipe, f.outBuffer, count);
  f.outFill = 0;
}

// The unread bytes of the window (a negative count is none).
int32_t Held(Pipeline& pipe) { return pipe.form.available > 0 ? pipe.form.available : 0; }

// Sets the window up afresh at `offset` of the input and fills it, as if the caller had given
// that start offset. False when that cannot be done.
bool WindowAt(Pipeline& pipe, VyrFile* input, uint64_t offset, int bufferSize) {
  TSSND_FORM& f = pipe.form;
  // An offset past 4 GiB lies beyond any 32-bit file.
  if (offset > 0xFFFFFFFFu) return false;
  SSND_UninitForm(&f);
  const bool filled = SSND_InitForm(&f, input, static_cast<uint32_t>(offset),
                                    static_cast<uint32_t>(bufferSize)) == 0 &&
                      SSND_RefillForm(&f) == 0;
  pipe.readOffset = offset;
  pipe.ended = !filled || Held(pipe) < static_cast<int32_t>(f.bufferSize);
  return filled;
}

// Passes over a run of zero bytes at the read pointer, however long, moving the window to the
// first other byte (a zero byte begins no frame). False when the input holds nothing else from
// here on, or the window cannot be moved.
bool PassZeros(Pipeline& pipe, VyrFile* input, uint64_t* offset, int bufferSize) {
  for (;;) {
    const TSSND_FORM& f = pipe.form;
    const int32_t held = Held(pipe);
    int32_t zeros = 0;
    while (zeros < held && f.readPtr[zeros] == 0) ++zeros;
    if (zeros == 0) return held > 0;
    *offset += static_cast<uint32_t>(zeros);
    if (!WindowAt(pipe, input, *offset, bufferSize)) return false;
  }
}

// Ends a preparation that found no stream: what was found, and where.
int Refuse(Pipeline& pipe, PIPE_Refusal refusal, uint64_t at) {
  pipe.outcome.refusal = refusal;
  pipe.outcome.at = Clamp32(at);
  return -1;
}

// Tops the window up, when fewer than `want` bytes are unread, to as much as it holds. Notes
// when the input has nothing more to give.
void Ensure(Pipeline& pipe, int32_t want) {
  TSSND_FORM& f = pipe.form;
  want = std::min(want, static_cast<int32_t>(f.bufferSize));
  if (pipe.ended || Held(pipe) >= want) return;
  const int32_t mark = f.refillBelow;
  if (mark == 0) {  // a source error: nothing more comes
    pipe.ended = true;
    return;
  }
  f.refillBelow = want;
  const int refilled = SSND_RefillForm(&f);
  if (f.refillBelow != 0) f.refillBelow = mark;
  if (refilled != 0 || Held(pipe) < static_cast<int32_t>(f.bufferSize)) pipe.ended = true;
}

// Leaves the next `count` bytes behind, reading on through the input as far as they reach.
void Drop(Pipeline& pipe, uint64_t count) {
  TSSND_FORM& f = pipe.form;
  for (;;) {
    const int32_t held = Held(pipe);
    const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(held));
    f.readPtr += n;
    f.available = held - static_cast<int32_t>(n);
    pipe.readOffset += n;
    count -= n;
    if (count == 0 || pipe.ended) return;
    Ensure(pipe, static_cast<int32_t>(f.bufferSize));
  }
}

// The unread bytes of the window that belong to the audio, and whether nothing of the audio
// follows them.
int32_t AudioHeld(Pipeline& pipe, bool* last) {
  const int32_t held = Held(pipe);
  const uint64_t toEnd = pipe.audioEnd > pipe.readOffset ? pipe.audioEnd - pipe.readOffset : 0;
  if (toEnd <= static_cast<uint64_t>(held)) {
    *last = true;
    return static_cast<int32_t>(toEnd);
  }
  *last = pipe.ended;
  return held;
}

// Whether a chain of frames of `kind` begins at p, of which `held` bytes belong to the audio
// (`last`: no more follow): the frame there and the next two, at the distances their lengths
// give, are of the kind, or the chain runs to the end of the audio: its frames end exactly
// there, or two of them stand and the second is cut short by the end. A lone header near the
// end of junk is no chain. Bytes past the window (only a small one) cannot disprove it.
bool ChainAt(const uint8_t* p, int32_t held, bool last, const TMPG_KIND& kind) {
  int64_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (held - at < 4) {
      if (i == 0) return false;
      if (!last) return at >= held;
      return at == held || i >= 2;
    }
    const int32_t length = MPG_FrameBytesOfKind(p + at, kind);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The kind of the frame at p when a chain of its kind begins there; free format is confirmed
// over the bytes at hand.
bool ChainKindAt(const uint8_t* p, int32_t held, bool last, TMPG_KIND* kind) {
  if (p[0] != 0xFF || !MPG_HeaderKind(p, kind)) return false;
  if (MPG_HeaderBitrateIndex(p) == 0) {
    const uint32_t window = std::min(static_cast<uint32_t>(held), kFreeFormatProbe);
    kind->freeLength = MPG_FindFreeFormatLength(p, window);
    if (kind->freeLength == 0) return false;
  }
  return ChainAt(p, held, last, *kind);
}

// The seconds `frames` frames of the stream hold.
double FrameSeconds(Pipeline& pipe, uint64_t frames) {
  const int32_t rate = MPG_KindRate(pipe.kind);
  return rate > 0 ? static_cast<double>(frames) * MPG_KindSamples(pipe.kind) / rate : 0;
}

void Note(Pipeline& pipe, const TPIPE_REGION& region) {
  TPIPE_OUTCOME& o = pipe.outcome;
  if (o.regions.size() < kPipeRegionsKept) o.regions.push_back(region);
  ++o.regionCount;
}

void NoteDamage(Pipeline& pipe, TPIPE_REGION region) {
  TPIPE_OUTCOME& o = pipe.outcome;
  if (o.damagedRegions == 0) o.firstDamageAt = region.at;
  ++o.damagedRegions;
  o.damagedBytes = Clamp32(static_cast<uint64_t>(o.damagedBytes) + region.bytes);
  if (region.kind == PIPE_REGION_DAMAGED) {
    // At most as many frames as the bytes could have held, at the frames' mean length.
    const uint64_t mean = o.framesDecoded > 0 ? pipe.frameBytes / o.framesDecoded : 0;
    const uint64_t frameSize = std::max<uint64_t>(mean, 1);
    region.frames = Clamp32((region.bytes + frameSize - 1) / frameSize);
    region.seconds = mean > 0 ? FrameSeconds(pipe, region.frames) : 0;
  }
  Note(pipe, region);
}

// What a stretch passed over holds, as the scan finds it.
struct TSTRETCH {
  uint64_t at = 0;
  uint64_t junk = 0;          // bytes that are no frame, tag or zero padding
  uint64_t firstLooseAt = 0;  // the first byte that is no frame of another kind
  uint64_t padding = 0;       // tags and zero bytes
  uint64_t otherAt = 0;       // where frames of another kind begin
  uint64_t otherEnd = 0;      // and where the last of them ends
  uint64_t otherBytes = 0;     // the bytes of those frames
  uint32_t otherFrames = 0;
  TMPG_KIND other{};
};

// Reports a stretch between frames (or, `toEnd`, to the end of the audio, followed by
// `trailing` bytes of trailing tags).
void NoteStretch(Pipeline& pipe, const TSTRETCH& s, uint64_t end, bool toEnd) {
  TPIPE_OUTCOME& o = pipe.outcome;
  // What the scan counted by the lengths that headers and tags claim cannot pass what the
  // stretch holds: a last frame or a tag cut off by the end of the input counts as far as it
  // goes.
  const uint64_t span = end - s.at;
  const uint64_t junk = std::min(s.junk, span);
  const uint64_t otherBytes = std::min(s.otherBytes, span - junk);
  const uint64_t padding = std::min(s.padding, span - junk - otherBytes);
  if (s.otherFrames > 0) {
    TPIPE_REGION r;
    r.kind = PIPE_REGION_OTHER_KIND;
    const uint64_t otherEnd = std::min(s.otherEnd, end);
    r.at = Clamp32(s.otherAt);
    r.bytes = Clamp32(otherEnd - std::min(s.otherAt, otherEnd));
    r.toEnd = toEnd && otherEnd >= end;
    r.frames = s.otherFrames;
    r.other = s.other;
    const int32_t rate = MPG_KindRate(s.other);
    r.seconds = rate > 0 ? static_cast<double>(s.otherFrames) * MPG_KindSamples(s.other) / rate : 0;
    o.otherKindFrames += s.otherFrames;
    Note(pipe, r);
  }
  if (junk > 0) {
    // The whole stretch but the frames of another kind: zeros and tags among damage (a sync
    // word cleared to zeros) are part of it.
    TPIPE_REGION r;
    r.kind = PIPE_REGION_DAMAGED;
    r.at = Clamp32(s.firstLooseAt);
    r.bytes = Clamp32(span - otherBytes);
    r.toEnd = toEnd;
    NoteDamage(pipe, r);
  } else if (padding > 0) {
    if (toEnd) {
      o.trailingTagBytes = Clamp32(static_cast<uint64_t>(o.trailingTagBytes) + padding);
    } else {
      TPIPE_REGION r;
      r.kind = PIPE_REGION_PADDING;
      r.at = Clamp32(s.at);
      r.bytes = Clamp32(padding);
      o.paddingBytes = Clamp32(static_cast<uint64_t>(o.paddingBytes) + padding);
      Note(pipe, r);
    }
  }
}

// Scans from `from` bytes past the read pointer for the first chain of frames of the stream's
// kind (or, `anyKind`, of any kind, which then becomes the stream's), passing over tags, zero
// bytes, frames of other kinds and damage. True with the read pointer at the chain; false when
// the audio ends first, with the read pointer at its end. *stretch says what was passed over.
bool Scan(Pipeline& pipe, int32_t from, bool anyKind, TSTRETCH* stretch) {
  TSSND_FORM& f = pipe.form;
  TSTRETCH& s = *stretch;
  s.at = pipe.readOffset;
  uint64_t pos = static_cast<uint64_t>(from);
  s.junk = pos;
  bool loose = pos > 0;
  s.firstLooseAt = pipe.readOffset;
  // Notes the input's byte `at` as the first that counts as damage or padding.
  const auto noteLoose = [&loose, &s](uint64_t at) {
    if (!loose) s.firstLooseAt = at;
    loose = true;
  };
  Ensure(pipe, pipe.chainLookahead);
  for (;;) {
    if (pos > 0 && static_cast<uint64_t>(Held(pipe)) < pos + pipe.chainLookahead && !pipe.ended) {
      Drop(pipe, pos);
      pos = 0;
      Ensure(pipe, pipe.chainLookahead);
    }
    bool last = false;
    const int32_t held = AudioHeld(pipe, &last);
    if (pos >= static_cast<uint64_t>(held)) {
      if (last) {
        // Past the window's end only when a tag reaches beyond the audio.
        Drop(pipe, std::min<uint64_t>(pos, static_cast<uint64_t>(held)));
        return false;
      }
      Drop(pipe, pos);
      pos = 0;
      Ensure(pipe, static_cast<int32_t>(f.bufferSize));
      continue;
    }
    const uint8_t* p = f.readPtr + pos;
    const int32_t rest = held - static_cast<int32_t>(pos);
    if (p[0] == 0xFF) {
      TMPG_KIND found;
      if (anyKind ? ChainKindAt(p, rest, last, &found) : ChainAt(p, rest, last, pipe.kind)) {
        if (anyKind) pipe.kind = found;
        Drop(pipe, pos);
        return true;
      }
      // Frames of another kind are passed over whole, one after the other: a chain begins
      // them, and each frame of that kind behind the last continues them.
      int32_t otherLength = 0;
      if (!anyKind && s.otherFrames > 0) otherLength = MPG_FrameBytesOfKind(p, s.other);
      if (!anyKind && otherLength == 0 && ChainKindAt(p, rest, last, &found) &&
          found.freeLength == 0) {
        if (s.otherFrames == 0) s.otherAt = pipe.readOffset + pos;
        s.other = found;
        otherLength = MPG_FrameBytesOfKind(p, found);
      }
      if (otherLength > 0) {
        ++s.otherFrames;
        s.otherBytes += static_cast<uint64_t>(otherLength);
        pos += static_cast<uint64_t>(otherLength);
        s.otherEnd = pipe.readOffset + pos;
        continue;
      }
    } else if (p[0] == 0) {
      int32_t n = 1;
      while (n < rest && p[n] == 0) ++n;
      noteLoose(pipe.readOffset + pos);
      s.padding += static_cast<uint64_t>(n);
      pos += static_cast<uint64_t>(n);
      continue;
    } else if (const uint32_t tag = PIPE_TagBytes(p, static_cast<uint32_t>(rest))) {
      noteLoose(pipe.readOffset + pos);
      s.padding += tag;
      pos += tag;
      continue;
    }
    noteLoose(pipe.readOffset + pos);
    // Once a stretch holds damage, tags and zeros in it change nothing: only a frame, which
    // begins with 0xFF, ends it.
    const void* next = std::memchr(p + 1, 0xFF, static_cast<size_t>(rest - 1));
    const uint64_t step = next != nullptr ? static_cast<uint64_t>(static_cast<const uint8_t*>(next) - p)
                                          : static_cast<uint64_t>(rest);
    s.junk += step;
    pos += step;
  }
}

// At the read pointer stands no frame of the stream that can be decoded; `from` bytes of it
// are known to begin none. Passes over what is there to the next chain of the stream's frames
// and reports it. False when the audio ends first: the stream is over.
bool Resync(Pipeline& pipe, int32_t from) {
  TPIPE_OUTCOME& o = pipe.outcome;
  const uint64_t size = pipe.form.sourceSize;
  if (pipe.readOffset >= pipe.audioEnd) {
    // Behind the audio: the trailing tags, or what follows a RIFF data chunk.
    if (size > pipe.readOffset)
      o.trailingTagBytes = Clamp32(o.trailingTagBytes + (size - pipe.readOffset));
    return false;
  }
  TSTRETCH s;
  const bool found = Scan(pipe, from, false, &s);
  NoteStretch(pipe, s, pipe.readOffset, !found);
  if (!found && pipe.readOffset >= pipe.audioEnd && size > pipe.audioEnd)
    o.trailingTagBytes = Clamp32(o.trailingTagBytes + (size - pipe.audioEnd));
  return found;
}

// The frame at the read pointer is `length` bytes long, but the bytes behind it are no frame of
// the stream. When a chain begins inside it, the frame was cut short there: returns the bytes
// up to the cut, else 0.
int32_t CutAt(Pipeline& pipe, int32_t length) {
  Ensure(pipe, length + pipe.chainLookahead);
  bool last = false;
  const int32_t held = AudioHeld(pipe, &last);
  const uint8_t* p = pipe.form.readPtr;
  const int32_t end = std::min(length, held);
  for (int32_t at = 1; at < end; ++at) {
    if (p[at] == 0xFF && ChainAt(p + at, held - at, last, pipe.kind)) return at;
  }
  return 0;
}

// Decodes the frame at the read pointer from its first `bytes` bytes, with zeros for the rest.
uint64_t DecodeCut(Pipeline& pipe, int32_t bytes) {
  TSSND_FORM& f = pipe.form;
  std::memcpy(pipe.cutFrame.data(), f.readPtr, static_cast<size_t>(bytes));
  std::memset(pipe.cutFrame.data() + bytes, 0, pipe.cutFrame.size() - static_cast<size_t>(bytes));
  return pipe.codec->decode(pipe.dec, pipe.cutFrame.data(), f.outBuffer + f.outFill);
}

// Opens the decoder for the frame at the read pointer; false when it refuses the stream.
bool OpenAt(Pipeline& pipe, int32_t shift, int32_t formatFlags) {
  TSSND_FORM& f = pipe.form;
  const uint32_t probeBytes = static_cast<uint32_t>(Held(pipe));
  pipe.frameLength = MPG_ParseHeader(f.readPtr, probeBytes, &pipe.header);
  if (pipe.frameLength <= 0) return false;
  return pipe.codec->open(pipe.dec, &pipe.header, pipe.frameLength, shift, 0, formatFlags, kBandLimitHz) != 0;
}

// Finds the first chain of frames the decoder takes from the read pointer on, searching the
// whole input, and reports the bytes before it from `searchedFrom` on. False when there is none;
// *padOnly then says whether nothing but tags and zeros was found.
bool FindFirstFrame(Pipeline& pipe, int32_t shift, int32_t formatFlags, uint64_t searchedFrom, bool* padOnly) {
  *padOnly = true;
  uint64_t leadingJunk = 0;
  for (int32_t from = 0;; from = 1) {
    TSTRETCH s;
    const bool found = Scan(pipe, from, true, &s);
    leadingJunk += s.junk;
    if (s.junk > 0) *padOnly = false;
    if (!found) return false;
    if (OpenAt(pipe, shift, formatFlags)) break;
    *padOnly = false;
  }
  // Tags and zeros alone before the frame are no loss; with damage among them, the whole stretch
  // counts.
  TPIPE_OUTCOME& o = pipe.outcome;
  o.leadingBytes = leadingJunk > 0 && pipe.readOffset > searchedFrom
                       ? Clamp32(pipe.readOffset - searchedFrom)
                       : 0;
  if (o.leadingBytes > 0) {
    TPIPE_REGION r;
    r.kind = PIPE_REGION_LEADING;
    r.at = Clamp32(searchedFrom);
    r.bytes = o.leadingBytes;
    Note(pipe, r);
  }
  return true;
}

// SSND_FLAG_GAPLESS, once the first frame is found and the decoder opened: an info frame there
// is left out, and the cuts are set from what the encoder recorded.
void BeginGapless(Pipeline& pipe, int32_t shift) {
  TGAP_RUN& g = pipe.gap;
  const TSSND_FORM& f = pipe.form;
  g.samplesPerFrame = static_cast<uint32_t>(MPG_KindSamples(pipe.kind));
  const int32_t length = MPG_FrameBytesOfKind(f.readPtr, pipe.kind);
  const uint32_t held = static_cast<uint32_t>(std::min(length, Held(pipe)));
  if (length > 0 && GAP_ReadInfoFrame(f.readPtr, held, &g.info)) {
    g.infoFrameBytes = static_cast<uint32_t>(length);
    Drop(pipe, static_cast<uint64_t>(length));
  }
  const uint32_t sampleFrameBytes =
      static_cast<uint32_t>(pipe.format.channels * pipe.format.bitsPerSample / 8);
  g.Plan(pipe.kind.layer, shift, sampleFrameBytes);
  pipe.outcome.gapless = g.outcome;
}

// SSND_FLAG_GAPLESS, at the end of the stream (or of the conversion): the samples held back
// for the end cut are left out when the stream ended where its record says, written otherwise.
void EndGapless(Pipeline& pipe) {
  TGAP_OUTCOME& o = pipe.outcome.gapless;
  if (o.ended) return;
  o.ended = true;
  // A last frame that runs past the audio was cut off by the end of the input.
  o.endedAsRecorded = pipe.gap.EndsAsRecorded(pipe.outcome.framesDecoded, pipe.frameBytes,
                                              pipe.readOffset <= pipe.audioEnd);
  pipe.gap.cutter.Finish(o.endedAsRecorded, OutputSink(pipe));
}

}  // namespace

bool PIPE_OutputFellShort() {
  const Pipeline* pipe = ThreadConversion();
  return pipe != nullptr && (pipe->outcome.fellShort || pipe->outcome.tooLong);
}

const TMPG_DECODER* PIPE_ConversionDecoder() {
  const Pipeline* pipe = OpenConversion();
  return pipe != nullptr ? pipe->dec : nullptr;
}

TPIPE_OUTCOME PIPE_LastOutcome() {
  const Pipeline* pipe = ThreadConversion();
  return pipe != nullptr ? pipe->outcome : TPIPE_OUTCOME();
}

extern "C" int SSND_PrepareMPG(VyrFile* input, VyrFile* output, int32_t start, int flags,
                               int bufferSize) {
  if (!PLAT_PrepareExportedCall()) return -1;
  // Arguments that no conversion can use are refused before anything changes: a conversion
  // that this thread runs already goes on as it was.
  if (input == nullptr || output == nullptr || bufferSize < SSND_MIN_BUFFER_BYTES) return -1;
  Pipeline* conversion = TakeConversion();
  if (conversion == nullptr) return -1;
  Pipeline& pipe = *conversion;
  pipe.running = false;
  pipe.headerWritten = false;
  pipe.outcome = TPIPE_OUTCOME();
  pipe.gap = TGAP_RUN();
  pipe.gap.on = (flags & SSND_FLAG_GAPLESS) != 0;
  pipe.output = output;
  pipe.total = 0;
  pipe.frameBytes = 0;
  pipe.kind = TMPG_KIND();
  std::memset(pipe.wavHeader, 0, sizeof pipe.wavHeader);

  const int32_t shiftBits = (flags & SSND_FLAG_RATE_MASK) >> SSND_FLAG_RATE_SHIFT;
  const int32_t shift = shiftBits == 3 ? 0 : shiftBits;
  const int32_t formatFlags = 4 * ((flags & SSND_FLAG_WIDTH_MASK) >> SSND_FLAG_WIDTH_SHIFT) +
                              ((flags & SSND_FLAG_CHANNEL_MASK) >> SSND_FLAG_CHANNEL_SHIFT);

  pipe.codec = &mpgCodec;

  // Tags at the end of the input end its audio; they are found from the end.
  const uint32_t inputSize = input->Size();
  pipe.audioEnd = PIPE_TrailingTagsStart(input, inputSize);
  pipe.chainLookahead = std::min(kChainLookahead, bufferSize);

  if (pipe.formReady) SSND_UninitForm(&pipe.form);
  TSSND_FORM& f = pipe.form;
  pipe.formReady = true;
  pipe.readOffset = static_cast<uint32_t>(start);
  if (SSND_InitForm(&f, input, static_cast<uint32_t>(start), static_cast<uint32_t>(bufferSize)) != 0 ||
      SSND_RefillForm(&f) != 0)
    return Refuse(pipe, PIPE_REFUSED_UNREADABLE, static_cast<uint32_t>(start));
  pipe.ended = Held(pipe) < bufferSize;
  if (f.available <= 0) return Refuse(pipe, PIPE_REFUSED_EMPTY, static_cast<uint32_t>(start));

  // Leading ID3v2 and APEv2 tags (often with pictures far larger than the window) and runs of
  // zero bytes before, between and after them are passed over as if the caller had given the
  // offset of the first byte after them. The window's zeroed guard keeps the ten-byte look
  // inside it.
  uint64_t offset = static_cast<uint32_t>(start);
  uint64_t lastTagBody = UINT64_MAX;  // the body of the last ID3v2 tag passed, if any
  for (;;) {
    if (!PassZeros(pipe, input, &offset, bufferSize)) return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, offset);
    uint32_t tag = PIPE_Id3v2TagBytes(f.readPtr, static_cast<uint32_t>(Held(pipe)));
    if (tag != 0) {
      lastTagBody = offset + kId3HeaderBytes;
      if (pipe.gap.on && !pipe.gap.smpb.found)
        GAP_FindSmpb(input, Clamp32(offset), tag, &pipe.gap.smpb);
    } else if (std::memcmp(f.readPtr, "APETAGEX", 8) == 0) {
      tag = PIPE_TagBytes(f.readPtr, static_cast<uint32_t>(Held(pipe)));
    }
    if (tag == 0) break;
    offset += tag;
    if (!WindowAt(pipe, input, offset, bufferSize)) return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, offset);
  }

  // The window keeps a zeroed guard behind its data, so these fixed-size looks stay inside it
  // even when the source is shorter. Zero bytes may pad the MPEG data behind the prefix too.
  // The audio of a RIFF/WAVE file is the payload of its data chunk: most often 72 bytes in,
  // otherwise where its chunks say.
  bool riff = false;
  uint32_t dataAt = 0, dataSize = 0;
  uint64_t riffAt = offset;
  if (std::memcmp(f.readPtr, "RIFF", 4) == 0 && std::memcmp(f.readPtr + 8, "WAVE", 4) == 0) {
    riff = PIPE_RiffDataChunk(f.readPtr, static_cast<uint32_t>(Held(pipe)), &dataAt, &dataSize);
    // Chunks behind the data chunk end the audio, as trailing tags do.
    const uint64_t dataEnd = riffAt + dataAt + dataSize;
    if (riff && dataSize > 0 && dataEnd < pipe.audioEnd) pipe.audioEnd = dataEnd;
    offset += kRiffPrefixBytes;
    if (!WindowAt(pipe, input, offset, bufferSize) || !PassZeros(pipe, input, &offset, bufferSize)) {
      if (!riff) return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, offset);
    }
  }

  if (!OpenAt(pipe, shift, formatFlags)) {
    // No frame where the stream should begin: the data chunk of a RIFF/WAVE file, or inside a
    // tag whose size is off, or somewhere further on.
    if (riff) {
      offset = riffAt + dataAt;
      if (!WindowAt(pipe, input, offset, bufferSize)) return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, offset);
    } else if (lastTagBody != UINT64_MAX) {
      if (!WindowAt(pipe, input, lastTagBody, bufferSize))
        return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, offset);
    } else if (!WindowAt(pipe, input, offset, bufferSize)) {
      return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, offset);
    }
    const uint64_t searchedFrom = std::max(offset, pipe.readOffset);
    bool padOnly = true;
    if (!FindFirstFrame(pipe, shift, formatFlags, searchedFrom, &padOnly)) {
      if (padOnly) return Refuse(pipe, PIPE_REFUSED_ONLY_PADDING, pipe.readOffset);
      return Refuse(pipe, PIPE_REFUSED_NO_FRAME, inputSize);
    }
    offset = pipe.readOffset;
  } else {
    MPG_HeaderKind(f.readPtr, &pipe.kind);
  }
  if (pipe.header.bitrateIndex == 0) pipe.kind.freeLength = pipe.frameLength;
  pipe.outcome.kind = pipe.kind;

  // The window must hold a whole frame while input remains: the first frame's, and, for streams
  // whose bit rate changes from frame to frame, the longest that the first header's layer and
  // sampling frequency allow (1729 bytes for MPEG-1 Layer II at 32 kHz).
  const int32_t longestFrame = std::max(pipe.frameLength, MPG_LongestFrameBytes(f.readPtr));
  f.refillBelow = std::max(kFormRefillBelow, longestFrame + 4);
  // A window smaller than that would hand the decoder frames cut off by the window's end.
  if (static_cast<uint32_t>(f.refillBelow) > f.bufferSize) return -1;
  pipe.cutFrame.assign(static_cast<size_t>(longestFrame) + SSND_GUARD_BYTES, 0);

  pipe.codec->getFormat(pipe.dec, &pipe.format);
  if (pipe.gap.on) BeginGapless(pipe, shift);
  WAV_FillHeader(pipe.wavHeader, pipe.format.channels, pipe.format.sampleRate,
                 pipe.format.bitsPerSample);
  if (output->Write(pipe.wavHeader, WAV_HEADER_BYTES) < WAV_HEADER_BYTES) {
    // The output cannot even take the header: nothing decoded could land where it belongs.
    pipe.outcome.fellShort = true;
    return Refuse(pipe, PIPE_REFUSED_OUTPUT, offset);
  }
  pipe.headerWritten = true;
  pipe.running = true;
  return 0;
}

extern "C" int SSND_PollMPG() {
  if (!PLAT_PrepareExportedCall()) return -1;
  Pipeline* conversion = OpenConversion();
  if (conversion == nullptr) return -1;
  Pipeline& pipe = *conversion;
  TSSND_FORM& f = pipe.form;
  if (!pipe.running || f.outFill >= f.outLimit) return -1;

  do {
    const int32_t noted = Held(pipe);
    const bool refill = noted < f.refillBelow;
    if (SSND_RefillForm(&f) != 0) {
      pipe.running = false;
      pipe.ended = true;
    } else if (refill && Held(pipe) < static_cast<int32_t>(f.bufferSize)) {
      pipe.ended = true;
    }
    // What stands at the read pointer must be a frame of the stream; anything else is passed
    // over up to the next chain of its frames.
    const int32_t length = MPG_FrameBytesOfKind(f.readPtr, pipe.kind);
    if (length == 0) {
      if (!Resync(pipe, 0)) {
        pipe.running = false;
        break;
      }
      continue;
    }
    // The frame at hand decides whether the input has ended: in a stream whose bit rate changes,
    // the last frames can be shorter than the first one.
    int32_t cut = 0;
    if (f.available < length) {
      // The end of the input: a cut-off last frame is decoded once from what there is (the
      // window's guard reads as zeros); a refill that brought nothing ends the stream.
      pipe.running = false;
      if (f.available == noted) break;
    } else if (f.available >= length + 4 && MPG_FrameBytesOfKind(f.readPtr + length, pipe.kind) == 0 &&
               pipe.readOffset + static_cast<uint64_t>(length) < pipe.audioEnd) {
      // No frame follows this one: it may have been cut short by the next.
      cut = CutAt(pipe, length);
    }
    const uint64_t result = cut > 0 ? DecodeCut(pipe, cut) : pipe.codec->decode(pipe.dec, f.readPtr, f.outBuffer + f.outFill);
    int32_t consumed = static_cast<int32_t>(MPG_Consumed(result));
    if (consumed <= 0) {
      // A frame the decoder does not take: passed over with what follows it.
      if (!pipe.running || !Resync(pipe, 1)) {
        pipe.running = false;
        break;
      }
      continue;
    }
    if (cut > 0) {
      TPIPE_REGION r;
      r.kind = PIPE_REGION_CUT_FRAME;
      r.at = Clamp32(pipe.readOffset);
      r.bytes = static_cast<uint32_t>(length - cut);
      NoteDamage(pipe, r);
      consumed = cut;
    }
    f.readPtr += consumed;
    f.available -= consumed;
    pipe.readOffset += static_cast<uint32_t>(consumed);
    pipe.frameBytes += static_cast<uint32_t>(consumed);
    ++pipe.outcome.framesDecoded;
    f.outFill += static_cast<int32_t>(MPG_Produced(result));
  } while (f.outFill < f.outLimit);

  if (f.outFill > 0) FlushOutput(pipe);
  if (!pipe.running && pipe.gap.on) EndGapless(pipe);
  return 0;
}

extern "C" int SSND_FreeMPG() {
  if (!PLAT_PrepareExportedCall()) return -1;
  // No conversion to end: the output of an earlier one may have been released since.
  Pipeline* conversion = OpenConversion();
  if (conversion == nullptr) return 0;
  Pipeline& pipe = *conversion;
  // Only a conversion that wrote its provisional header has one to complete; after a failed
  // preparation the output stays as it was.
  bool complete = true;
  if (pipe.headerWritten && pipe.output != nullptr) {
    if (pipe.gap.on) EndGapless(pipe);
    WAV_SetDataSize(pipe.wavHeader, pipe.total);
    complete = pipe.output->Seek(0, 0) == 0 &&
               pipe.output->Write(pipe.wavHeader, WAV_HEADER_BYTES) == WAV_HEADER_BYTES;
    if (!complete) pipe.outcome.fellShort = true;
  }
  if (pipe.formReady) {
    SSND_UninitForm(&pipe.form);
    pipe.formReady = false;
  }
  const TPIPE_OUTCOME& o = pipe.outcome;
  TSSND_REPORT& report = pipe.report;
  report = TSSND_REPORT();
  report.leadingBytes = o.leadingBytes;
  report.damagedRegions = o.damagedRegions;
  report.damagedBytes = o.damagedBytes;
  report.firstDamageAt = o.damagedRegions > 0 ? o.firstDamageAt : 0;
  report.framesDecoded = o.framesDecoded;
  report.otherKindFrames = o.otherKindFrames;
  report.trailingTagBytes = o.trailingTagBytes;
  report.outputFellShort = o.fellShort || o.tooLong ? 1 : 0;
  report.prepared = pipe.headerWritten ? 1 : 0;
  pipe.reported = true;
  const bool fellShort = o.fellShort;
  const bool wasPrepared = pipe.headerWritten;
  pipe.running = false;
  pipe.headerWritten = false;
  pipe.output = nullptr;
  // The buffers and the decoder go; the outcome and the report stay with the thread.
  MPG_FreeDecoder(pipe.dec);
  pipe.dec = nullptr;
  std::vector<uint8_t>().swap(pipe.cutFrame);
  return wasPrepared && fellShort ? -1 : 0;
}

extern "C" int SSND_ReportMPG(TSSND_REPORT* out) {
  if (!PLAT_PrepareExportedCall()) return -1;
  const Pipeline* pipe = ThreadConversion();
  if (out == nullptr || pipe == nullptr || !pipe->reported) return -1;
  *out = pipe->report;
  return 0;
}
