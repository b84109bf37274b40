// Layer III Huffman decoding of the big-value pairs and the count1 quadruples.
//
// The decoders keep the shared reader in locals for the whole region and store it back at the
// end. They load bytes exactly where the accumulator reader of layer3.h would (so bitPtr, and with
// it the overrun test against bitLimit, is the same): before a look-up level of a pair when 10 bits
// or fewer are held, before an escape when fewer than linbits + 2 are held, before a quadruple
// when fewer than 10 (table A) or 8 (table B) are held; each time until more than 24 bits are held.
// With the table widths (root at most 9 bits, deeper levels at most 6) that leaves the sign bits
// after a code always in the accumulator.
#include <cstring>

#include "mpg/l3_huffman.h"
#include "mpg/layer3.h"

namespace {

struct Reader {
  const uint8_t* ptr;
  uint32_t acc;
  int32_t count;
};

inline Reader LoadReader() { return {l3Bits.bitPtr, l3Bits.bitAcc, l3Bits.bitCount}; }

inline void StoreReader(const Reader& r) {
  l3Bits.bitPtr = r.ptr;
  l3Bits.bitAcc = r.acc;
  l3Bits.bitCount = r.count;
}

// Loads whole bytes until more than 24 bits are held (count <= 24 on entry): the bytes the
// byte-at-a-time loop of L3_GetBits would load, in one step. It looks at the four bytes from ptr
// whatever it keeps, which the reader's four-byte look-ahead and the reservoir's slack allow.
inline void Fill(Reader& r) {
  const uint32_t bytes = static_cast<uint32_t>(32 - r.count) >> 3;  // 1..4
  const uint32_t next = (uint32_t{r.ptr[0]} << 24) | (uint32_t{r.ptr[1]} << 16) |
                        (uint32_t{r.ptr[2]} << 8) | r.ptr[3];
  r.acc = static_cast<uint32_t>((uint64_t{r.acc} << (8 * bytes)) | (next >> (32 - 8 * bytes)));
  r.ptr += bytes;
  r.count += static_cast<int32_t>(8 * bytes);
}

// The next n bits (1 <= n <= count) without consuming them.
inline uint32_t Peek(const Reader& r, int32_t n) {
  return (r.acc >> (r.count - n)) & ((1u << n) - 1u);
}

// Applies a sign bit to a magnitude; a zero magnitude has none and consumes nothing.
inline int32_t Signed(Reader& r, int32_t magnitude) {
  const uint32_t present = magnitude != 0;
  const uint32_t negative = (r.acc >> (r.count - 1)) & present;  // count >= 1 here
  r.count -= static_cast<int32_t>(present);
  return negative ? -magnitude : magnitude;
}

// Adds the linbits escape to a magnitude of 15.
inline int32_t Escaped(Reader& r, int32_t magnitude, int32_t linbits) {
  if (magnitude != 15) return magnitude;
  if (r.count < linbits + 2) Fill(r);
  magnitude += static_cast<int32_t>(Peek(r, linbits));
  r.count -= linbits;
  return magnitude;
}

typedef void (*PairRoutine)(int32_t* lines, int32_t pairs, const TMPG_HUFFTABLE& table);

// Tables 0, 4 and 14: every pair is (0, 0) and nothing is read. The overrun test after each pair
// still applies: a reader already past its limit stops after the first pair.
void ZeroPairs(int32_t* lines, int32_t pairs, const TMPG_HUFFTABLE&) {
  if (l3Bits.bitPtr > l3Bits.bitLimit) pairs = 1;
  std::memset(lines, 0, sizeof(int32_t) * 2 * static_cast<size_t>(pairs));
}

// Kind 1: one level as wide as the longest code, so every entry is a leaf. Kind 2: links to
// deeper levels. Kind 3: links, then linbits escapes on magnitudes of 15.
template <int Kind>
void CodedPairs(int32_t* lines, int32_t pairs, const TMPG_HUFFTABLE& table) {
  Reader r = LoadReader();
  const uint8_t* const limit = l3Bits.bitLimit;
  const uint32_t* const root = table.lookup;
  const int32_t linbits = table.linbits;
  for (int32_t i = 0; i < pairs; ++i) {
    const uint32_t* node = root;
    uint32_t entry;
    for (;;) {
      if (r.count <= 10) Fill(r);
      const int32_t k = static_cast<int32_t>(node[0] & 0xFFu);
      entry = node[1 + Peek(r, k)];
      if (Kind == 1 || (entry >> 24) != 0) break;
      r.count -= k;
      node += entry;
    }
    r.count -= static_cast<int32_t>(entry >> 24);
    int32_t x = static_cast<int32_t>((entry >> 8) & 0xFFu);
    int32_t y = static_cast<int32_t>((entry >> 16) & 0xFFu);
    if constexpr (Kind == 3) x = Escaped(r, x, linbits);
    x = Signed(r, x);
    if constexpr (Kind == 3) y = Escaped(r, y, linbits);
    y = Signed(r, y);
    lines[2 * i] = x;
    lines[2 * i + 1] = y;
    if (r.ptr > limit) break;
  }
  StoreReader(r);
}

constexpr PairRoutine pairRoutines[4] = {ZeroPairs, CodedPairs<1>, CodedPairs<2>, CodedPairs<3>};

// Writes the four values of value bits (8v + 4w + 2x + y), each non-zero one followed by its sign
// bit; returns the sign bits read.
inline int32_t StoreQuad(Reader& r, int32_t* lines, uint32_t bits) {
  const int32_t before = r.count;
  lines[0] = Signed(r, static_cast<int32_t>((bits >> 3) & 1u));
  lines[1] = Signed(r, static_cast<int32_t>((bits >> 2) & 1u));
  lines[2] = Signed(r, static_cast<int32_t>((bits >> 1) & 1u));
  lines[3] = Signed(r, static_cast<int32_t>(bits & 1u));
  return before - r.count;
}

}  // namespace

