/*
 * Holds cumulative band boundaries for two sampling rates and turns a row of them into per-band
 * ends and widths in a Layer III state.
 */
#include "mpg/l3_bands.h"
#include "mpg/l3_state.h"
#include "mpg/l3_tables.h"


const L3BandRow kBands44100 = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}};
const L3BandRow kBands22050 = {
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}};

void UseBandRow(TMPG_L3STATE& state, const L3BandRow& row) {
  // 23 boundaries enclose 22 bands, so i + 1 stops at the last entry, 576.
  for (int i = 0; i < 22; ++i) {
    state.longBandEnd[i] = row.longBounds[i + 1];
    state.longBandWidth[i] = row.longBounds[i + 1] - row.longBounds[i];
  }
  for (int i = 0; i < 13; ++i) {
    // The end counts lines of all three windows, the width those of one: at 44.1 kHz the last
    // band, 136 to 192, gives end 576 and width 56.
    state.shortBandEnd3[i] = 3 * row.shortBounds[i + 1];
    state.shortBandWidth[i] = row.shortBounds[i + 1] - row.shortBounds[i];
  }
  L3_BuildTables();
}
