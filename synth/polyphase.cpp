// The filterbank memory and its reset.
#include <cstring>
#include <mutex>

#include "synth/polyphase.h"
#include "synth/synth.h"

namespace {
std::once_flag tablesBuilt;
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

void SYN_BuildTables() {
  // The coefficient tables and the path then stay for the whole process.
  std::call_once(tablesBuilt, [] {
    SYN_BuildCosTable();
    SYN_BuildWindowLayouts();
    SYN_SelectPath(SYN_BestPath());
  });
}

void SYN_Reset(TSYN_STATE* syn) {
  SYN_BuildTables();
  std::memset(syn->synthRing, 0, sizeof syn->synthRing);
  syn->synthOffset[0] = 0;
  syn->synthOffset[1] = 0;
}
