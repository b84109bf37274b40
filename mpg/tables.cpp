// The shared tables of Layers I and II and the Layer I class factors.
#include "mpg/tables.h"

#include <cmath>
#include <mutex>

const int32_t sampleRates[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

float dequantFactor[18];
float scaleFactors[64];
int8_t group3[32][3];
int8_t group5[128][3];
int16_t group9[1024][3];
float layer1Factor[16];

namespace {

std::once_flag tablesBuilt;

// Entry c holds the three least significant base-`base` digits of c, each less `base / 2`.
// Codes beyond base^3 (invalid in a stream) thereby equal the entry of c mod base^3.
template <typename T, int N>
void BuildGrouping(T (&table)[N][3], int base) {
  for (int c = 0; c < N; ++c) {
    int rest = c;
    for (int digit = 0; digit < 3; ++digit) {
      table[c][digit] = static_cast<T>(rest % base - base / 2);
      rest /= base;
    }
  }
}

void BuildTables() {
  // Quantisation levels of classes 1..17 (ISO/IEC 11172-3, Table 3-B.4).
  static const int32_t kLevels[18] = {0,    3,    5,    7,    9,     15,    31,    63,    127,
                                      255,  511,  1023, 2047, 4095, 8191, 16383, 32767, 65535};
  dequantFactor[0] = 0.0f;
  for (int k = 1; k < 18; ++k) dequantFactor[k] = static_cast<float>(2.0 / kLevels[k]);

  // The exponent is formed with this exact constant, so the values do not depend on how a
  // library rounds a division by 3.
  for (int i = 0; i < 64; ++i)
    scaleFactors[i] = static_cast<float>(std::pow(2.0, -i * 0.3333333333333333) * 65536.0);

  BuildGrouping(group3, 3);
  BuildGrouping(group5, 5);
  BuildGrouping(group9, 9);

  layer1Factor[0] = 0.0f;
  for (int a = 1; a < 16; ++a)
    layer1Factor[a] = static_cast<float>(2.0 / static_cast<double>((1 << (a + 1)) - 1));
}

}  // namespace

void MPG_BuildTables() { std::call_once(tablesBuilt, BuildTables); }
