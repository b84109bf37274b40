/*
 * Gives the synthesis tests a plain counterpart to the fast routines and control over the
 * windowing path. A test loops over the available paths, holding one PathScope per turn. The
 * window is unfolded from synthWindow, and the matrixing swaps two buffers after each stage.
 */
#include "synth/synth_reference.h"

#include "synth/synth.h"

std::vector<SYN_Path> AvailablePaths() {
  std::vector<SYN_Path> paths = {SYN_PATH_BASELINE};
  if (SYN_BestPath() == SYN_PATH_AVX2) paths.push_back(SYN_PATH_AVX2);
  return paths;
}

const char* PathName(SYN_Path path) { return path == SYN_PATH_AVX2 ? "AVX2 path" : "baseline path"; }

PathScope::PathScope(SYN_Path path) {
  SYN_BuildTables();  // the tables and the first selection, which this one then replaces
  SYN_SelectPath(path);
}

// The earlier selection is not remembered, so scopes must follow one another, not nest.
PathScope::~PathScope() { SYN_SelectPath(SYN_BestPath()); }

std::vector<long double> RebuildWindowD() {
  std::vector<long double> d(512, 0.0L);
  for (int t = 0; t < 8; ++t) {
    for (int p = 0; p < 16; ++p) {
      d[64 * t + p] = -static_cast<long double>(synthWindow[16 * p + 2 * t]);
      d[64 * t + 32 + p] = -static_cast<long double>(synthWindow[16 * p + 2 * t + 1]);
    }
    d[64 * t + 48] = synthWindow[256 + t];
  }
  for (int i = 1; i < 512; ++i) {
    const int r = i % 64;
    const bool stored = r < 16 || (r >= 32 && r < 48) || r == 48;
    // The mirror of an unstored index is always stored, so the loop order is free: d[20] comes
    // from d[492], whose remainder is 44.
    if (!stored) d[i] = -d[512 - i];
  }
  return d;
}

std::vector<long double> WindowD() {
  std::vector<long double> d = ReadWindowD();
  return d.empty() ? RebuildWindowD() : d;
}

void RefMatrixStages(const float* input, int n, SYN_InputForm form, float* destination) {
  const int used = n == 16 ? 15 : n;
  std::vector<float> in(n, 0.0f);
  for (int k = 0; k < used; ++k) {
    if (form == SYN_INPUT_PLAIN) in[k] = input[k];
    if (form == SYN_INPUT_STRIDED) in[k] = input[2 * k];
    if (form == SYN_INPUT_MEAN) in[k] = (input[2 * k] + input[2 * k + 1]) * 0.5f;
  }
  std::vector<float> out(n);
  for (int size = n; size >= 2; size /= 2) {
    // Stage coefficients lie end to end, size / 2 per stage: size 32 starts at 0, 16 at 16, 8 at
    // 24.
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
  for (int size = 4; size <= n; size *= 2) {
    for (int g = 0; g < n; g += size) {
      for (int i = 0; i < size / 2; ++i) out[g + 2 * i] = in[g + i];
      for (int i = 0; i < size / 2 - 1; ++i) out[g + 2 * i + 1] = in[g + size / 2 + i] + in[g + size / 2 + i + 1];
      // The last odd output has no right neighbour to add, so it is copied alone.
      out[g + size - 1] = in[g + size - 1];
    }
    in.swap(out);
  }
  for (int m = 0; m < n; ++m) destination[m] = in[m];
}
