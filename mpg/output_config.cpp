// The output configuration shared by the set-ups of all three layers.
#include "mpg/output_config.h"

// Works out the output mode first, then derives the channel count, PCM frame size and format from
// it.
int32_t MPG_ConfigureOutput(TMPG_STATE& s, const TMPG_HEADER* header, const TMPG_OPENARGS& args,
                            int32_t frameLength, int32_t samplesPerChannel, int32_t sampleRate) {
  const int32_t mode = MPG_OutputMode(header, args);
  const int32_t channels = MPG_OutputChannels(mode);
  // Counts samples over both channels: 1152 per channel in stereo at shift 1 gives 2 * 576 = 1152,
  // or 2304 bytes at 16 bits.
  const int32_t samplesPerFrame = channels * (samplesPerChannel >> args.shift);
  s.frameBytes = samplesPerFrame * (args.eightBit ? 1 : 2);

  TSSND_WAVEFMT& format = s.format;
  format.channels = channels;
  format.samplesPerFrame = samplesPerFrame;
  format.sampleRate = sampleRate >> args.shift;
  format.bitsPerSample = args.eightBit ? 8 : 16;
  // Compressed bytes without padding, unlike the PCM size in frameBytes.
  format.frameLength = frameLength;
  format.reserved = 0;
  return mode;
}