void L3_HuffmanPairs(int32_t* first, int32_t count, int32_t table) {
  const int32_t pairs = count / 2;
  if (pairs <= 0) return;
  const TMPG_HUFFTABLE& t = huffmanTables[table & 31];
  pairRoutines[t.kind](first, pairs, t);
}

int32_t L3_HuffmanQuads(int32_t* first, int32_t maxCount, int32_t budget, int32_t table) {
  const int32_t quads = maxCount > 0 ? maxCount / 4 : 0;
  Reader r = LoadReader();
  const uint8_t* const limit = l3Bits.bitLimit;
  int32_t decoded = 0;
  int32_t last = -1;       // last quadruple with a non-zero value
  uint32_t lastBits = 0;   // its value bits
  if (table == 0) {
    while (decoded < quads && budget > 0) {
      if (r.count < 10) Fill(r);
      const TMPG_COUNT1ENTRY e = count1TableA[Peek(r, 6)];
      r.count -= e.length;
      budget -= e.length;
      budget -= StoreQuad(r, first + 4 * decoded, e.valueBits);
      if (e.valueBits != 0) {
        last = decoded;
        lastBits = e.valueBits;
      }
      ++decoded;
      if (r.ptr > limit) break;
    }
  } else {
    while (decoded < quads && budget >= 4) {
      if (r.count < 8) Fill(r);
      const uint32_t bits = Peek(r, 4) ^ 15u;
      r.count -= 4;
      budget -= 4;
      budget -= StoreQuad(r, first + 4 * decoded, bits);
      if (bits != 0) {
        last = decoded;
        lastBits = bits;
      }
      ++decoded;
      if (r.ptr > limit) break;
    }
  }
  StoreReader(r);
  // A quadruple whose code or signs ran past the part is not part of the granule; the count
  // still covers it, as it covered the values it had.
  if (budget < 0 && decoded > 0) std::memset(first + 4 * (decoded - 1), 0, 4 * sizeof(int32_t));
  if (last < 0) return 0;
  return 4 * last + ((lastBits & 3u) != 0 ? 4 : 2);
}
