// Micro benchmark of the Layer III hybrid filterbank: nanoseconds per granule of one channel for
// the transform of long, short and mixed blocks, for the one-subband kernels run over a whole
// granule, and for a hybrid routine without its output routine. Built by a configure with
// -DSARVELIN_BENCH=ON (bench/hybrid_bench in the build folder), never run by the tests.
// Each figure is the best of several timed runs, so that other load on the machine inflates it
// as little as possible.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "mpg/layer3.h"
#include "synth/hybrid.h"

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

void NoOutput(const float* rows, uint8_t*, int32_t) { sink = rows[0]; }

}  // namespace

int main() {
  HYB_BuildTables();
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  std::vector<float> lines(576);
  for (float& x : lines) x = value(rng);
  alignas(64) static float current[576];
  alignas(64) static float previous[576];
  l3State.l3Subbands = 31;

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
      HYB_Transform(current, previous, hybridOut, c.blockType, c.normal, c.longLines, c.lines, c.lines);
    });
    std::printf("%-40s %8.1f ns per granule\n", c.name, ns);
  }

  const double copy = NanosecondsPerRun([&] { std::memcpy(current, lines.data(), sizeof current); sink = current[5]; });
  std::printf("%-40s %8.1f ns per granule\n", "(copy of the lines alone)", copy);

  const double kernelsLong = NanosecondsPerRun([&] {
    std::memcpy(current, lines.data(), sizeof current);
    for (int sb = 0; sb < 31; ++sb) HYB_ImdctLong(current + 18 * sb);
    sink = current[5];
  });
  std::printf("%-40s %8.1f ns per granule\n", "one-subband long kernel, 31 subbands", kernelsLong);
  const double kernelsShort = NanosecondsPerRun([&] {
    std::memcpy(current, lines.data(), sizeof current);
    for (int sb = 0; sb < 31; ++sb) HYB_ImdctShort(current + 18 * sb);
    sink = current[5];
  });
  std::printf("%-40s %8.1f ns per granule\n", "one-subband short kernel, 31 subbands", kernelsShort);

  std::vector<float> inverted(18 * 32, 1.0f);
  const double invert = NanosecondsPerRun([&] { HYB_InvertFrequencies(inverted.data(), 558); });
  std::printf("%-40s %8.1f ns per granule\n", "frequency inversion, 31 subbands", invert);

  l3State.maxLines = 558;
  l3State.mixedLongBands = 8;
  l3State.longBandEnd[7] = 36;
  l3State.channelCount = 2;
  l3State.l3OutputRoutine = NoOutput;
  for (int c = 0; c < 2; ++c) {
    l3State.granuleInfo[0][c].block_type = c == 0 ? 0 : 2;
    l3State.granuleInfo[0][c].mixed_block_flag = 0;
  }
  const struct {
    const char* name;
    TMPG_HYBRIDROUTINE routine;
    int channels;
  } routines[] = {
      {"both channels, long and short", HYB_BothChannels, 2},
      {"mix, long and short", HYB_MixChannels, 2},
  };
  for (const auto& r : routines) {
    const double ns = NanosecondsPerRun([&] {
      for (int c = 0; c < 2; ++c) {
        std::memcpy(l3State.l3Spectrum[c][0], lines.data(), sizeof current);
        l3State.nzLines[0][c] = 558;
        l3State.nzLines[1][c] = 558;
      }
      r.routine(nullptr, 0);
    });
    std::printf("%-40s %8.1f ns per granule (both channels)\n", r.name, ns);
  }
  return 0;
}
