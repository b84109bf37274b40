#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "mpg/l3_huffman.h"
#include "mpg/l3_state.h"
#include "support/test_support.h"

namespace {

constexpr int32_t kUnwritten = 0x7F7F7F7F;

const std::string kDataFile = SARVELIN_SOURCE_DIR "/../shared/tables/layer3-huffman.txt";

struct Code {
  int value[2];  // (x, y); count1 tables: value bits, 0
  std::string bits;
};

struct DataTable {
  int linbits = 0;
  int reference = -1;
  std::vector<Code> codes;
};

// The standard's code tables as the data file gives them; empty when the file is absent.
std::map<int, DataTable> ReadDataFile() {
  std::map<int, DataTable> tables;
  std::ifstream in(kDataFile);
  std::string line;
  DataTable* current = nullptr;
  int number = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first) || first[0] == '#') continue;
    if (first == ".table") {
      int xlen, ylen;
      fields >> number >> xlen >> ylen;
      current = &tables[number];
      fields >> current->linbits;
    } else if (first == ".reference") {
      fields >> current->reference;
    } else if (first == ".end") {
      break;
    } else {
      Code c{};
      c.value[0] = std::stoi(first);
      int length;
      if (number >= 32) {
        fields >> length >> c.bits;
      } else {
        fields >> c.value[1] >> length >> c.bits;
      }
      EXPECT_EQ(static_cast<size_t>(length), c.bits.size()) << "table " << number << ": " << line;
      current->codes.push_back(c);
    }
  }
  return tables;
}

// Points a reader at a buffer, after `offset` bits, with its limit at `limit`.
void StartReader(TMPG_L3BITS& reader, const std::vector<uint8_t>& buffer, int offset, size_t limit) {
  L3_BitsInit(reader, buffer.data());
  L3_GetBits(reader, offset);
  L3_SetBitLimit(reader, buffer.data() + limit);
}

// Every code of every big-value table decodes to its pair and uses its length: all codes of a
// table in one stream (so a wrong length shows in the codes after it), at three bit offsets, with
// escapes and signs. Tables 16..31 go through their own linbits; the escape values used are
// all-ones and a mixed pattern. Then count1 tables A and B, every value with its signs.
TEST(L3Huffman, EveryCodeOfTheDataFileDecodes) {
  TMPG_L3BITS reader{};
  const std::map<int, DataTable> data = ReadDataFile();
  if (data.empty()) GTEST_SKIP() << "data tables not present";
  std::mt19937 rng(31);
  for (int t = 1; t < 32; ++t) {
    if (t == 4 || t == 14) continue;
    const DataTable& table = data.at(t);
    const DataTable& codes = data.at(table.reference >= 0 ? table.reference : t);
    ASSERT_FALSE(codes.codes.empty()) << "table " << t;
    EXPECT_EQ(huffmanTables[t].linbits, table.linbits) << "table " << t;
    for (int offset : {0, 3, 7}) {
      BitWriter w;
      w.Put(0x5A, offset);
      std::vector<int32_t> expected;
      for (int pass = 0; pass < 2; ++pass) {
        for (const Code& c : codes.codes) {
          w.PutCode(c.bits);
          int32_t value[2];
          uint32_t sign[2];
          for (int i = 0; i < 2; ++i) {
            value[i] = c.value[i];
            sign[i] = rng() & 1u;
          }
          for (int i = 0; i < 2; ++i) {
            if (table.linbits > 0 && value[i] == 15) {
              const uint32_t escape = pass == 0 ? (1u << table.linbits) - 1u
                                                : (0x1555u & ((1u << table.linbits) - 1u));
              w.Put(escape, table.linbits);
              value[i] += static_cast<int32_t>(escape);
            }
            if (value[i] != 0) {
              w.Put(sign[i], 1);
              if (sign[i]) value[i] = -value[i];
            }
            expected.push_back(value[i]);
          }
        }
      }
      const std::vector<uint8_t> buffer = w.WithSlack();
      StartReader(reader, buffer, offset, buffer.size());
      std::vector<int32_t> lines(expected.size(), kUnwritten);
      L3_HuffmanPairs(reader, lines.data(), static_cast<int32_t>(lines.size()), t);
      ASSERT_EQ(lines, expected) << "table " << t << ", offset " << offset;
      EXPECT_EQ(L3_BitsUsed(reader), static_cast<int32_t>(w.bitCount)) << "table " << t;
    }
  }

  for (int t : {32, 33}) {
    const int select = t - 32;
    BitWriter w;
    std::vector<int32_t> expected;
    for (const Code& c : data.at(t).codes) {
      w.PutCode(c.bits);
      for (int b = 3; b >= 0; --b) {
        if ((c.value[0] >> b) & 1) {
          const uint32_t sign = rng() & 1u;
          w.Put(sign, 1);
          expected.push_back(sign ? -1 : 1);
        } else {
          expected.push_back(0);
        }
      }
    }
    ASSERT_EQ(expected.size(), 64u);
    const std::vector<uint8_t> buffer = w.WithSlack();
    StartReader(reader, buffer, 0, buffer.size());
    std::vector<int32_t> lines(64, kUnwritten);
    const int32_t budget = static_cast<int32_t>(w.bitCount);
    // The last value (15) has x and y set: the count covers all 16 quadruples.
    EXPECT_EQ(L3_HuffmanQuads(reader, lines.data(), 64, budget, select), 64) << "table " << t;
    EXPECT_EQ(lines, expected) << "count1 table " << (select ? "B" : "A");
    EXPECT_EQ(L3_BitsUsed(reader), budget);
  }
}

