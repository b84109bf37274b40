// The read steps of the Layer I and Layer II frame decoders: a frame's header bits, bit
// allocation, scale factors and samples into the decoder's state, everything the frame decoder does before
// its output routine.
#pragma once

#include <cstdint>

#include "mpg/bitreader.h"
#include "mpg/state.h"

// Reads the frame at input and leaves *reader where reading ended; false when the frame's header
// bits refuse it (then nothing after them is read).
bool MPG_ReadLayer1Frame(TMPG_STATE& s, const uint8_t* input, TMPG_BITREADER* reader);
bool MPG_ReadLayer2Frame(TMPG_STATE& s, const uint8_t* input, TMPG_BITREADER* reader);
