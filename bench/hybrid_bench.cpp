// Micro benchmark of the Layer III hybrid filterbank: nanoseconds per granule of one channel for
// the transform of long, short and mixed blocks, for the one-subband kernels run over a whole
// granule, and for the two channels of a granule as the hybrid routines run them, without an
// output routine; it needs the synthesis alone, not its hand-over from decoding
// (hybrid_routines.cpp). Built by a configure with -DSARVELIN_BENCH=ON (bench/hybrid_bench in the
// build folder), never run by the tests.
// Each figure is the best of several timed runs, so that other load on the machine inflates it
// as little as possible.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "synth/hybrid.h"
#include "synth/hybrid_kernels.h"

namespace {

volatile float sink;

template <typename Run>
double NanosecondsPerRun(Run run) {
  run();
  double best = 1e30;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const int repeats = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) run();
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count() / repeats;
    if (ns < best) best = ns;
  }
  return best;
}


}  // namespace

int main() {
  HYB_BuildTables();
  SYN_HybridKernelTables kernels;
  SYN_BuildHybridKernelTables(&kernels);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  std::vector<float> lines(576);
  for (float& x : lines) x = value(rng);
  alignas(64) static float current[576];
  alignas(64) static float previous[576];
  alignas(64) static float hybridOut[18 * 32];
  const int32_t subbands = 31;

  const struct {
    const char* name;
    int blockType;
    int normal;
    int longLines;
    int lines;
  } cases[] = {
      {"transform, long, 558 lines", 0, 0, 558, 558},
      {"transform, long, 300 lines", 0, 0, 300, 300},
      {"transform, short, 558 lines", 2, 0, 0, 558},
      {"transform, mixed short, 558 lines", 2, 2, 36, 558},
      {"transform, mixed stop, 558 lines", 3, 2, 558, 558},
  };
  for (const auto& c : cases) {
    std::memcpy(previous, lines.data(), sizeof previous);
    const double ns = NanosecondsPerRun([&] {
      std::memcpy(current, lines.data(), sizeof current);
      HYB_Transform(current, previous, hybridOut, c.blockType, c.normal, c.longLines, c.lines, c.lines, subbands);
    });
    std::printf("%-40s %8.1f ns per granule\n", c.name, ns);
  }

  const double copy = NanosecondsPerRun([&] { std::memcpy(current, lines.data(), sizeof current); sink = current[5]; });
  std::printf("%-40s %8.1f ns per granule\n", "(copy of the lines alone)", copy);

  const double kernelsLong = NanosecondsPerRun([&] {
    std::memcpy(current, lines.data(), sizeof current);
    for (int sb = 0; sb < 31; ++sb) HYB_ImdctLong(current + 18 * sb, kernels.cos36);
    sink = current[5];
  });
  std::printf("%-40s %8.1f ns per granule\n", "one-subband long kernel, 31 subbands", kernelsLong);
  const double kernelsShort = NanosecondsPerRun([&] {
    std::memcpy(current, lines.data(), sizeof current);
    for (int sb = 0; sb < 31; ++sb) HYB_ImdctShort(current + 18 * sb, kernels.cos12);
    sink = current[5];
  });
  std::printf("%-40s %8.1f ns per granule\n", "one-subband short kernel, 31 subbands", kernelsShort);

  std::vector<float> inverted(18 * 32, 1.0f);
  const double invert = NanosecondsPerRun([&] { HYB_InvertFrequencies(inverted.data(), 558); });
  std::printf("%-40s %8.1f ns per granule\n", "frequency inversion, 31 subbands", invert);

  // The two channels of a granule as the hybrid routines take them, a long block and a short
  // one, with an output step that only reads the rows: each channel through the transform and
  // the frequency inversion, or the mix, where the short channel's transform is added to the
  // long one's.
  alignas(64) static float spectrum[2][2][576];  // [channel][slot]
  const auto channels = [&](bool mix) {
    for (int c = 0; c < 2; ++c) std::memcpy(spectrum[c][0], lines.data(), sizeof current);
    const int32_t e0 = HYB_Transform(spectrum[0][0], spectrum[0][1], hybridOut, 0, 0, 558, 558, 558, subbands);
    if (mix) {
      const int32_t e1 = HYB_TransformAdd(spectrum[1][0], spectrum[0][0], hybridOut, 2, 0, 0, 558);
      HYB_InvertFrequencies(hybridOut, e0 > e1 ? e0 : e1);
      sink = hybridOut[5];
      return;
    }
    HYB_InvertFrequencies(hybridOut, e0);
    sink = hybridOut[5];
    const int32_t e1 = HYB_Transform(spectrum[1][0], spectrum[1][1], hybridOut, 2, 0, 0, 558, 558, subbands);
    HYB_InvertFrequencies(hybridOut, e1);
    sink = hybridOut[5];
  };
  const double both = NanosecondsPerRun([&] { channels(false); });
  std::printf("%-40s %8.1f ns per granule (both channels)\n", "both channels, long and short", both);
  const double mix = NanosecondsPerRun([&] { channels(true); });
  std::printf("%-40s %8.1f ns per granule (both channels)\n", "mix, long and short", mix);
  return 0;
}
