// Scale-factor band rows for Layer III stage tests, filled into a Layer III state the way set-up
// does, and the Layer III requantisation tables built once for the test executable.
#pragma once

#include <cstdint>

struct TMPG_L3STATE;

// Band boundaries: 23 long (0..576), 14 short (0..192, lines per window).
struct L3BandRow {
  int32_t longBounds[23];
  int32_t shortBounds[14];
};

// ISO/IEC 11172-3 Table 3-B.8, 44.1 kHz; ISO/IEC 13818-3 Table B.2, 22.05 kHz.
extern const L3BandRow kBands44100;
extern const L3BandRow kBands22050;

// Fills longBandEnd, shortBandEnd3, longBandWidth and shortBandWidth of `state` from the row,
// and builds the requantisation tables.
void UseBandRow(TMPG_L3STATE& state, const L3BandRow& row);
