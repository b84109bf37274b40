// Micro benchmark of the synthesis output routines: nanoseconds per output sample (counting the
// samples of every channel) on each windowing path this processor runs. Built by a configure with
// -DSARVELIN_BENCH=ON (bench/synth_bench in the build folder), never run by the tests.
// Each figure is the best of several timed runs, so that other load on the machine inflates it
// as little as possible.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "synth/polyphase.h"
#include "synth/synth.h"

namespace {

volatile uint8_t sink;

template <typename Run>
double NanosecondsPerSample(Run run, long samplesPerRun) {
  run();
  double best = 1e30;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const int repeats = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) run();
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    const double perSample = ns / (static_cast<double>(repeats) * static_cast<double>(samplesPerRun));
    if (perSample < best) best = perSample;
  }
  return best;
}

}  // namespace

int main() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> value(-3000.0f, 3000.0f);
  std::vector<float> rows(64 * 36);
  for (float& x : rows) x = value(rng);
  std::vector<uint8_t> out(64 * 36 * 4);

  const struct {
    const char* name;
    int index;
    int channels;
    int n;
  } rowCases[] = {
      {"rows, one channel, full rate, 16-bit", 0, 1, 32},
      {"rows, two channels, full rate, 16-bit", 1, 2, 32},
      {"rows, mean, full rate, 16-bit", 2, 1, 32},
      {"rows, two channels, half rate, 16-bit", 6, 2, 16},
      {"rows, two channels, quarter rate, 16-bit", 11, 2, 8},
      {"rows, two channels, full rate, 8-bit", 16, 2, 32},
  };
  TSYN_STATE syn;
  SYN_Reset(&syn);
  for (SYN_Path path : {SYN_PATH_BASELINE, SYN_PATH_AVX2}) {
    if (!SYN_SelectPath(path)) continue;
    std::printf("%s\n", path == SYN_PATH_AVX2 ? "AVX2 path" : "baseline path");
    for (const auto& c : rowCases) {
      const double ns = NanosecondsPerSample(
          [&] {
            layer12OutputRoutines[c.index](&syn, rows.data(), out.data(), 36);
            sink = out[7];
          },
          36L * c.n * c.channels);
      std::printf("  %-44s %6.2f ns/sample\n", c.name, ns);
    }
    const double ns = NanosecondsPerSample(
        [&] {
          layer3OutputRoutines[1](&syn, rows.data(), out.data(), 0);
          layer3OutputRoutines[1](&syn, rows.data() + 576, out.data(), 1);
          sink = out[7];
        },
        18L * 32 * 2);
    std::printf("  %-44s %6.2f ns/sample\n", "granule, two channels, full rate, 16-bit", ns);
  }
  return 0;
}