// The checked-in tables are what the generator in the repository writes from the data file.
TEST(L3Huffman, GeneratorReproducesTheTables) {
  if (!std::ifstream(kDataFile)) GTEST_SKIP() << "data tables not present";
  if (std::system("python3 -c pass") != 0) GTEST_SKIP() << "python3 not available";
  TempDir temp;
  const std::string generated = temp.Path("l3_huffman_tables.cpp");
  const std::string command = std::string("python3 \"") + SARVELIN_SOURCE_DIR +
                              "/tools/gen_l3_huffman.py\" \"" + kDataFile + "\" \"" + generated +
                              "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> expected =
      ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/mpg/l3_huffman_tables.cpp");
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(ReadFileBytes(generated) == expected)
      << "mpg/l3_huffman_tables.cpp differs from the generator's output";
}

// The stored form keeps its limits: roots as documented, deeper levels of 1..6 bits, leaves using
// 1..k bits, links pointing forward inside the table.
TEST(L3Huffman, LookupTablesKeepTheirWidths) {
  const std::map<int, int> rootWidth = {{1, 3},  {2, 6},  {3, 6},  {7, 6},  {9, 6},
                                        {13, 6}, {6, 7},  {12, 7}, {5, 8},  {8, 8},
                                        {10, 8}, {11, 8}, {15, 8}, {16, 8}, {24, 9}};
  for (const auto& [t, width] : rootWidth) {
    const uint32_t* root = huffmanTables[t].lookup;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(static_cast<int>(root[0] & 0xFF), width) << "table " << t;
    std::vector<const uint32_t*> pending = {root};
    while (!pending.empty()) {
      const uint32_t* node = pending.back();
      pending.pop_back();
      const uint32_t k = node[0] & 0xFF;
      if (node != root) {
        EXPECT_TRUE(k >= 1 && k <= 6) << "table " << t;
      }
      for (uint32_t i = 0; i < (1u << k); ++i) {
        const uint32_t e = node[1 + i];
        if ((e >> 24) != 0) {
          EXPECT_LE(e >> 24, k) << "table " << t;
        } else {
          EXPECT_TRUE(huffmanTables[t].kind >= 2 && e > (1u << k)) << "table " << t;
          pending.push_back(node + e);
        }
      }
    }
  }
  for (int t : {0, 4, 14}) EXPECT_EQ(huffmanTables[t].kind, 0) << "table " << t;
  for (int t = 16; t < 32; ++t) {
    EXPECT_EQ(huffmanTables[t].kind, 3);
    EXPECT_EQ(huffmanTables[t].lookup, huffmanTables[t < 24 ? 16 : 24].lookup);
  }
}

TEST(L3Huffman, CodelessTablesWriteZerosAndReadNothing) {
  TMPG_L3BITS reader{};
  const std::vector<uint8_t> buffer(64, 0xFF);
  for (int t : {0, 4, 14}) {
    StartReader(reader, buffer, 5, 40);
    const TMPG_L3BITS before = reader;
    std::vector<int32_t> lines(20, kUnwritten);
    L3_HuffmanPairs(reader, lines.data(), 18, t);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(lines[i], 0) << "table " << t << " line " << i;
    EXPECT_EQ(lines[18], kUnwritten);
    EXPECT_EQ(reader.bitPtr, before.bitPtr);
    EXPECT_EQ(reader.bitCount, before.bitCount);
    EXPECT_EQ(L3_BitsUsed(reader), 5);
  }
}

