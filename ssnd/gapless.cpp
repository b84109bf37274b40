// Exact sound on request: the info frame and the encoder's tag behind it, the iTunSMPB comment
// of a leading ID3v2 tag, and the cuts they give.
#include "ssnd/gapless.h"

#include <cstring>
#include <new>
#include <string>

#include "file/vyrfile.h"
#include "mpg/header.h"

namespace {

// The delay of the hybrid filterbank and the polyphase synthesis, and that of the analysis and
// synthesis filterbanks of a plain Layer I or II encoder and this decoder together.
constexpr uint32_t kLayer3DecoderDelay = 528 + 1;
constexpr uint32_t kPolyphaseDelay = 481;

// The encoder's tag behind the Xing or Info tag: a 9-byte encoder name, then its fields; the
// delay and padding are 12 bits each in bytes 21 to 23, the check (a CRC-16 of the frame's
// bytes up to it) in bytes 34 and 35.
constexpr uint32_t kEncoderTagBytes = 36;
constexpr uint32_t kEncoderTagDelays = 21;
constexpr uint32_t kEncoderTagCheck = 34;
constexpr uint32_t kXingTocBytes = 100;
// The VBRI tag stands 32 bytes behind the header, whatever the side information's length.
constexpr uint32_t kVbriAt = 4 + 32;

// A comment longer than this is no iTunSMPB comment and is passed over unread.
constexpr uint32_t kMostCommentBytes = 1024;

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The CRC-16 of the encoder's tag (polynomial 0x8005, bits taken low first, starting from 0).
uint16_t Crc16(const uint8_t* p, uint32_t n) {
  uint32_t crc = 0;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}

bool IsAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes of side information of a Layer III frame of this version and channel mode.
uint32_t SideInfoBytes(TMPG_VERSION version, bool mono) {
  if (version == MPG_VERSION_1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

bool TagAt(const uint8_t* frame, uint32_t bytes, uint32_t at, const char* name) {
  return at + 8 <= bytes && std::memcmp(frame + at, name, 4) == 0;
}

// Reads the Xing or Info tag at `at` and the encoder's tag behind its fields.
void ReadXing(const uint8_t* frame, uint32_t bytes, uint32_t at, TGAP_INFO_FRAME* info) {
  const uint32_t flags = Be32(frame + at + 4);
  uint32_t p = at + 8;
  if ((flags & 1) != 0) {
    if (p + 4 > bytes) return;
    info->hasFrames = true;
    info->frames = Be32(frame + p);
    p += 4;
  }
  if ((flags & 2) != 0) {
    if (p + 4 > bytes) return;
    info->hasBytes = true;
    info->bytes = Be32(frame + p);
    p += 4;
  }
  if ((flags & 4) != 0) p += kXingTocBytes;
  if ((flags & 8) != 0) p += 4;
  if (p + kEncoderTagBytes > bytes) return;
  const uint8_t* tag = frame + p;
  // The check covers the frame from its header up to the check itself. Some writers fill the
  // check in before their last changes to the frame; a tag named by four letters or digits is
  // taken all the same.
  const uint16_t stored = static_cast<uint16_t>((tag[kEncoderTagCheck] << 8) | tag[kEncoderTagCheck + 1]);
  const bool checked = Crc16(frame, p + kEncoderTagCheck) == stored;
  const bool named = IsAlnum(tag[0]) && IsAlnum(tag[1]) && IsAlnum(tag[2]) && IsAlnum(tag[3]);
  if (!checked && !named) {
    for (uint32_t i = 0; i < kEncoderTagBytes; ++i)
      if (tag[i] != 0) info->tagDamaged = true;
    return;
  }
  const uint8_t* d = tag + kEncoderTagDelays;
  info->hasDelays = true;
  info->delay = (static_cast<uint32_t>(d[0]) << 4) | (d[1] >> 4);
  info->padding = (static_cast<uint32_t>(d[1] & 0x0F) << 8) | d[2];
}

// Reads the bytes of an ID3v2 tag from the input, undoing unsynchronisation (a zero byte
// inserted behind 0xFF) when asked, never past the tag's end.
class TagReader {
 public:
  TagReader(VyrFile* input, uint32_t from, uint32_t end, bool unsync)
      : input_(input), next_(from), end_(end), unsync_(unsync) {}

  bool Read(uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!Byte(&out[i])) return false;
    }
    return true;
  }

  bool Skip(uint32_t n) {
    if (!unsync_) {
      const uint32_t buffered = have_ - at_;
      if (n <= buffered) {
        at_ += n;
        return true;
      }
      n -= buffered;
      at_ = have_;
      if (n > end_ - next_) return false;
      next_ += n;
      return true;
    }
    uint8_t c;
    for (uint32_t i = 0; i < n; ++i) {
      if (!Byte(&c)) return false;
    }
    return true;
  }

 private:
  bool Raw(uint8_t* c) {
    if (at_ == have_) {
      const uint32_t want = end_ - next_ < sizeof buffer_ ? end_ - next_ : sizeof buffer_;
      if (want == 0 || input_->SeekTo(next_) != next_) return false;
      const uint32_t got = input_->Read(buffer_, want);
      if (got == 0 || got > want) return false;
      next_ += got;
      have_ = got;
      at_ = 0;
    }
    *c = buffer_[at_++];
    return true;
  }

  bool Byte(uint8_t* c) {
    if (!Raw(c)) return false;
    if (unsync_ && afterFF_ && *c == 0 && !Raw(c)) return false;
    afterFF_ = *c == 0xFF;
    return true;
  }

  VyrFile* input_;
  uint32_t next_;  // the input's byte after those buffered
  uint32_t end_;
  bool unsync_;
  bool afterFF_ = false;
  uint8_t buffer_[4096];
  uint32_t have_ = 0;
  uint32_t at_ = 0;
};

// Takes the zero bytes inserted behind 0xFF out of n bytes in place; returns the bytes left.
uint32_t Resynchronise(uint8_t* p, uint32_t n) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0 && p[i - 1] == 0xFF && p[i] == 0) continue;
    p[out++] = p[i];
  }
  return out;
}

