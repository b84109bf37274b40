// Tags and the RIFF/WAVE container around MPEG audio frames.
#include "ssnd/tags.h"

#include <cstring>

#include "file/vyrfile.h"

namespace {

constexpr uint32_t kId3v2HeaderBytes = 10;
constexpr uint32_t kApeHeaderBytes = 32;
constexpr uint32_t kId3v1Bytes = 128;
constexpr uint32_t kId3v1ExtendedBytes = 227;
// Lyrics3 blocks are small; one whose end is not in sight is taken to its start marker only.
constexpr char kLyricsBegin[] = "LYRICSBEGIN";
constexpr char kLyricsEnd1[] = "LYRICSEND";
constexpr char kLyricsEnd2[] = "LYRICS200";

bool Starts(const uint8_t* p, uint32_t held, const char* text, uint32_t n) {
  return held >= n && std::memcmp(p, text, n) == 0;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Id3v2Bytes(const uint8_t* p, uint32_t held) {
  if (held < kId3v2HeaderBytes || !Starts(p, held, "ID3", 3) || p[3] == 0xFF || p[4] == 0xFF)
    return 0;
  uint32_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (p[i] >= 0x80) return 0;
    size = (size << 7) | p[i];
  }
  const uint32_t footer = (p[5] & 0x10) != 0 ? kId3v2HeaderBytes : 0;
  return kId3v2HeaderBytes + size + footer;
}

uint32_t ApeBytes(const uint8_t* p, uint32_t held) {
  if (held < kApeHeaderBytes || !Starts(p, held, "APETAGEX", 8)) return 0;
  const uint32_t size = Le32(p + 12);    // items and footer, without the header
  const uint32_t flags = Le32(p + 20);
  const bool isHeader = (flags & (1u << 29)) != 0;
  if (!isHeader) return kApeHeaderBytes;  // a footer: the tag ends here
  if (size > 0xFFFFFFFFu - kApeHeaderBytes) return kApeHeaderBytes;
  return kApeHeaderBytes + size;
}

uint32_t LyricsBytes(const uint8_t* p, uint32_t held) {
  const uint32_t n = sizeof kLyricsBegin - 1;
  if (!Starts(p, held, kLyricsBegin, n)) return 0;
  for (uint32_t i = n; i + 9 <= held; ++i) {
    if (p[i] == 'L' && (std::memcmp(p + i, kLyricsEnd1, 9) == 0 ||
                        std::memcmp(p + i, kLyricsEnd2, 9) == 0))
      return i + 9;
  }
  return n;
}

}  // namespace

uint32_t PIPE_Id3v2TagBytes(const uint8_t* p, uint32_t held) { return Id3v2Bytes(p, held); }

uint32_t PIPE_TagBytes(const uint8_t* p, uint32_t held) {
  if (held == 0) return 0;
  switch (p[0]) {
    case 'I':
      return Id3v2Bytes(p, held);
    case 'A':
      return ApeBytes(p, held);
    case 'L':
      return LyricsBytes(p, held);
    case 'T':
      if (Starts(p, held, "TAG+", 4) && held >= kId3v1ExtendedBytes) return kId3v1ExtendedBytes;
      if (Starts(p, held, "TAG", 3) && held >= kId3v1Bytes) return kId3v1Bytes;
      return 0;
    default:
      return 0;
  }
}

namespace {

// The `count` bytes of input that end at `end` into buf; false when they cannot all be read.
bool ReadBefore(VyrFile* input, uint32_t end, uint8_t* buf, uint32_t count) {
  if (count > end) return false;
  input->SeekTo(end - count);
  return input->Read(buf, count) == count;
}

bool Digits(const uint8_t* p, int n, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(p[i] - '0');
  }
  *value = v;
  return true;
}

// Where the one trailing tag that ends at `end` begins, or `end` when none does.
uint32_t TagBefore(VyrFile* input, uint32_t end) {
  uint8_t b[kId3v1ExtendedBytes];
  if (ReadBefore(input, end, b, kId3v1Bytes) && std::memcmp(b, "TAG", 3) == 0) {
    const uint32_t start = end - kId3v1Bytes;
    if (ReadBefore(input, start, b, kId3v1ExtendedBytes) && std::memcmp(b, "TAG+", 4) == 0)
      return start - kId3v1ExtendedBytes;
    return start;
  }
  if (ReadBefore(input, end, b, kApeHeaderBytes) && std::memcmp(b, "APETAGEX", 8) == 0) {
    const uint32_t size = Le32(b + 12);  // items and footer
    const uint32_t header = (Le32(b + 20) & (1u << 31)) != 0 ? kApeHeaderBytes : 0;
    if (size >= kApeHeaderBytes && size <= end && header <= end - size) return end - size - header;
    return end - kApeHeaderBytes;
  }
  if (ReadBefore(input, end, b, 15)) {
    uint32_t size = 0;
    if (std::memcmp(b + 6, kLyricsEnd2, 9) == 0 && Digits(b, 6, &size) && size <= end - 15) {
      const uint32_t start = end - 15 - size;
      uint8_t begin[11];
      input->SeekTo(start);
      if (input->Read(begin, 11) == 11 && std::memcmp(begin, kLyricsBegin, 11) == 0) return start;
    }
    if (std::memcmp(b + 6, kLyricsEnd1, 9) == 0) {
      // Version 1 blocks hold at most 5100 bytes of lyrics and carry no size.
      uint8_t block[5120];
      const uint32_t n = end < sizeof block ? end : static_cast<uint32_t>(sizeof block);
      if (ReadBefore(input, end, block, n)) {
        for (uint32_t i = n - 9; i-- > 0;) {
          if (i + 11 <= n && std::memcmp(block + i, kLyricsBegin, 11) == 0) return end - n + i;
        }
      }
    }
  }
  if (ReadBefore(input, end, b, kId3v2HeaderBytes) && std::memcmp(b, "3DI", 3) == 0) {
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (b[i] & 0x7F);
    if (size <= end - 2 * kId3v2HeaderBytes) return end - 2 * kId3v2HeaderBytes - size;
  }
  return end;
}

}  // namespace

uint32_t PIPE_TrailingTagsStart(VyrFile* input, uint32_t size) {
  uint32_t end = size;
  // Each step takes one tag off the end; a file holds a handful at most.
  for (int i = 0; i < 16; ++i) {
    const uint32_t start = TagBefore(input, end);
    if (start >= end) break;
    end = start;
  }
  return end;
}

bool PIPE_RiffDataChunk(const uint8_t* p, uint32_t held, uint32_t* payload, uint32_t* size) {
  if (held < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    return false;
  uint64_t at = 12;
  while (at + 8 <= held) {
    const uint32_t chunk = Le32(p + at + 4);
    if (std::memcmp(p + at, "data", 4) == 0) {
      *payload = static_cast<uint32_t>(at + 8);
      *size = chunk;
      return true;
    }
    // Chunks are padded to an even length.
    at += 8 + static_cast<uint64_t>(chunk) + (chunk & 1);
  }
  return false;
}
