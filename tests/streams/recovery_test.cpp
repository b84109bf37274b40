// Damaged streams through the library. Each case is made from a fixture of tests/data by editing
// its frames: junk, zeros or another stream's frames between them, damaged headers, frames cut
// short, junk over a frame's data, tags and a RIFF/WAVE container around them. A case converts
// to the clean stream's sound less the frames whose bytes were destroyed, ends in step with it,
// and its outcome and report say what was built into it. Files that hold no MPEG audio are
// refused, and the fixtures as they are report nothing passed over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mpg/header.h"
#include "ssnd/pipeline.h"
#include "ssnd/ssnd.h"
#include "support/decode_support.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string DataDir() { return std::string(SARVELIN_SOURCE_DIR) + "/tests/data"; }

uint32_t Size32(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

void Append(Bytes* to, const Bytes& from) { to->insert(to->end(), from.begin(), from.end()); }

void PutText(Bytes* to, const char* text) { to->insert(to->end(), text, text + std::strlen(text)); }

void PutLe32(Bytes* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLe16(Bytes* to, uint32_t value) {
  to->push_back(static_cast<uint8_t>(value));
  to->push_back(static_cast<uint8_t>(value >> 8));
}

// The frames of the stream that begins at byte `from`, cut apart where their headers say; it
// stops at the first byte that begins no frame.
std::vector<Bytes> SplitFrames(const Bytes& stream, size_t from = 0) {
  std::vector<Bytes> frames;
  int32_t freeLength = 0;
  size_t at = from;
  while (at + 4 <= stream.size()) {
    const uint8_t* p = stream.data() + at;
    if (MPG_HeaderSync(p) == 0) break;
    if (MPG_HeaderBitrateIndex(p) == 0 && freeLength == 0) {
      const size_t window = std::min<size_t>(stream.size() - at, 10000);
      freeLength = MPG_FindFreeFormatLength(p, static_cast<uint32_t>(window));
    }
    const int32_t length = MPG_InputFrameBytes(p, freeLength);
    if (length <= 0 || at + static_cast<size_t>(length) > stream.size()) break;
    frames.emplace_back(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(at) + length);
    at += static_cast<size_t>(length);
  }
  return frames;
}

Bytes Join(const std::vector<Bytes>& frames) {
  Bytes out;
  for (const Bytes& f : frames) Append(&out, f);
  return out;
}

// Bytes that begin neither a frame nor a tag nor padding: 0x80 to 0xFE, never 0xFF or zero.
Bytes Junk(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(0x80 + (seed >> 24) % 0x7F);
  }
  return out;
}

// An ID3v2 tag of `body` bytes of text whose header claims `body + sizeError`.
Bytes Id3Tag(uint32_t body, int32_t sizeError) {
  const uint32_t claimed = static_cast<uint32_t>(static_cast<int32_t>(body) + sizeError);
  Bytes tag = {'I', 'D', '3', 4, 0, 0,
               static_cast<uint8_t>((claimed >> 21) & 0x7F), static_cast<uint8_t>((claimed >> 14) & 0x7F),
               static_cast<uint8_t>((claimed >> 7) & 0x7F), static_cast<uint8_t>(claimed & 0x7F)};
  for (uint32_t i = 0; i < body; ++i) tag.push_back(static_cast<uint8_t>('a' + i % 26));
  return tag;
}

// An APEv2 tag: two text items, its footer, and its header in front when `withHeader`.
Bytes ApeTag(bool withHeader) {
  Bytes items;
  const char* const fields[][2] = {{"Title", "Two sines"}, {"Artist", "Nobody in particular"}};
  for (const auto& f : fields) {
    PutLe32(&items, static_cast<uint32_t>(std::strlen(f[1])));
    PutLe32(&items, 0);
    PutText(&items, f[0]);
    items.push_back(0);
    PutText(&items, f[1]);
  }
  const auto frame = [&](uint32_t flags) {
    Bytes b;
    PutText(&b, "APETAGEX");
    PutLe32(&b, 2000);
    PutLe32(&b, Size32(items) + 32);  // items and footer
    PutLe32(&b, 2);
    PutLe32(&b, flags);
    b.resize(32, 0);
    return b;
  };
  const uint32_t hasHeader = withHeader ? 1u << 31 : 0;
  Bytes tag;
  if (withHeader) tag = frame(hasHeader | 1u << 29);
  Append(&tag, items);
  Append(&tag, frame(hasHeader));
  return tag;
}

// A Lyrics3 block of version 2: its fields, their size in six digits, and the end marker.
Bytes Lyrics3v2() {
  Bytes block;
  PutText(&block, "LYRICSBEGIN");
  const char* const fields[][2] = {{"IND", "10"}, {"LYR", "[00:00]Two sines, once"}};
  char size[12];
  for (const auto& f : fields) {
    std::snprintf(size, sizeof size, "%05u", static_cast<unsigned>(std::strlen(f[1])));
    PutText(&block, f[0]);
    PutText(&block, size);
    PutText(&block, f[1]);
  }
  std::snprintf(size, sizeof size, "%06u", static_cast<unsigned>(block.size()));
  PutText(&block, size);
  PutText(&block, "LYRICS200");
  return block;
}

Bytes Id3v1() {
  Bytes tag;
  PutText(&tag, "TAGTwo sines");
  tag.resize(128, 0);
  tag[127] = 12;  // genre
  return tag;
}

// A RIFF LIST chunk of INFO text (an even length).
Bytes ListChunk(const char* text) {
  Bytes info;
  PutText(&info, "INFOICMT");
  Bytes value;
  PutText(&value, text);
  value.resize((value.size() + 2) & ~size_t{1}, 0);  // NUL-terminated, even
  PutLe32(&info, Size32(value));
  Append(&info, value);
  Bytes chunk;
  PutText(&chunk, "LIST");
  PutLe32(&chunk, Size32(info));
  Append(&chunk, info);
  return chunk;
}

// A stream of one kind to damage, and frames of another kind to join to it.
struct Base {
  std::string name;
  std::vector<Bytes> frames;
  size_t secondCopy = 0;  // the frame where the fixture's frames begin again
  std::vector<Bytes> other;
};

// A fixture's frames, then its frames after the first (which may be the encoder's info frame)
// again and again up to 85 frames at least: damage in the first 40 frames then leaves a last
// second that must come out as the clean stream's.
Base Repeated(const std::string& fixture, const std::string& other) {
  Base b;
  b.name = fixture;
  const std::vector<Bytes> f = SplitFrames(ReadFileBytes(DataDir() + "/" + fixture));
  b.frames = f;
  b.secondCopy = f.size();
  while (f.size() > 1 && b.frames.size() < 85) b.frames.insert(b.frames.end(), f.begin() + 1, f.end());
  b.other = SplitFrames(ReadFileBytes(DataDir() + "/" + other));
  return b;
}

std::vector<Base> Bases() {
  return {
      // MPEG-1 Layer III at 44.1 kHz behind an info frame; joined: Layer II at 48 kHz.
      Repeated("stereo_44k.mp3", "stereo_48k.mp2"),
      // MPEG-1 Layer II at 48 kHz; joined: Layer II at 44.1 kHz.
      Repeated("stereo_48k.mp2", "tone.mp2"),
      // MPEG-2 Layer III at 22.05 kHz, frames of 26 to 522 bytes (VBR).
      Repeated("joint_22k_vbr.mp3", "stereo_48k.mp2"),
      // MPEG 2.5 Layer III at 8 kHz, whose sync is eleven bits.
      Repeated("mono_8k_notag.mp3", "stereo_48k.mp2"),
      // MPEG-2 Layer III at 24 kHz in free format, frames of 120 bytes: the damage lies within
      // the bytes over which the first frame's length is confirmed.
      Repeated("mono_24k_free.mp3", "stereo_48k.mp2"),
  };
}

enum class Edit {
  kJunkBefore,       // `bytes` of junk before the frame
  kZerosBefore,      // `bytes` zero bytes before the frame
  kOtherKindBefore,  // the frames of the other kind before the frame
  kClearSync,        // the frame's sync cleared: its first byte and the top half of the second
  kBitrate15,        // the frame's bit-rate index set to the forbidden 15
  kCutTail,          // the frame's last `bytes` bytes removed
  kCutHalf,          // the second half of the frame removed
  kOverwrite,        // junk over the frame's data, its header and side information kept
};

// Frame indices that stand for where the second copy begins and for the end of the stream.
constexpr size_t kSecondCopy = SIZE_MAX - 1;
constexpr size_t kEnd = SIZE_MAX;

struct Damage {
  size_t frame;
  Edit edit;
  uint32_t bytes = 0;
};

enum class Wrap {
  kNone,
  kLeadingJunk,   // 2000 bytes of junk in front, with headers of the stream's kind in them
  kId3TooLarge,   // an ID3v2 tag in front whose size claims 2 bytes more than it holds
  kId3TooSmall,   // and one that claims 2 bytes less
  kApeInFront,    // an APEv2 tag with header and footer in front
  kTagsAtEnd,     // an APEv2 tag (footer only), a Lyrics3v2 block and an ID3v1 tag behind
  kRiffWithList,  // a RIFF/WAVE file: fmt and LIST chunks before the data chunk, LIST after
};

// A damaged stream and what its conversion must tell.
struct Case {
  Bytes bytes;
  std::vector<TPIPE_REGION> regions;  // in input order
  uint32_t lost = 0;                  // frames of the clean stream not decoded
  uint32_t trailing = 0;              // tag and zero bytes behind the audio
  size_t intact = 0;                  // frames before the first one whose bytes were changed
};

TPIPE_REGION Region(PIPE_RegionKind kind, uint32_t at, uint32_t bytes, bool toEnd = false,
                    uint32_t frames = 0) {
  TPIPE_REGION r;
  r.kind = kind;
  r.at = at;
  r.bytes = bytes;
  r.toEnd = toEnd;
  r.frames = frames;
  return r;
}

// Applies the damage to the base's frames, then wraps the result.
Case Build(const Base& base, std::vector<Damage> damages, Wrap wrap) {
  Case c;
  c.intact = base.frames.size();
  Bytes& out = c.bytes;
  const size_t n = base.frames.size();
  for (Damage& d : damages) {
    if (d.frame == kSecondCopy) d.frame = base.secondCopy;
    if (d.frame == kEnd) d.frame = n;
  }
  for (size_t i = 0; i <= n; ++i) {
    Bytes frame = i < n ? base.frames[i] : Bytes();
    const uint32_t length = Size32(frame);
    // A frame destroyed in front of the first one that stands is passed over before it.
    const PIPE_RegionKind lostKind = i == 0 ? PIPE_REGION_LEADING : PIPE_REGION_DAMAGED;
    for (const Damage& d : damages) {
      if (d.frame != i) continue;
      const uint32_t at = Size32(out);
      switch (d.edit) {
        case Edit::kJunkBefore:
          Append(&out, Junk(d.bytes, static_cast<uint32_t>(i)));
          c.regions.push_back(Region(PIPE_REGION_DAMAGED, at, d.bytes, i == n));
          break;
        case Edit::kZerosBefore:
          out.insert(out.end(), d.bytes, 0);
          if (i == n) {
            c.trailing += d.bytes;
          } else {
            c.regions.push_back(Region(PIPE_REGION_PADDING, at, d.bytes));
          }
          break;
        case Edit::kOtherKindBefore:
          Append(&out, Join(base.other));
          c.regions.push_back(Region(PIPE_REGION_OTHER_KIND, at, Size32(out) - at, i == n,
                                     static_cast<uint32_t>(base.other.size())));
          break;
        case Edit::kClearSync:
          frame[0] = 0;
          frame[1] &= 0x0F;
          // The zero byte belongs to the damage, which runs to the next frame.
          c.regions.push_back(Region(lostKind, at, length));
          ++c.lost;
          break;
        case Edit::kBitrate15:
          frame[2] |= 0xF0;
          c.regions.push_back(Region(lostKind, at, length));
          ++c.lost;
          break;
        case Edit::kCutTail:
        case Edit::kCutHalf: {
          // Decoded up to the cut, where the next frame begins.
          const uint32_t cut = d.edit == Edit::kCutTail ? d.bytes : length - length / 2;
          frame.resize(length - cut);
          c.regions.push_back(Region(PIPE_REGION_CUT_FRAME, at, cut));
          break;
        }
        case Edit::kOverwrite: {
          EXPECT_GE(length, 56u) << "frame " << i << " is too short to overwrite";
          if (length < 56) break;
          // Past the header and the longest side information; the decoder cannot tell.
          const Bytes junk = Junk(length - 48, 99);
          std::copy(junk.begin(), junk.end(), frame.begin() + 40);
          break;
        }
      }
      const bool inserted = d.edit == Edit::kJunkBefore || d.edit == Edit::kZerosBefore ||
                            d.edit == Edit::kOtherKindBefore;
      if (!inserted) c.intact = std::min(c.intact, i);
    }
    Append(&out, frame);
  }

  Bytes prefix, suffix;
  std::vector<TPIPE_REGION> before;  // regions in front of the audio, at their offsets
  switch (wrap) {
    case Wrap::kNone:
      break;
    case Wrap::kLeadingJunk: {
      prefix = Junk(2000, 7);
      // Headers of the stream's kind that begin no chain: two in a row where the third is
      // junk, and a lone one.
      const Bytes& f = base.frames[1];
      const size_t l = f.size();
      for (size_t at : {size_t{100}, 100 + l, 1900 - l})
        std::copy(f.begin(), f.begin() + 4, prefix.begin() + static_cast<long>(at));
      before.push_back(Region(PIPE_REGION_LEADING, 0, 2000));
      break;
    }
    case Wrap::kId3TooLarge:
      // The frame is found behind the tag's body; nothing is left over in front of it.
      prefix = Id3Tag(200, 2);
      break;
    case Wrap::kId3TooSmall:
      // The two bytes of text between the tag's claimed end and the frame are no tag.
      prefix = Id3Tag(200, -2);
      before.push_back(Region(PIPE_REGION_LEADING, Size32(prefix) - 2, 2));
      break;
    case Wrap::kApeInFront:
      prefix = ApeTag(true);
      break;
    case Wrap::kTagsAtEnd:
      suffix = ApeTag(false);
      Append(&suffix, Lyrics3v2());
      Append(&suffix, Id3v1());
      c.trailing += Size32(suffix);
      break;
    case Wrap::kRiffWithList: {
      PutText(&prefix, "RIFF");
      PutLe32(&prefix, 0);  // set below
      // An MPEG format chunk; nothing reads its figures.
      PutText(&prefix, "WAVEfmt ");
      PutLe32(&prefix, 30);
      PutLe16(&prefix, MPG_HeaderLayer(base.frames[0].data()) == 1 ? 0x55 : 0x50);
      PutLe16(&prefix, 2);
      PutLe32(&prefix, 48000);
      PutLe32(&prefix, 24000);
      PutLe16(&prefix, 1);
      PutLe16(&prefix, 0);
      PutLe16(&prefix, 12);
      prefix.resize(prefix.size() + 12, 0);
      Append(&prefix, ListChunk("Converted from a test signal, with chunks in the way"));
      PutText(&prefix, "data");
      PutLe32(&prefix, Size32(out));
      // Behind the data chunk: its pad byte when its length is odd, and another LIST chunk.
      if (out.size() % 2 != 0) suffix.push_back(0);
      Append(&suffix, ListChunk("What follows the data chunk is no sound"));
      const uint32_t riffSize = Size32(prefix) + Size32(out) + Size32(suffix) - 8;
      for (int k = 0; k < 4; ++k) prefix[4 + k] = static_cast<uint8_t>(riffSize >> (8 * k));
      c.trailing += Size32(suffix);
      break;
    }
  }
  for (TPIPE_REGION& r : c.regions) r.at += Size32(prefix);
  c.regions.insert(c.regions.begin(), before.begin(), before.end());
  out.insert(out.begin(), prefix.begin(), prefix.end());
  Append(&out, suffix);
  return c;
}

std::string Describe(const std::vector<TPIPE_REGION>& regions) {
  static const char* const kinds[] = {"leading", "damaged", "padding", "other kind", "cut frame"};
  std::string s;
  for (const TPIPE_REGION& r : regions) {
    s += std::string(kinds[r.kind]) + " at " + std::to_string(r.at) + ", " +
         std::to_string(r.bytes) + " bytes";
    if (r.kind == PIPE_REGION_OTHER_KIND) s += ", " + std::to_string(r.frames) + " frames";
    if (r.toEnd) s += ", to the end";
    s += "; ";
  }
  return s;
}

// The largest difference between two runs of samples, and where it is.
struct Difference {
  int largest = 0;
  size_t at = 0;
};

Difference Compare(const int16_t* a, const int16_t* b, size_t n) {
  Difference d;
  for (size_t i = 0; i < n; ++i) {
    const int diff = std::abs(a[i] - b[i]);
    if (diff > d.largest) d = {diff, i};
  }
  return d;
}

struct Row {
  const char* what;
  std::vector<Damage> damages;
  Wrap wrap = Wrap::kNone;
};

// The clean stream's conversion, which every damaged copy is held against.
struct Clean {
  std::vector<int16_t> pcm;
  uint16_t channels = 0;
  uint32_t rate = 0;
  size_t frameSamples = 0;  // samples of all channels a frame holds
};

void ExpectRecovered(const Base& base, const Clean& clean, const Row& row) {
  const Case c = Build(base, row.damages, row.wrap);
  const DecodedWav wav = DecodeWithPipeline(c.bytes);
  const TPIPE_OUTCOME o = PIPE_LastOutcome();
  TSSND_REPORT report{};
  ASSERT_EQ(SSND_ReportMPG(&report), 0);
  ASSERT_EQ(wav.prepare, 0);
  ExpectPcmWavHeader(wav, clean.channels, clean.rate, 16);

  // The sound: every frame but those whose bytes are gone, and the clean stream's sound
  // before the first damaged frame and over the last second.
  const std::vector<int16_t> pcm = wav.Samples16();
  const size_t second = static_cast<size_t>(clean.rate) * clean.channels;
  EXPECT_EQ(pcm.size(), clean.pcm.size() - c.lost * clean.frameSamples);
  const size_t intact = c.intact * clean.frameSamples;
  EXPECT_TRUE(pcm.size() >= intact &&
              std::equal(pcm.begin(), pcm.begin() + static_cast<long>(intact), clean.pcm.begin()));
  ASSERT_GE(pcm.size(), second);
  const Difference end =
      Compare(pcm.data() + pcm.size() - second, clean.pcm.data() + clean.pcm.size() - second, second);
  EXPECT_LE(end.largest, 1) << "at sample " << end.at << " of the last second";

  // What was passed over, region by region and in the totals.
  EXPECT_EQ(Describe(o.regions), Describe(c.regions));
  EXPECT_EQ(o.regionCount, c.regions.size());
  uint32_t leading = 0, damaged = 0, damagedBytes = 0, firstDamage = 0, other = 0, padding = 0;
  for (const TPIPE_REGION& r : c.regions) {
    if (r.kind == PIPE_REGION_LEADING) leading += r.bytes;
    if (r.kind == PIPE_REGION_DAMAGED || r.kind == PIPE_REGION_CUT_FRAME) {
      if (damaged++ == 0) firstDamage = r.at;
      damagedBytes += r.bytes;
    }
    if (r.kind == PIPE_REGION_OTHER_KIND) other += r.frames;
    if (r.kind == PIPE_REGION_PADDING) padding += r.bytes;
  }
  const uint32_t decoded = static_cast<uint32_t>(base.frames.size()) - c.lost;
  EXPECT_EQ(o.leadingBytes, leading);
  EXPECT_EQ(o.damagedRegions, damaged);
  EXPECT_EQ(o.damagedBytes, damagedBytes);
  EXPECT_EQ(o.firstDamageAt, firstDamage);
  EXPECT_EQ(o.framesDecoded, decoded);
  EXPECT_EQ(o.otherKindFrames, other);
  EXPECT_EQ(o.paddingBytes, padding);
  EXPECT_EQ(o.trailingTagBytes, c.trailing);
  EXPECT_FALSE(o.fellShort);

  // The public report tells the same.
  EXPECT_EQ(report.prepared, 1u);
  EXPECT_EQ(report.leadingBytes, o.leadingBytes);
  EXPECT_EQ(report.damagedRegions, o.damagedRegions);
  EXPECT_EQ(report.damagedBytes, o.damagedBytes);
  EXPECT_EQ(report.firstDamageAt, o.firstDamageAt);
  EXPECT_EQ(report.framesDecoded, o.framesDecoded);
  EXPECT_EQ(report.otherKindFrames, o.otherKindFrames);
  EXPECT_EQ(report.trailingTagBytes, o.trailingTagBytes);
  EXPECT_EQ(report.outputFellShort, 0u);
}

TEST(Recovery, DamagedStreamsResumeInStepAndAreReportedAsBuilt) {
  const Row rows[] = {
      {"junk between frames", {{7, Edit::kJunkBefore, 1000}}},
      {"a cleared sync word", {{9, Edit::kClearSync}}},
      {"the first frame's bit-rate index 15", {{0, Edit::kBitrate15}}},
      {"bit-rate index 15", {{11, Edit::kBitrate15}}},
      {"the second half of a frame removed", {{13, Edit::kCutHalf}}},
      {"a frame one byte short", {{15, Edit::kCutTail, 1}}},
      {"zeros between frames", {{17, Edit::kZerosBefore, 700}}},
      {"junk over a frame's data", {{19, Edit::kOverwrite}}},
      {"junk after the last frame", {{kEnd, Edit::kJunkBefore, 777}}},
      {"zeros after the last frame", {{kEnd, Edit::kZerosBefore, 500}}},
      {"leading junk with stray headers", {}, Wrap::kLeadingJunk},
      {"an ID3v2 tag 2 bytes larger than its size", {}, Wrap::kId3TooLarge},
      {"an ID3v2 tag 2 bytes smaller than its size", {}, Wrap::kId3TooSmall},
      {"an APEv2 tag in front", {}, Wrap::kApeInFront},
      {"APEv2, Lyrics3v2 and ID3v1 at the end", {}, Wrap::kTagsAtEnd},
      {"a RIFF/WAVE file with a LIST chunk before the data", {}, Wrap::kRiffWithList},
      {"another kind joined at the end", {{kEnd, Edit::kOtherKindBefore}}},
      {"another kind joined between two of the first", {{kSecondCopy, Edit::kOtherKindBefore}}},
      {"several damaged places and tags at the end",
       {{5, Edit::kJunkBefore, 300},
        {10, Edit::kClearSync},
        {16, Edit::kCutTail, 1},
        {22, Edit::kBitrate15},
        {27, Edit::kZerosBefore, 64},
        {31, Edit::kCutHalf},
        {35, Edit::kBitrate15}},
       Wrap::kTagsAtEnd},
  };
  for (const Base& base : Bases()) {
    SCOPED_TRACE(base.name);
    ASSERT_GT(base.frames.size(), 80u);
    ASSERT_GT(base.other.size(), 10u);
    const DecodedWav wav = DecodeWithPipeline(Join(base.frames));
    ASSERT_EQ(wav.prepare, 0);
    const TPIPE_OUTCOME outcome = PIPE_LastOutcome();
    ASSERT_EQ(outcome.framesDecoded, base.frames.size());
    ASSERT_EQ(outcome.regionCount, 0u);
    Clean clean;
    clean.pcm = wav.Samples16();
    clean.channels = wav.U16(22);
    clean.rate = wav.U32(24);
    clean.frameSamples = static_cast<size_t>(MPG_KindSamples(outcome.kind)) * clean.channels;
    ASSERT_EQ(clean.pcm.size(), base.frames.size() * clean.frameSamples);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      ExpectRecovered(base, clean, row);
    }
  }
}

