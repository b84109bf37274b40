// Layer III Huffman decoding of the big-value pairs and the count1 quadruples.
//
// The decoders keep the shared reader in locals for the whole region and store it back at the
// end. They load bytes exactly where the accumulator reader of l3_state.h would (so bitPtr, and with
// it the overrun test against bitLimit, is the same): before a look-up level of a pair when 10 bits
// or fewer are held, before an escape when fewer than linbits + 2 are held, before a quadruple
// when fewer than 10 (table A) or 8 (table B) are held; each time until more than 24 bits are held.
// With the table widths (root at most 9 bits, deeper levels at most 6) that leaves the sign bits
// after a code always in the accumulator.
#include <cstddef>
#include <cstring>

#include "mpg/l3_huffman.h"
#include "mpg/l3_state.h"

namespace {

// The reader's bits, most significant first, left-aligned in 64 bits: the top `count` bits are
// the ones the shared reader holds (count and ptr move exactly as its accumulator's would). The
// bits below them are zero or already the stream's next bits, so that a peek at the top needs
// no mask and consuming is one shift.
struct Reader {
  const uint8_t* ptr;
  uint64_t window;
  int32_t count;
};

inline Reader LoadReader(const TMPG_L3BITS& bits) {
  const int32_t count = bits.bitCount;
  const uint64_t window = count > 0 ? uint64_t{bits.bitAcc} << (64 - count) : 0;
  return {bits.bitPtr, window, count};
}

// The shared accumulator holds the last four bytes loaded (fewer, zero-extended, right after
// reading began): they are the bytes just before ptr.
inline void StoreReader(TMPG_L3BITS& bits, const Reader& r) {
  const uint8_t* p = r.ptr;
  const ptrdiff_t loaded = p - bits.bitStart;
  uint32_t acc = 0;
  if (loaded >= 4) {
    acc = (uint32_t{p[-4]} << 24) | (uint32_t{p[-3]} << 16) | (uint32_t{p[-2]} << 8) | p[-1];
  } else {
    for (ptrdiff_t i = loaded; i > 0; --i) acc = (acc << 8) | p[-i];
  }
  bits.bitPtr = p;
  bits.bitAcc = acc;
  bits.bitCount = r.count;
}

// Loads whole bytes until more than 24 bits are held (count <= 24 on entry): the bytes the
// byte-at-a-time loop of L3_GetBits would load, in one step. It looks at the four bytes from ptr
// whatever it keeps, which the reader's four-byte look-ahead and the reservoir's slack allow; the
// bytes it does not count land below the held bits, where they are the stream's next bits.
inline void Fill(Reader& r) {
  const uint32_t bytes = static_cast<uint32_t>(32 - r.count) >> 3;  // 1..4
  const uint32_t next = (uint32_t{r.ptr[0]} << 24) | (uint32_t{r.ptr[1]} << 16) |
                        (uint32_t{r.ptr[2]} << 8) | r.ptr[3];
  r.window |= (uint64_t{next} << 32) >> r.count;
  r.ptr += bytes;
  r.count += static_cast<int32_t>(8 * bytes);
}

// The next n bits (0 <= n <= count) without consuming them.
inline uint32_t Peek(const Reader& r, int32_t n) {
  return static_cast<uint32_t>((r.window >> 1) >> (63 - n));
}

inline void Skip(Reader& r, int32_t n) {
  r.window <<= n;
  r.count -= n;
}

// Applies a sign bit to a magnitude; a zero magnitude has none and consumes nothing.
inline int32_t Signed(Reader& r, int32_t magnitude) {
  const uint32_t present = magnitude != 0;
  const uint32_t negative = static_cast<uint32_t>(r.window >> 63) & present;  // count >= 1 here
  Skip(r, static_cast<int32_t>(present));
  return negative ? -magnitude : magnitude;
}

// Adds the linbits escape to a magnitude of 15.
inline int32_t Escaped(Reader& r, int32_t magnitude, int32_t linbits) {
  if (magnitude != 15) return magnitude;
  if (r.count < linbits + 2) Fill(r);
  magnitude += static_cast<int32_t>(Peek(r, linbits));
  Skip(r, linbits);
  return magnitude;
}

typedef void (*PairRoutine)(TMPG_L3BITS& bits, int32_t* lines, int32_t pairs, const TMPG_HUFFTABLE& table);

// Tables 0, 4 and 14: every pair is (0, 0) and nothing is read. The overrun test after each pair
// still applies: a reader already past its limit stops after the first pair.
void ZeroPairs(TMPG_L3BITS& bits, int32_t* lines, int32_t pairs, const TMPG_HUFFTABLE&) {
  if (bits.bitPtr > bits.bitLimit) pairs = 1;
  std::memset(lines, 0, sizeof(int32_t) * 2 * static_cast<size_t>(pairs));
}

// Kind 1: one level as wide as the longest code, so every entry is a leaf. Kind 2: links to
// deeper levels. Kind 3: links, then linbits escapes on magnitudes of 15.
template <int Kind>
void CodedPairs(TMPG_L3BITS& bits, int32_t* lines, int32_t pairs, const TMPG_HUFFTABLE& table) {
  Reader r = LoadReader(bits);
  const uint8_t* const limit = bits.bitLimit;
  const uint32_t* const root = table.lookup;
  const int32_t linbits = table.linbits;
  const uint32_t* const dual = table.dual;
  for (int32_t i = 0; i < pairs; ++i) {
    // Up to two pairs from one look-up of the two-pair form; the checks between and after
    // them are those of two single-level pairs. The second pair's bits lie inside the 10 of
    // the look-up, which the reader held, so the fill before it adds only bits after them.
    if (r.count <= 10) Fill(r);
    const uint32_t d = dual[r.window >> 54];
    const int32_t first = static_cast<int32_t>(d & 15u);
    if (first != 0) {
      lines[2 * i] = static_cast<int32_t>(d << 19) >> 27;
      lines[2 * i + 1] = static_cast<int32_t>(d << 14) >> 27;
      Skip(r, first);
      if (r.ptr > limit) break;
      const int32_t second = static_cast<int32_t>((d >> 4) & 15u);
      if (second == 0 || i + 1 == pairs) continue;
      ++i;
      if (r.count <= 10) Fill(r);
      lines[2 * i] = static_cast<int32_t>(d << 9) >> 27;
      lines[2 * i + 1] = static_cast<int32_t>(d << 4) >> 27;
      Skip(r, second);
      if (r.ptr > limit) break;
      continue;
    }
    const uint32_t* node = root;
    uint32_t entry;
    for (;;) {
      if (r.count <= 10) Fill(r);
      const int32_t k = static_cast<int32_t>(node[0] & 0xFFu);
      entry = node[1 + (r.window >> (64 - k))];  // k >= 1
      if (Kind == 1 || (entry >> 24) != 0) break;
      Skip(r, k);
      node += entry;
    }
    const int32_t length = static_cast<int32_t>(entry >> 24);
    int32_t x = static_cast<int32_t>((entry >> 8) & 0xFFu);
    int32_t y = static_cast<int32_t>((entry >> 16) & 0xFFu);
    if (Kind == 3 && (x == 15 || y == 15)) {
      Skip(r, length);
      x = Signed(r, Escaped(r, x, linbits));
      y = Signed(r, Escaped(r, y, linbits));
    } else {
      // Without escapes the code and both sign bits are held already: one step consumes them,
      // the sign bits are read beside it.
      const int32_t hasX = x != 0;
      const int32_t hasY = y != 0;
      const uint64_t signs = r.window << length;
      const int32_t negX = static_cast<int32_t>(signs >> 63) & hasX;
      const int32_t negY = static_cast<int32_t>((signs << hasX) >> 63) & hasY;
      Skip(r, length + hasX + hasY);
      x = (x ^ -negX) + negX;
      y = (y ^ -negY) + negY;
    }
    lines[2 * i] = x;
    lines[2 * i + 1] = y;
    if (r.ptr > limit) break;
  }
  StoreReader(bits, r);
}

constexpr PairRoutine pairRoutines[4] = {ZeroPairs, CodedPairs<1>, CodedPairs<2>, CodedPairs<3>};

// Writes the four signed values of a table A quadruple.
inline void StoreSignedQuad(int32_t* lines, const TMPG_QUADENTRY& e) {
  lines[0] = e.values[0];
  lines[1] = e.values[1];
  lines[2] = e.values[2];
  lines[3] = e.values[3];
}

// The four signed values of a quadruple by its value bits (8v + 4w + 2x + y) and the next four
// bits of the stream: each non-zero value takes the next sign bit in turn. Also the number of
// sign bits each value pattern uses.
struct TQUADSIGNS {
  int8_t values[16][16][4];
  uint8_t signBits[16];
};

constexpr TQUADSIGNS MakeQuadSigns() {
  TQUADSIGNS t{};
  for (int bits = 0; bits < 16; ++bits) {
    for (int next = 0; next < 16; ++next) {
      int used = 0;
      for (int i = 0; i < 4; ++i) {
        if (((bits >> (3 - i)) & 1) == 0) continue;
        t.values[bits][next][i] = static_cast<int8_t>(((next >> (3 - used)) & 1) != 0 ? -1 : 1);
        ++used;
      }
      t.signBits[bits] = static_cast<uint8_t>(used);
    }
  }
  return t;
}

constexpr TQUADSIGNS quadSigns = MakeQuadSigns();

// Writes the four values of value bits, each non-zero one followed by its sign bit; returns the
// sign bits read. The reader holds at least 4 bits here (10 or 8 before the code of at most 6 or
// exactly 4 bits), so one look at the next four finds every sign.
inline int32_t StoreQuad(Reader& r, int32_t* lines, uint32_t bits) {
  const int8_t* v = quadSigns.values[bits][Peek(r, 4)];
  lines[0] = v[0];
  lines[1] = v[1];
  lines[2] = v[2];
  lines[3] = v[3];
  const int32_t n = quadSigns.signBits[bits];
  Skip(r, n);
  return n;
}

}  // namespace

