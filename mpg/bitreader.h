// The bit reader of the Layer I and Layer II frame decoders: most significant bit first, one
// unaligned big-endian load per field and no branch.
//
// A frame decoder keeps its reader in a local record and hands it to these inline functions,
// so that the compiler can hold it in registers through a whole sample loop; the reader knows
// no end of its input, and the decoders keep every frame's reads inside the zeroed guard that
// follows the data.
//
// What a read may touch: MPG_GetBits loads the 4 bytes from the byte its field begins in,
// MPG_GetLongBits the 8 bytes from there; MPG_SkipBits loads nothing. A field of n bits that
// begins at bit p ends in byte (p + n - 1) / 8, so a read never loads more than 3 bytes past
// the end of its field with MPG_GetBits and, because MPG_GetLongBits is kept for fields of
// 25 bits or more, never more than 4 with MPG_GetLongBits.
#pragma once

#include <cstdint>
#include <cstring>

struct TMPG_BITREADER {
  const uint8_t* start;  // the byte of bit position 0
  uint32_t position;     // bits read or skipped from start
};

inline void MPG_BitsStart(TMPG_BITREADER& r, const uint8_t* address) {
  r.start = address;
  r.position = 0;
}

inline uint32_t MPG_LoadBig32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap32(v);
#endif
}

inline uint64_t MPG_LoadBig64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap64(v);
#endif
}

// The next n bits, 1 <= n <= 25: a field begins at most 7 bits into its byte, so the 32 bits
// loaded from that byte hold all of it.
inline uint32_t MPG_GetBits(TMPG_BITREADER& r, int32_t n) {
  const uint32_t word = MPG_LoadBig32(r.start + (r.position >> 3)) << (r.position & 7);
  r.position += static_cast<uint32_t>(n);
  return word >> (32 - n);
}

// The next n bits, 25 <= n <= 57, from one 64-bit load (see above for why not fewer bits).
inline uint64_t MPG_GetLongBits(TMPG_BITREADER& r, int32_t n) {
  const uint64_t word = MPG_LoadBig64(r.start + (r.position >> 3)) << (r.position & 7);
  r.position += static_cast<uint32_t>(n);
  return word >> (64 - n);
}

// Drops the next n bits, n >= 0 of any size, without loading anything.
inline void MPG_SkipBits(TMPG_BITREADER& r, uint32_t n) { r.position += n; }