// Files of other kinds hold no chain of frames anywhere: the preparation fails and the output
// gets nothing.
// Damage among the frames of a joined stream of another kind is reported where it is, not
// behind the last of those frames (which would put it on the frames decoded after them, or past
// the end of the input).
TEST(Recovery, DamageAmongFramesOfAnotherKindIsReportedWhereItIs) {
  const std::vector<Bytes> first = SplitFrames(ReadFileBytes(DataDir() + "/joint_44k.mp3"));
  const std::vector<Bytes> other = SplitFrames(ReadFileBytes(DataDir() + "/joint_24k.mp3"));
  ASSERT_GT(first.size(), 20u);
  ASSERT_GT(other.size(), 5u);
  Bytes head = Join(std::vector<Bytes>(first.begin(), first.begin() + 12));
  const uint32_t otherAt = Size32(head);
  Append(&head, Join(std::vector<Bytes>(other.begin(), other.begin() + 3)));
  const uint32_t junkAt = Size32(head);
  Append(&head, Junk(5, 7));
  Append(&head, Join(std::vector<Bytes>(other.begin() + 3, other.begin() + 5)));
  const uint32_t resumeAt = Size32(head);
  for (bool resumed : {true, false}) {
    SCOPED_TRACE(resumed ? "the first kind again after them" : "they run to the end");
    Bytes stream = head;
    if (resumed) Append(&stream, Join(std::vector<Bytes>(first.begin() + 12, first.end())));
    const DecodedWav wav = DecodeWithPipeline(stream);
    ASSERT_EQ(wav.prepare, 0);
    const TPIPE_OUTCOME o = PIPE_LastOutcome();
    const std::string end = resumed ? "; " : ", to the end; ";
    EXPECT_EQ(Describe(o.regions), "other kind at " + std::to_string(otherAt) + ", " +
                                       std::to_string(resumeAt - otherAt) + " bytes, 5 frames" +
                                       (resumed ? "" : ", to the end") + "; damaged at " +
                                       std::to_string(junkAt) + ", 5 bytes" + end);
    EXPECT_EQ(o.firstDamageAt, junkAt);
    EXPECT_EQ(o.framesDecoded, resumed ? first.size() : 12u);
  }
}