void L3_HuffmanPairs(TMPG_L3BITS& bits, int32_t* first, int32_t count, int32_t table) {
  const int32_t pairs = count / 2;
  if (pairs <= 0) return;
  const TMPG_HUFFTABLE& t = huffmanTables[table & 31];
  pairRoutines[t.kind](bits, first, pairs, t);
}

int32_t L3_HuffmanQuads(TMPG_L3BITS& reader, int32_t* first, int32_t maxCount, int32_t budget,
                        int32_t table) {
  const int32_t quads = maxCount > 0 ? maxCount / 4 : 0;
  Reader r = LoadReader(reader);
  const uint8_t* const limit = reader.bitLimit;
  int32_t decoded = 0;
  int32_t last = -1;       // last quadruple with a non-zero value
  uint32_t lastBits = 0;   // its value bits
  if (table == 0) {
    while (decoded < quads && budget > 0) {
      // 10 bits or more are held: a code of up to 6 bits and its up to 4 sign bits.
      if (r.count < 10) Fill(r);
      const TMPG_QUADENTRY& e = count1SignedA[Peek(r, 10)];
      Skip(r, e.bits);
      budget -= e.bits;
      StoreSignedQuad(first + 4 * decoded, e);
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
      Skip(r, 4);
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
  StoreReader(reader, r);
  // A quadruple whose code or signs ran past the part is not part of the granule; the count
  // still covers it, as it covered the values it had.
  if (budget < 0 && decoded > 0) std::memset(first + 4 * (decoded - 1), 0, 4 * sizeof(int32_t));
  if (last < 0) return 0;
  return 4 * last + ((lastBits & 3u) != 0 ? 4 : 2);
}