// One string of a comment in the text encoding `encoding` (0 ISO-8859-1, 1 UTF-16 with a byte
// order mark, 2 UTF-16 big-endian, 3 UTF-8), from *at up to its terminator or the end; as
// ASCII, other characters as '?'. *at moves past the terminator.
std::string TakeString(const uint8_t* p, uint32_t n, uint32_t* at, uint8_t encoding) {
  std::string text;
  uint32_t i = *at;
  if (encoding == 1 || encoding == 2) {
    bool big = encoding == 2;
    if (encoding == 1 && i + 2 <= n) {
      if (p[i] == 0xFF && p[i + 1] == 0xFE) {
        big = false;
        i += 2;
      } else if (p[i] == 0xFE && p[i + 1] == 0xFF) {
        big = true;
        i += 2;
      }
    }
    for (; i + 2 <= n; i += 2) {
      const uint32_t unit = big ? (p[i] << 8) | p[i + 1] : (p[i + 1] << 8) | p[i];
      if (unit == 0) {
        i += 2;
        break;
      }
      text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
  } else {
    for (; i < n; ++i) {
      if (p[i] == 0) {
        ++i;
        break;
      }
      text += p[i] < 0x80 ? static_cast<char>(p[i]) : '?';
    }
  }
  *at = i < n ? i : n;
  return text;
}

// A comment frame's payload: encoding, language, description, text.
bool ReadComment(const uint8_t* p, uint32_t n, TGAP_SMPB* smpb) {
  if (n < 4) return false;
  const uint8_t encoding = p[0];
  if (encoding > 3) return false;
  uint32_t at = 4;
  const std::string description = TakeString(p, n, &at, encoding);
  if (description != "iTunSMPB") return false;
  const std::string text = TakeString(p, n, &at, encoding);
  return GAP_ParseSmpbText(text.data(), static_cast<uint32_t>(text.size()), smpb);
}

bool IsFrameIdByte(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

uint32_t Syncsafe(const uint8_t* p, bool* ok) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] >= 0x80) *ok = false;
    value = (value << 7) | (p[i] & 0x7F);
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t GAP_DecoderDelay(int32_t layer) {
  return layer == 1 ? kLayer3DecoderDelay : kPolyphaseDelay;
}