TEST(Recovery, FilesWithoutMpegAudioAreRefused) {
  std::mt19937 random(20270102);
  const auto noise = [&random](Bytes head, size_t n) {
    for (size_t i = 0; i < n; ++i) head.push_back(static_cast<uint8_t>(random() >> 24));
    return head;
  };
  Bytes text;
  while (text.size() < 20000)
    PutText(&text, "Nothing here is sound: a page of notes about two sines, 440 and 660 Hz.\n");
  Bytes wav;
  {
    const Bytes pcm = noise({}, 88200);
    PutText(&wav, "RIFF");
    PutLe32(&wav, 36 + Size32(pcm));
    PutText(&wav, "WAVEfmt ");
    PutLe32(&wav, 16);
    PutLe16(&wav, 1);
    PutLe16(&wav, 2);
    PutLe32(&wav, 22050);
    PutLe32(&wav, 88200);
    PutLe16(&wav, 4);
    PutLe16(&wav, 16);
    PutText(&wav, "data");
    PutLe32(&wav, Size32(pcm));
    Append(&wav, pcm);
  }
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"100 random bytes", noise({}, 100)},
      {"4 kB of random bytes", noise({}, 4096)},
      {"100 kB of random bytes", noise({}, 100000)},
      {"text", text},
      {"a PCM WAV file of noise", wav},
      {"a FLAC header", noise({'f', 'L', 'a', 'C', 0, 0, 0, 0x22}, 30000)},
      {"a gzip header", noise({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}, 30000)},
      {"a PNG header", noise({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 30000)},
      {"an ELF header", noise({0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 30000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedWav result = DecodeWithPipeline(c.bytes);
    EXPECT_EQ(result.prepare, -1);
    EXPECT_EQ(result.polls, 0);
    EXPECT_TRUE(result.image.empty());
    EXPECT_EQ(PIPE_LastOutcome().refusal, PIPE_REFUSED_NO_FRAME);
    TSSND_REPORT report{};
    ASSERT_EQ(SSND_ReportMPG(&report), 0);
    EXPECT_EQ(report.prepared, 0u);
    EXPECT_EQ(report.framesDecoded, 0u);
  }
}

// The fixtures as they are: every frame decoded, nothing passed over.
TEST(Recovery, CleanFixturesReportNothing) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DataDir())) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".mp2" || ext == ".mp3") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_GT(names.size(), 20u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFileBytes(DataDir() + "/" + name);
    // A leading ID3v2 tag (its header's size, seven bits a byte) is no frame.
    size_t first = 0;
    if (bytes.size() > 10 && std::memcmp(bytes.data(), "ID3", 3) == 0)
      first = 10 + (static_cast<size_t>(bytes[6]) << 21 | static_cast<size_t>(bytes[7]) << 14 |
                    static_cast<size_t>(bytes[8]) << 7 | bytes[9]);
    const std::vector<Bytes> frames = SplitFrames(bytes, first);
    ASSERT_EQ(first + Join(frames).size(), bytes.size()) << "frames do not reach the end";

    const DecodedWav wav = DecodeWithPipeline(bytes);
    ASSERT_EQ(wav.prepare, 0);
    const TPIPE_OUTCOME o = PIPE_LastOutcome();
    EXPECT_EQ(o.regionCount, 0u) << Describe(o.regions);
    EXPECT_EQ(o.leadingBytes, 0u);
    EXPECT_EQ(o.damagedRegions, 0u);
    EXPECT_EQ(o.otherKindFrames, 0u);
    EXPECT_EQ(o.paddingBytes, 0u);
    EXPECT_EQ(o.trailingTagBytes, 0u);
    EXPECT_EQ(o.framesDecoded, frames.size());
    EXPECT_FALSE(o.Lossy());
  }
}

}  // namespace
