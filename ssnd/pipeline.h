// Internal view of the MPEG-to-WAV pipeline for the front end.
#pragma once

#include <cstdint>

// Why the last SSND_PrepareMPG found no stream.
enum PIPE_Refusal {
  PIPE_ACCEPTED = 0,          // a stream was found (or no preparation ran yet)
  PIPE_REFUSED_UNREADABLE,    // the input could not be read (or the window not be allocated)
  PIPE_REFUSED_EMPTY,         // nothing at all at the start offset
  PIPE_REFUSED_ONLY_PADDING,  // nothing but ID3v2 tags, zero bytes or a RIFF/WAVE prefix
  PIPE_REFUSED_NO_FRAME,      // no MPEG audio frame header where the stream must begin
  PIPE_REFUSED_BY_DECODER,    // a frame header the decoder does not take
};

// How the last conversion went, beyond the results of the exported functions. Reset by
// SSND_PrepareMPG.
struct TPIPE_OUTCOME {
  PIPE_Refusal refusal = PIPE_ACCEPTED;
  uint32_t at = 0;         // the input's byte where the refused stream would begin
  bool fellShort = false;  // a write to the output took less than it was given
  bool tooLong = false;    // the PCM would pass what the 32-bit sizes of a WAV file can count
};
TPIPE_OUTCOME PIPE_LastOutcome();

// True when the stream was ended early because a write to the output fell short or the PCM
// would pass the 32-bit sizes of a WAV file: the final header counts only what the output took.
// Reset by SSND_PrepareMPG.
bool PIPE_OutputFellShort();
