/*
 * Computes filterbank output the slow, direct way, so tests have something to hold the fast
 * routines against. RefSynthesisSlot works in extended precision on a window that WindowD reads
 * from the data table or rebuilds from synthWindow, and its sums become samples through RefPcm16
 * and then RefPcm8. RefMatrixStages instead works in float with the shared dctCoef factors,
 * because it is compared bit for bit. PathScope changes the globally selected windowing path, so a
 * scope affects all later synthesis calls until it ends.
 */
#include "synth/synth_reference.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "synth/synth.h"

namespace {
const long double kPi = 4.0L * std::atan2(1.0L, 1.0L);
}

std::vector<SYN_Path> AvailablePaths() {
  std::vector<SYN_Path> paths = {SYN_PATH_BASELINE};
  if (SYN_BestPath() == SYN_PATH_AVX2) paths.push_back(SYN_PATH_AVX2);
  return paths;
}

const char* PathName(SYN_Path path) { return path == SYN_PATH_AVX2 ? "AVX2 path" : "baseline path"; }

PathScope::PathScope(SYN_Path path) {
  SYN_Reset();  // builds the tables and makes the first selection, which this one then replaces
  SYN_SelectPath(path);
}

PathScope::~PathScope() { SYN_SelectPath(SYN_BestPath()); }

std::string TablesDir() {
  const std::string dir = SARVELIN_SOURCE_DIR "/../shared/tables";
  // With the error code, a failed lookup yields false instead of throwing.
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
  // A table of any other length counts as unreadable, which sends WindowD to the rebuilt window.
  if (d.size() != 512) return {};
  return d;
}

std::vector<long double> RebuildWindowD() {
  std::vector<long double> d(512, 0.0L);
  for (int t = 0; t < 8; ++t) {
    for (int p = 0; p < 16; ++p) {
      d[64 * t + p] = -static_cast<long double>(synthWindow[16 * p + 2 * t]);
      d[64 * t + 32 + p] = -static_cast<long double>(synthWindow[16 * p + 2 * t + 1]);
    }
    d[64 * t + 48] = synthWindow[256 + t];
  }
  // The mirror of an unstored entry is always a stored one, so the order of filling does not
  // matter: i = 20 takes -d[492], and 492 % 64 = 44 lies in the stored range 32 to 47.
  for (int i = 1; i < 512; ++i) {
    const int r = i % 64;
    const bool stored = r < 16 || (r >= 32 && r < 48) || r == 48;
    if (!stored) d[i] = -d[512 - i];
  }
  return d;
}

std::vector<long double> WindowD() {
  std::vector<long double> d = ReadWindowD();
  return d.empty() ? RebuildWindowD() : d;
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
  // Runs from the top down so that each value is moved before its place is overwritten.
  for (int i = 1023; i >= 64; --i) v[i] = v[i - 64];
  static std::vector<long double> cosines;  // N_ik = cos((16 + i)(2k + 1) pi / 64), row i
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
  // Takes the first half of each even 64-value block of V and the second half of each odd one: i =
  // 1 reads v[128..159] and v[224..255].
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 32; ++j) {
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

// The shift rounds down, not toward zero, so -1 becomes 127 while 0 becomes 128.
int32_t RefPcm8(int32_t pcm16) { return (pcm16 >> 8) + 128; }

void RefMatrixStages(const float* input, int n, SYN_InputForm form, float* destination) {
  // For n = 16 the last input stays at the zero it was initialised with.
  const int used = n == 16 ? 15 : n;
  std::vector<float> in(n, 0.0f);
  for (int k = 0; k < used; ++k) {
    if (form == SYN_INPUT_PLAIN) in[k] = input[k];
    if (form == SYN_INPUT_STRIDED) in[k] = input[2 * k];
    if (form == SYN_INPUT_MEAN) in[k] = (input[2 * k] + input[2 * k + 1]) * 0.5f;
  }
  std::vector<float> out(n);
  for (int size = n; size >= 2; size /= 2) {
    // The factors of the stages lie back to back, size / 2 for each: size 32 starts at 0, 16 at
    // 16, 8 at 24.
    const float* c = dctCoef + (32 - size);
    for (int g = 0; g < n; g += size) {
      for (int i = 0; i < size / 2; ++i) {
        const float x = in[g + i];
        const float y = in[g + size - 1 - i];
        out[g + i] = x + y;
        out[g + size / 2 + i] = (x - y) * c[i];
      }
    }
    in.swap(out);
  }
  // Groups of 2 are already in order. A group of 4 holding a, b, c, d becomes a, c + d, b, d; the
  // last value has no neighbour to add.
  for (int size = 4; size <= n; size *= 2) {
    for (int g = 0; g < n; g += size) {
      for (int i = 0; i < size / 2; ++i) out[g + 2 * i] = in[g + i];
      for (int i = 0; i < size / 2 - 1; ++i) out[g + 2 * i + 1] = in[g + size / 2 + i] + in[g + size / 2 + i + 1];
      out[g + size - 1] = in[g + size - 1];
    }
    in.swap(out);
  }
  for (int m = 0; m < n; ++m) destination[m] = in[m];
}
