// The computed tables of Layer III requantisation, stereo processing and alias reduction, and
// the pre-emphasis table.
#include <cmath>
#include <mutex>

#include "mpg/l3_alias.h"
#include "mpg/l3_requantize.h"
#include "mpg/l3_stereo.h"
#include "mpg/l3_tables.h"

float gainTable[262];
float scalefacTable[2][4][32];
float subblockGainTable[8];
float aliasCoefficients[8][2];
float intensityRatiosMpeg1[2][8][2];
float intensityRatiosLsf[2][2][63][2];
float pow43Magnitude[L3_POW43_SIZE];

// ISO/IEC 11172-3, Table 3-B.6 (pre-emphasis), as row 1; row 0 for preflag 0.
const int32_t pretab[2][22] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0},
};

namespace {

// The cube root is taken with this exact exponent, so values do not depend on how a library
// rounds a division by 3.
constexpr double kThird = 0.3333333333333333;

void BuildIntensityRatios() {
  const double pi = 4.0 * std::atan(1.0);
  const double root2 = std::sqrt(2.0);
  for (int p = 0; p < 7; ++p) {
    const double t = p * pi / 12.0;
    const double kl = std::sin(t) / (std::sin(t) + std::cos(t));
    const double kr = std::cos(t) / (std::sin(t) + std::cos(t));
    intensityRatiosMpeg1[0][p][0] = static_cast<float>(kl);
    intensityRatiosMpeg1[0][p][1] = static_cast<float>(kr);
    intensityRatiosMpeg1[1][p][0] = static_cast<float>(root2 * kl);
    intensityRatiosMpeg1[1][p][1] = static_cast<float>(root2 * kr);
  }
  // Position 7: no intensity; under mid/side the mid value goes to both channels.
  intensityRatiosMpeg1[0][7][0] = 1.0f;
  intensityRatiosMpeg1[0][7][1] = 0.0f;
  intensityRatiosMpeg1[1][7][0] = 1.0f;
  intensityRatiosMpeg1[1][7][1] = 1.0f;

  // Six groups, one per scale-factor length n = 0..5: group n starts at 2^n - 1 and holds the
  // positions 0 .. 2^n - 1, the last of which means no intensity.
  for (int s = 0; s < 2; ++s) {
    const double io = std::pow(2.0, -0.25 * (s + 1));
    for (int m = 0; m < 2; ++m) {
      const double v = m == 0 ? 1.0 : static_cast<double>(static_cast<float>(root2));
      for (int n = 0; n < 6; ++n) {
        const int first = (1 << n) - 1;
        const int last = (1 << n) - 1;
        for (int p = 0; p <= last; ++p) {
          float* entry = intensityRatiosLsf[s][m][first + p];
          double kl = v, kr = v;
          if (p % 2 == 1) kl = std::pow(io, (p + 1) / 2) * v;
          else if (p > 0) kr = std::pow(io, p / 2) * v;
          if (p == last) {
            kl = 1.0;
            kr = m == 0 ? 0.0 : 1.0;
          }
          entry[0] = static_cast<float>(kl);
          entry[1] = static_cast<float>(kr);
        }
      }
    }
  }
}

void BuildTables() {
  // 2^((i - 156) / 4): with the stored global gain G at entry G + 6 that is the standard's
  // 2^((G - 210) / 4) times 2^15, the scale of 16-bit samples.
  for (int i = 0; i < 262; ++i) gainTable[i] = static_cast<float>(std::pow(2.0, (i - 156) * 0.25));

  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < 4; ++p)
      for (int k = 0; k < 32; ++k)
        scalefacTable[s][p][k] = static_cast<float>(std::pow(2.0, -0.5 * (s + 1) * (p + k)));

  for (int a = 0; a < L3_POW43_SIZE; ++a)
    pow43Magnitude[a] = static_cast<float>(a * std::pow(static_cast<double>(a), kThird));

  for (int j = 0; j < 8; ++j) subblockGainTable[j] = static_cast<float>(std::pow(2.0, -2.0 * j));

  // ISO/IEC 11172-3, Table 3-B.9 (alias reduction coefficients c_i).
  static const float kAlias[8] = {-0.6f,    -0.535f,  -0.33f,    -0.185f,
                                  -0.095f,  -0.041f,  -0.0142f,  -0.0037f};
  for (int i = 0; i < 8; ++i) {
    const double c = kAlias[i];
    const double root = std::sqrt(1.0 + c * c);
    aliasCoefficients[i][0] = static_cast<float>(1.0 / root);
    aliasCoefficients[i][1] = static_cast<float>(c / root);
  }

  BuildIntensityRatios();
  L3_SelectRequantizePath(SYN_BestPath());
  L3_SelectAliasPath(SYN_BestPath());
  L3_SelectStereoPath(SYN_BestPath());
}

std::once_flag tablesBuilt;

}  // namespace

void L3_BuildTables() { std::call_once(tablesBuilt, BuildTables); }
