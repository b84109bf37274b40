// Exact sound on request (SSND_FLAG_GAPLESS): what an encoder records about the samples it
// added to its input, where it records it (the info frame that begins a Layer III stream and
// the tag behind it, or a comment of a leading ID3v2 tag), and the cuts that leave exactly the
// encoder's input in the output. Every look at a frame or a tag stays inside the bytes given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class VyrFile;

// The decoder's own delay, in samples at the full rate, for a layer code (3 Layer I, 2 Layer
// II, 1 Layer III): 529 for Layer III (the hybrid filterbank's and the polyphase synthesis'
// share of the delay), 481 for Layers I and II (the sound of a plain polyphase encoder comes
// back that much later).
uint32_t GAP_DecoderDelay(int32_t layer);

// The most samples an encoder records as its delay or its padding that are taken for real: a
// 12-bit field holds up to 4095, and no encoder adds more than four frames of its own.
constexpr uint32_t kGapMostRecorded = 4608;

// What the first frame of a Layer III stream holds when it is an encoder's info frame.
struct TGAP_INFO_FRAME {
  bool present = false;     // a Xing, Info or VBRI tag stands in it: the frame holds no sound
  char tag[5] = {};         // which of the three
  bool hasFrames = false;   // the Xing tag counts the frames after this one
  uint32_t frames = 0;
  bool hasBytes = false;    // the Xing tag counts the stream's bytes from this frame's first one
  uint32_t bytes = 0;
  bool hasDelays = false;   // an encoder's tag behind the Xing or Info tag, its check correct,
  uint32_t delay = 0;       // records the samples the encoder put before its input
  uint32_t padding = 0;     // and after it (12 bits each)
  bool tagDamaged = false;  // an encoder's tag stands there but its check fails
};

// Reads the frame of `bytes` bytes at `frame` (header first; at most the bytes held), of a
// Layer III stream. False when it is an ordinary frame.
bool GAP_ReadInfoFrame(const uint8_t* frame, uint32_t bytes, TGAP_INFO_FRAME* info);

// What an "iTunSMPB" comment says: the delay, the padding and the length of the encoder's input
// in samples (words 2, 3 and 4 of its hexadecimal words).
struct TGAP_SMPB {
  bool found = false;
  uint32_t delay = 0;
  uint32_t padding = 0;
  bool hasLength = false;
  uint64_t length = 0;
};

// Reads the text of an iTunSMPB comment; false when it holds fewer than three hexadecimal words
// or a delay or padding beyond kGapMostRecorded.
bool GAP_ParseSmpbText(const char* text, uint32_t length, TGAP_SMPB* smpb);

// Looks through the frames of the ID3v2 tag of `tagBytes` bytes at byte `at` of input (versions
// 2.2, 2.3 and 2.4, unsynchronised or not) for a comment described "iTunSMPB" and reads it.
// False when there is none. Reads only inside the tag and the input; moves the input's position.
bool GAP_FindSmpb(VyrFile* input, uint32_t at, uint32_t tagBytes, TGAP_SMPB* smpb);

// Where the samples to cut came from.
enum GAP_Source {
  GAP_NO_RECORD = 0,  // nothing recorded: only an info frame is left out
  GAP_ENCODER_TAG,    // the encoder's tag behind the Xing or Info tag
  GAP_SMPB_COMMENT,   // an iTunSMPB comment of a leading ID3v2 tag
};

// What a conversion with SSND_FLAG_GAPLESS did, for the report.
struct TGAP_OUTCOME {
  bool requested = false;
  bool infoFrame = false;         // the first frame was an info frame and was not decoded
  char infoTag[5] = {};           // "Xing", "Info" or "VBRI"
  bool tagDamaged = false;        // an encoder's tag whose check failed was not used
  GAP_Source source = GAP_NO_RECORD;
  uint32_t encoderDelay = 0;      // as recorded, in samples at the full rate
  uint32_t encoderPadding = 0;
  uint32_t decoderDelay = 0;      // the decoder's own, at the full rate
  uint32_t startCut = 0;          // output samples (per channel) cut from the start
  uint32_t endCut = 0;            // output samples (per channel) the padding leaves to cut
  bool ended = false;             // the stream has ended
  bool endedAsRecorded = false;   // ... where the record says: the endCut samples were cut
};

