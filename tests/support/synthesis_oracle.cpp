/*
 * Turns rows of subband values into 16-bit PCM by plain sums, one 32-sample slot at a time.
 * ReadWindowD supplies the window and RefSynthesisSlot keeps each channel's history in its
 * RefSynthesis. ResetDirectSynthesis must run before DirectSynthesisRows, because the window,
 * channel count, filter memories and directPcm are globals that persist between calls.
 */
#include "support/synthesis_oracle.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

std::vector<int16_t> directPcm;

namespace {

const long double kPi = 4.0L * std::atan2(1.0L, 1.0L);

std::vector<long double> directWindow;
RefSynthesis directState[2];
int directChannels = 1;

}  // namespace

std::string TablesDir() {
  const std::string dir = SARVELIN_SOURCE_DIR "/../shared/tables";
  // With an error code, a failed lookup yields false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : "";
}

std::vector<long double> ReadWindowD() {
  const std::string dir = TablesDir();
  if (dir.empty()) return {};
  std::ifstream in(dir + "/synthesis-window.txt");
  std::vector<long double> d;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    d.push_back(std::strtold(line.c_str(), nullptr));
  }
  // Any other count is treated as unreadable, since the slot filter indexes up to d[511].
  if (d.size() != 512) return {};
  return d;
}

std::vector<long double> DirectDct(const std::vector<long double>& s, int n, int used) {
  std::vector<long double> x(n, 0.0L);
  for (int m = 0; m < n; ++m) {
    for (int k = 0; k < used; ++k)
      x[m] += s[k] * std::cos(static_cast<long double>(m * (2 * k + 1)) * kPi / (2.0L * n));
  }
  return x;
}

std::vector<long double> RefSynthesisSlot(RefSynthesis& state, const std::vector<long double>& s,
                                          const std::vector<long double>& d) {
  std::vector<long double>& v = state.v;
  // Runs downward so that each value is read before it is overwritten.
  for (int i = 1023; i >= 64; --i) v[i] = v[i - 64];
  static std::vector<long double> cosines;  // N_ik = cos((16 + i)(2k + 1) pi / 64), row i
  // Filled on the first call and reused by later ones.
  if (cosines.empty()) {
    for (int i = 0; i < 64; ++i) {
      for (int k = 0; k < 32; ++k)
        cosines.push_back(std::cos(static_cast<long double>((16 + i) * (2 * k + 1)) * kPi / 64.0L));
    }
  }
  for (int i = 0; i < 64; ++i) {
    long double sum = 0.0L;
    for (int k = 0; k < 32; ++k) sum += cosines[32 * i + k] * s[k];
    v[i] = sum;
  }
  std::vector<long double> u(512);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 32; ++j) {
      // For i = 1, u[64..95] takes v[128..159] and u[96..127] takes v[224..255].
      u[64 * i + j] = v[128 * i + j];
      u[64 * i + 32 + j] = v[128 * i + 96 + j];
    }
  }
  std::vector<long double> out(32, 0.0L);
  for (int j = 0; j < 32; ++j) {
    long double sum = 0.0L;
    for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * d[j + 32 * i];
    out[j] = -sum;
  }
  return out;
}

int32_t RefPcm16(long double sum) {
  const long double t = std::trunc(sum);
  if (t > 32767.0L) return 32767;
  if (t < -32768.0L) return -32768;
  return static_cast<int32_t>(t);
}

// The shift rounds down: -32768 gives 0, -1 gives 127 and 32767 gives 255.
int32_t RefPcm8(int32_t pcm16) { return (pcm16 >> 8) + 128; }

void ResetDirectSynthesis(int channels, const std::vector<long double>& d) {
  directChannels = channels;
  directWindow = d;
  for (RefSynthesis& state : directState) state = RefSynthesis{};
  directPcm.clear();
}

void DirectSynthesisRows(TSYN_STATE*, const float* rows, uint8_t*, int32_t rowCount) {
  std::vector<long double> s(32);
  for (int32_t r = 0; r < rowCount; ++r) {
    int16_t out[2][32];
    for (int ch = 0; ch < directChannels; ++ch) {
      // Rows are 64 floats apart even for one channel; with two, channel 1's value 3 is at 64r +
      // 7.
      for (int k = 0; k < 32; ++k) s[k] = rows[64 * r + directChannels * k + ch];
      const std::vector<long double> y = RefSynthesisSlot(directState[ch], s, directWindow);
      for (int j = 0; j < 32; ++j) {
        const long double sum = -y[j];  // the standard's sign
        // Rounds halves away from zero, 2.5 to 3, and clamps before the cast so that the value
        // fits int16_t.
        const long double clamped = std::fmax(-32768.0L, std::fmin(32767.0L, std::round(sum)));
        out[ch][j] = static_cast<int16_t>(clamped);
      }
    }
    // Appended only once every channel of the slot is done, as the samples alternate between
    // channels.
    for (int j = 0; j < 32; ++j)
      for (int ch = 0; ch < directChannels; ++ch) directPcm.push_back(out[ch][j]);
  }
}
