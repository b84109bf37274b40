// The filterbank memory and its reset.
#include <cstring>

#include "synth/polyphase.h"
#include "synth/synth.h"

alignas(64) float synthRing[2][512];
int32_t synthOffset[2];

namespace {
// Set at start. The first reset builds the coefficient tables and picks the windowing path; both
// then stay for the whole process.
bool tablesMissing = true;
}  // namespace

SYN_Path SYN_BestPath() {
#if SYN_HAVE_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SYN_PATH_AVX2;
#endif
  return SYN_PATH_BASELINE;
}

bool SYN_SelectPath(SYN_Path path) {
  if (path == SYN_PATH_AVX2 && SYN_BestPath() != SYN_PATH_AVX2) return false;
  SYN_SelectWindowPath(path);
  SYN_SelectMatrixPath(path);
  SYN_SelectHybridPath(path);
  return true;
}

void SYN_Reset() {
  if (tablesMissing) {
    SYN_BuildCosTable();
    SYN_BuildWindowLayouts();
    SYN_SelectPath(SYN_BestPath());
    tablesMissing = false;
  }
  std::memset(synthRing, 0, sizeof synthRing);
  synthOffset[0] = 0;
  synthOffset[1] = 0;
}