// An odd count leaves its last line alone; fewer than two lines decode nothing.
TEST(L3Huffman, PairCountIsHalfTheLineCount) {
  TMPG_L3BITS reader{};
  const std::vector<uint8_t> buffer(64, 0x00);  // table 1: "000" is (1, 1), then two signs
  for (const auto& [count, pairs] : std::vector<std::pair<int, int>>{{5, 2}, {1, 0}, {0, 0}}) {
    StartReader(reader, buffer, 0, 60);
    std::vector<int32_t> lines(6, kUnwritten);
    L3_HuffmanPairs(reader, lines.data(), count, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i], i < 2 * pairs ? 1 : kUnwritten) << count;
    EXPECT_EQ(L3_BitsUsed(reader), 5 * pairs);
  }
}

// Table 31 (linbits 13): x = 15 in the code and thirteen escape bits set give 15 + 8191 = 8206,
// negative with a sign bit of 1; the order is linbits of x, sign of x, linbits of y, sign of y.
TEST(L3Huffman, Table31EscapesReach8206) {
  TMPG_L3BITS reader{};
  const std::map<int, DataTable> data = ReadDataFile();
  if (data.empty()) GTEST_SKIP() << "data tables not present";
  std::string code15_15, code15_0;
  for (const Code& c : data.at(24).codes) {
    if (c.value[0] == 15 && c.value[1] == 15) code15_15 = c.bits;
    if (c.value[0] == 15 && c.value[1] == 0) code15_0 = c.bits;
  }
  BitWriter w;
  w.PutCode(code15_15);
  w.Put(0x1FFF, 13);
  w.Put(1, 1);
  w.Put(0x1FFF, 13);
  w.Put(0, 1);
  w.PutCode(code15_0);
  w.Put(0x1FFF, 13);
  w.Put(0, 1);
  const std::vector<uint8_t> buffer = w.WithSlack();
  StartReader(reader, buffer, 0, buffer.size());
  int32_t lines[4];
  L3_HuffmanPairs(reader, lines, 4, 31);
  EXPECT_EQ(lines[0], -8206);
  EXPECT_EQ(lines[1], 8206);
  EXPECT_EQ(lines[2], 8206);
  EXPECT_EQ(lines[3], 0);
  EXPECT_EQ(L3_BitsUsed(reader), static_cast<int32_t>(w.bitCount));
}

// Decoding stops right after the pair that carried bitPtr past bitLimit. Table 1 on zero bytes:
// every pair is "000" (1, 1) and two signs, 5 bits. The reader loads 4 bytes before pair 1, 3
// before pair 6 (7 bits held), 3 before pair 11 (6 held) and 2 before pair 15 (10 held): bitPtr
// is 4 after pairs 1..5, 7 after 6..10, 10 after 11..14 and 12 from pair 15.
TEST(L3Huffman, PairsStopAfterThePairThatPassesTheLimit) {
  TMPG_L3BITS reader{};
  const std::vector<uint8_t> buffer(64, 0x00);
  const struct {
    size_t limit;
    int pairs;
  } cases[] = {{0, 1}, {3, 1}, {4, 6}, {6, 6}, {7, 11}, {9, 11}, {10, 15}, {11, 15}};
  for (const auto& c : cases) {
    StartReader(reader, buffer, 0, c.limit);
    std::vector<int32_t> lines(40, kUnwritten);
    L3_HuffmanPairs(reader, lines.data(), 40, 1);
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(lines[i], i < 2 * c.pairs ? 1 : kUnwritten) << "limit " << c.limit << " line " << i;
    EXPECT_EQ(L3_BitsUsed(reader), 5 * c.pairs) << "limit " << c.limit;
  }
}

TEST(L3Huffman, QuadsStopOnTheBudget) {
  TMPG_L3BITS reader{};
  // Table B with 3 bits left reads no quadruple; table A stops at a budget of 0 or less.
  const std::vector<uint8_t> buffer(64, 0x00);  // table B: 0000 is 1111, four values
  for (const auto& [table, budget] :
       std::vector<std::pair<int, int>>{{1, 3}, {1, 0}, {1, -7}, {0, 0}, {0, -3}}) {
    StartReader(reader, buffer, 2, 60);
    std::vector<int32_t> lines(8, kUnwritten);
    EXPECT_EQ(L3_HuffmanQuads(reader, lines.data(), 8, budget, table), 0);
    for (int32_t v : lines) EXPECT_EQ(v, kUnwritten) << table << " " << budget;
    EXPECT_EQ(L3_BitsUsed(reader), 2);
  }
  // Table B with 4 bits left: a quadruple 1111 of four signs overdraws to -4 and is cleared,
  // but counted.
  StartReader(reader, buffer, 0, 60);
  std::vector<int32_t> lines(8, kUnwritten);
  EXPECT_EQ(L3_HuffmanQuads(reader, lines.data(), 8, 4, 1), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], 0);
  EXPECT_EQ(lines[4], kUnwritten);
  EXPECT_EQ(L3_BitsUsed(reader), 8);
}

