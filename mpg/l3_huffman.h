// Layer III Huffman decoding: the tables as the decoders read them (generated into
// l3_huffman_tables.cpp) and the decoders of the big-value pairs and the count1 quadruples.
#pragma once

#include <cstdint>

#include "mpg/l3_state.h"

// One big-value table: kind 0 has no code (every pair is (0, 0), no bits read), 1 one look-up
// level, 2 several levels, 3 several levels then linbits escapes. lookup points at the root node:
// a header word whose low byte is the index width k, then 2^k entries. A leaf entry holds
// x in bits 8..15, y in bits 16..23 and the bits it uses at this level (1..k) in bits 24..31; a
// link has bits 24..31 zero and is the distance in words from the node's header to the child's.
//
// Kinds 1 to 3 also have a two-pair form (dual): 1024 words indexed by the next 10 bits, for a
// first pair whose code needs one level of lookup, takes no escape and fits in the 10 bits with
// its sign bits, and a second such pair behind it when that fits too. Bits 0..3 hold the first pair's bits
// with its signs (0 where the form has no pair), 4..7 the second's (0 when there is none),
// 8..12 and 13..17 the first pair's x and y with their signs, 18..22 and 23..27 the second's,
// each a 5-bit two's complement value.
struct TMPG_HUFFTABLE {
  const uint32_t* lookup;  // nullptr for kind 0
  int32_t linbits;
  int32_t kind;
  const uint32_t* dual;    // nullptr for kind 0
};

// Count1 table A indexed by the next 6 bits.
struct TMPG_COUNT1ENTRY {
  uint8_t length;     // code length, 1..6
  uint8_t valueBits;  // 8v + 4w + 2x + y
};

extern const TMPG_HUFFTABLE huffmanTables[32];
// A count1 quadruple of table A with its sign bits, from one look-up by the next 10 bits (a code
// and its sign bits are at most that long).
struct TMPG_QUADENTRY {
  int8_t values[4];   // v, w, x, y with their signs
  uint8_t bits;       // bits of the code and its sign bits
  uint8_t valueBits;  // 8v + 4w + 2x + y
};

extern const TMPG_COUNT1ENTRY count1TableA[64];
extern const TMPG_QUADENTRY count1SignedA[1024];

// Decodes count / 2 pairs (none when count < 2) into lines first[0..], through the main-data bit
// reader.
void L3_HuffmanPairs(TMPG_L3BITS& bits, int32_t* first, int32_t count, int32_t table);
// Decodes quadruples into lines first[0..] (at most maxCount / 4 of them) and returns the lines up
// to and including the last non-zero pair.
int32_t L3_HuffmanQuads(TMPG_L3BITS& bits, int32_t* first, int32_t maxCount, int32_t budget,
                        int32_t table);