// Leaves out the first samples that pass through it and holds back the last ones until more
// follow: the start and the end cut of one conversion. The buffer is allocated once, when the
// cuts are set; passing PCM allocates nothing.
class GAP_Cutter {
 public:
  // Drops the first `skipBytes` bytes and holds back the last `holdBytes`. False when the
  // buffer cannot be had (the cuts are then off).
  bool Start(uint32_t skipBytes, uint32_t holdBytes);
  bool Active() const { return active_; }
  // Passes `count` bytes of PCM on: write(data, n) gets what may go out now, in order, in at
  // most two calls.
  template <typename Write>
  void Pass(const uint8_t* data, uint32_t count, Write&& write);
  // Ends the stream: the bytes held back go out, or (drop) are left out. Later calls do
  // nothing.
  template <typename Write>
  void Finish(bool drop, Write&& write);
  uint32_t HeldBytes() const { return held_; }

 private:
  bool active_ = false;
  uint32_t skip_ = 0;
  uint32_t hold_ = 0;
  uint32_t held_ = 0;
  std::vector<uint8_t> buffer_;
};

// One gapless conversion, from the leading tags to the end of the stream.
struct TGAP_RUN {
  bool on = false;
  TGAP_SMPB smpb;            // from the first leading ID3v2 tag that has one
  TGAP_INFO_FRAME info;
  uint32_t infoFrameBytes = 0;   // the info frame's bytes, padding included, when there is one
  uint32_t samplesPerFrame = 0;  // per channel at the full rate
  GAP_Cutter cutter;
  TGAP_OUTCOME outcome;

  // Sets the cuts once the first frame is known (`info` read) and the decoder opened: the
  // delays recorded, the decoder's for `layer`, in output samples at `shift` (0 full, 1 half,
  // 2 quarter rate: the counts divided and rounded to the nearest sample), and bytes of one
  // sample of every channel.
  void Plan(int32_t layer, int32_t shift, uint32_t sampleFrameBytes);
  // Whether a stream that ended after `framesDecoded` frames of `frameBytes` bytes in all (the
  // info frame not counted), its last frame whole, ended where its record says: the padding is
  // cut only then.
  bool EndsAsRecorded(uint32_t framesDecoded, uint64_t frameBytes, bool lastFrameWhole) const;
};

template <typename Write>
void GAP_Cutter::Pass(const uint8_t* data, uint32_t count, Write&& write) {
  if (skip_ > 0) {
    const uint32_t n = count < skip_ ? count : skip_;
    skip_ -= n;
    data += n;
    count -= n;
  }
  if (count == 0) return;
  if (hold_ == 0) {
    write(data, count);
    return;
  }
  // What goes out now: all but the last hold_ bytes of the held bytes and the new ones.
  const uint64_t all = static_cast<uint64_t>(held_) + count;
  if (all <= hold_) {
    std::copy(data, data + count, buffer_.data() + held_);
    held_ += count;
    return;
  }
  const uint32_t out = static_cast<uint32_t>(all - hold_);
  const uint32_t fromHeld = out < held_ ? out : held_;
  if (fromHeld > 0) write(buffer_.data(), fromHeld);
  const uint32_t fromData = out - fromHeld;
  if (fromData > 0) write(data, fromData);
  // The held bytes left, then the rest of the new ones: hold_ bytes in all.
  const uint32_t keptHeld = held_ - fromHeld;
  if (keptHeld > 0 && fromHeld > 0)
    std::copy(buffer_.data() + fromHeld, buffer_.data() + held_, buffer_.data());
  std::copy(data + fromData, data + count, buffer_.data() + keptHeld);
  held_ = hold_;
}

template <typename Write>
void GAP_Cutter::Finish(bool drop, Write&& write) {
  if (!active_) return;
  if (!drop && held_ > 0) write(buffer_.data(), held_);
  held_ = 0;
  active_ = false;
}
