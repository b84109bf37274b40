// Micro benchmark of the Layer III Huffman decoders: nanoseconds per decoded line for a few
// big-value tables and both count1 tables. The main data is random bits, which every table
// decodes (its codes are complete) with each code as frequent as its length implies: the
// statistics the code was made for. Built by a configure with -DSARVELIN_BENCH=ON
// (bench/l3_huffman_bench in the build folder), never run by the tests.
// Each figure is the best of several timed runs.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "mpg/l3_huffman.h"
#include "mpg/l3_state.h"

namespace {

volatile int32_t sink;

template <typename Run>
double NanosecondsPerLine(Run run, long linesPerRun) {
  run();
  double best = 1e30;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int repeats = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) run();
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    const double perLine = ns / (static_cast<double>(repeats) * static_cast<double>(linesPerRun));
    if (perLine < best) best = perLine;
  }
  return best;
}

}  // namespace

int main() {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(8192);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  static int32_t lines[576];
  TMPG_L3BITS bits{};

  std::printf("big values, 576 lines per call\n");
  for (int table : {1, 3, 5, 7, 9, 11, 13, 15, 16, 20, 24, 31}) {
    const double ns = NanosecondsPerLine(
        [&] {
          L3_BitsInit(bits, data.data());
          L3_SetBitLimit(bits, data.data() + data.size() - 64);
          L3_HuffmanPairs(bits, lines, 576, table);
          sink = lines[575];
        },
        576);
    std::printf("  table %2d: %6.2f ns/line, %5.1f bits/line\n", table, ns,
                L3_BitsUsed(bits) / 576.0);
  }
  std::printf("count1, 576 lines per call\n");
  for (int table : {0, 1}) {
    const double ns = NanosecondsPerLine(
        [&] {
          L3_BitsInit(bits, data.data());
          L3_SetBitLimit(bits, data.data() + data.size() - 64);
          sink = L3_HuffmanQuads(bits, lines, 576, 1 << 20, table);
        },
        576);
    std::printf("  table %c:  %6.2f ns/line, %5.1f bits/line\n", table ? 'B' : 'A', ns,
                L3_BitsUsed(bits) / 576.0);
  }
  return 0;
}