bool GAP_ReadInfoFrame(const uint8_t* frame, uint32_t bytes, TGAP_INFO_FRAME* info) {
  *info = TGAP_INFO_FRAME();
  if (bytes < 4 || MPG_HeaderSync(frame) == 0 || MPG_HeaderLayer(frame) != 1) return false;
  const bool mono = MPG_HeaderMode(frame) == 3;
  const uint32_t side = 4 + SideInfoBytes(MPG_HeaderVersion(frame), mono);
  // Behind the side information; with a CRC word, some encoders place the tag as if there were
  // none, others behind it.
  uint32_t at = side;
  bool xing = TagAt(frame, bytes, at, "Xing") || TagAt(frame, bytes, at, "Info");
  if (!xing && MPG_HeaderProtection(frame) == 0) {
    at = side + 2;
    xing = TagAt(frame, bytes, at, "Xing") || TagAt(frame, bytes, at, "Info");
  }
  if (xing) {
    info->present = true;
    std::memcpy(info->tag, frame + at, 4);
    ReadXing(frame, bytes, at, info);
    return true;
  }
  if (TagAt(frame, bytes, kVbriAt, "VBRI")) {
    info->present = true;
    std::memcpy(info->tag, "VBRI", 4);
    return true;
  }
  return false;
}

bool GAP_ParseSmpbText(const char* text, uint32_t length, TGAP_SMPB* smpb) {
  uint64_t words[4] = {};
  int count = 0;
  uint32_t i = 0;
  while (i < length && count < 4) {
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == length) break;
    uint64_t value = 0;
    int digits = 0;
    for (; i < length && HexDigit(text[i]) >= 0; ++i, ++digits) {
      if (digits == 16) return false;
      value = (value << 4) | static_cast<uint64_t>(HexDigit(text[i]));
    }
    if (digits == 0 || (i < length && text[i] != ' ' && text[i] != '\t')) return false;
    words[count++] = value;
  }
  if (count < 3 || words[1] > kGapMostRecorded || words[2] > kGapMostRecorded) return false;
  *smpb = TGAP_SMPB();
  smpb->found = true;
  smpb->delay = static_cast<uint32_t>(words[1]);
  smpb->padding = static_cast<uint32_t>(words[2]);
  smpb->hasLength = count == 4 && words[3] > 0;
  smpb->length = words[3];
  return true;
}

bool GAP_FindSmpb(VyrFile* input, uint32_t at, uint32_t tagBytes, TGAP_SMPB* smpb) {
  uint8_t head[10];
  if (input == nullptr || tagBytes < sizeof head || input->SeekTo(at) != at ||
      input->Read(head, sizeof head) != sizeof head || std::memcmp(head, "ID3", 3) != 0)
    return false;
  const uint8_t version = head[3];
  const uint8_t flags = head[5];
  bool ok = true;
  const uint32_t size = Syncsafe(head + 6, &ok);
  if (!ok || version < 2 || version > 4) return false;
  // A compressed version 2.2 tag cannot be read.
  if (version == 2 && (flags & 0x40) != 0) return false;
  const uint32_t inputSize = input->Size();
  uint64_t end = static_cast<uint64_t>(at) + sizeof head + size;
  if (end > static_cast<uint64_t>(at) + tagBytes) end = static_cast<uint64_t>(at) + tagBytes;
  if (end > inputSize) end = inputSize;
  // Up to version 2.3 unsynchronisation covers the whole tag after its header; in 2.4 it is
  // done frame by frame, and the tag's flag says every frame has it.
  const bool tagUnsync = (flags & 0x80) != 0;
  TagReader reader(input, at + static_cast<uint32_t>(sizeof head), static_cast<uint32_t>(end),
                   tagUnsync && version < 4);

  if ((flags & 0x40) != 0) {  // an extended header
    uint8_t e[4];
    if (!reader.Read(e, 4)) return false;
    if (version == 3) {
      if (!reader.Skip(Be32(e))) return false;
    } else {
      const uint32_t extended = Syncsafe(e, &ok);
      if (!ok || extended < 4 || !reader.Skip(extended - 4)) return false;
    }
  }

  const uint32_t headerBytes = version == 2 ? 6 : 10;
  uint8_t frame[10];
  uint8_t payload[kMostCommentBytes];
  while (reader.Read(frame, headerBytes)) {
    const uint32_t idBytes = version == 2 ? 3 : 4;
    bool id = true;
    for (uint32_t i = 0; i < idBytes; ++i) id = id && IsFrameIdByte(frame[i]);
    if (!id) return false;  // padding, or no frame: the frames end here
    uint32_t bytes = 0;
    if (version == 2) {
      bytes = (static_cast<uint32_t>(frame[3]) << 16) | (frame[4] << 8) | frame[5];
    } else if (version == 3) {
      bytes = Be32(frame + 4);
    } else {
      bytes = Syncsafe(frame + 4, &ok);
      if (!ok) return false;
    }
    const bool comment = version == 2 ? std::memcmp(frame, "COM", 3) == 0
                                      : std::memcmp(frame, "COMM", 4) == 0;
    if (!comment || bytes > kMostCommentBytes) {
      if (!reader.Skip(bytes)) return false;
      continue;
    }
    if (!reader.Read(payload, bytes)) return false;
    uint32_t n = bytes;
    const uint8_t* p = payload;
    if (version == 3) {
      const uint8_t f = frame[9];
      if ((f & 0xC0) != 0) continue;  // compressed or encrypted
      if ((f & 0x20) != 0) {           // a group byte
        if (n < 1) continue;
        ++p;
        --n;
      }
    } else if (version == 4) {
      const uint8_t f = frame[9];
      if ((f & 0x0C) != 0) continue;  // compressed or encrypted
      if ((f & 0x02) != 0 || tagUnsync) n = Resynchronise(payload, n);
      const uint32_t extra = ((f & 0x40) != 0 ? 1 : 0) + ((f & 0x01) != 0 ? 4 : 0);
      if (n < extra) continue;
      p += extra;
      n -= extra;
    }
    if (ReadComment(p, n, smpb)) return true;
  }
  return false;
}

