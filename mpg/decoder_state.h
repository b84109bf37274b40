// The whole state of one decoder: the configuration its open fixed and the working state of the
// frame decoders, the Layer III main data and its bit reader, and the filterbank memory. Every
// conversion has one of its own; the decoder's routines are handed it (or the part they work
// on) and keep nothing of a stream anywhere else.
#pragma once

#include "mpg/l3_state.h"
#include "mpg/state.h"
#include "synth/synth.h"

struct TMPG_DECODER {
  TMPG_STATE mpg;    // Layers I and II, and what every layer's open fixes
  TMPG_L3STATE l3;   // Layer III
  TMPG_L3BITS bits;  // the bit reader of Layer III main data
  TSYN_STATE syn;    // polyphase and hybrid filterbank memory
};

// Puts a decoder into its initial state: no layer set up, every frame refused.
void MPG_InitDecoder(TMPG_DECODER* dec);
