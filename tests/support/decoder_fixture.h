// A fixture for the tests of the decoder's entry points and set-ups: every test has a decoder of
// its own, in its initial state, as each conversion does. Suites take it under their own name
// (using MpgOpen = DecoderTest).
#pragma once

#include <gtest/gtest.h>

#include "mpg/decoder.h"
#include "mpg/decoder_state.h"

class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest() { MPG_InitDecoder(&dec); }

  TMPG_DECODER dec;
};