// Table A: the last quadruple that overdraws the budget is cleared; the count still covers it
// (4j + 4 with x or y set, 4j + 2 with only v or w); earlier quadruples stay.
TEST(L3Huffman, OverdrawnLastQuadIsClearedButCounted) {
  TMPG_L3BITS reader{};
  const struct {
    std::vector<std::pair<uint32_t, int>> codes;  // code bits, length; then signs
    int32_t budget;
    int32_t result;
    std::vector<int32_t> lines;
  } cases[] = {
      // 000101 = 0101 (w, y) and two signs: 8 bits with 6 left.
      {{{0x05, 6}, {0x2, 2}}, 6, 4, {0, 0, 0, 0}},
      // 0111 = 1000 (v) with sign 0, then 0110 = 0100 (w) with sign 1: the second overdraws.
      {{{0x7, 4}, {0, 1}, {0x6, 4}, {1, 1}}, 9, 6, {1, 0, 0, 0, 0, 0, 0, 0}},
      // The same with the budget it needs: nothing is cleared.
      {{{0x7, 4}, {0, 1}, {0x6, 4}, {1, 1}}, 10, 6, {1, 0, 0, 0, 0, -1, 0, 0}},
      // 0100 = 0010 (x) and its sign, then with 1 bit left 000000 = 1011 (v, x, y) and three
      // signs: the second goes 8 bits over and is cleared, the first stays.
      {{{0x4, 4}, {1, 1}, {0x0, 6}, {0x5, 3}}, 6, 8, {0, 0, -1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    BitWriter w;
    for (const auto& [bits, n] : c.codes) w.Put(bits, n);
    w.Put(0x1, 1);  // a 1-bit code for (0, 0, 0, 0) if the loop went on
    const std::vector<uint8_t> buffer = w.WithSlack();
    StartReader(reader, buffer, 0, buffer.size());
    std::vector<int32_t> lines(c.lines.size() + 4, kUnwritten);
    EXPECT_EQ(L3_HuffmanQuads(reader, lines.data(), static_cast<int32_t>(c.lines.size()), c.budget, 0),
              c.result);
    lines.resize(c.lines.size());
    EXPECT_EQ(lines, c.lines) << "budget " << c.budget;
  }
}

// ---------------------------------------------------------------------------------------------
// Against a plain decoder that follows the stated algorithm with a byte-at-a-time reader: random
// main data (every bit string decodes, the codes are complete), random limits, budgets and
// offsets. Lines written and the reader's final state (hence which overruns are caught) must
// be the same.

struct PlainReader {
  const uint8_t* ptr;
  uint32_t acc;
  int32_t count;
  void TopUp() {
    while (count <= 24) {
      acc = (acc << 8) | *ptr++;
      count += 8;
    }
  }
  uint32_t Look(int32_t n) const { return (acc >> (count - n)) & ((1u << n) - 1u); }
  uint32_t Take(int32_t n) {
    const uint32_t v = Look(n);
    count -= n;
    return v;
  }
};

void PlainPairs(PlainReader& r, const uint8_t* limit, int32_t* lines, int32_t count, int t) {
  const TMPG_HUFFTABLE& table = huffmanTables[t];
  for (int32_t i = 0; i < count / 2; ++i) {
    int32_t v[2] = {0, 0};
    if (table.kind != 0) {
      const uint32_t* node = table.lookup;
      for (;;) {
        if (r.count <= 10) r.TopUp();
        const int32_t k = static_cast<int32_t>(node[0] & 0xFF);
        const uint32_t e = node[1 + r.Look(k)];
        if ((e >> 24) == 0) {
          r.count -= k;
          node += e;
          continue;
        }
        r.count -= static_cast<int32_t>(e >> 24);
        v[0] = static_cast<int32_t>((e >> 8) & 0xFF);
        v[1] = static_cast<int32_t>((e >> 16) & 0xFF);
        break;
      }
      for (int j = 0; j < 2; ++j) {
        if (table.kind == 3 && v[j] == 15) {
          if (r.count < table.linbits + 2) r.TopUp();
          v[j] += static_cast<int32_t>(r.Take(table.linbits));
        }
        if (v[j] != 0 && r.Take(1)) v[j] = -v[j];
      }
    }
    lines[2 * i] = v[0];
    lines[2 * i + 1] = v[1];
    if (r.ptr > limit) break;
  }
}

int32_t PlainQuads(PlainReader& r, const uint8_t* limit, int32_t* lines, int32_t maxCount,
                   int32_t budget, int table) {
  int32_t decoded = 0, last = -1, lastBits = 0;
  for (int32_t q = 0; q < maxCount / 4; ++q) {
    uint32_t bits;
    if (table == 0) {
      if (budget <= 0) break;
      if (r.count < 10) r.TopUp();
      const TMPG_COUNT1ENTRY e = count1TableA[r.Look(6)];
      r.count -= e.length;
      budget -= e.length;
      bits = e.valueBits;
    } else {
      if (budget < 4) break;
      if (r.count < 8) r.TopUp();
      bits = r.Take(4) ^ 15u;
      budget -= 4;
    }
    for (int b = 0; b < 4; ++b) {
      int32_t value = 0;
      if ((bits >> (3 - b)) & 1u) {
        value = r.Take(1) ? -1 : 1;
        --budget;
      }
      lines[4 * q + b] = value;
    }
    decoded = q + 1;
    if (bits != 0) {
      last = q;
      lastBits = static_cast<int32_t>(bits);
    }
    if (r.ptr > limit) break;
  }
  if (budget < 0 && decoded > 0) {
    for (int b = 0; b < 4; ++b) lines[4 * (decoded - 1) + b] = 0;
  }
  if (last < 0) return 0;
  return 4 * last + ((lastBits & 3) != 0 ? 4 : 2);
}

TEST(L3Huffman, MatchesPlainDecoderOnRandomData) {
  TMPG_L3BITS reader{};
  std::mt19937 rng(4711);
  std::vector<uint8_t> buffer(4096);
  for (int trial = 0; trial < 3000; ++trial) {
    // Sparse bits make long runs of small values; dense ones long codes and escapes.
    const uint32_t density = static_cast<uint32_t>(rng() % 3);
    for (uint8_t& b : buffer) {
      uint32_t v = static_cast<uint32_t>(rng());
      if (density == 1) v &= static_cast<uint32_t>(rng());
      if (density == 2) v |= static_cast<uint32_t>(rng());
      b = static_cast<uint8_t>(v);
    }
    const int offset = static_cast<int>(rng() % 8);
    const size_t limit = rng() % 2 ? rng() % 2000 : 3000;
    // Three big-value regions as a granule has them, each with its own table; a region may
    // start with the reader already past its limit.
    int32_t ends[3];
    int tables[3];
    for (int i = 0; i < 3; ++i) {
      ends[i] = static_cast<int32_t>(rng() % 577);
      tables[i] = static_cast<int>(rng() % 32);
    }
    std::sort(ends, ends + 3);
    const int32_t count = ends[2];
    const int quadTable = static_cast<int>(rng() % 2);
    const int32_t budget = static_cast<int32_t>(rng() % 1200) - 100;

    StartReader(reader, buffer, offset, limit);
    PlainReader plain{reader.bitPtr, reader.bitAcc, reader.bitCount};
    std::vector<int32_t> fast(600, kUnwritten), slow(600, kUnwritten);
    for (int i = 0; i < 3; ++i) {
      const int32_t from = i == 0 ? 0 : ends[i - 1];
      L3_HuffmanPairs(reader, fast.data() + from, ends[i] - from, tables[i]);
      PlainPairs(plain, buffer.data() + limit, slow.data() + from, ends[i] - from, tables[i]);
      ASSERT_EQ(fast, slow) << "trial " << trial << ", region " << i << ", table " << tables[i];
      ASSERT_EQ(reader.bitPtr, plain.ptr) << "trial " << trial;
      ASSERT_EQ(reader.bitCount, plain.count) << "trial " << trial;
      ASSERT_EQ(reader.bitAcc, plain.acc) << "trial " << trial;
    }

    // The count1 region after it, from where the pairs left the reader.
    const int32_t rest = 576 - count;
    const int32_t q = L3_HuffmanQuads(reader, fast.data() + count, rest, budget, quadTable);
    const int32_t qPlain =
        PlainQuads(plain, buffer.data() + limit, slow.data() + count, rest, budget, quadTable);
    ASSERT_EQ(q, qPlain) << "trial " << trial;
    ASSERT_EQ(fast, slow) << "trial " << trial << ", count1 table " << quadTable;
    ASSERT_EQ(reader.bitPtr, plain.ptr) << "trial " << trial;
    ASSERT_EQ(reader.bitCount, plain.count) << "trial " << trial;
  }
}

}  // namespace
