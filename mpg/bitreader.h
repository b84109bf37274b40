// The bit reader of the Layer I and Layer II frame decoders: most significant bit first, whole
// bytes loaded only when the next field needs more bits than are held.
//
// A frame decoder keeps its reader in a local record and hands it to these inline functions,
// so that the compiler can hold it in registers through a whole sample loop; the reader knows
// no end of its input, and the decoders keep every frame's reads inside the zeroed guard that
// follows the data.
#pragma once

#include <cstdint>

struct TMPG_BITREADER {
  const uint8_t* next;  // next byte to load
  uint32_t acc;         // valid bits in the low `count` bits, the oldest highest; the rest 0
  int32_t count;        // 0..32
};

// Where the last frame decoder left its reader (stored once per frame, for the tests).
inline TMPG_BITREADER mpgBits{nullptr, 0, 0};

inline void MPG_BitsStart(TMPG_BITREADER& r, const uint8_t* address) {
  r.next = address;
  r.acc = 0;
  r.count = 0;
}

// The next n bits, 1 <= n <= 25. A refill tops up to more than 24 bits, so it loads at most
// four bytes and a field never needs two refills.
inline uint32_t MPG_GetBits(TMPG_BITREADER& r, int32_t n) {
  if (r.count < n) {
    do {
      r.acc = (r.acc << 8) | *r.next++;
      r.count += 8;
    } while (r.count <= 24);
  }
  r.count -= n;
  const uint32_t value = r.acc >> r.count;
  r.acc -= value << r.count;
  return value;
}

// Drops the next n bits, n >= 0 of any size. Past the held bits it jumps over whole bytes
// without loading them and loads only the byte in which the next field begins.
inline void MPG_SkipBits(TMPG_BITREADER& r, uint32_t n) {
  const uint32_t held = static_cast<uint32_t>(r.count);
  if (n <= held) {
    r.count = static_cast<int32_t>(held - n);
    r.acc &= static_cast<uint32_t>((uint64_t{1} << r.count) - 1);  // count may be 32
    return;
  }
  const uint32_t skipped = n - held;
  r.next += skipped / 8;
  r.count = 8 - static_cast<int32_t>(skipped % 8);
  r.acc = static_cast<uint32_t>(*r.next++) & ((uint32_t{1} << r.count) - 1);
}
