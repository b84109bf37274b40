#include "support/synthesis_oracle.h"

#include <cmath>
#include <fstream>

std::vector<int16_t> directPcm;

namespace {

double window[512];
double memory[2][1024];
int channelCount = 1;
double cosines[64][32];

}  // namespace

bool LoadSynthesisWindow(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (n < 512 && std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    window[n++] = std::stod(line);
  }
  const double pi = 4.0 * std::atan(1.0);
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 32; ++k) cosines[i][k] = std::cos((16 + i) * (2 * k + 1) * pi / 64);
  return n == 512;
}

void ResetDirectSynthesis(int channels) {
  channelCount = channels;
  for (auto& m : memory)
    for (double& v : m) v = 0.0;
  directPcm.clear();
}

void DirectSynthesisRows(const float* rows, uint8_t*, int32_t rowCount) {
  for (int32_t r = 0; r < rowCount; ++r) {
    int16_t out[2][32];
    for (int ch = 0; ch < channelCount; ++ch) {
      double* v = memory[ch];
      for (int i = 1023; i >= 64; --i) v[i] = v[i - 64];
      for (int i = 0; i < 64; ++i) {
        double sum = 0;
        for (int k = 0; k < 32; ++k) sum += cosines[i][k] * rows[64 * r + channelCount * k + ch];
        v[i] = sum;
      }
      for (int j = 0; j < 32; ++j) {
        double sum = 0;
        for (int i = 0; i < 8; ++i)
          sum += v[128 * i + j] * window[64 * i + j] + v[128 * i + 96 + j] * window[64 * i + 32 + j];
        const double clamped = std::fmax(-32768.0, std::fmin(32767.0, std::round(sum)));
        out[ch][j] = static_cast<int16_t>(clamped);
      }
    }
    for (int j = 0; j < 32; ++j)
      for (int ch = 0; ch < channelCount; ++ch) directPcm.push_back(out[ch][j]);
  }
}