bool GAP_Cutter::Start(uint32_t skipBytes, uint32_t holdBytes) {
  active_ = false;
  held_ = 0;
  skip_ = skipBytes;
  hold_ = holdBytes;
  try {
    buffer_.assign(holdBytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  active_ = true;
  return true;
}

void TGAP_RUN::Plan(int32_t layer, int32_t shift, uint32_t sampleFrameBytes) {
  outcome = TGAP_OUTCOME();
  outcome.requested = true;
  outcome.infoFrame = info.present;
  std::memcpy(outcome.infoTag, info.tag, sizeof outcome.infoTag);
  outcome.tagDamaged = info.tagDamaged;
  outcome.decoderDelay = GAP_DecoderDelay(layer);
  if (info.hasDelays) {
    outcome.source = GAP_ENCODER_TAG;
    outcome.encoderDelay = info.delay;
    outcome.encoderPadding = info.padding;
  } else if (smpb.found) {
    outcome.source = GAP_SMPB_COMMENT;
    outcome.encoderDelay = smpb.delay;
    outcome.encoderPadding = smpb.padding;
  } else {
    return;
  }
  // The decoder's delay comes before the sound and out of the padding: what the padding leaves
  // after the decoder's delay is cut from the end.
  const uint32_t start = outcome.encoderDelay + outcome.decoderDelay;
  const uint32_t end = outcome.encoderPadding > outcome.decoderDelay
                           ? outcome.encoderPadding - outcome.decoderDelay
                           : 0;
  // Both ends of the sound fall on the nearest output sample (a tie to the later one): the
  // start cut rounds half up, the end cut, counted back from the end, half down.
  const uint32_t half = shift > 0 ? 1u << (shift - 1) : 0;
  outcome.startCut = (start + half) >> shift;
  outcome.endCut = shift > 0 ? (end + half - 1) >> shift : end;
  if (!cutter.Start(outcome.startCut * sampleFrameBytes, outcome.endCut * sampleFrameBytes)) {
    outcome.source = GAP_NO_RECORD;
    outcome.startCut = 0;
    outcome.endCut = 0;
  }
}

bool TGAP_RUN::EndsAsRecorded(uint32_t framesDecoded, uint64_t frameBytes,
                              bool lastFrameWhole) const {
  if (!lastFrameWhole) return false;
  switch (outcome.source) {
    case GAP_ENCODER_TAG:
      if (!info.hasFrames || framesDecoded != info.frames) return false;
      return !info.hasBytes || infoFrameBytes + frameBytes == info.bytes;
    case GAP_SMPB_COMMENT: {
      if (!smpb.hasLength) return false;
      if (info.hasFrames && framesDecoded != info.frames) return false;
      const uint64_t samples = static_cast<uint64_t>(framesDecoded) * samplesPerFrame;
      return samples == smpb.delay + smpb.padding + smpb.length;
    }
    case GAP_NO_RECORD:
      break;
  }
  return false;
}
