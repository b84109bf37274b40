// Internal view of the MPEG-to-WAV pipeline for the front end.
#pragma once

#include <cstdint>
#include <vector>

#include "mpg/header.h"
#include "ssnd/gapless.h"

// Why the last SSND_PrepareMPG found no stream.
enum PIPE_Refusal {
  PIPE_ACCEPTED = 0,          // a stream was found (or no preparation ran yet)
  PIPE_REFUSED_UNREADABLE,    // the input could not be read (or the window not be allocated)
  PIPE_REFUSED_EMPTY,         // nothing at all at the start offset
  PIPE_REFUSED_ONLY_PADDING,  // nothing but tags, zero bytes or a RIFF/WAVE prefix
  PIPE_REFUSED_NO_FRAME,      // no chain of MPEG audio frames anywhere in the input
  PIPE_REFUSED_BY_DECODER,    // a frame header the decoder does not take
  PIPE_REFUSED_OUTPUT,        // the output did not take the WAV header
};

// A stretch of the input that was not decoded as it stood.
enum PIPE_RegionKind {
  PIPE_REGION_LEADING,     // bytes before the first frame that are neither tags nor zeros
  PIPE_REGION_DAMAGED,     // bytes between frames, or to the end, that are no frame
  PIPE_REGION_PADDING,     // tags or zero bytes between frames
  PIPE_REGION_OTHER_KIND,  // frames of another version, layer or sampling frequency
  PIPE_REGION_CUT_FRAME,   // a frame cut short by the next one, decoded up to the cut
};

struct TPIPE_REGION {
  PIPE_RegionKind kind = PIPE_REGION_DAMAGED;
  uint32_t at = 0;       // the input's byte where it begins
  uint32_t bytes = 0;    // its length; for a cut frame, the bytes missing from it
  bool toEnd = false;    // it runs to the end of the audio
  uint32_t frames = 0;   // frames of another kind; for damage, the frames of the stream its
                         // bytes could have held (at most)
  double seconds = 0;    // the sound those frames hold
  TMPG_KIND other{};     // PIPE_REGION_OTHER_KIND: what the frames are
};

// How the calling thread's last conversion went, beyond the results of the exported functions.
// Reset by the thread's SSND_PrepareMPG.
struct TPIPE_OUTCOME {
  PIPE_Refusal refusal = PIPE_ACCEPTED;
  uint32_t at = 0;         // the input's byte where the refused stream would begin; for
                           // PIPE_REFUSED_NO_FRAME, the bytes searched
  bool fellShort = false;  // a write to the output took less than it was given
  bool tooLong = false;    // the PCM would pass what the 32-bit sizes of a WAV file can count

  TMPG_KIND kind{};               // the stream's kind, once accepted
  uint32_t leadingBytes = 0;      // bytes before the first frame that were passed over
  uint32_t damagedRegions = 0;    // stretches of damage between or after frames, cut frames
  uint32_t damagedBytes = 0;      // their bytes (for cut frames, the bytes missing)
  uint32_t firstDamageAt = 0;     // where the first of them begins
  uint32_t framesDecoded = 0;
  uint32_t otherKindFrames = 0;   // frames of another kind, not decoded
  uint32_t paddingBytes = 0;      // tags and zero bytes between frames
  uint32_t trailingTagBytes = 0;  // tags and zero bytes after the last frame
  // Every region passed over, in input order, up to kPipeRegionsKept of them; regionCount
  // counts them all.
  std::vector<TPIPE_REGION> regions;
  uint32_t regionCount = 0;
  // SSND_FLAG_GAPLESS: what the encoder recorded and what was cut.
  TGAP_OUTCOME gapless;

  // Anything other than tags and zero padding was passed over: the input holds what the WAV
  // file does not.
  bool Lossy() const { return leadingBytes > 0 || damagedRegions > 0 || otherKindFrames > 0; }
};
constexpr uint32_t kPipeRegionsKept = 20;

TPIPE_OUTCOME PIPE_LastOutcome();

// The decoder of the calling thread's open conversion (from SSND_PrepareMPG to SSND_FreeMPG),
// for checks of its values; null when the thread has none.
struct TMPG_DECODER;
const TMPG_DECODER* PIPE_ConversionDecoder();

// True when the stream was ended early because a write to the output fell short or the PCM
// would pass the 32-bit sizes of a WAV file: the final header counts only what the output took.
// The calling thread's conversion; reset by its SSND_PrepareMPG.
bool PIPE_OutputFellShort();
