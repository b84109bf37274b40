#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "synth/polyphase.h"
#include "synth/synth_reference.h"

namespace {

// Published example entries of the folded window, one of every kind and at both ends.
TEST(SynthWindowTable, ExampleEntries) {
  const struct {
    int entry;
    float value;
  } cases[] = {
      {0, 0.0f},          {1, 0.000442505f},  {2, -0.003250122f},   {7, 0.572036743f},    {8, -1.144989014f},
      {9, -0.572036743f}, {16, 0.000015259f}, {256, -0.001586914f}, {259, -0.976852417f}, {263, 0.000076294f},
  };
  for (const auto& c : cases) EXPECT_EQ(synthWindow[c.entry], c.value) << "entry " << c.entry;
}

// Every entry against the standard's window as the data table gives it, through the stated
// layout: WA(p, t) = -D[64t + p], WB(p, t) = -D[64t + 32 + p], WM(t) = D[64t + 48]. The text is
// rounded to single precision the way the table was.
TEST(SynthWindowTable, MatchesDataTable) {
  const std::string dir = TablesDir();
  if (dir.empty()) GTEST_SKIP() << "data tables not present";
  std::ifstream in(dir + "/synthesis-window.txt");
  std::vector<float> d;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') d.push_back(std::strtof(line.c_str(), nullptr));
  }
  ASSERT_EQ(d.size(), 512u);
  for (int p = 0; p < 16; ++p) {
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(synthWindow[16 * p + 2 * t], -d[64 * t + p]) << "WA(" << p << ", " << t << ")";
      EXPECT_EQ(synthWindow[16 * p + 2 * t + 1], -d[64 * t + 32 + p]) << "WB(" << p << ", " << t << ")";
    }
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(synthWindow[256 + t], d[64 * t + 48]) << "WM(" << t << ")";
}

// The table stores 264 of D's 512 values; the second half of every output block reaches the
// rest through D[512 - i] = -D[i] (i not a multiple of 64). Rebuilt that way, D must be whole.
TEST(SynthWindowTable, SymmetryRebuildsTheWholeWindow) {
  const std::vector<long double> d = ReadWindowD();
  if (d.empty()) GTEST_SKIP() << "data tables not present";
  const std::vector<long double> rebuilt = RebuildWindowD();
  for (int i = 0; i < 512; ++i)
    EXPECT_EQ(static_cast<float>(rebuilt[i]), static_cast<float>(d[i])) << "D[" << i << "]";
}

// The checked-in table is what the generator in the repository writes from the data table: no
// hand edit of the table and no change of the generator goes unnoticed.
TEST(SynthWindowTable, GeneratorReproducesTheTable) {
  const std::string dir = TablesDir();
  if (dir.empty()) GTEST_SKIP() << "data tables not present";
  if (std::system("python3 -c pass") != 0) GTEST_SKIP() << "python3 not available";
  TempDir temp;
  const std::string generated = temp.Path("synth_window_table.cpp");
  const std::string command = std::string("python3 \"") + SARVELIN_SOURCE_DIR +
                              "/tools/gen_synth_window.py\" \"" + dir + "/synthesis-window.txt\" \"" +
                              generated + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> expected =
      ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/synth/synth_window_table.cpp");
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(ReadFileBytes(generated) == expected)
      << "synth/synth_window_table.cpp differs from the generator's output";
}

}  // namespace
